/*
 * Starts the real program as a tool server for one service at a time and checks the JSON lines it
 * answers with. Server wraps the child process: requests go in as lines, and next() hands back the
 * replies in order. Flags and credentials are written to the preferences and the keyring that the
 * child reads, and FakeWorld answers for the remote services and logs what they were asked. That
 * state outlives a test, so init() clears it before each one. This header precedes Qt's because
 * GIO, which it includes, has members called signals, a word Qt defines as a macro.
 */
#include <libsecret/secret.h>

// The real `quillmark --mcp <service>` driven over its standard input and
// output, reading from the fake world with credentials in the test keyring.
#include "FakeWorld.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/Resources.h"
#include "foundation/Vault.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <functional>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <unistd.h>

namespace {

// One running tool server; every line it writes must be a JSON object.
class Server
{
public:
    // The settings must be in place before start(), because the child takes them over at that
    // moment. A failed start does not throw; it leaves started false.
    Server(const QString& service, const QProcessEnvironment& environment, const QStringList& extra = {},
           const std::function<void()>& childSetUp = {})
    {
        process.setProcessEnvironment(environment);
        // The function runs in the child between fork and exec, so it should do no more than plain
        // system calls.
        if (childSetUp)
            process.setChildProcessModifier(childSetUp);
        // Whatever the program logs on standard error must not mix with the replies, since next()
        // treats a line that is not a JSON object as fatal.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(TestSupport::quillmarkBinary(), QStringList{"--mcp", service} + extra);
        started = process.waitForStarted(5000);
    }
    // A failed QCOMPARE returns from the test early and leaves the server running, so it is killed
    // here and waited for.
    ~Server()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // write() just queues the bytes. No event loop runs in these tests, so they go out while a
    // wait such as the one in next() is running.
    void send(const QByteArray& bytes) { process.write(bytes); }
    // The next reply line, or an empty object when none came in time.
    QJsonObject next(int timeoutMs = 20000)
    {
        // One deadline covers the whole loop, so a server that sends a line in small pieces cannot
        // stretch the wait.
        QDeadlineTimer deadline(timeoutMs);
        while (!process.canReadLine()) {
            // The wait also fails when the server has exited, so an empty object means either no
            // reply in time or no server.
            if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime())))
                return {};
        }
        const QByteArray line = process.readLine();
        // Kept as raw bytes so that a test can search the entire reply for a secret, not just its
        // text.
        lastLine = line;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // Aborts the whole run, not just one test: a stray line would shift the replies that
        // follow it.
        if (error.error != QJsonParseError::NoError || !document.isObject() || !line.endsWith('\n'))
            qFatal("tool server wrote something that is not a reply: %s", line.left(200).constData());
        return document.object();
    }
    // Compact JSON contains no line break, as those inside strings are escaped, so the request
    // stays one line. The reply is simply the next line; its id is not matched, so no earlier
    // reply may still be unread.
    QJsonObject call(const QJsonObject& request)
    {
        send(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        return next();
    }
    // The tool result's text and whether it is flagged as an error.
    std::pair<QString, bool> tool(const QString& name, const QJsonObject& arguments = {}, int id = 1)
    {
        // The id is not compared with the reply's; tests that care about ids use call() or next().
        const QJsonObject reply = call({{"jsonrpc", "2.0"},
                                        {"id", id},
                                        {"method", "tools/call"},
                                        {"params", QJsonObject{{"name", name}, {"arguments", arguments}}}});
        const QJsonObject result = reply.value("result").toObject();
        const QJsonArray content = result.value("content").toArray();
        // A reply that did not come in time ends up here as well, because next() then returns an
        // empty object without content.
        if (content.size() != 1 || content.at(0).toObject().value("type").toString() != u"text")
            qFatal("malformed tool result");
        // A missing isError counts as success.
        return {content.at(0).toObject().value("text").toString(), result.value("isError").toBool()};
    }
    // Closing its input is how the server is told to stop. The result is its exit code, -1 when it
    // is still running after 10 seconds, or -2 after a crash, so comparing with 0 covers all
    // three.
    int finish()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    QProcess process;
    bool started = false;
    QByteArray lastLine;
};

// The simplest request with a reply, used to show that the server still answers after something
// went wrong.
QJsonObject ping(int id)
{
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}};
}

// Writes the switch that connects a service. It works on a running server too, as
// credentialFailures() shows.
void enable(const QString& service, bool on)
{
    Preferences::setValue(ContractProfile::key("enabled." + service), on);
}

// Saves the bytes as they are, so tests can store broken credentials as well as good ones.
void store(const QString& service, const QByteArray& data)
{
    Vault::save(data, ContractProfile::key("mcp." + service));
}

// A failed QVERIFY returns from this helper, not from the test that called it, though the failure
// is still recorded.
void lockKeyring()
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    QVERIFY(service);
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    QVERIFY(collection);
    // The list merely borrows the collection: g_list_free releases the list's own node, and the
    // collection is released further down.
    GList* objects = g_list_append(nullptr, collection);
    secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    QVERIFY2(!error, error ? error->message : "");
    // Asks the collection itself, because a keyring left open would make the test that follows
    // meaningless.
    QVERIFY(secret_collection_get_locked(collection));
    g_object_unref(collection);
    g_object_unref(service);
}

} // namespace

class ToolServerTest : public QObject
{
    Q_OBJECT

    FakeWorld world;
    // Taken from the fake world once it has started, and handed to each server so that it talks to
    // the fake hosts.
    QProcessEnvironment environment;

private slots:
    // Qt Test runs this once before the first test, and init() before each test or table row.
    void initTestCase()
    {
        QVERIFY(world.start());
        environment = world.environment();
    }

    // Preferences and keyring items are kept between tests, and rows of one table would see each
    // other's too. Each test thus starts with no service connected.
    void init()
    {
        world.reset();
        for (const QString service :
             {"confluence", "asana", "jira", "gitlab", "github", "trello", "figma", "mermaid"}) {
            enable(service, false);
            // The saved Atlassian site goes as well, since it takes precedence over a stored
            // token, as routes() shows.
            Vault::remove(ContractProfile::key("mcp." + service));
            Preferences::remove(ContractProfile::key("rovo.activeSite." + service));
        }
        // russianInterface() sets this, and the tests that follow it compare English messages.
        Preferences::remove(L10n::preferenceKey);
    }

    // The tools are compared in order, not as a set.
    void handshake_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QStringList>("tools");
        QTest::newRow("confluence") << "confluence" << QStringList{"list", "get"};
        QTest::newRow("asana") << "asana" << QStringList{"list", "get"};
        QTest::newRow("jira") << "jira" << QStringList{"list", "get"};
        QTest::newRow("gitlab") << "gitlab" << QStringList{"list", "get", "file"};
        QTest::newRow("github") << "github" << QStringList{"list", "get", "file"};
        QTest::newRow("trello") << "trello" << QStringList{"list", "get"};
        // export_mockup is absent because this server is started without a design workspace;
        // routes() starts one that has it.
        QTest::newRow("figma") << "figma" << QStringList{"get_file", "get_node"};
        QTest::newRow("mermaid") << "mermaid" << QStringList{"render"};
    }

    void handshake()
    {
        QFETCH(QString, service);
        QFETCH(QStringList, tools);
        Server server(service, environment);
        QVERIFY(server.started);
        const QJsonObject init =
            server.call({{"jsonrpc", "2.0"},
                         {"id", 0},
                         {"method", "initialize"},
                         {"params", QJsonObject{{"protocolVersion", "2025-06-18"},
                                                {"capabilities", QJsonObject{}},
                                                {"clientInfo", QJsonObject{{"name", "test"}}}}}});
        QCOMPARE(init.value("jsonrpc").toString(), "2.0");
        // The default of -1 tells a missing id from the expected 0.
        QCOMPARE(init.value("id").toInt(-1), 0);
        // The entire result is compared, so an added member fails here as well.
        QCOMPARE(
            init.value("result").toObject(),
            (QJsonObject{{"protocolVersion", "2025-06-18"},
                         {"capabilities", QJsonObject{{"tools", QJsonObject{}}}},
                         {"serverInfo", QJsonObject{{"name", "quillmark-" + service}, {"version", "1.0"}}}}));
        // A notification carries no id and must stay unanswered. An answer to it would be read as
        // the reply to tools/list and fail the id check.
        server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                    "\n");
        // The cursor is made up. The server ignores it and sends the complete list, so no
        // nextCursor may follow.
        const QJsonObject list = server.call({{"jsonrpc", "2.0"},
                                              {"id", 1},
                                              {"method", "tools/list"},
                                              {"params", QJsonObject{{"cursor", "x"}}}});
        QCOMPARE(list.value("id").toInt(), 1);
        QStringList names;
        for (const QJsonValue& tool : list.value("result").toObject().value("tools").toArray())
            names.append(tool.toObject().value("name").toString());
        QCOMPARE(names, tools);
        QVERIFY(!list.value("result").toObject().contains("nextCursor"));
        QCOMPARE(server.finish(), 0);
    }

    // A version the server knows is echoed. A later date, a value that is not text or no value at
    // all gets 2025-11-25 instead of an error.
    void protocolVersions_data()
    {
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QString>("version");
        QTest::newRow("oldest") << QByteArray(R"({"protocolVersion":"2024-11-05"})") << "2024-11-05";
        QTest::newRow("unknown date") << QByteArray(R"({"protocolVersion":"2031-01-01"})") << "2025-11-25";
        QTest::newRow("number") << QByteArray(R"({"protocolVersion":5})") << "2025-11-25";
        QTest::newRow("no params") << QByteArray() << "2025-11-25";
    }

    void protocolVersions()
    {
        QFETCH(QByteArray, params);
        QFETCH(QString, version);
        Server server("mermaid", environment);
        // Put together as text so that a row can leave params out altogether.
        server.send(R"({"jsonrpc":"2.0","id":"a","method":"initialize")" +
                    (params.isEmpty() ? QByteArray() : ",\"params\":" + params) + "}\n");
        const QJsonObject reply = server.next();
        QCOMPARE(reply.value("id").toString(), "a");
        QCOMPARE(reply.value("result").toObject().value("protocolVersion").toString(), version);
    }

    void ignoresWhatIsNotARequest()
    {
        Server server("github", environment);
        // Each of these lines has to be skipped without a reply: blanks, broken JSON, values that
        // are not objects, a batch in an array, a ping without an id, a method that is missing or
        // not text, invalid UTF-8, and finally 5 MiB of open brackets on one line.
        const QByteArray junk = "\n"
                                "   \n"
                                "not json\n"
                                "\"text\"\n"
                                "5\n"
                                "{\"jsonrpc\":\"2.0\",\"id\":1,\n" // an object cut in two lines
                                "[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]\n"
                                "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n"
                                "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":7}\n"
                                "{\"jsonrpc\":\"2.0\",\"id\":3}\n"
                                "{\"id\":4,\"method\":\"tools/call\"\xff\xfe}\n" +
                                QByteArray(5 * 1024 * 1024, '[') + "\n";
        server.send(junk);
        // Any reply to the junk would arrive first and be taken for this one, so one comparison
        // covers all the lines. It also shows that the server survived them.
        const QJsonObject reply = server.call(ping(99));
        QCOMPARE(reply, (QJsonObject{{"jsonrpc", "2.0"}, {"id", 99}, {"result", QJsonObject{}}}));
    }

    void answersEveryRequestInOrder()
    {
        Server server("jira", environment);
        // jsonrpc is not examined; ids are copied as given; CR LF line ends work.
        server.send("{\"jsonrpc\":\"1.0\",\"id\":null,\"method\":\"ping\"}\r\n"
                    "{\"id\":7,\"method\":\"resources/list\"}\n"
                    "{\"id\":{\"k\":[1]},\"method\":\"PING\"}\n"
                    "{\"id\":2.5,\"method\":\"ping\"}");
        // An id of null is still an id and gets an answer, unlike the ping with no id in the test
        // above.
        const QJsonObject first = server.next();
        QVERIFY(first.contains("id") && first.value("id").isNull());
        QCOMPARE(first.value("result").toObject(), QJsonObject());
        // An unknown method is a protocol error with JSON-RPC's own code, while a failing tool
        // gives an ordinary result, as toolCallFailures() shows.
        QCOMPARE(server.next(),
                 (QJsonObject{{"jsonrpc", "2.0"},
                              {"id", 7},
                              {"error", QJsonObject{{"code", -32601}, {"message", "Method not found"}}}}));
        // Method names are case-sensitive, but here just the id matters: an object comes back
        // whole.
        QCOMPARE(server.next().value("id").toObject(), (QJsonObject{{"k", QJsonArray{1}}}));
        // The last line has no line end and is still answered when input ends.
        server.process.closeWriteChannel();
        QCOMPARE(server.next().value("id").toDouble(), 2.5);
        // The end of input is enough for the server to exit by itself with status 0.
        QVERIFY(server.process.waitForFinished(10000));
        QCOMPARE(server.process.exitCode(), 0);
    }

    // The rows follow the order of the checks: the tool's name, then its arguments, then the
    // connection. GitHub is not connected here, so if the connection came first every row would
    // end in the message of the last one.
    void toolCallFailures_data()
    {
        QTest::addColumn<QByteArray>("params"); // empty: no params member
        QTest::addColumn<QString>("text");
        const QString unknown = "Unknown tool.";
        const QString schema = "Provide arguments that match the selected tool's schema.";
        QTest::newRow("no params") << QByteArray() << unknown;
        QTest::newRow("no name") << QByteArray("{}") << unknown;
        QTest::newRow("name not text") << QByteArray(R"({"name":1})") << unknown;
        // render exists, but for Mermaid; a server knows the tools of its own service.
        QTest::newRow("tool of another service") << QByteArray(R"({"name":"render"})") << unknown;
        QTest::newRow("case differs") << QByteArray(R"({"name":"LIST"})") << unknown;
        // The id has to be text; the number 7 is not converted.
        QTest::newRow("number argument")
            << QByteArray(R"({"name":"get","arguments":{"id":7,"parent":"o/r"}})") << schema;
        QTest::newRow("extra key") << QByteArray(R"({"name":"list","arguments":{"owner":"o"}})") << schema;
        // An explicit null is refused, while leaving the arguments out is fine, as the last row
        // shows by getting past this check.
        QTest::newRow("arguments null") << QByteArray(R"({"name":"list","arguments":null})") << schema;
        // The file tool cannot do without an id, so the parent alone is not enough.
        QTest::newRow("missing required")
            << QByteArray(R"({"name":"file","arguments":{"parent":"o/r"}})") << schema;
        QTest::newRow("not connected")
            << QByteArray(R"({"name":"list"})") << "Connect the service in Quillmark settings.";
    }

    void toolCallFailures()
    {
        QFETCH(QByteArray, params);
        QFETCH(QString, text);
        Server server("github", environment);
        server.send(R"({"jsonrpc":"2.0","id":5,"method":"tools/call")" +
                    (params.isEmpty() ? QByteArray() : ",\"params\":" + params) + "}\n");
        const QJsonObject reply = server.next();
        QCOMPARE(reply.value("id").toInt(), 5);
        // The failure belongs in the result, where the agent's model can read it, and not in a
        // protocol error.
        QVERIFY(!reply.contains("error"));
        QCOMPARE(reply.value("result").toObject(),
                 (QJsonObject{{"isError", true},
                              {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}}));
        // One failed call must not stop the server.
        QCOMPARE(server.call(ping(6)).value("id").toInt(), 6);
    }

    // There is one read per remote service, and between them the rows use all of the reading tools
    // except Figma's get_file.
    void readsEveryService_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("contains");
        QTest::newRow("confluence") << "confluence"
                                    << "list" << QJsonObject{} << "Documentation";
        QTest::newRow("asana") << "asana"
                               << "get" << QJsonObject{{"id", "4001"}} << "launch plan";
        QTest::newRow("jira") << "jira"
                              << "list" << QJsonObject{{"parent", "ABC"}} << "First task";
        QTest::newRow("gitlab") << "gitlab"
                                << "file" << QJsonObject{{"parent", "acme/portal"}, {"id", "docs/readme.md"}}
                                << "GitLab file.";
        QTest::newRow("github") << "github"
                                << "get" << QJsonObject{{"parent", "acme/handbook"}, {"id", "7"}}
                                << "onboarding";
        QTest::newRow("trello") << "trello"
                                << "list" << QJsonObject{} << "Roadmap";
        // No file is named, so it has to come from the stored credential; the node ID is in the
        // dashed form of links.
        QTest::newRow("figma") << "figma"
                               << "get_node" << QJsonObject{{"id", "12-34"}} << "Pay button";
    }

    void readsEveryService()
    {
        QFETCH(QString, service);
        QFETCH(QString, tool);
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, contains);
        // Both are needed: with the switch on but nothing stored, the server still asks the user
        // to connect.
        enable(service, true);
        store(service, FakeWorld::credential(service));
        Server server(service, environment);
        const auto [text, failed] = server.tool(tool, arguments);
        // On failure this prints the text, which then holds the server's own message.
        QVERIFY2(!failed && text.contains(contains), qPrintable(text));
        QCOMPARE(server.finish(), 0);
    }

    void credentialFailures()
    {
        enable("github", true);
        Server server("github", environment);
        // The service is switched on but no credential is stored, which gives the same message as
        // a service that is switched off.
        QCOMPARE(server.tool("list"), std::pair(QString("Connect the service in Quillmark settings."), true));

        // Data that is not a credential: the message never quotes it.
        store("github", "ghp-secret-4711 is not JSON");
        // These two variables are reused through std::tie below, for each later call to the same
        // server.
        auto [text, failed] = server.tool("list");
        QVERIFY(failed);
        QVERIFY2(!text.contains("4711") && !text.isEmpty(), qPrintable(text));
        // The text alone is not enough: the secret could also slip out through another member of
        // the reply.
        QVERIFY(!server.lastLine.contains("4711"));

        // This one is valid JSON with a site, though an empty one, but no user. The message may
        // name the missing field, not quote the token next to it.
        store("github", R"({"token":"ghp-secret-4711","site":""})");
        std::tie(text, failed) = server.tool("list");
        QVERIFY(failed);
        QVERIFY2(text.contains("user") && !text.contains("4711"), qPrintable(text));
        QVERIFY(!server.lastLine.contains("4711"));

        // Connecting and disconnecting apply to the running server.
        store("github", FakeWorld::credential("github"));
        // The server was started before this credential was stored, so it has to read the keyring
        // again for each call and not keep what it found at first.
        std::tie(text, failed) = server.tool("list");
        QVERIFY2(!failed && text.contains("acme/handbook"), qPrintable(text));
        // The credential is still in the keyring; the switch alone is enough to cut the service
        // off.
        enable("github", false);
        QCOMPARE(server.tool("list"), std::pair(QString("Connect the service in Quillmark settings."), true));
        QCOMPARE(server.finish(), 0);
    }

    // A stored item that is not a credential is named by its first bad member.
    void credentialMessagesNameTheMember_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("message");
        const QString notObject("The stored credential could not be read: it is not a JSON object.");
        const QString member(
            "The stored credential could not be read: the field \"%1\" is missing or not text.");
        QTest::newRow("not json") << QByteArray("token=ghp-4711") << notObject;
        QTest::newRow("array") << QByteArray(R"(["ghp-4711"])") << notObject;
        // All the fields are missing, and site is the one reported, so it is checked first.
        QTest::newRow("all missing") << QByteArray("{}") << member.arg("site");
        // A number is not taken as text, even for a token made up of digits. Site may be empty, as
        // long as it is there.
        QTest::newRow("number token")
            << QByteArray(R"({"site":"","user":"u","token":4711,"cloudID":""})") << member.arg("token");
        // The Cloud ID has to be present as text even for GitHub, and null does not count as such.
        QTest::newRow("null cloud id")
            << QByteArray(R"({"site":"","user":"u","token":"ghp-4711","cloudID":null})")
            << member.arg("cloudID");
    }
    void credentialMessagesNameTheMember()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, message);
        enable("github", true);
        store("github", stored);
        Server server("github", environment);
        QCOMPARE(server.tool("list"), std::pair(message, true));
        QCOMPARE(server.finish(), 0);
    }

    void badAnswersAreErrorResults()
    {
        enable("github", true);
        store("github", FakeWorld::credential("github"));
        // Each rule serves one request, so the four rules answer the first four calls in the order
        // they were added. The fifth call gets the fake's normal answer.
        world.addRule({{"host", "api.github.com"},
                       {"path", "/user/repos"},
                       {"times", 1},
                       {"redirect", "https://example.com/login"}});
        world.addRule(
            {{"host", "api.github.com"}, {"path", "/user/repos"}, {"times", 1}, {"body", "<html>"}});
        world.addRule(
            {{"host", "api.github.com"}, {"path", "/user/repos"}, {"times", 1}, {"json_bytes", 2000001}});
        // This is valid JSON but an object where a list belongs, unlike the earlier "<html>",
        // which is not JSON at all. The two get different messages.
        world.addRule({{"host", "api.github.com"}, {"path", "/user/repos"}, {"times", 1}, {"body", "{}"}});
        Server server("github", environment);
        // The redirect is reported as a status and not followed, so the request and its token do
        // not go on to another host.
        QCOMPARE(server.tool("list"), std::pair(QString("The service returned HTTP 302."), true));
        QCOMPARE(server.tool("list"),
                 std::pair(QString("The service returned an unexpected response format."), true));
        QCOMPARE(server.tool("list"),
                 std::pair(QString("The response is too large. Select a more specific resource."), true));
        QCOMPARE(server.tool("list"),
                 std::pair(QString("The service did not return a list of accessible resources."), true));
        // All the rules are used up, so the same server reads normally again and none of the bad
        // answers has stuck.
        QVERIFY(!server.tool("list").second);
        // Nothing but the fake's own hosts was asked for; the redirect target never.
        for (const QJsonValue& entry : world.log())
            QCOMPARE(entry.toObject().value("host").toString(), "api.github.com");
    }

    void hugeArgumentIsRefused()
    {
        enable("github", true);
        store("github", FakeWorld::credential("github"));
        Server server("github", environment);
        // 4 MiB on one line is read and parsed, and it matches the schema as text. The refusal
        // comes from building the address, with the same message as an overlong segment in the
        // SourceAPI tests.
        const QString big(4 * 1024 * 1024, 'a');
        QCOMPARE(server.tool("get", {{"parent", "acme/handbook"}, {"id", big}}),
                 std::pair(QString("Invalid resource ID."), true));
        // Nothing was sent, because the ID is checked before there is a request.
        QCOMPARE(world.log().size(), 0);
        QCOMPARE(server.call(ping(3)).value("id").toInt(), 3);
    }

    void routes()
    {
        // A connected Atlassian sign-in wins over the token route, even
        // without a grant to read through.
        Preferences::setValue(ContractProfile::key("rovo.activeSite.jira"), "https://acme.atlassian.net");
        enable("jira", true);
        store("jira", FakeWorld::credential("jira"));
        Server jira("jira", environment);
        // There is a valid token in the keyring, so falling back to it would have given a list.
        // The empty log below confirms that it was not tried.
        QCOMPARE(jira.tool("list"), std::pair(QString("Sign in with Atlassian again in Connections."), true));
        QCOMPARE(world.log().size(), 0);

        // The design export needs neither the flag nor a token.
        const QString folder = TestSupport::home() + "/design";
        TestSupport::writeFile(folder + "/deliverables/a.design.json",
                               R"({"title":"A","frames":[{"name":"Home","width":320,"height":480}]})");
        // The option adds the export tool to the Figma server, next to its reading tools.
        Server figma("figma", environment, {"--design-workspace", folder});
        // init() left Figma switched off and without a credential, so success here shows that
        // neither is looked at.
        const auto [receipt, exportFailed] =
            figma.tool("export_mockup", {{"source", "a.design.json"}, {"filename", "a.fig"}});
        QVERIFY2(!exportFailed, qPrintable(receipt));
        const QJsonObject fields = QJsonDocument::fromJson(receipt.toUtf8()).object();
        QCOMPARE(fields.value("frames").toVariant().toStringList(), QStringList{"Home"});
        QCOMPARE(fields.value("figma").toString(), "deliverables/a.fig");
        // A SHA-256 digest takes 64 hexadecimal digits; its value is not checked.
        QCOMPARE(fields.value("sha256").toString().size(), 64);
        // The export also writes an SVG of the same name next to the Figma file that was asked
        // for.
        QVERIFY(QFileInfo(folder + "/deliverables/a.svg").isFile());
        // The name is looked up in the deliverables folder of the workspace, and the message gives
        // it relative to the workspace.
        QCOMPARE(figma.tool("export_mockup", {{"source", "none.design.json"}, {"filename", "none.fig"}}),
                 std::pair(QString("Scene not found: deliverables/none.design.json"), true));
        // The workspace opens up the export alone; reading from Figma still needs the connection.
        QCOMPARE(figma.tool("get_file"),
                 std::pair(QString("Connect the service in Quillmark settings."), true));
    }

    // Both names must be plain file names with the right ending: no folder, no leading dot, no
    // backslash, no NUL. Each row breaks this in one of the two names and keeps the other good.
    void exportNamesAreBare_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("filename");
        QTest::newRow("scene in a folder") << "../a.design.json"
                                           << "a.fig";
        QTest::newRow("scene by absolute path") << "/etc/a.design.json"
                                                << "a.fig";
        QTest::newRow("hidden scene") << ".a.design.json"
                                      << "a.fig";
        QTest::newRow("scene with a backslash") << "x\\a.design.json"
                                                << "a.fig";
        // The NUL is added as a QChar because a string literal converted to QString would end
        // there, leaving just "a".
        QTest::newRow("scene with NUL") << QString("a") + QChar(0) + ".design.json"
                                        << "a.fig";
        QTest::newRow("scene of another kind") << "a.json"
                                               << "a.fig";
        // Without a name before the ending this is also a hidden file.
        QTest::newRow("scene ending only") << ".design.json"
                                           << "a.fig";
        QTest::newRow("figma file in a folder") << "a.design.json"
                                                << "../../a.fig";
        QTest::newRow("figma file of another kind") << "a.design.json"
                                                    << "a.svg";
        QTest::newRow("hidden figma file") << "a.design.json"
                                           << ".a.fig";
    }

    void exportNamesAreBare()
    {
        QFETCH(QString, source);
        QFETCH(QString, filename);
        const QString folder = TestSupport::home() + "/bare";
        // The rows share this folder, and a file left by an earlier one would spoil the listing
        // below.
        QDir(folder).removeRecursively();
        TestSupport::writeFile(folder + "/deliverables/a.design.json",
                               R"({"title":"A","frames":[{"name":"Home","width":320,"height":480}]})");
        Server figma("figma", environment, {"--design-workspace", folder});
        // The schema's own refusal: the exporter, which words its refusals
        // differently, never started.
        QCOMPARE(figma.tool("export_mockup", {{"source", source}, {"filename", filename}}),
                 std::pair(QString("Provide arguments that match the selected tool's schema."), true));
        // Hidden entries and folders are listed too, so any trace of an export shows up, whatever
        // its name.
        QCOMPARE(
            QDir(folder + "/deliverables").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"a.design.json"});
        QCOMPARE(figma.finish(), 0);
    }

    void mermaid()
    {
        Server server("mermaid", environment);
        // Mermaid needs no credential, just the switch, and it has a message of its own for that.
        QCOMPARE(server.tool("render", {{"source", "graph TD\nA-->B"}}),
                 std::pair(QString("Enable Mermaid in Connections."), true));
        enable("mermaid", true);
        auto [svg, failed] = server.tool(
            "render", {{"source", "flowchart LR\n  A[Start] -->|go| B{Choice}\n  B -.-> C((End))"}});
        QVERIFY2(!failed && svg.startsWith("<svg") && svg.contains("Choice"), qPrintable(svg.left(300)));
        // It rendered with the program's own runtime, unpacked on that first call.
        const QStringList runtimes =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                 "/Quillmark/Runtimes")
                .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // The first render unpacks one runtime, and it leaves no second folder, such as a
        // temporary one, behind.
        QCOMPARE(runtimes.size(), 1);
        // The folder is named after the checksum shipped with the archive, which ties an unpacked
        // runtime to the archive it came from. The file ends in white space, hence the trimming.
        QCOMPARE(runtimes.first(),
                 QString::fromUtf8(TestSupport::readFile(Resources::path("python-runtime-x86_64.sha256")))
                     .trimmed());
        // Another kind of diagram is an error result; the Mermaid test checks the wording.
        QCOMPARE(server.tool("render", {{"source", "pie\n\"a\": 1"}}).second, true);

        // A big diagram: both pipes of the renderer fill up at once.
        QString big = "graph TD\n";
        // Adds a link per round until the source has 45,000 characters, large but below the
        // renderer's limit of 50,000.
        for (int i = 0; big.size() < 45000; ++i)
            big += QStringLiteral("N%1[Step %1] --> N%2\n").arg(i).arg(i + 1);
        std::tie(svg, failed) = server.tool("render", {{"source", big}});
        // The result is several times what a pipe holds by default, so it can arrive whole only if
        // the server keeps reading while the renderer writes.
        QVERIFY2(!failed && svg.size() > 200000, qPrintable(svg.left(200)));
        QCOMPARE(server.finish(), 0);
    }

    void nonBlockingPipes()
    {
        enable("mermaid", true);
        // An agent may hand over its pipes set to non-blocking.
        Server server("mermaid", environment, {}, [] {
            // The flag belongs to the open pipe, not to the program, so it survives exec and the
            // server finds it set. It is added to the flags already there.
            for (const int fd : {STDIN_FILENO, STDOUT_FILENO})
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        });
        // Shows that the server reads and answers in this mode before the pause below leaves it
        // with nothing to read.
        QCOMPARE(server.call(ping(1)).value("id").toInt(), 1);
        // Nothing more to read for a while is not the end of input.
        QThread::msleep(200);

        // A reply far larger than the pipe holds, then three more, to a reader
        // that lets the pipe fill up before it reads.
        QString big = "graph TD\n";
        for (int i = 0; big.size() < 45000; ++i)
            big += QStringLiteral("N%1[Step %1] --> N%2\n").arg(i).arg(i + 1);
        // Built by hand because tool() would wait for the reply, and here the pings have to be
        // queued behind the render.
        const QJsonObject render{
            {"jsonrpc", "2.0"},
            {"id", 2},
            {"method", "tools/call"},
            {"params", QJsonObject{{"name", "render"}, {"arguments", QJsonObject{{"source", big}}}}}};
        QByteArray requests = QJsonDocument(render).toJson(QJsonDocument::Compact) + '\n';
        for (const int id : {3, 4, 5})
            requests += QJsonDocument(ping(id)).toJson(QJsonDocument::Compact) + '\n';
        server.send(requests);
        QThread::msleep(500);
        const QJsonObject rendered = server.next();
        const QString svg = rendered.value("result")
                                .toObject()
                                .value("content")
                                .toArray()
                                .at(0)
                                .toObject()
                                .value("text")
                                .toString();
        // Both ends are checked: a write that stops at a full pipe and does not resume would lose
        // the rest of the text.
        QVERIFY2(svg.startsWith("<svg") && svg.endsWith("</svg>\n") && svg.size() > 200000,
                 qPrintable(svg.left(200)));
        // The small replies have to come after the large one, complete and in the order of their
        // requests.
        for (const int id : {3, 4, 5})
            QCOMPARE(server.next().value("id").toInt(), id);
        QCOMPARE(server.finish(), 0);
    }

    void russianInterface()
    {
        // Stored before the server starts, so the language is known from its first message on.
        Preferences::setValue(L10n::preferenceKey, "ru");
        Server server("trello", environment);
        // Both messages are the server's own, from two different checks: the name of the tool, and
        // then the connection.
        QCOMPARE(server.tool("nothing"), std::pair(QString("Неизвестный инструмент."), true));
        QCOMPARE(server.tool("list"), std::pair(QString("Подключите сервис в настройках Quillmark."), true));
    }

    // Last: the keyring stays locked for the rest of this test.
    void lockedKeyringIsNeverUnlocked()
    {
        enable("github", true);
        // The credential has to be saved first, because the locked keyring would not take it
        // without being unlocked.
        store("github", FakeWorld::credential("github"));
        lockKeyring();
        Server server("github", environment);
        // The server has no window to ask for a password in, so it sends the user to the app and
        // does not start an unlock prompt.
        QCOMPARE(
            server.tool("list"),
            std::pair(
                QString("Open Connections in Quillmark and verify this service to authorize access to the "
                        "system keyring."),
                true));
        // The server has to go on answering and not hang on the locked keyring.
        QCOMPARE(server.call(ping(2)).value("id").toInt(), 2);
        QCOMPARE(world.log().size(), 0);
    }
};

// Runs without a display. Qt Test calls the slots in the order they are declared, which is what
// keeps the locked keyring for the end.
QTEST_GUILESS_MAIN(ToolServerTest)
#include "tst_toolserver.moc"
