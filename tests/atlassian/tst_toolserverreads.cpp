// `quillmark --mcp jira` and `--mcp confluence` driven over standard input
// and output as the agent drives them: with an active Atlassian site and a
// stored grant every read goes through the fake MCP server; with a token
// credential instead it goes through the REST faces of the same store.
#include "atlassian/RovoConnection.h"
#include "connect/RovoActiveSite.h"
#include "FakeWorld.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/Vault.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

namespace {

const QString token = QStringLiteral("mcp-access-token");
const QUrl acme(QStringLiteral("https://acme.atlassian.net"));
const QString cloud = QStringLiteral("3f8e1c2a-5b6d-4e7f-8a9b-0c1d2e3f4a5b");

// The text of each tool result, "error: " before a failed one.
QStringList serve(const QString& service, const QProcessEnvironment& environment,
                  const QList<QJsonObject>& calls)
{
    QByteArray input;
    int id = 1;
    for (const QJsonObject& call : calls) {
        const QJsonObject request{
            {"jsonrpc", "2.0"}, {"id", id++}, {"method", "tools/call"}, {"params", call}};
        input += QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    }
    const TestSupport::Run run =
        TestSupport::run(TestSupport::quillmarkBinary(), {"--mcp", service}, input, environment, 60000);
    QStringList texts;
    for (const QByteArray& line : run.out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject result = QJsonDocument::fromJson(line).object().value("result").toObject();
        const QString text = result.value("content").toArray().at(0).toObject().value("text").toString();
        texts.append(result.value("isError").toBool() ? "error: " + text : text);
    }
    if (run.exitCode != 0)
        texts.append(QStringLiteral("exit %1").arg(run.exitCode));
    return texts;
}

QJsonObject tool(const QString& name, const QJsonObject& arguments = {})
{
    return {{"name", name}, {"arguments", arguments}};
}

void signIn(SourceService service, const QDateTime& expires,
            const std::optional<QString>& refresh = std::nullopt)
{
    const RovoConnection::Grant grant{"client-1", acme, cloud, RovoOAuth::Token{token, refresh, expires}};
    Vault::save(grant.toJson(), RovoConnection::grantAccount(service));
    Preferences::setValue(RovoActiveSite::key(service), acme.toString());
}

} // namespace

class ToolServerReadsTest : public QObject
{
    Q_OBJECT

    FakeWorld world;
    QProcessEnvironment environment;

    QStringList hosts()
    {
        QStringList result;
        for (const QJsonValue& entry : world.log())
            result.append(entry.toObject().value("host").toString());
        result.removeDuplicates();
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(world.start());
        environment = world.environment();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void init()
    {
        world.reset();
        for (const SourceService service : {SourceService::Jira, SourceService::Confluence}) {
            Vault::remove(RovoConnection::grantAccount(service));
            Vault::remove(SourceServices::vaultName(service));
            Preferences::remove(RovoActiveSite::key(service));
            Preferences::setValue(ContractProfile::key("enabled." + SourceServices::id(service)), false);
        }
    }

    void jiraThroughTheSignIn()
    {
        signIn(SourceService::Jira, QDateTime::currentDateTimeUtc().addSecs(3600));
        // A stored token too: the sign-in wins over it.
        Vault::save(FakeWorld::credential("jira"), SourceServices::vaultName(SourceService::Jira));
        const QStringList texts = serve("jira", environment,
                                        {tool("list"), tool("list", {{"parent", "ABC"}}),
                                         tool("get", {{"id", "ABC-1"}}), tool("list", {{"parent", "A B"}})});
        QCOMPARE(
            texts,
            (QStringList{
                R"({"isLast":true,"total":1,"values":[{"id":"10000","key":"ABC","name":"Alpha"}]})",
                R"({"isLast":true,"issues":[{"fields":{"status":{"name":"To Do"},"summary":"First task"},)"
                R"("id":"10001","key":"ABC-1"}]})",
                R"({"fields":{"status":{"name":"To Do"},"summary":"First task"},"id":"10001","key":"ABC-1"})",
                "error: Atlassian returned an unexpected response. Check the provider before retrying."}));
        QCOMPARE(hosts(), QStringList{"mcp.atlassian.com"});
        // Each read opens a session of its own.
        int sessions = 0;
        for (const QJsonValue& entry : world.log())
            sessions += entry.toObject().value("body").toString().contains("\"initialize\"");
        QCOMPARE(sessions, 4);
    }

    void confluenceThroughTheSignIn_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("json") << "json";
        QTest::newRow("event stream") << "sse";
    }

    void confluenceThroughTheSignIn()
    {
        QFETCH(QString, answer);
        world.mergeStore(
            {{"mcp", QJsonObject{{"answer", answer}, {"dialect", "camel"}, {"payload", "fenced"}}}});
        signIn(SourceService::Confluence, QDateTime::currentDateTimeUtc().addSecs(3600));
        const QString page = R"({"body":{"storage":{"representation":"storage","value":"<p>Hello<\/p>"}},)"
                             R"("id":"98305","spaceId":"65537","title":"Overview"})";
        QCOMPARE(serve("confluence", environment,
                       {tool("list"), tool("list", {{"parent", "65537"}}), tool("get", {{"id", "98305"}})}),
                 (QStringList{R"({"results":[{"id":"65537","key":"DOC","name":"Documentation"}]})",
                              "{\"results\":[" + page + "]}", page}));
        QCOMPARE(hosts(), QStringList{"mcp.atlassian.com"});
    }

    void failuresBecomeErrorResults()
    {
        // An expired grant without a refresh token asks for a new sign-in,
        // and nothing of the token shows.
        signIn(SourceService::Jira, QDateTime::currentDateTimeUtc().addSecs(10));
        QCOMPARE(serve("jira", environment, {tool("list")}),
                 QStringList{"error: The Atlassian session expired. Sign in again in Connections."});
        QCOMPARE(world.log().size(), 0);

        signIn(SourceService::Jira, QDateTime::currentDateTimeUtc().addSecs(3600));
        world.mergeStore({{"mcp", QJsonObject{{"tokens", QJsonArray{"another-token"}}}}});
        const QStringList rejected = serve("jira", environment, {tool("get", {{"id", "ABC-1"}})});
        QCOMPARE(rejected,
                 QStringList{"error: Atlassian MCP returned HTTP 401. Check the saved connection, token "
                             "write scopes and destination permissions."});
        QVERIFY(!rejected.join("").contains(token));
    }

    void tokenCredentialKeepsTheRestRoute()
    {
        Preferences::setValue(ContractProfile::key("enabled.jira"), true);
        Vault::save(FakeWorld::credential("jira"), SourceServices::vaultName(SourceService::Jira));
        const QStringList texts = serve("jira", environment, {tool("list")});
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().contains("Alpha") && !texts.first().startsWith("error"),
                 qPrintable(texts.first()));
        QCOMPARE(hosts(), QStringList{"acme.atlassian.net"});
    }
};

QTEST_GUILESS_MAIN(ToolServerReadsTest)
#include "tst_toolserverreads.moc"
