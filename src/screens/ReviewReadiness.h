#pragma once

#include "artifacts/PublicationDestinations.h"
#include "artifacts/ReviewArtifact.h"

#include <optional>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <set>

// The review sheet's rules of what it shows and what may be published, as
// functions of what they decide on: the sheet reads its files, settings and
// services and hands them over, so every rule is checked without a chat.
namespace ReviewReadiness {

// The chat's deliverables cut into artifacts, in path order. A file that
// cannot be cut becomes an artifact with its failure as format issue, so it
// hides no other file and blocks publication until it is left out.
QList<ReviewArtifact> artifacts(const QMap<QString, QString>& contents);

// What the sheet's reader shows: an artifact and, within it, a task.
struct Choice
{
    std::optional<QString> artifact;
    std::optional<QString> task;

    bool operator==(const Choice&) const = default;
};

// The choice kept over a new list of files: an artifact that is gone gives
// way to the first one, a task that is gone to its artifact.
Choice repaired(const QList<ReviewArtifact>& files, Choice choice);

// The artifacts not left out, in order.
QList<ReviewArtifact> included(const QList<ReviewArtifact>& files, const std::set<QString>& excluded);
QList<PublicationItem> items(const QList<ReviewArtifact>& package);

// Whether two lists hold the same files one to one, in id, title and body.
bool sameFiles(const QList<ReviewArtifact>& a, const QList<ReviewArtifact>& b);
// Whether the files read now still hold the package the user saw.
bool filesCurrent(const QList<ReviewArtifact>& current, const std::set<QString>& excluded,
                  const QList<ReviewArtifact>& package);

// The destinations of the project's engine configuration when it has one,
// else the chat's stored setting, else none. Throws when the stored setting
// cannot be read.
PublicationDestinations configuredTargets(const std::optional<PublicationDestinations>& project,
                                          const QVariant& stored);

// The fields of the destinations that the items use, trimmed; those of a
// service they do not use stay empty.
PublicationDestinations publicationTargets(const PublicationDestinations& destinations,
                                           const QList<PublicationItem>& items);
// Whether newly configured destinations leave the fields the items use as
// they were shown.
bool targetsCurrent(const PublicationDestinations& shown, const PublicationDestinations& configured,
                    const QList<PublicationItem>& items);

// An Atlassian Cloud site address on the standard port.
bool validSite(const QString& site);

// The services that are switched on.
struct Services
{
    bool jira = false;
    bool confluence = false;
};

// True when the package cannot be prepared or published: nothing to
// publish, a draft that cannot be cut, or a destination the items need
// that is off, not a cloud site, or blank.
bool missingTarget(const QList<ReviewArtifact>& package, const PublicationDestinations& destinations,
                   Services services);

// True when an item needs a service that is not switched on: the user is
// then asked to sign in to it.
bool signInNeeded(const QList<PublicationItem>& items, Services services);

// Where the sheet stands when Prepare or Publish is asked for.
struct Moment
{
    bool reviewing = false; // a review is being prepared
    bool busy = false;      // the chat publishes, runs or imports
    bool missingTarget = true;
    bool approved = false;   // a prepared review and the digest it approved
    bool confirming = false; // the publication panel at its confirmation step
};

bool canPrepare(const Moment& moment);
bool canPublish(const Moment& moment);

} // namespace ReviewReadiness
