#pragma once

#include "artifacts/PublicationDestinations.h"
#include "artifacts/PublicationKind.h"
#include "connect/SourceService.h"

#include <memory>
#include <optional>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

class RovoTransport;

// One resolved publishing target on an Atlassian Cloud site, reached through
// Atlassian's MCP server: a Jira project (epics and tasks) or a Confluence
// space with an optional parent page. The readers below take the loosely
// shaped tool results apart; none of them trusts a member's type.
struct RovoDestination
{
    struct IssueType
    {
        QString id;
        QString name;
        bool operator==(const IssueType&) const = default;
    };

    std::shared_ptr<RovoTransport> client;
    QUrl site;
    QString cloudID; // as the authorization holds it
    SourceService service = SourceService::Jira;
    QString key;      // project or space key, as the site wrote it
    QString id;       // project or space id
    QString parentID; // Confluence only; empty: no parent page
    QMap<PublicationKind, IssueType> issueTypes;

    // An identifier read from a payload: a text that validID accepts, or an
    // integral number written in decimal. Anything else (missing, null,
    // booleans, fractions, objects, other texts) is no identifier, so an id
    // is always safe to put into a query.
    static std::optional<QString> identifier(const QJsonValue& value);

    // The list of row objects in a tool result, found bare, under the first
    // of `keys` that holds one, or below any depth of "data" (else "result")
    // wrappers. Any other shape throws the shape error of
    // "Atlassian <keys joined by />".
    static QList<QJsonObject> rows(const QJsonValue& value, const QStringList& keys);
    // The item object in a tool result: the first object on the way down
    // through "data", "result" and `keys` that holds "id" or "key", else the
    // last one reached. A result that is no object throws the shape error.
    static QJsonObject object(const QJsonValue& value, const QStringList& keys);

    // The page lies in this destination's space (by "spaceId", else by the
    // id of its "space" object).
    bool inSpace(const QJsonObject& page) const;
    // The page's status is "current" in any letter case.
    static bool current(const QJsonObject& page);
    // A row of the space listing is the approved space: by id when one was
    // approved, else by exactly the approved key.
    static bool approvedSpace(const QJsonObject& row, const PublicationDestinations& choice);

    // Keys and labels go into JQL between quotes, so both must be plain
    // identifiers. The site's spelling of the approved project key must name
    // the same key under ASCII case folding only: a Unicode fold would let
    // another spelling (a Kelvin sign for "K") stand for it.
    static bool sameProjectKey(const QString& approved, const QString& written);
    // `project = "<key>" AND labels = "<label>"`; throws the unexpected-response
    // issue when either is not a plain identifier.
    static QString labelQuery(const QString& projectKey, const QString& label);
    // A CQL text literal: backslashes doubled, then quotes escaped, in quotes.
    static QString cqlText(const QString& text);
    // `space = "<key>" AND type = page AND title = "<title>"`.
    static QString titleQuery(const QString& spaceKey, const QString& title);
};
