// The Atlassian MCP transport against the fake MCP server: the handshake,
// replies as JSON or as event streams, id matching, buffer limits and errors.
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/ProviderError.h"
#include "McpSession.h"
#include "TestSupport.h"

#include <QTest>

using namespace McpSession;

namespace {

const QString version = QStringLiteral("2025-06-18");

QString jsonError()
{
    return error(JsonReader::Error(JsonReader::Error::Kind::Malformed, {}));
}

QString provider(int status)
{
    return QStringLiteral("error: ") +
           ProviderError(QStringLiteral("Atlassian MCP"), status).errorDescription();
}

QStringList names(const QJsonObject& request)
{
    QStringList result = request.value(QStringLiteral("headers")).toObject().keys();
    result.sort();
    return result;
}

} // namespace

class TransportTest : public QObject
{
    Q_OBJECT

    FakeWorld world;

private slots:
    void initTestCase()
    {
        QVERIFY(world.start());
        world.applyToThisProcess();
    }

    void init() { world.reset(); }

    void handshakeMessages()
    {
        QCOMPARE(run(call("atlassianUserInfo")), userInfo);
        const QList<QJsonObject> sent = messages(world);
        QCOMPARE(sent.size(), 4);
        QStringList methods;
        for (const QJsonObject& request : sent) {
            methods.append(body(request).value("method").toString());
            QCOMPARE(request.value("method").toString(), "POST");
            QCOMPARE(request.value("query").toString(), "tools=all");
            const QJsonObject headers = request.value("headers").toObject();
            QCOMPARE(headers.value("Authorization").toString(), "Bearer " + token);
            QCOMPARE(headers.value("User-Agent").toString(), "Quillmark for Linux");
            QCOMPARE(headers.value("Content-Type").toString(), "application/json");
            QCOMPARE(headers.value("Accept").toString(), "application/json, text/event-stream");
            QCOMPARE(headers.value("Accept-Language").toString(), "en");
        }
        QCOMPARE(methods,
                 (QStringList{"initialize", "notifications/initialized", "tools/list", "tools/call"}));

        // Only the named headers, beside the few the HTTP layer always sends.
        const QStringList always{"Accept",     "Accept-Encoding", "Accept-Language", "Authorization",
                                 "Connection", "Content-Length",  "Content-Type",    "Host",
                                 "User-Agent"};
        QCOMPARE(names(sent[0]), always);
        for (qsizetype i = 1; i < sent.size(); ++i) {
            QStringList expected = always + QStringList{"MCP-Protocol-Version", "Mcp-Session-Id"};
            expected.sort();
            QCOMPARE(names(sent[i]), expected);
            const QJsonObject headers = sent[i].value("headers").toObject();
            QCOMPARE(headers.value("MCP-Protocol-Version").toString(), version);
            QVERIFY(headers.value("Mcp-Session-Id").toString().startsWith("s-"));
        }

        const QJsonObject initialize = body(sent[0]);
        QCOMPARE(initialize,
                 (QJsonObject{{"jsonrpc", "2.0"},
                              {"id", 1},
                              {"method", "initialize"},
                              {"params", QJsonObject{{"protocolVersion", "2025-03-26"},
                                                     {"capabilities", QJsonObject()},
                                                     {"clientInfo", QJsonObject{{"name", "Quillmark"},
                                                                                {"version", "1"}}}}}}));
        QCOMPARE(body(sent[1]), (QJsonObject{{"jsonrpc", "2.0"},
                                             {"method", "notifications/initialized"},
                                             {"params", QJsonObject()}}));
        // The notification uses up id 2.
        QCOMPARE(body(sent[2]).value("id").toInt(), 3);
        QCOMPARE(body(sent[3]).value("id").toInt(), 4);
        QCOMPARE(body(sent[3]).value("params").toObject(),
                 (QJsonObject{{"name", "atlassianUserInfo"}, {"arguments", QJsonObject()}}));
    }

    void versions_data()
    {
        QTest::addColumn<QJsonObject>("initialize");
        QTest::addColumn<bool>("accepted");
        const auto chosen = [](const QJsonValue& value) {
            return QJsonObject{
                {"result", QJsonObject{{"protocolVersion", value}, {"capabilities", QJsonObject()}}}};
        };
        QTest::newRow("2025-03-26") << chosen("2025-03-26") << true;
        QTest::newRow("2025-06-18") << chosen("2025-06-18") << true;
        QTest::newRow("2025-11-25") << chosen("2025-11-25") << true;
        QTest::newRow("2024-11-05") << chosen("2024-11-05") << false;
        QTest::newRow("number") << chosen(20250618) << false;
        QTest::newRow("missing") << QJsonObject{{"result", QJsonObject{{"capabilities", QJsonObject()}}}}
                                 << false;
    }

    void versions()
    {
        QFETCH(QJsonObject, initialize);
        QFETCH(bool, accepted);
        QJsonObject rule = initialize;
        rule.insert("method", "initialize");
        const QString picked = initialize.value("result").toObject().value("protocolVersion").toString();
        // The fake checks every later message for the version it chose.
        knobs(world, {{"script", QJsonArray{rule}}, {"version", picked.isEmpty() ? QJsonValue() : picked}});
        QCOMPARE(run(call("atlassianUserInfo")),
                 accepted ? userInfo : error(AppIssue("Atlassian selected an unsupported MCP version.")));
        const QList<QJsonObject> sent = messages(world);
        QCOMPARE(sent.size(), accepted ? 4 : 1);
        for (qsizetype i = 1; i < sent.size(); ++i)
            QCOMPARE(sent[i].value("headers").toObject().value("MCP-Protocol-Version").toString(), picked);
    }

    void withoutSession()
    {
        knobs(world, {{"session", false}});
        QCOMPARE(run(call("atlassianUserInfo")), userInfo);
        for (const QJsonObject& request : messages(world))
            QVERIFY(!request.value("headers").toObject().contains("Mcp-Session-Id"));
    }

    void notificationAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("202 without a body") << 202;
        QTest::newRow("200 with a body that is never read") << 200;
    }

    void notificationAnswers()
    {
        QFETCH(int, status);
        knobs(world, {{"notification_status", status}});
        QCOMPARE(run(), "open");
    }

    void toolList_data()
    {
        QTest::addColumn<QJsonObject>("knobs");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("pages");
        QTest::newRow("one page") << QJsonObject() << "open" << 1;
        QTest::newRow("pages of three") << QJsonObject{{"page_size", 3}} << "open" << 3;
        QTest::newRow("a cursor repeated")
            << QJsonObject{{"page_size", 3}, {"cursors", "repeat"}} << invalid() << 2;
        QTest::newRow("endless cursors")
            << QJsonObject{{"page_size", 1}, {"cursors", "endless"}} << invalid() << 33;
        const auto page = [](const QJsonObject& result) {
            return QJsonObject{
                {"script", QJsonArray{QJsonObject{{"method", "tools/list"}, {"result", result}}}}};
        };
        QTest::newRow("empty list") << page({{"tools", QJsonArray()}}) << "open" << 1;
        QTest::newRow("null cursor ends it")
            << page({{"tools", QJsonArray()}, {"nextCursor", QJsonValue()}}) << "open" << 1;
        QTest::newRow("tools not a list") << page({{"tools", QJsonObject()}}) << invalid() << 1;
        QTest::newRow("a tool that is not an object") << page({{"tools", QJsonArray{"x"}}}) << invalid() << 1;
        QTest::newRow("a tool without a schema")
            << page({{"tools", QJsonArray{QJsonObject{{"name", "x"}}}}}) << invalid() << 1;
        QTest::newRow("a tool without a name")
            << page({{"tools", QJsonArray{QJsonObject{{"inputSchema", QJsonObject()}}}}}) << invalid() << 1;
    }

    void toolList()
    {
        QFETCH(QJsonObject, knobs);
        QFETCH(QString, outcome);
        QFETCH(int, pages);
        McpSession::knobs(world, knobs);
        // The paged list still holds every tool.
        const Step lists = [](RovoTransport& transport) -> QCoro::Task<QString> {
            co_return transport.tool("getConfluenceContent|getConfluencePage");
        };
        const bool full = outcome == u"open" && !knobs.contains("script");
        QCOMPARE(run(full ? lists : Step()), full ? QString("getConfluenceContent") : outcome);
        qsizetype listed = 0;
        for (const QJsonObject& request : messages(world))
            listed += body(request).value("method").toString() == u"tools/list";
        QCOMPARE(listed, pages);
    }

    void replies_data()
    {
        QTest::addColumn<QJsonObject>("knobs");
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("outcome");
        const QJsonObject none;
        // The reply to the call (id 4) and a server notification, as event data.
        const QString reply =
            R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"fine"}]}})";
        const QString notice = R"({"jsonrpc":"2.0","method":"notifications/message","params":{}})";
        const auto sse = [](const QStringList& quirks) {
            return QJsonObject{{"answer", "sse"}, {"sse", QJsonArray::fromStringList(quirks)}};
        };
        QTest::newRow("json") << none << none << userInfo;
        QTest::newRow("json with a charset")
            << none << QJsonObject{{"content_type", "application/json; charset=utf-8"}} << userInfo;
        QTest::newRow("sse") << sse({}) << none << userInfo;
        QTest::newRow("sse with CRLF, comments, event lines and a split reply")
            << sse({"crlf", "comments", "split"}) << none << userInfo;
        QTest::newRow("sse after a server notification") << sse({"notification"}) << none << userInfo;
        QTest::newRow("sse with CRLF after a server notification")
            << sse({"crlf", "notification"}) << none << userInfo;
        QTest::newRow("sse with CRLF and an event after the reply")
            << none
            << QJsonObject{{"content_type", "text/event-stream"},
                           {"body", "data: " + reply + "\r\n\r\ndata: " + notice + "\r\n\r\n"}}
            << "fine";
        QTest::newRow("sse after a reply to another id") << sse({"other_id"}) << none << userInfo;
        QTest::newRow("sse ending without its blank line") << sse({"no_final_blank"}) << none << userInfo;
        QTest::newRow("sse ending without its last line feed") << sse({"no_final_lf"}) << none << invalid();
        QTest::newRow("sse in upper case with parameters")
            << sse({}) << QJsonObject{{"content_type", "TEXT/EVENT-STREAM; charset=utf-8"}} << userInfo;
        QTest::newRow("sse read as JSON under another type")
            << sse({}) << QJsonObject{{"content_type", "text/plain"}} << jsonError();
        QTest::newRow("sse reply kept open long after it")
            << sse({}) << QJsonObject{{"hold_ms", 100000}} << userInfo;
        QTest::newRow("sse whose events are all for another id")
            << sse({}) << QJsonObject{{"reply_id", 3}} << invalid();
        QTest::newRow("sse data that is not JSON")
            << none << QJsonObject{{"body", "data: not json\n\n"}, {"content_type", "text/event-stream"}}
            << jsonError();
        QTest::newRow("json reply to the previous id") << none << QJsonObject{{"reply_id", 3}} << invalid();
        QTest::newRow("json reply id as text") << none << QJsonObject{{"reply_id", "4"}} << invalid();
        QTest::newRow("json reply without id")
            << none << QJsonObject{{"reply", QJsonObject{{"jsonrpc", "2.0"}, {"result", QJsonObject()}}}}
            << invalid();
        QTest::newRow("json array") << none << QJsonObject{{"body", "[]"}} << invalid();
        QTest::newRow("json bare value") << none << QJsonObject{{"body", "4"}} << jsonError();
        QTest::newRow("json that is not JSON") << none << QJsonObject{{"body", "{"}} << jsonError();
        QTest::newRow("empty body") << none << QJsonObject{{"body", ""}} << jsonError();
        QTest::newRow("error with a code")
            << none << QJsonObject{{"error", QJsonObject{{"code", -32602}, {"message", "x"}}}}
            << "error: Atlassian MCP could not complete tools/call (-32602).";
        QTest::newRow("error without a code")
            << none << QJsonObject{{"error", QJsonObject{{"message", "secret"}}}}
            << "error: Atlassian MCP could not complete tools/call (-1).";
        QTest::newRow("error with a text code")
            << sse({}) << QJsonObject{{"error", QJsonObject{{"code", "E1"}}}}
            << "error: Atlassian MCP could not complete tools/call (-1).";
        QTest::newRow("neither result nor error")
            << none << QJsonObject{{"reply", QJsonObject{{"jsonrpc", "2.0"}, {"id", 4}, {"result", "ok"}}}}
            << invalid();
        QTest::newRow("HTTP 302 is not followed") << none << QJsonObject{{"status", 302}} << provider(302);
        QTest::newRow("HTTP 401") << none << QJsonObject{{"status", 401}} << provider(401);
        QTest::newRow("HTTP 422") << none << QJsonObject{{"status", 422}} << provider(422);
        QTest::newRow("HTTP 503") << sse({}) << QJsonObject{{"status", 503}} << provider(503);
        QTest::newRow("HTTP 404 in a session")
            << none << QJsonObject{{"status", 404}}
            << "error: " + RovoTransport::SessionEnded().errorDescription();
        QTest::newRow("HTTP 404 without a session")
            << QJsonObject{{"session", false}} << QJsonObject{{"status", 404}} << provider(404);
    }

    // The server ended the session: the message was refused like any other,
    // and the text says so in the interface language.
    void sessionEnded_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("en")
            << "en"
            << "Atlassian MCP ended the session (HTTP 404), so the request was not carried out. "
               "Run the operation again to start a new session.";
        QTest::newRow("ru")
            << "ru"
            << "Atlassian MCP завершил сеанс (HTTP 404), поэтому запрос не выполнен. Повторите "
               "операцию, чтобы начать новый сеанс.";
    }

    void sessionEnded()
    {
        QFETCH(QString, language);
        QFETCH(QString, message);
        Preferences::setValue(L10n::preferenceKey, language);
        const RovoTransport::SessionEnded ended;
        const QString described = AppIssue::describe(ended);
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(described, message);
        QVERIFY(ended.definitiveRejection());
        QCOMPARE(ended.status(), 404);
    }

    void replies()
    {
        QFETCH(QJsonObject, knobs);
        QFETCH(QJsonObject, rule);
        QFETCH(QString, outcome);
        rule.insert("method", "tools/call");
        knobs.insert("script", QJsonArray{rule});
        McpSession::knobs(world, knobs);
        QCOMPARE(run(call("atlassianUserInfo")), outcome);
    }

    void limits_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<bool>("accepted");
        const auto padded = [](int bytes, const QJsonObject& more = {}) {
            QJsonObject rule = more;
            rule.insert("pad_to", bytes);
            return rule;
        };
        const QJsonObject stream{{"answer", "sse"}};
        const QJsonObject split{{"answer", "sse"}, {"sse", QJsonArray{"split"}}};
        QTest::newRow("body of 7,999,999 bytes") << padded(7'999'999) << true;
        QTest::newRow("body of 8,000,000 bytes") << padded(8'000'000) << false;
        // "data: " and the reply make one line.
        QTest::newRow("line of 7,999,999 bytes") << padded(7'999'993, stream) << true;
        QTest::newRow("line of 8,000,000 bytes") << padded(7'999'994, stream) << false;
        // Two lines of half the size each, joined by a line feed.
        QTest::newRow("event data of 7,999,999 bytes") << padded(7'999'998, split) << true;
        QTest::newRow("event data of 8,000,000 bytes") << padded(7'999'999, split) << false;
    }

    void limits()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(bool, accepted);
        rule.insert("method", "tools/call");
        knobs(world, {{"script", QJsonArray{rule}}});
        QCOMPARE(run(call("atlassianUserInfo")), accepted ? userInfo : invalid());
    }

    // The header block is bounded too: a runaway header is refused instead
    // of being taken for an answer. Qt drops every field of a block it could
    // not parse; such an answer, ended by closing the connection, is refused
    // as well.
    void headerLimit_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("closing");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one line of 60,000 bytes") << 1 << 60'000 << false << true;
        QTest::newRow("one line of 70,000 bytes") << 1 << 70'000 << false << false;
        QTest::newRow("twenty lines of 4,000 bytes") << 20 << 4'000 << false << false;
        QTest::newRow("one line of 1 MB, then the connection closed") << 1 << 1'000'000 << true << false;
        QTest::newRow("200 short lines, then the connection closed") << 200 << 10 << true << false;
    }

    void headerLimit()
    {
        QFETCH(int, lines);
        QFETCH(int, bytes);
        QFETCH(bool, closing);
        QFETCH(bool, accepted);
        QJsonObject headers;
        for (int line = 0; line < lines; ++line)
            headers.insert(QStringLiteral("X-Padding-%1").arg(line), QString(bytes, u'a'));
        if (closing)
            headers.insert("Connection", "close");
        world.addRule(
            {{"host", "mcp.atlassian.com"},
             {"tool", "atlassianUserInfo"},
             {"headers", headers},
             {"body", R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"fine"}]}})"}});
        QCOMPARE(run(call("atlassianUserInfo")), accepted ? "fine" : invalid());
    }

    void handshakeRefusals_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("initialize rejected")
            << QJsonObject{{"method", "initialize"}, {"status", 401}} << provider(401);
        QTest::newRow("notification rejected")
            << QJsonObject{{"method", "notifications/initialized"}, {"status", 400}} << provider(400);
        QTest::newRow("tool list refused")
            << QJsonObject{{"method", "tools/list"}, {"error", QJsonObject{{"code", -32601}}}}
            << "error: Atlassian MCP could not complete tools/list (-32601).";
    }

    void handshakeRefusals()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QString, outcome);
        knobs(world, {{"script", QJsonArray{rule}}});
        QCOMPARE(run(), outcome);
    }

    void wrongToken() { QCOMPARE(run({}, RovoAuthorization::prototype("not-the-token")), provider(401)); }

    void dropsAndSilence()
    {
        // A connection closed without an answer is the HTTP layer's failure.
        world.addRule({{"host", "mcp.atlassian.com"}, {"drop", true}});
        const QString dropped = run();
        QVERIFY2(dropped.startsWith("error: ") && dropped != invalid(), qPrintable(dropped));
        QCOMPARE(messages(world).size(), 1);
    }

    void address_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("another path") << "https://mcp.atlassian.com/v1/mcp";
        QTest::newRow("a query") << "https://mcp.atlassian.com/v2/mcp?tools=all";
        QTest::newRow("plain http") << "http://mcp.atlassian.com/v2/mcp";
        QTest::newRow("another host") << "https://mcp.example.com/v2/mcp";
    }

    void address()
    {
        QFETCH(QString, address);
        QNetworkRequest request = RovoAuthorization::prototype(token);
        request.setUrl(QUrl(address));
        QCOMPARE(run({}, request), "error: Unexpected Atlassian MCP address.");
        QCOMPARE(world.log().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TransportTest)
#include "tst_transport.moc"
