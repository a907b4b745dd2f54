/*
 * Builds Atlassian destinations for the test cases and runs a coroutine on them, blocking until it
 * has ended in one text. There are two ways in: one puts a freshly opened session into a
 * ready-made destination, the other has RovoDestination::prepare derive the destination from items
 * and a choice of project and space. Both finish in Outcome::wait, so a thrown error comes back as
 * text and a case can compare it like a value. What went over the wire is read afterwards from the
 * fake world's log.
 */
#pragma once

// Atlassian destinations on the fake MCP server: a destination whose client
// is an open session, a clock that records its waits instead of waiting,
// and the items and labels the cases publish.
#include "atlassian/RovoDestination.h"
#include "McpSession.h"

#include <functional>

namespace Destinations {

const QString label = QStringLiteral("quillmark-0123456789abcdef0123456789abcdef");
// jira(), confluence() and authorization() share this address, and choice() repeats it as text in
// its default, so the two have to change together.
const QUrl site(QStringLiteral("https://acme.atlassian.net"));

// Sleeps return at once and are written down; the race lets the work
// finish, since no recorded time ever runs out.
class RecordingClock final : public RovoClock
{
public:
    // In the order asked for. Time limits passed to race() are not listed here.
    QList<Duration> sleeps;

    QCoro::Task<> sleep(Duration duration) override
    {
        sleeps.append(duration);
        co_return;
    }
    // The limit is ignored and the answer is always true. An error thrown by the work still passes
    // through the co_await to the caller.
    QCoro::Task<bool> race(QCoro::Task<> work, Duration) override
    {
        co_await std::move(work);
        co_return true;
    }
};

// The id and the path both come from the title: "Plan" gives "item-Plan" and
// "deliverables/Plan.md". Items of one case therefore need different titles to have different ids.
inline PublicationItem item(PublicationKind kind, const QString& title, const QString& body,
                            std::optional<QString> parentID = std::nullopt)
{
    return PublicationItem(QStringLiteral("item-") + title, kind, title, body, std::move(parentID),
                           QStringLiteral("deliverables/") + title + QStringLiteral(".md"));
}

// Carries no client; on() adds one. Only Epic and Task have an issue type here.
inline RovoDestination jira()
{
    RovoDestination destination;
    destination.site = site;
    destination.cloudID = McpSession::cloud;
    destination.service = SourceService::Jira;
    destination.key = QStringLiteral("ABC");
    destination.id = QStringLiteral("10000");
    destination.issueTypes = {{PublicationKind::Epic, {QStringLiteral("10100"), QStringLiteral("Epic")}},
                              {PublicationKind::Task, {QStringLiteral("10101"), QStringLiteral("Task")}}};
    return destination;
}

inline RovoDestination confluence(const QString& parentID = {})
{
    RovoDestination destination;
    destination.site = site;
    destination.cloudID = McpSession::cloud;
    destination.service = SourceService::Confluence;
    destination.key = QStringLiteral("DOC");
    destination.id = QStringLiteral("65537");
    destination.parentID = parentID;
    return destination;
}

inline RovoAuthorization authorization(const QString& cloudID = McpSession::cloud)
{
    return RovoAuthorization{site, cloudID, McpSession::token};
}

// The project and space keys match those of jira() and confluence(). One site text fills both site
// arguments.
inline PublicationDestinations choice(const QString& project = QStringLiteral("ABC"),
                                      const QString& space = QStringLiteral("DOC"),
                                      const QString& siteText = QStringLiteral("https://acme.atlassian.net"))
{
    return PublicationDestinations(project, space, QString(), siteText, siteText, std::nullopt);
}

using Use = std::function<QCoro::Task<QString>(RovoDestination&)>;

// Runs `use` on `base` with a freshly opened session as its client.
inline QString on(RovoDestination base, Use use)
{
    // Destination and callback are parameters, not captures, so they live in the coroutine's frame
    // and the reference given to `use` holds across every suspension.
    auto session = [](RovoDestination destination, Use use) -> QCoro::Task<QString> {
        auto opening = RovoTransport::open(RovoAuthorization::prototype(McpSession::token));
        destination.client = co_await opening;
        auto using_ = use(destination);
        co_return co_await using_;
    };
    return Outcome::wait(session(std::move(base), std::move(use)), [](const QString& text) { return text; });
}

// Prepares a destination on the authorization, then runs `use` on it.
inline QString prepared(SourceService service, QList<PublicationItem> items, PublicationDestinations chosen,
                        Use use = {}, RovoAuthorization granted = authorization(),
                        std::shared_ptr<RovoClock> clock = {})
{
    auto run = [](SourceService service, QList<PublicationItem> items, PublicationDestinations chosen,
                  Use use, RovoAuthorization granted,
                  std::shared_ptr<RovoClock> clock) -> QCoro::Task<QString> {
        auto preparing = RovoDestination::prepare(service, granted, items, chosen);
        RovoDestination destination = co_await preparing;
        // Set only once prepare has returned, so a recording clock lists the waits of `use` and
        // none from the preparation.
        if (clock)
            destination.clock = clock;
        // Without a callback the result is a summary. Key ABC, id 10000 and an empty parent give
        // "prepared ABC 10000 ", with the blank kept at the end.
        if (!use)
            co_return QStringLiteral("prepared ") + destination.key + QLatin1Char(' ') + destination.id +
                QLatin1Char(' ') + destination.parentID;
        auto using_ = use(destination);
        co_return co_await using_;
    };
    return Outcome::wait(run(service, std::move(items), std::move(chosen), std::move(use), std::move(granted),
                             std::move(clock)),
                         [](const QString& text) { return text; });
}

// The names of the tools called on the fake server, in order.
inline QStringList calledTools(FakeWorld& world)
{
    QStringList names;
    for (const QJsonObject& request : McpSession::messages(world)) {
        const QJsonObject message = McpSession::body(request);
        // Skips the handshake and other messages that are not tool calls. A tool called twice is
        // listed twice.
        if (message.value(QStringLiteral("method")).toString() == u"tools/call")
            names << message.value(QStringLiteral("params"))
                         .toObject()
                         .value(QStringLiteral("name"))
                         .toString();
    }
    return names;
}

// The arguments of the last call of `tool`.
inline QJsonObject lastArguments(FakeWorld& world, const QString& tool)
{
    QJsonObject found;
    for (const QJsonObject& request : McpSession::messages(world)) {
        const QJsonObject params = McpSession::body(request).value(QStringLiteral("params")).toObject();
        // Later matches overwrite earlier ones. The result is an empty object both when the tool
        // was never called and when its last call had no arguments.
        if (params.value(QStringLiteral("name")).toString() == tool)
            found = params.value(QStringLiteral("arguments")).toObject();
    }
    return found;
}

} // namespace Destinations
