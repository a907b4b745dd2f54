/*
 * Builds the inputs of a publication run and reads back what it did, so that several tests and a
 * second process can work on the same package. Items go through inputs(), which signs them with a
 * digest, perhaps through viaMcp(), and then into outcome(), which runs the publisher and turns
 * receipts or an error into text. On the remote side, remoteIssue() and remotePage() form the JSON
 * that seedRemote() puts into the fake's store before a run, and creates() counts afterwards what
 * the run tried to make. Both sides rest on the same host, chat and seeded ids, so these must
 * change together.
 */
#pragma once

// One small package and its remote twins on the fake world's seeded site
// (project ABC with id 10000, space DOC with id 65537).
#include "artifacts/DocumentBody.h"
#include "artifacts/PublicationSnapshot.h"
#include "FakeWorld.h"
#include "foundation/AppIssue.h"
#include "foundation/RecordDate.h"
#include "publication/ArtifactPublisher.h"
#include "publication/JournalStore.h"
#include "publication/RovoTarget.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace PublicationFixture {

// Goes into the destinations as both sites. The host below is the same address without its scheme:
// it is the key of the site in the fake's store and a part of each item's identity.
inline const QString site = QStringLiteral("https://acme.atlassian.net");
inline const QString host = QStringLiteral("acme.atlassian.net");
// Fixed, because the identities and the runner's journal folder derive from it: a test and the
// process it starts must arrive at the same ones.
inline const QUuid chat = QUuid(QStringLiteral("{0c7d1a4e-5b2f-4c3a-9e8d-7f6a5b4c3d2e}"));

inline PublicationItem epic()
{
    return PublicationItem(QStringLiteral("e1"), PublicationKind::Epic, QStringLiteral("Checkout epic"),
                           QStringLiteral("Pay for the basket.\n\nTwo steps."), std::nullopt,
                           QStringLiteral("deliverables/plan.md"));
}

// Refers to its epic by that item's id "e1", so the two belong in one package unless a test wants
// the link to dangle.
inline PublicationItem task()
{
    return PublicationItem(QStringLiteral("t1"), PublicationKind::Task, QStringLiteral("Card form"),
                           QStringLiteral("Ask for the card number."), QStringLiteral("e1"),
                           QStringLiteral("deliverables/plan.md"));
}

// Title and text hold plus and percent signs, which mean something in a URL, and a pair of
// asterisks, which means something in Markdown. A second page in one package needs its own id.
inline PublicationItem page(const QString& id = QStringLiteral("p1"),
                            const QString& title = QStringLiteral("C++ guide"))
{
    return PublicationItem(id, PublicationKind::Page, title,
                           QStringLiteral("# Guide\n\nUse 100% of the *plus* signs: a+b."), std::nullopt,
                           QStringLiteral("deliverables/guide.md"));
}

// Project and space are given by key, so a run has to look up the ids 10000 and 65537 itself.
inline PublicationDestinations destinations()
{
    return PublicationDestinations(QStringLiteral("ABC"), QStringLiteral("DOC"), QString(), site, site,
                                   std::nullopt);
}

// A pending entry's time, well within the settle time.
inline double savedJustNow()
{
    return RecordDate::toReferenceSeconds(QDateTime::currentDateTimeUtc());
}

inline ArtifactPublisher::Inputs inputs(const QList<PublicationItem>& items, const QString& folder)
{
    ArtifactPublisher::Inputs in;
    in.items = items;
    in.destinations = destinations();
    in.sessionID = chat;
    // The digest covers items and destinations, so it is taken after both are set. Whoever changes
    // either of them later must compute it again, as the publication runner does.
    in.approvedDigest = PublicationSnapshot::digest(items, in.destinations);
    in.jira = Credential::fromJson(FakeWorld::credential(QStringLiteral("jira")));
    in.wiki = Credential::fromJson(FakeWorld::credential(QStringLiteral("confluence")));
    in.folder = folder;
    return in;
}

inline const QString cloud = QStringLiteral("3f8e1c2a-5b6d-4e7f-8a9b-0c1d2e3f4a5b");

// The same package with the named services reached through Atlassian's MCP
// server instead of REST; the fake then offers its publishing tools.
inline ArtifactPublisher::Inputs viaMcp(ArtifactPublisher::Inputs in, bool jira, bool wiki)
{
    const RovoAuthorization authorization{QUrl(site), cloud, QStringLiteral("mcp-access-token")};
    if (jira) {
        // With the REST credential gone and the authorization set, the service has one way in. A
        // service whose flag is false keeps its credential, so a run can mix both ways.
        in.jira.reset();
        in.jiraOAuth = authorization;
    }
    if (wiki) {
        in.wiki.reset();
        in.wikiOAuth = authorization;
    }
    in.rovo = &RovoTarget::prepare;
    return in;
}

// viaMcp() changes only the inputs of a run; this changes the fake's own store.
inline void offerMcpPublishing(FakeWorld& world)
{
    world.mergeStore(QJsonObject{{QStringLiteral("mcp"), QJsonObject{{QStringLiteral("publishing"), true}}}});
}

// The container is part of the identity: page() is bound to the space id 65537, epic() and task()
// to the project id 10000.
inline QString identityOf(const PublicationItem& item)
{
    return ArtifactPublisher::identity(chat, host, item,
                                       item.kind == PublicationKind::Page ? QStringLiteral("65537")
                                                                          : QStringLiteral("10000"));
}

inline QString labelOf(const PublicationItem& item)
{
    return ArtifactPublisher::label(identityOf(item));
}

// Catches inside the coroutine, so the waiting caller gets text in both cases. The task is taken
// by value and so lives in the coroutine's frame until it is done.
inline QCoro::Task<QString> describe(QCoro::Task<QList<PublicationReceipt>> task)
{
    try {
        const QList<PublicationReceipt> receipts = co_await std::move(task);
        QStringList lines;
        for (const PublicationReceipt& receipt : receipts)
            lines.append(receipt.id + QLatin1Char(' ') + receipt.key + QLatin1Char(' ') +
                         receipt.url.toString());
        // No receipts give an empty string, which stays distinct from any failure, since those
        // start with "error: ".
        co_return lines.join(QLatin1Char('\n'));
    } catch (const std::exception& error) {
        co_return QStringLiteral("error: ") + AppIssue::describe(error);
    }
}

// The receipts, one "id key url" line each, or "error: <message>".
inline QString outcome(ArtifactPublisher::Inputs in)
{
    // Waits in a nested event loop, so an application object must exist. The inputs are used up by
    // the run.
    return QCoro::waitFor(describe(ArtifactPublisher::run(std::move(in))));
}

// A remote issue or page exactly as the item would be published.
inline QJsonObject remoteIssue(const PublicationItem& item, const QString& key, const QString& label,
                               const std::optional<QString>& parent = std::nullopt)
{
    // The type ids 10100 and 10101 are the seeded site's Epic and Task.
    QJsonObject fields{
        {QStringLiteral("project"), QJsonObject{{QStringLiteral("id"), QStringLiteral("10000")}}},
        {QStringLiteral("issuetype"),
         QJsonObject{{QStringLiteral("id"), item.kind == PublicationKind::Epic ? QStringLiteral("10100")
                                                                               : QStringLiteral("10101")}}},
        {QStringLiteral("summary"), item.title},
        {QStringLiteral("description"), DocumentBody(item.body).adf()},
        {QStringLiteral("labels"), QJsonArray{label}}};
    // The parent is a remote key such as "ABC-1", not the local id "e1".
    if (parent)
        fields.insert(QStringLiteral("parent"), QJsonObject{{QStringLiteral("key"), *parent}});
    // The id is the part after the dash: "ABC-12" gets "12".
    return QJsonObject{{QStringLiteral("id"), key.section(QLatin1Char('-'), 1)},
                       {QStringLiteral("key"), key},
                       {QStringLiteral("fields"), fields}};
}

inline QJsonObject remotePage(const PublicationItem& item, const QString& id, const QString& label)
{
    // An issue carries the label in its list of labels, a page inside its stored body.
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), item.title},
        {QStringLiteral("spaceId"), QStringLiteral("65537")},
        {QStringLiteral("status"), QStringLiteral("current")},
        {QStringLiteral("body"),
         QJsonObject{{QStringLiteral("storage"),
                      QJsonObject{{QStringLiteral("value"), DocumentBody(item.body).pageStorage(label)},
                                  {QStringLiteral("representation"), QStringLiteral("storage")}}}}}};
}

// Puts remote issues (project ABC) and pages (space DOC) beside the seed's own.
inline void seedRemote(FakeWorld& world, QJsonArray issues, QJsonArray pages)
{
    const QJsonObject seeded =
        world.store()[QStringLiteral("atlassian")][QStringLiteral("sites")][host].toObject();
    // The seeded lists are copied first and the new entries appended, so what is merged back holds
    // both. A missing list reads as an empty array. Issues are filed by project key, pages by
    // space id.
    QJsonArray allIssues = seeded[QStringLiteral("issues")][QStringLiteral("ABC")].toArray();
    for (const QJsonValue& issue : issues)
        allIssues.append(issue);
    QJsonArray allPages = seeded[QStringLiteral("pages")][QStringLiteral("65537")].toArray();
    for (const QJsonValue& one : pages)
        allPages.append(one);
    world.mergeStore(QJsonObject{
        {QStringLiteral("atlassian"),
         QJsonObject{
             {QStringLiteral("sites"),
              QJsonObject{{host, QJsonObject{{QStringLiteral("issues"),
                                              QJsonObject{{QStringLiteral("ABC"), allIssues}}},
                                             {QStringLiteral("pages"),
                                              QJsonObject{{QStringLiteral("65537"), allPages}}}}}}}}}});
}

// Requests of the log that create an issue or a page, over REST or MCP.
inline int creates(FakeWorld& world)
{
    int count = 0;
    for (const QJsonValue& request : world.log()) {
        const QString path = request[QStringLiteral("path")].toString();
        const QString body = request[QStringLiteral("body")].toString();
        // Both the call and the tool name must appear in quotes, so listing the tools does not
        // count.
        if (body.contains(QStringLiteral("\"tools/call\"")) &&
            (body.contains(QStringLiteral("\"createJiraIssue\"")) ||
             body.contains(QStringLiteral("\"createConfluencePage\""))))
            ++count;
        // Only the end of the path is compared, so a gateway's prefix does not matter, while a
        // longer path such as "/rest/api/3/issue/ABC-1" is left out. The request counts whatever
        // its answer was.
        if (request[QStringLiteral("method")].toString() == u"POST" &&
            (path.endsWith(QStringLiteral("/rest/api/3/issue")) ||
             path.endsWith(QStringLiteral("/wiki/api/v2/pages"))))
            ++count;
    }
    return count;
}

} // namespace PublicationFixture
