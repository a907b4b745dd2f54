#pragma once

// One Atlassian MCP session against the fake world, run to its end: the
// handshake, then a step on the open transport, as one outcome text.
#include "atlassian/RovoAuthorization.h"
#include "atlassian/RovoTransport.h"
#include "FakeWorld.h"
#include "Outcome.h"

#include <functional>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace McpSession {

// The token the fake MCP server accepts.
inline const QString token = QStringLiteral("mcp-access-token");
inline const QString cloud = QStringLiteral("3f8e1c2a-5b6d-4e7f-8a9b-0c1d2e3f4a5b");
inline const QString userInfo = QStringLiteral(
    R"({"account_id":"5b10ac8d82e05b22cc7d4ef5","email":"analyst@example.com","name":"Analyst"})");

using Step = std::function<QCoro::Task<QString>(RovoTransport&)>;

inline QString error(const AppIssue& issue)
{
    return QStringLiteral("error: ") + issue.message();
}

inline QString invalid()
{
    return error(RovoTransport::invalidResponse());
}

// "open" when the handshake alone was asked for.
inline QString run(Step step = {}, QNetworkRequest request = RovoAuthorization::prototype(token))
{
    auto session = [](QNetworkRequest request, Step step) -> QCoro::Task<QString> {
        auto opening = RovoTransport::open(std::move(request));
        const std::unique_ptr<RovoTransport> transport = co_await opening;
        if (!step)
            co_return QStringLiteral("open");
        auto stepping = step(*transport);
        co_return co_await stepping;
    };
    return Outcome::wait(session(std::move(request), std::move(step)));
}

// A call whose payload comes back as the text the agent would read.
inline Step call(const QString& tool, const QList<RovoTransport::Argument>& arguments = {})
{
    return [tool, arguments](RovoTransport& transport) -> QCoro::Task<QString> {
        auto calling = transport.call(tool, arguments);
        const QJsonValue payload = co_await calling;
        co_return RovoTransport::readText(payload);
    };
}

inline void knobs(FakeWorld& world, const QJsonObject& mcp)
{
    world.mergeStore({{QStringLiteral("mcp"), mcp}});
}

// The messages the fake MCP server received, oldest first.
inline QList<QJsonObject> messages(FakeWorld& world)
{
    QList<QJsonObject> result;
    for (const QJsonValue& entry : world.log()) {
        const QJsonObject request = entry.toObject();
        if (request.value(QStringLiteral("host")).toString() == u"mcp.atlassian.com" &&
            request.value(QStringLiteral("path")).toString() == u"/v2/mcp")
            result.append(request);
    }
    return result;
}

inline QJsonObject body(const QJsonObject& request)
{
    return QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
}

} // namespace McpSession
