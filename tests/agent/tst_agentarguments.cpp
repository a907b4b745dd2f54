/*
 * Checks the exact command line built for the Claude and Codex agents, along with JSON string
 * quoting and the command search path. Each row of the main table names an agent, a persona, an
 * optional session and workspace, and the connected services. vectors() writes those services to
 * the preferences with configure(), builds the arguments and compares them with the row once
 * expand() has filled in this program's path. Preferences are shared by the tests, so a test that
 * depends on services has to call configure() before it builds arguments.
 */
#include "agent/WorkspaceAgent.h"
#include "connect/QuillmarkConnect.h"
#include "connect/RovoActiveSite.h"
#include "connect/SourceService.h"
#include "foundation/ContractProfile.h"
#include "foundation/Preferences.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using Services = QList<SourceService>;
// Lets an optional string travel through QVariant, which QtTest uses to store column values.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Sets both marks for every service, including those not listed, so nothing enabled by an earlier
// row stays in force for the next one.
void configure(const Services& tokens, const Services& oauth)
{
    for (const SourceService service : SourceServices::allCases) {
        Preferences::setValue(ContractProfile::key("enabled." + SourceServices::id(service)),
                              tokens.contains(service));
        // A stored site address is what marks a service as connected by OAuth here; for other
        // services the key is removed, not set to an empty value.
        const QString site = RovoActiveSite::key(service);
        if (oauth.contains(service))
            Preferences::setValue(site, QStringLiteral("https://acme.atlassian.net"));
        else
            Preferences::remove(site);
    }
}

// The expected server command is the path of the running program, which in this test is the test
// binary. Linux exposes it as the link /proc/self/exe.
QString exe()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

// Expected vectors are written with EXE for this program's own path.
QStringList expand(QStringList vector)
{
    // Replaces the marker inside longer elements too, such as a JSON configuration. The path goes
    // in unescaped, so the rows match only if it holds no quote or backslash.
    for (QString& element : vector)
        element.replace(QStringLiteral("EXE"), exe());
    return vector;
}

const QString W = QStringLiteral("/tmp/qm-ws");

} // namespace

class AgentArgumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QDir().mkpath(W); }
    // Leaves every service disconnected once the last test has run.
    void cleanupTestCase() { configure({}, {}); }

    void vectors_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("persona");
        // No value stands for a new conversation, so the row expects no resume argument.
        QTest::addColumn<std::optional<QString>>("session");
        QTest::addColumn<std::optional<QString>>("workspace");
        // Services enabled through their preference flag; the next column lists those that have
        // only an active site. A service in either list counts as connected.
        QTest::addColumn<Services>("tokens");
        QTest::addColumn<Services>("oauth");
        QTest::addColumn<QStringList>("expected");

        const std::optional<QString> none;
        const std::optional<QString> sid = QStringLiteral("7089dd20-e0ae-4772-9cba-17daa87ee499");
        const std::optional<QString> ws = W;
        // The part shared by all Claude rows. It sits between the server configuration and the
        // tool lists, and the comparison is sensitive to that order.
        const QStringList claudeHead{"-p",
                                     "--verbose",
                                     "--output-format",
                                     "stream-json",
                                     "--include-partial-messages",
                                     "--restricted",
                                     "--disable-slash-commands",
                                     "--permission-mode",
                                     "dontAsk"};
        // With nothing connected the configuration is still passed, holding an empty server list.
        const QString empty = R"({"mcpServers":{}})";
        // The program acts as its own tool server: the agent starts the same executable with --mcp
        // and the service name.
        const QString jira = R"("quillmark-jira":{"type":"stdio","command":"EXE","args":["--mcp","jira"]})";
        const QString rw = "Read,Glob,Grep,Edit,Write";

        QTest::newRow("claude analyst, nothing connected")
            << "claude"
            << "Аналитик" << none << ws << Services{} << Services{}
            << QStringList{"--strict-mcp-config", "--mcp-config", empty} + claudeHead +
                   QStringList{"--tools", rw, "--allowedTools", rw};
        // A connected service changes only the allowed list, through a wildcard for its tools;
        // --tools keeps the built-in ones. The session id closes the vector.
        QTest::newRow("claude author, jira, resumed")
            << "claude"
            << "Автор" << sid << ws << Services{SourceService::Jira} << Services{}
            << QStringList{"--strict-mcp-config", "--mcp-config", "{\"mcpServers\":{" + jira + "}}"} +
                   claudeHead + QStringList{"--tools",  rw,  "--allowedTools", rw + ",mcp__quillmark-jira__*",
                                            "--resume", *sid};
        // An active site alone is enough to attach the server. The reviewer gets neither Edit nor
        // Write, in both tool lists.
        QTest::newRow("claude reviewer, confluence by oauth only")
            << "claude"
            << "Ревьюер" << none << ws << Services{} << Services{SourceService::Confluence}
            << QStringList{"--strict-mcp-config", "--mcp-config",
                           R"({"mcpServers":{"quillmark-confluence":{"type":"stdio","command":"EXE","args":["--mcp","confluence"]}}})"} +
                   claudeHead +
                   QStringList{"--tools", "Read,Glob,Grep", "--allowedTools",
                               "Read,Glob,Grep,mcp__quillmark-confluence__*"};
        // A designer with a workspace gets the figma server even though the service is not
        // enabled, but may call only export_mockup on it, not the whole set of tools.
        QTest::newRow("claude designer, figma not enabled")
            << "claude"
            << "Дизайнер" << none << ws << Services{} << Services{}
            << QStringList{"--strict-mcp-config", "--mcp-config",
                           R"({"mcpServers":{"quillmark-figma":{"type":"stdio","command":"EXE","args":["--mcp","figma","--design-workspace","/tmp/qm-ws"]}}})"} +
                   claudeHead +
                   QStringList{"--tools", rw, "--allowedTools", rw + ",mcp__quillmark-figma__export_mockup"};
        // Once figma is enabled its wildcard is added, and export_mockup is still listed by name
        // at the end. The row names mermaid first, yet figma comes first in the result:
        // configure() stores flags per service, so the order of the list is lost.
        QTest::newRow("claude designer, figma and mermaid enabled, resumed")
            << "claude"
            << "Дизайнер" << sid << ws << Services{SourceService::Mermaid, SourceService::Figma} << Services{}
            << QStringList{"--strict-mcp-config", "--mcp-config",
                           R"({"mcpServers":{"quillmark-figma":{"type":"stdio","command":"EXE","args":["--mcp","figma","--design-workspace","/tmp/qm-ws"]},"quillmark-mermaid":{"type":"stdio","command":"EXE","args":["--mcp","mermaid"]}}})"} +
                   claudeHead +
                   QStringList{"--tools",
                               rw,
                               "--allowedTools",
                               rw + ",mcp__quillmark-figma__*,mcp__quillmark-mermaid__*,"
                                    "mcp__quillmark-figma__export_mockup",
                               "--resume",
                               *sid};
        // Without a workspace no figma server is configured, while the allowed list stays the same
        // as with one.
        QTest::newRow("claude designer without a workspace")
            << "claude"
            << "Дизайнер" << none << none << Services{} << Services{}
            << QStringList{"--strict-mcp-config", "--mcp-config", empty} + claudeHead +
                   QStringList{"--tools", rw, "--allowedTools", rw + ",mcp__quillmark-figma__export_mockup"};

        // These options belong to codex itself, so they stand before the exec subcommand, as do
        // the server and sandbox settings that follow them.
        const QStringList codexHead{"-a", "never", "-c", "web_search=\"disabled\""};
        const QStringList write{"-s", "workspace-write", "-c",
                                "sandbox_workspace_write.network_access=false"};
        const QStringList exec{"exec", "--ignore-user-config", "--ignore-rules"};
        // Names only: the tool servers need the session bus, the XDG folders
        // and the proxies, which codex does not hand on by itself.
        const QString envVars =
            "env_vars=[\"DBUS_SESSION_BUS_ADDRESS\",\"XDG_RUNTIME_DIR\",\"XDG_CONFIG_HOME\","
            "\"XDG_DATA_HOME\",\"https_proxy\",\"HTTPS_PROXY\",\"no_proxy\",\"NO_PROXY\"]";
        // Each server takes three -c overrides: command, arguments and the names of the variables
        // to pass on. String values carry their own quotes because codex reads them as TOML.
        const QStringList jiraServer{"-c", "mcp_servers.quillmark-jira.command=\"EXE\"",
                                     "-c", "mcp_servers.quillmark-jira.args=[\"--mcp\",\"jira\"]",
                                     "-c", "mcp_servers.quillmark-jira." + envVars};
        // The closing "-" makes codex read the prompt from standard input.
        QTest::newRow("codex analyst, nothing connected")
            << "codex"
            << "Аналитик" << none << ws << Services{} << Services{}
            << codexHead + write + exec + QStringList{"--json", "--skip-git-repo-check", "-"};
        // Here resume is a subcommand of exec, and the session id comes just before the "-",
        // unlike the --resume option of Claude.
        QTest::newRow("codex author, jira, resumed")
            << "codex"
            << "Автор" << sid << ws << Services{SourceService::Jira} << Services{}
            << codexHead + jiraServer + write + exec +
                   QStringList{"resume", "--json", "--skip-git-repo-check", *sid, "-"};
        // The two ways of connecting give servers of the same form, and jira is expected before
        // github.
        QTest::newRow("codex analyst, jira by oauth, github by token")
            << "codex"
            << "Аналитик" << none << ws << Services{SourceService::Github} << Services{SourceService::Jira}
            << codexHead + jiraServer +
                   QStringList{"-c", "mcp_servers.quillmark-github.command=\"EXE\"",
                               "-c", "mcp_servers.quillmark-github.args=[\"--mcp\",\"github\"]",
                               "-c", "mcp_servers.quillmark-github." + envVars} +
                   write + exec + QStringList{"--json", "--skip-git-repo-check", "-"};
        // The reviewer gets a permission profile in place of the workspace-write sandbox: the
        // workspace and ":minimal" are readable, and nothing is granted for writing.
        QTest::newRow("codex reviewer with a workspace")
            << "codex"
            << "Ревьюер" << none << ws << Services{} << Services{}
            << codexHead +
                   QStringList{
                       "-c", "default_permissions=\"review\"", "-c",
                       "permissions.review.filesystem={\"/tmp/qm-ws\"=\"read\",\":minimal\"=\"read\"}"} +
                   exec + QStringList{"--json", "--skip-git-repo-check", "-"};
        // With no workspace the profile keeps only its ":minimal" entry, so no empty path gets
        // into the table.
        QTest::newRow("codex reviewer without a workspace, resumed")
            << "codex"
            << "Ревьюер" << sid << none << Services{} << Services{}
            << codexHead +
                   QStringList{"-c", "default_permissions=\"review\"", "-c",
                               "permissions.review.filesystem={\":minimal\"=\"read\"}"} +
                   exec + QStringList{"resume", "--json", "--skip-git-repo-check", *sid, "-"};
        QTest::newRow("codex designer: no design workspace, figma only when enabled")
            << "codex"
            << "Дизайнер" << none << ws << Services{} << Services{}
            << codexHead + write + exec + QStringList{"--json", "--skip-git-repo-check", "-"};
        // Unlike with Claude, the server arguments carry no --design-workspace, although the row
        // has a workspace.
        QTest::newRow("codex designer with figma enabled")
            << "codex"
            << "Дизайнер" << none << ws << Services{SourceService::Figma} << Services{}
            << codexHead + QStringList{"-c", "mcp_servers.quillmark-figma.command=\"EXE\"",
                                       "-c", "mcp_servers.quillmark-figma.args=[\"--mcp\",\"figma\"]",
                                       "-c", "mcp_servers.quillmark-figma." + envVars} +
                   write + exec + QStringList{"--json", "--skip-git-repo-check", "-"};
    }
    void vectors()
    {
        QFETCH(QString, agent);
        QFETCH(QString, persona);
        QFETCH(std::optional<QString>, session);
        QFETCH(std::optional<QString>, workspace);
        QFETCH(Services, tokens);
        QFETCH(Services, oauth);
        QFETCH(QStringList, expected);
        // Has to come before arguments(), whose result depends on the stored connections.
        configure(tokens, oauth);
        // Both lookups are dereferenced unchecked, so a row must use exact stored values such as
        // "claude" and "Автор".
        const QStringList actual = WorkspaceAgent::fromRawValue(agent)->arguments(
            session, *WorkspacePersona::fromRawValue(persona), workspace);
        QCOMPARE(actual, expand(expected));
    }

    // The Claude configuration must stay valid JSON whatever the path holds.
    void claudeConfigurationIsJson()
    {
        configure({SourceService::Trello}, {});
        // Mixes spaces, quotes, a backslash, a non-ASCII letter and a tab, so a missing escape
        // either breaks the parse or changes the path.
        const QString odd = QDir::tempPath() + "/a \"q\" \\ b/é\t";
        const QStringList vector =
            WorkspaceAgent(WorkspaceAgent::Claude).arguments(std::nullopt, WorkspacePersona::Designer, odd);
        QJsonParseError error;
        // Index 2 is the configuration itself, after --strict-mcp-config and --mcp-config.
        const QJsonObject servers =
            QJsonDocument::fromJson(vector.at(2).toUtf8(), &error).object().value("mcpServers").toObject();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Trello comes from the preference and figma from the designer's workspace. QJsonObject
        // returns its keys sorted, so this says nothing about the order in the text.
        QCOMPARE(servers.keys(), QStringList({"quillmark-figma", "quillmark-trello"}));
        const QJsonObject figma = servers.value("quillmark-figma").toObject();
        QCOMPARE(figma.value("type").toString(), QStringLiteral("stdio"));
        QCOMPARE(figma.value("command").toString(), exe());
        // The workspace is the last server argument and must come back from the parser exactly as
        // it was given.
        QCOMPARE(figma.value("args").toArray().last().toString(), odd);
        // An escaped slash is valid JSON, so the parse above would accept it; plain slashes need
        // this separate check. The backslash in the path is followed by a space and cannot trigger
        // it.
        QVERIFY(!vector.at(2).contains(QStringLiteral("\\/")));
    }

    // Passes the workspace through a link and with a trailing "/./", and expects the real folder
    // in the permission profile, escaped for a quoted key.
    void reviewerPathIsResolvedAndEscaped()
    {
        configure({}, {});
        const QString real = QDir::tempPath() + "/qm \"odd\\path";
        const QString link = QDir::tempPath() + "/qm-link";
        QDir().mkpath(real);
        // QFile::link fails if the name exists, so a link left by an earlier run has to go first.
        QFile::remove(link);
        QVERIFY(QFile::link(real, link));
        const QStringList vector = WorkspaceAgent(WorkspaceAgent::Codex)
                                       .arguments(std::nullopt, WorkspacePersona::Reviewer, link + "/./");
        // The temporary folder may itself be reached through a link, so the expected path is made
        // canonical as well.
        const QString resolved = QFileInfo(real).canonicalFilePath();
        QString escaped = resolved;
        // Backslashes go first. In the other order the backslash added before a quote would be
        // doubled too, and a"b would end as a\\"b instead of a\"b.
        escaped.replace("\\", "\\\\").replace("\"", "\\\"");
        // Indexes 0 to 3 are the common head, 4 to 6 are -c, the profile choice and a second -c,
        // which leaves the profile's file table at 7.
        QCOMPARE(vector.at(7),
                 "permissions.review.filesystem={\"" + escaped + "\"=\"read\",\":minimal\"=\"read\"}");
    }

    void jsonLiterals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::newRow("slash kept") << "/usr/bin/quillmark"
                                    << "\"/usr/bin/quillmark\"";
        QTest::newRow("quote and backslash") << "a\"b\\c"
                                             << "\"a\\\"b\\\\c\"";
        QTest::newRow("controls") << QString("\n\t\r\b\f") + QChar(1) + QChar(0x1f)
                                  << "\"\\n\\t\\r\\b\\f\\u0001\\u001f\"";
        QTest::newRow("non-ASCII kept") << "Сессии/é"
                                        << "\"Сессии/é\"";
    }
    void jsonLiterals()
    {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QCOMPARE(QuillmarkConnect::jsonString(text), literal);
    }

    void commandPath_data()
    {
        // An unset PATH and an empty one are separate cases with different results, hence the
        // optional.
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<QString>("expected");
        const QString h = QDir::homePath();
        // Only an unset variable brings in the default /usr/bin:/bin after the three fixed
        // folders.
        QTest::newRow("unset") << std::optional<QString>()
                               << h + "/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin";
        // The value splits into "bin", an empty entry and "/usr/bin", and only the absolute one is
        // kept.
        QTest::newRow("relative and empty dropped")
            << std::optional<QString>("bin::/usr/bin")
            << h + "/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin";
        // The fixed folders are put in front without removing repeats, so /usr/local/bin appears
        // twice.
        QTest::newRow("duplicates stay")
            << std::optional<QString>("/usr/local/bin:/x")
            << h + "/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/local/bin:/x";
        // A PATH that is set but empty adds nothing, not even the default folders.
        QTest::newRow("empty") << std::optional<QString>("")
                               << h + "/.local/bin:/opt/homebrew/bin:/usr/local/bin";
    }
    void commandPath()
    {
        QFETCH(std::optional<QString>, path);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("PATH");
        path ? qputenv("PATH", path->toUtf8()) : qunsetenv("PATH");
        const QString actual = WorkspaceAgent::commandPath();
        // Put back before the comparison, because QCOMPARE returns from the function on a mismatch
        // and would leave the changed PATH to later tests.
        qputenv("PATH", saved);
        QCOMPARE(actual, expected);
    }
};

QTEST_GUILESS_MAIN(AgentArgumentsTest)
#include "tst_agentarguments.moc"
