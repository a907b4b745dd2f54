// The Atlassian MCP client: a handshake whose tool list holds 200 tools,
// answered as an event stream (and as JSON for comparison) by the fake MCP
// server through its TLS proxy, and the unwrapping of a 5 MB payload.
#include "atlassian/RovoAuthorization.h"
#include "atlassian/RovoTransport.h"
#include "BenchTiming.h"
#include "FakeWorld.h"

#include <cstdio>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

// Names run from tool0 to tool(count - 1), and each tool has the same three parameters. The check
// in open() relies on both.
QJsonArray manyTools(int count)
{
    QJsonArray tools;
    for (int i = 0; i < count; ++i) {
        const QJsonObject properties{
            {"cloudId", QJsonObject{{"type", "string"}}},
            {"limit", QJsonObject{{"type", "number"}}},
            {"format", QJsonObject{{"type", "string"}, {"enum", QJsonArray{"a", "b"}}}}};
        tools.append(QJsonObject{{"name", QStringLiteral("tool%1").arg(i)},
                                 {"description", QString(200, 'd')},
                                 {"inputSchema", QJsonObject{{"type", "object"},
                                                             {"properties", properties},
                                                             {"required", QJsonArray{"cloudId"}}}}});
    }
    return tools;
}

// Runs one whole handshake and blocks until it is done, turning any standard exception into false.
// The transport belongs to the coroutine, so each call opens a new one and drops it again.
bool open()
{
    auto session = []() -> QCoro::Task<bool> {
        try {
            auto opening =
                RovoTransport::open(RovoAuthorization::prototype(QStringLiteral("mcp-access-token")));
            const std::unique_ptr<RovoTransport> transport = co_await opening;
            // With 192 extra tools, tool191 is the last of them; finding its three parameters
            // shows that the list was read that far.
            co_return transport->properties(QStringLiteral("tool191")).size() == 3;
        } catch (const std::exception&) {
            co_return false;
        }
    };
    return QCoro::waitFor(session());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    // Declared after the folder, so it is destroyed first, while the files it was started on still
    // exist.
    FakeWorld world;
    if (!folder.isValid() || !world.start(folder.path() + QStringLiteral("/world"))) {
        std::fprintf(stderr, "the fake world did not start\n");
        return 1;
    }
    world.applyToThisProcess();
    // The loop below merges only the answer format into the same entry, and the tools must survive
    // that merge or open() would return false.
    world.mergeStore({{"mcp", QJsonObject{{"extra_tools", manyTools(192)}}}});
    for (const char* answer : {"sse", "json"}) {
        world.mergeStore({{"mcp", QJsonObject{{"answer", answer}}}});
        // One untimed handshake for each format proves that it works, because the timed rounds
        // ignore the result.
        if (!open()) {
            std::fprintf(stderr, "the handshake failed\n");
            return 1;
        }
        const double ms = medianMs(15, [] { open(); });
        std::printf(
            "handshake with a 200-tool list over %s: %.1f ms (median of 15, through the fake's TLS proxy)\n",
            answer, ms);
    }

    // About 5 MB of issues as JSON text in one text item.
    QJsonArray issues;
    QByteArray text;
    // The size is checked after every 1,000 issues. An issue takes about 190 bytes, so 26 rounds
    // give some 4.9 MB and the 27th ends the loop at about 5.1 MB.
    while (text.size() < 5'000'000) {
        for (int i = 0; i < 1000; ++i)
            issues.append(QJsonObject{{"key", QStringLiteral("ABC-%1").arg(issues.size())},
                                      {"fields", QJsonObject{{"summary", QString(120, 's')},
                                                             {"status", QJsonObject{{"name", "To Do"}}}}}});
        text = QJsonDocument(QJsonObject{{"issues", issues}}).toJson(QJsonDocument::Compact);
    }
    // The issues travel as a string inside the JSON, so unwrapping has to parse that text as JSON
    // again.
    const QJsonValue content = QJsonArray{QJsonObject{{"type", "text"}, {"text", QString::fromUtf8(text)}}};
    if (!RovoTransport::payload(content).isObject())
        return 1;
    const double unwrap = medianMs(9, [&content] { RovoTransport::payload(content); });
    std::printf("payload of %.1f MB unwrapped: %.1f ms (median of 9)\n", text.size() / 1e6, unwrap);
    // Unwrapped ahead of the timer, so the last figure covers only the writing and cutting.
    const QJsonValue unwrapped = RovoTransport::payload(content);
    const double cut = medianMs(9, [&unwrapped] { RovoTransport::readText(unwrapped); });
    std::printf(
        "the same payload written for the agent and cut to 100,000 characters: %.1f ms (median of 9)\n", cut);
    return 0;
}
