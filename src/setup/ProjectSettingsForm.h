#pragma once

#include "setup/SettingsClient.h"
#include "setup/SettingsProject.h"

#include <optional>
#include <QJsonObject>
#include <QString>

// The fields of the project settings window's forms, sent exactly as typed:
// the destinations, and the project's name, operator and source.
struct ProjectSettingsForm : SettingsClient::Destinations
{
    ProjectSettingsForm() { platform = QStringLiteral("local"); }

    QString name;
    QString operatorName;
    QString source;
    QString branch;

    // Whether the initial form holds all that a new project needs.
    bool isComplete() const;
    QString sourceRef() const;
    QJsonObject destinationBody() const;
    QJsonObject repositoryBody() const;
    // A new project: its destinations, name, operator and source, and the
    // interface's language.
    QJsonObject setupBody() const;

    // Shows what the engine holds for the project; without a project only an
    // empty site is filled in. The site falls back to defaultSite. Throws for
    // publication destinations that cannot be read, with every other field
    // already restored.
    void restore(const std::optional<SettingsProject>& project, const QString& projectFolder,
                 const QString& defaultSite);
};
