#pragma once

#include "artifacts/PublicationDestinations.h"
#include "artifacts/PublicationItem.h"
#include "artifacts/PublicationKind.h"
#include "artifacts/PublicationReceipt.h"
#include "atlassian/RovoAuthorization.h"
#include "atlassian/RovoClock.h"
#include "atlassian/RovoTransport.h"
#include "connect/SourceService.h"

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <utility>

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
    // Every wait of the readback runs on it.
    std::shared_ptr<RovoClock> clock = RovoClock::monotonic();

    // Opens an MCP session on the authorization, proves that the approved
    // site is the authorization's and resolves the approved project or space
    // on it; nothing is written. Every approved body of the service is read
    // as the readback will read it and every item's create arguments are
    // checked against the create tool's schema, so an item that could not be
    // created or verified is refused before anything is created.
    static QCoro::Task<RovoDestination> prepare(SourceService service, RovoAuthorization authorization,
                                                QList<PublicationItem> items, PublicationDestinations choice);
    static QCoro::Task<RovoDestination> resolve(SourceService service, std::shared_ptr<RovoTransport> client,
                                                QUrl site, QString cloudID, QList<PublicationItem> items,
                                                PublicationDestinations choice);

    // The create tool and its arguments, shaped by the tool's schema.
    using Call = std::pair<QString, QList<RovoTransport::Argument>>;
    Call createArguments(const PublicationItem& item, const QString& label,
                         const std::optional<QString>& parent) const;
    // The new issue key or page id.
    QCoro::Task<QString> create(PublicationItem item, QString label, std::optional<QString> parent) const;
    // Issues carrying the label, or pages titled like the item. A page found
    // by title is only a candidate: it counts as this publication's after
    // `verify` with `recovering` has seen its marker and its content.
    QCoro::Task<QStringList> existing(PublicationItem item, QString label) const;

    // One Confluence page with its body in `format`.
    QCoro::Task<QJsonObject> page(QString id, QString format) const;
    // The parent the page reports, or else a CQL search for it, confirmed
    // within fifteen seconds.
    QCoro::Task<> validateParent(QJsonObject page, QString key, PublicationItem item) const;
    // Reads the created item back and accepts it only when it holds what was
    // approved; each difference names the field.
    QCoro::Task<PublicationReceipt> verify(PublicationItem item, QString key, QString label,
                                           std::optional<QString> parent, bool recovering) const;

    static constexpr std::chrono::seconds parentLimit{15};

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
