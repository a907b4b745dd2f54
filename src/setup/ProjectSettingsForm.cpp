/*
 * Holds the typed project settings and turns them into the JSON bodies sent to the engine.
 * restore() goes the other way and fills the fields from a loaded project. The source reference
 * and the destinations are built in one place each, through SettingsClient, so creating a project
 * and saving it later send those parts alike.
 */
#include "setup/ProjectSettingsForm.h"

#include "foundation/L10n.h"

bool ProjectSettingsForm::isComplete() const
{
    return !source.isEmpty() && !key.isEmpty() && !name.isEmpty() && !operatorName.isEmpty();
}

QString ProjectSettingsForm::sourceRef() const
{
    return SettingsClient::sourceRef(source, branch);
}

QJsonObject ProjectSettingsForm::destinationBody() const
{
    return SettingsClient::destinationBody(*this);
}

QJsonObject ProjectSettingsForm::repositoryBody() const
{
    QJsonObject body;
    body.insert(QString::fromUtf8("source_repo"), source);
    body.insert(QString::fromUtf8("source_ref"), sourceRef());
    return body;
}

QJsonObject ProjectSettingsForm::setupBody() const
{
    QJsonObject body = destinationBody();
    body.insert(QString::fromUtf8("name"), name);
    body.insert(QString::fromUtf8("operator"), operatorName);
    body.insert(QString::fromUtf8("source_repo"), source);
    body.insert(QString::fromUtf8("source_ref"), sourceRef());
    body.insert(QString::fromUtf8("language"), InterfaceLanguages::rawValue(L10n::language()));
    return body;
}

// name is left alone, so a prefilled or typed one survives each reload.
void ProjectSettingsForm::restore(const std::optional<SettingsProject>& project, const QString& projectFolder,
                                  const QString& defaultSite)
{
    if (!project) {
        if (wikiSite.isEmpty())
            wikiSite = defaultSite;
        return;
    }
    source = project->source_repo;
    // HEAD stands for no particular branch and shows as an empty field; "main" shows as "main".
    branch = project->source_ref && *project->source_ref != u"HEAD" ? *project->source_ref : QString();
    key = project->project_key;
    operatorName = project->operatorName;
    platform = project->board.platform;
    boardURL = project->board.url.value_or(QString());
    boardName = project->board.name.value_or(QString());
    const PublicationDestinations destinations = project->publication(projectFolder);
    // Either form of space, ID or name, turns the wiki on. When both are stored the ID wins, and
    // spaceUsesID records which kind the space field holds.
    wikiEnabled = destinations.confluenceSpaceID.has_value() || !destinations.confluenceSpace.isEmpty();
    wikiSite = destinations.confluenceSite.isEmpty() ? defaultSite : destinations.confluenceSite;
    spaceUsesID = destinations.confluenceSpaceID.has_value();
    space = destinations.confluenceSpaceID.value_or(destinations.confluenceSpace);
    parent = destinations.confluenceParent;
}
