/*
 * Holds the rules that decide whether a package can be reviewed and published, as functions
 * without state of their own. File contents become artifacts, exclusions reduce them to the
 * package, and the package's items decide which targets count. missingTarget() feeds the Moment
 * that canPrepare() and canPublish() judge, while sameFiles() and targetsCurrent() tell whether
 * what was shown still matches the present files and settings.
 */
#include "screens/ReviewReadiness.h"

#include "artifacts/ReviewCatalog.h"
#include "connectors/SourceAPI.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"

#include <algorithm>
#include <QFileInfo>
#include <QJsonDocument>

namespace ReviewReadiness {

QList<ReviewArtifact> artifacts(const QMap<QString, QString>& contents)
{
    QList<ReviewArtifact> files;
    // QMap iterates in key order, so equal contents give the same order of artifacts, which
    // sameFiles() depends on.
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        try {
            files.append(ReviewCatalog::makeArtifact(it.key(), it.value()));
        } catch (const std::exception& error) {
            // A file that cannot be parsed stays in the list with its text and the error but no
            // items, so it remains visible instead of vanishing from the review.
            files.append(ReviewArtifact(it.key(), QFileInfo(it.key()).fileName(), it.value(), {},
                                        AppIssue::describe(error)));
        }
    }
    return files;
}

Choice repaired(const QList<ReviewArtifact>& files, Choice choice)
{
    const auto chosen = std::find_if(files.cbegin(), files.cend(), [&](const auto& a) {
        return choice.artifact && a.id == *choice.artifact;
    });
    // The chosen file is gone or none was chosen: fall back to the first file and drop the task,
    // which belonged to the old one. With files a and c, a choice of b becomes a with no task;
    // with no files both are empty.
    if (chosen == files.cend()) {
        choice.artifact = files.isEmpty() ? std::nullopt : std::optional<QString>(files.first().id);
        choice.task.reset();
        return choice;
    }
    if (choice.task && std::none_of(chosen->items.cbegin(), chosen->items.cend(),
                                    [&](const auto& item) { return item.id == *choice.task; }))
        choice.task.reset();
    return choice;
}

QList<ReviewArtifact> included(const QList<ReviewArtifact>& files, const std::set<QString>& excluded)
{
    QList<ReviewArtifact> kept;
    for (const ReviewArtifact& artifact : files)
        if (!excluded.count(artifact.id))
            kept.append(artifact);
    return kept;
}

QList<PublicationItem> items(const QList<ReviewArtifact>& package)
{
    QList<PublicationItem> all;
    for (const ReviewArtifact& artifact : package)
        all.append(artifact.items);
    return all;
}

bool sameFiles(const QList<ReviewArtifact>& a, const QList<ReviewArtifact>& b)
{
    // Giving both end iterators makes lists of different length unequal instead of reading past
    // the shorter one. The order counts too.
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const auto& x, const auto& y) {
        return x.id == y.id && x.title == y.title && x.body == y.body;
    });
}

bool filesCurrent(const QList<ReviewArtifact>& current, const std::set<QString>& excluded,
                  const QList<ReviewArtifact>& package)
{
    return sameFiles(included(current, excluded), package);
}

PublicationDestinations configuredTargets(const std::optional<PublicationDestinations>& project,
                                          const QVariant& stored)
{
    // Project destinations win as a whole, even with empty fields; they are not merged with the
    // stored ones.
    if (project)
        return *project;
    if (!stored.isValid())
        return {};
    // Broken JSON arrives at fromJson() as an empty object. A result it refuses is an error,
    // unlike a setting that was never stored, which gives empty destinations.
    const auto decoded =
        PublicationDestinations::fromJson(QJsonDocument::fromJson(stored.toByteArray()).object());
    if (!decoded)
        throw AppIssue(L10n::text(QStringLiteral("The stored publication destinations cannot be read."),
                                  QStringLiteral("Не удалось прочитать сохранённые назначения публикации.")));
    return *decoded;
}

PublicationDestinations publicationTargets(const PublicationDestinations& destinations,
                                           const QList<PublicationItem>& items)
{
    // Fields of a service the items do not need stay empty. For a package of issues alone, a new
    // Confluence space therefore changes neither these targets nor the digest built from them.
    // Trimming makes " ABC " and "ABC" the same project.
    PublicationDestinations targets;
    if (PublicationItems::needsIssues(items)) {
        targets.jiraSite = destinations.jiraSite;
        targets.jiraProject = destinations.jiraProject.trimmed();
    }
    if (PublicationItems::needsPages(items)) {
        targets.confluenceSite = destinations.confluenceSite;
        targets.confluenceSpace = destinations.confluenceSpace.trimmed();
        targets.confluenceSpaceID = destinations.confluenceSpaceID;
        targets.confluenceParent = destinations.confluenceParent.trimmed();
    }
    return targets;
}

bool targetsCurrent(const PublicationDestinations& shown, const PublicationDestinations& configured,
                    const QList<PublicationItem>& items)
{
    // Exactly as written: a digest tells apart what Unicode equivalence would not.
    const PublicationDestinations a = publicationTargets(shown, items),
                                  b = publicationTargets(configured, items);
    // Both sides were reduced and trimmed in the same way, so outer spaces or settings of an
    // unneeded service do not count as a change.
    return a.jiraProject == b.jiraProject && a.confluenceSpace == b.confluenceSpace &&
           a.confluenceParent == b.confluenceParent && a.jiraSite == b.jiraSite &&
           a.confluenceSite == b.confluenceSite && a.confluenceSpaceID == b.confluenceSpaceID;
}

bool validSite(const QString& site)
{
    try {
        const QUrl origin = SourceAPI::origin(site, true);
        // QUrl reports -1 when the address names no port. An explicit 443 is accepted as well,
        // while 8443 is refused.
        return origin.port() == -1 || origin.port() == 443;
    } catch (const std::exception&) {
        return false;
    }
}

bool missingTarget(const QList<ReviewArtifact>& package, const PublicationDestinations& destinations,
                   Services services)
{
    const QList<PublicationItem> all = items(package);
    // Nothing to publish counts as missing, which keeps canPrepare() false for an empty package.
    if (all.isEmpty())
        return true;
    // One file with a format issue blocks the whole package, even if the other files have valid
    // items.
    if (std::any_of(package.cbegin(), package.cend(),
                    [](const auto& a) { return a.formatIssue.has_value(); }))
        return true;
    // Each service is checked only if some item needs it, so a package of pages is not held up by
    // a disabled Jira.
    if (PublicationItems::needsPages(all) &&
        (!services.confluence || !validSite(destinations.confluenceSite) ||
         destinations.confluenceSpaceLabel().trimmed().isEmpty()))
        return true;
    if (PublicationItems::needsIssues(all) &&
        (!services.jira || !validSite(destinations.jiraSite) || destinations.jiraProject.trimmed().isEmpty()))
        return true;
    return false;
}

bool signInNeeded(const QList<PublicationItem>& items, Services services)
{
    return (PublicationItems::needsPages(items) && !services.confluence) ||
           (PublicationItems::needsIssues(items) && !services.jira);
}

bool canPrepare(const Moment& moment)
{
    return !moment.reviewing && !moment.busy && !moment.missingTarget;
}

bool canPublish(const Moment& moment)
{
    // Repeats the conditions for preparing, since work may have started or a target been lost
    // after the approval. Approval alone is not enough: the confirmation must be showing too.
    return canPrepare(moment) && moment.approved && moment.confirming;
}

} // namespace ReviewReadiness
