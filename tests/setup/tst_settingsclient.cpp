// The settings window's HTTP client: its transport rules against a canned
// loopback server, and the whole road against the real engine stand-in.
#include "CannedServer.h"
#include "connect/Credential.h"
#include "connect/SourceService.h"
#include "foundation/AppIssue.h"
#include "foundation/ContractProfile.h"
#include "foundation/Preferences.h"
#include "foundation/Vault.h"
#include "setup/DashboardLauncher.h"
#include "setup/SettingsClient.h"
#include "setup/SetupState.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// The client's base lies below the server's root, as an engine's does.
QUrl base(const CannedServer& server)
{
    // The request paths in these tests start with a slash and so replace "/base/" entirely. A
    // client that merely appended them would ask for /base/api/state, which the request line
    // checked in postsCarryTheTokenOnceThereIsOne would show.
    return server.url().resolved(QUrl(QStringLiteral("base/")));
}

// Caught inside a coroutine: an exception does not leave QCoro::waitFor.
QCoro::Task<QString> attempt(const SettingsClient& client, QString path, std::optional<QJsonObject> body,
                             SettingsClient::Query query)
{
    // Path, body and query are taken by value, because the coroutine may be suspended after the
    // caller's temporaries are gone. The client is held by reference and must live until the task
    // ends; outcome() sees to that by waiting.
    try {
        const QByteArray answer = co_await client.request(path, body, query);
        // The prefix keeps a good answer apart from an error text, so a body that happens to read
        // like a message cannot pass for one.
        co_return QStringLiteral("ok:") + QString::fromUtf8(answer);
    } catch (const AppIssue& issue) {
        co_return issue.message();
    }
}

QString outcome(const SettingsClient& client, const QString& path,
                std::optional<QJsonObject> body = std::nullopt, SettingsClient::Query query = {})
{
    // waitFor runs an event loop until the task is done, so sockets are served while the test
    // itself reads as plain sequential code.
    return QCoro::waitFor(attempt(client, path, body, query));
}

// Finds the first header of that name, in any letter case. The colon is part of the match, so a
// longer name with the same start is not taken, and trimmed() also removes the carriage return. A
// missing header gives an empty value, which is how the tests below check for absence.
QByteArray header(const QByteArray& head, const QByteArray& name)
{
    for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ":"))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

} // namespace

class SettingsClientTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void aTransportFailureIsTheSystemsOwnText();
    void postsCarryTheTokenOnceThereIsOne();
    void address_data();
    void address();
    void destinationBody();
    void sourceRef_data();
    void sourceRef();
    void initInstallsByPollingAgainstTheEngine();
    void aCloneOverTheChannelNeverShowsTheToken();

private:
    // Helpers, kept out of the private slots because QtTest would run them as tests there.
    SetupState stateOf(const SettingsClient& client);
    SetupState waitInstalled(SettingsClient& client, bool& sawInstalling);
};

// Runs once before all tests, so the setting holds for every client they create. Both spellings
// are set, as programs differ in which one they read.
void SettingsClientTest::initTestCase()
{
    // Every request must bypass an environment proxy; this one leads nowhere.
    qputenv("http_proxy", "http://127.0.0.1:9");
    qputenv("HTTP_PROXY", "http://127.0.0.1:9");
}

// Each row is a complete HTTP response and the text outcome() must make of it. A status of 200
// passes the body on as it is; the other statuses here give the text in "error", or the general
// sentence if there is none.
void SettingsClientTest::answers_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("expected");
    const QString failed = QStringLiteral("The settings request failed.");
    QTest::newRow("200") << CannedServer::answer("200 OK", R"({"files":[]})") << R"(ok:{"files":[]})";
    // The client does not parse a good answer: that is left to the caller, so even HTML comes
    // through unchanged.
    QTest::newRow("200 not JSON") << CannedServer::answer("200 OK", "<html>") << "ok:<html>";
    // Statuses in the 2xx range other than 200 are failures too. This one has no body to take a
    // message from, while the 201 below does.
    QTest::newRow("204") << CannedServer::answer("204 No Content", "") << failed;
    QTest::newRow("201 with error") << CannedServer::answer("201 Created", R"({"error":"Not like this."})")
                                    << "Not like this.";
    QTest::newRow("400 with error") << CannedServer::answer("400 Bad Request",
                                                            R"({"error":"Enter the name."})")
                                    << "Enter the name.";
    QTest::newRow("409 Russian") << CannedServer::answer("409 Conflict",
                                                         R"({"error":"Проект уже настроен."})")
                                 << QStringLiteral("Проект уже настроен.");
    QTest::newRow("400 without error")
        << CannedServer::answer("400 Bad Request", R"({"message":"x"})") << failed;
    // The key is there, but its value is a number, so the general sentence is used.
    QTest::newRow("400 error not text")
        << CannedServer::answer("400 Bad Request", R"({"error":5})") << failed;
    QTest::newRow("500 html") << CannedServer::answer("500 Internal Server Error", "<h1>oops</h1>") << failed;
}

void SettingsClientTest::answers()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);
    CannedServer server(raw);
    const SettingsClient client(base(server));
    QCOMPARE(outcome(client, "/api/setup/analysis/files"), expected);
    // One request for one call: a failed answer is not tried again.
    QCOMPARE(server.heads.size(), 1);
}

void SettingsClientTest::aTransportFailureIsTheSystemsOwnText()
{
    // Listening without a port number makes the system pick a free one. The inner scope closes the
    // server again, so the number is known but nobody answers on it and the connection is refused.
    quint16 port;
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        port = closed.serverPort();
    }
    const SettingsClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    const QString text = outcome(client, "/api/state");
    QVERIFY2(text.contains(QStringLiteral("refused"), Qt::CaseInsensitive), qPrintable(text));
}

void SettingsClientTest::postsCarryTheTokenOnceThereIsOne()
{
    // The same answer serves all three calls; what counts is what the server recorded. Index 0 is
    // the GET, 1 the POST before the token is set, and 2 the POST after it.
    CannedServer server(CannedServer::answer("200 OK", "{}"));
    SettingsClient client(base(server));
    QCOMPARE(outcome(client, "/api/state"), QStringLiteral("ok:{}"));
    QCOMPARE(outcome(client, "/api/config", QJsonObject{{"source_repo", " /src "}}), QStringLiteral("ok:{}"));
    client.setToken(QStringLiteral("tok-1"));
    QCOMPARE(outcome(client, "/api/config", QJsonObject{{"source_repo", "/src"}}), QStringLiteral("ok:{}"));
    QCOMPARE(server.heads.size(), 3);
    QVERIFY(server.heads[0].startsWith("GET /api/state HTTP/1.1"));
    // A GET carries neither token nor content type. The first POST has a content type but still no
    // token, since none was set yet.
    QCOMPARE(header(server.heads[0], "X-Quillmark-CSRF"), QByteArray());
    QCOMPARE(header(server.heads[0], "Content-Type"), QByteArray());
    QCOMPARE(header(server.heads[0], "Host"), "127.0.0.1:" + QByteArray::number(server.serverPort()));
    QVERIFY(server.heads[1].startsWith("POST /api/config HTTP/1.1"));
    QCOMPARE(header(server.heads[1], "X-Quillmark-CSRF"), QByteArray());
    QCOMPARE(header(server.heads[1], "Content-Type"), QByteArray("application/json"));
    // The spaces around the path survive: the client sends values as given and does not trim them.
    QCOMPARE(server.bodies[1], QByteArray(R"({"source_repo":" /src "})"));
    QCOMPARE(header(server.heads[2], "X-Quillmark-CSRF"), QByteArray("tok-1"));
    QCOMPARE(header(server.heads[2], "Cookie"), QByteArray());
}

void SettingsClientTest::address_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("path replaced") << "http://127.0.0.1:5/base/"
                                   << "/api/state"
                                   << ""
                                   << ""
                                   << "http://127.0.0.1:5/api/state";
    // A bare plus in a query is commonly read as a space, so it must go out as %2B. Ampersand and
    // equals sign would otherwise split the value, while the slash may stay as it is. The letter ü
    // becomes its two UTF-8 bytes, %C3%BC.
    QTest::newRow("plus, space, letters") << "http://127.0.0.1:5/"
                                          << "/api/setup/analysis/file"
                                          << "path"
                                          << "templates/a+b c ü&=.md"
                                          << "http://127.0.0.1:5/api/setup/analysis/file?path=templates/"
                                             "a%2Bb%20c%20%C3%BC%26%3D.md";
    // A name that looks encoded is still a name: it reads itself.
    QTest::newRow("percent sequences") << "http://127.0.0.1:5/"
                                       << "/api/setup/analysis/file"
                                       << "path"
                                       << "templates/a%41b%2F.md"
                                       << "http://127.0.0.1:5/api/setup/analysis/file?path=templates/"
                                          "a%2541b%252F.md";
    // An unencoded # would start the fragment and cut the value off, and & or = in the name would
    // make other parameters of it.
    QTest::newRow("reserved in the name") << "http://127.0.0.1:5/"
                                          << "/api/x"
                                          << "a&b=c"
                                          << "#?"
                                          << "http://127.0.0.1:5/api/x?a%26b%3Dc=%23%3F";
}

void SettingsClientTest::address()
{
    QFETCH(QString, server);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    SettingsClient::Query query;
    // An empty name in a row means no query at all, and the expected address then has no question
    // mark.
    if (!name.isEmpty())
        query << std::pair{name, value};
    // FullyEncoded matters: the default form of toString() decodes some sequences for display and
    // would hide the differences these rows are about.
    QCOMPARE(SettingsClient::address(QUrl(server), path, query).toString(QUrl::FullyEncoded), expected);
}

void SettingsClientTest::destinationBody()
{
    // The fields are filled by position. The wiki switch is off, so site, space and parent must
    // not appear in the body although they have values.
    SettingsClient::Destinations fields{
        "jira", "https://a.atlassian.net", "Board", false, "site", "DOC", false, "42", " QM "};
    // QJsonObject keeps its keys sorted, so the compact text is stable and can be compared as a
    // whole. The project key keeps its spaces.
    QCOMPARE(QJsonDocument(SettingsClient::destinationBody(fields)).toJson(QJsonDocument::Compact),
             QByteArray(R"({"board":{"name":"Board","platform":"jira","url":"https://a.atlassian.net"},)"
                        R"("project_key":" QM "})"));
    // With the wiki on, its part appears inside "board". The same "DOC" is sent as space_key now
    // and as space_id once spaceUsesID is set below.
    fields.wikiEnabled = true;
    QCOMPARE(SettingsClient::destinationBody(fields)["board"].toObject()["confluence"].toObject(),
             (QJsonObject{{"site", "site"}, {"space_key", "DOC"}, {"parent_id", "42"}}));
    fields.spaceUsesID = true;
    // An emptied parent is still sent, as an empty string; the key is not left out.
    fields.parent.clear();
    QCOMPARE(SettingsClient::destinationBody(fields)["board"].toObject()["confluence"].toObject(),
             (QJsonObject{{"site", "site"}, {"space_id", "DOC"}, {"parent_id", ""}}));
}

// The branch counts only for an https source, with the scheme read in any letter case. Without a
// branch, or with a local folder, the result is HEAD.
void SettingsClientTest::sourceRef_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("expected");
    QTest::newRow("https with branch") << "https://git.example.com/r.git"
                                       << "dev"
                                       << "dev";
    QTest::newRow("upper-case https") << "HTTPS://git.example.com/r.git"
                                      << "dev"
                                      << "dev";
    QTest::newRow("https without branch") << "https://git.example.com/r.git"
                                          << ""
                                          << "HEAD";
    QTest::newRow("local folder") << "/home/me/src"
                                  << "dev"
                                  << "HEAD";
}

void SettingsClientTest::sourceRef()
{
    QFETCH(QString, source);
    QFETCH(QString, branch);
    QFETCH(QString, expected);
    QCOMPARE(SettingsClient::sourceRef(source, branch), expected);
}

// Does not go through attempt(), so it suits only requests that are expected to succeed.
SetupState SettingsClientTest::stateOf(const SettingsClient& client)
{
    return SetupState::decode(QCoro::waitFor(client.request(QStringLiteral("/api/state"))));
}

SetupState SettingsClientTest::waitInstalled(SettingsClient& client, bool& sawInstalling)
{
    // Polls up to 600 times with 50 ms between, so at least 30 seconds pass before it gives up. It
    // returns on any status other than "installing", a failed one too, so the callers check for
    // "ready" themselves.
    for (int i = 0; i < 600; ++i) {
        const SetupState state = stateOf(client);
        // The token is taken anew from each state, so the client holds the latest one when this
        // returns.
        client.setToken(state.csrf_token);
        if (state.project && state.project->status != u"installing")
            return state;
        // Once true it stays true over the rounds. The caller has to start it as false, as it is
        // never reset here. A state without a project counts as neither and is polled again.
        sawInstalling = sawInstalling || (state.project && state.project->status == u"installing");
        QTest::qWait(50);
    }
    // Out of patience: the state is returned as it is, and the caller's checks report it.
    return stateOf(client);
}

void SettingsClientTest::initInstallsByPollingAgainstTheEngine()
{
    const QString project = TestSupport::home() + "/projects/local";
    const QString source = TestSupport::home() + "/sources/local";
    // One source file beside a .git entry. The snapshot below must count 1 file, so .git is not
    // part of the count.
    TestSupport::writeFile(source + "/src/main.c", "int main(void) { return 0; }\n");
    TestSupport::writeFile(source + "/.git/HEAD", "ref: refs/heads/main\n");
    QVERIFY(QDir().mkpath(project));
    DashboardLauncher launcher;
    launcher.open(project, std::nullopt, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(launcher.settings().has_value(), 60000);
    SettingsClient client(launcher.settings()->address);
    SetupState state = stateOf(client);
    // Before the setup there is no project, but the state already carries the token that the setup
    // request is sent with.
    QCOMPARE(state.project.has_value(), false);
    client.setToken(state.csrf_token);

    // The platform "local" needs no address, board or wiki, so the other texts stay empty and both
    // switches off.
    SettingsClient::Destinations fields{"local", "", "", false, "", "", false, "", ""};
    QJsonObject body = SettingsClient::destinationBody(fields);
    body.insert("name", "Local");
    body.insert("operator", "Olga");
    body.insert("source_repo", source);
    // The source is a folder, so the branch "dev" is not used and "HEAD" is sent; the finished
    // project is checked for that value below.
    body.insert("source_ref", SettingsClient::sourceRef(source, "dev"));
    body.insert("language", "en");
    QCoro::waitFor(client.request("/api/setup/init", body));
    bool sawInstalling = false;
    state = waitInstalled(client, sawInstalling);
    // Seeing the state in between proves that the setup request returned before the installation
    // was finished, and that polling is what finds its end.
    QVERIFY(sawInstalling);
    QVERIFY(state.project);
    QCOMPARE(state.project->status, QStringLiteral("ready"));
    QCOMPARE(state.project->source_ref, std::optional<QString>("HEAD"));
    QCOMPARE(state.setup.value("analysis").status, QStringLiteral("needs-analysis"));
    QCOMPARE(state.project->snapshot->file_count, std::optional<qint64>(1));
    // The state file decodes the same way from disk.
    QCOMPARE(SettingsProject::load(project)->workspaces, state.project->workspaces);

    // A file whose name needs encoding reaches the engine intact.
    const QString name = QStringLiteral("templates/a+b c ü.md");
    TestSupport::writeFile(state.project->workspaces.value("analysis") + "/" + name, "# Ü\n");
    const QJsonArray files =
        QJsonDocument::fromJson(QCoro::waitFor(client.request("/api/setup/analysis/files")))
            .object()["files"]
            .toArray();
    // The listing must give the name in its plain form, which is then sent back as the query
    // value.
    QVERIFY(files.contains(name));
    const SetupFile file = SetupFile::decode(
        QCoro::waitFor(client.request("/api/setup/analysis/file", std::nullopt, {{"path", name}})));
    // Both the name and the text have to come back unchanged, so the name survived being encoded
    // here and decoded by the engine.
    QCOMPARE(file.path, name);
    QCOMPARE(file.text, QStringLiteral("# Ü\n"));
    // A name that looks percent-encoded reads itself, not the file it decodes to.
    const QString encodedLooking = QStringLiteral("templates/a%41b.md");
    TestSupport::writeFile(state.project->workspaces.value("analysis") + "/" + encodedLooking, "# literal\n");
    TestSupport::writeFile(state.project->workspaces.value("analysis") + "/templates/aAb.md", "# decoded\n");
    const SetupFile literal = SetupFile::decode(
        QCoro::waitFor(client.request("/api/setup/analysis/file", std::nullopt, {{"path", encodedLooking}})));
    QCOMPARE(literal.path, encodedLooking);
    // Both files exist, so a name decoded once too often would not fail but quietly return "#
    // decoded" from aAb.md. The text tells the two apart.
    QCOMPARE(literal.text, QStringLiteral("# literal\n"));
    // The engine's own refusal, word for word.
    QCOMPARE(outcome(client, "/api/setup/init", body), QStringLiteral("The project is already set up."));
    // Replaces the valid token with a wrong one; the engine must then refuse the request, and its
    // own sentence must reach the caller.
    client.setToken(QStringLiteral("stale"));
    QCOMPARE(outcome(client, "/api/setup/preview", QJsonObject{{"engine", "analysis"}}),
             QStringLiteral("The settings session expired. Refresh and try again."));
    launcher.shutdown();
}

// Plays a whole clone against a local HTTPS git server that checks every request. The order
// counts: repository, server, certificate, stored credential, and only then the launcher.
void SettingsClientTest::aCloneOverTheChannelNeverShowsTheToken()
{
    const QString home = TestSupport::home();
    const QString repositories = home + "/repositories";
    const QString work = home + "/git-server";
    QVERIFY(QDir().mkpath(repositories));
    QVERIFY(QDir().mkpath(work));
    const QString script = TestSupport::sourceDir() + "/tests/engine/git_server.py";
    // The helper module is imported from the script's folder, handed over as the first argument,
    // and the second is where the repository is made. Its printed result is compared with the
    // snapshot's source_head at the end.
    const TestSupport::Run made = TestSupport::run(
        "/usr/bin/python3.11",
        {"-c",
         "import sys; sys.path.insert(0, sys.argv[1]); import git_server; "
         "print(git_server.make_bare_repository(sys.argv[2], 'repo.git', {'README.md': 'hi\\n'}))",
         QFileInfo(script).absolutePath(), repositories});
    QCOMPARE(made.exitCode, 0);
    const QByteArray head = made.out.trimmed();

    // Made from the clock, so the value is a new one in each run and is not found in files left by
    // an earlier run.
    const QByteArray token = "glpat-" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    QProcess server;
    server.setProgram("/usr/bin/python3.11");
    server.setArguments({script, repositories, work});
    // Standard output is read for the server's one line of JSON, so its errors must not be mixed
    // in; they go to the test's own error output instead.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    QVERIFY(server.waitForStarted());
    // The token is handed over on standard input, so it does not stand in the server's argument
    // list. The server answers with its port and certificate file.
    server.write(token + "\n");
    QVERIFY(server.waitForReadyRead(30000));
    const QJsonObject info = QJsonDocument::fromJson(server.readLine()).object();
    const int port = info["port"].toInt();
    // A missing key or a line that is not JSON gives 0 here, so this also catches a server that
    // did not start properly.
    QVERIFY(port > 0);
    // Git reads the certificate authority to trust from this variable. It is set before the
    // launch, because a process gets its environment when it starts.
    qputenv("GIT_SSL_CAINFO", QFile::encodeName(info["ca"].toString()));

    Credential credential;
    // Site and source address share host and port, which is what lets the stored credential be
    // matched to the repository.
    credential.site = QStringLiteral("https://127.0.0.1:%1").arg(port);
    credential.token = QString::fromLatin1(token);
    Vault::save(credential.toJson(), SourceServices::vaultName(SourceService::Gitlab));
    Preferences::setValue(ContractProfile::key("enabled.gitlab"), true);

    const QString project = home + "/projects/cloned";
    QVERIFY(QDir().mkpath(project));
    DashboardLauncher launcher;
    launcher.open(project, std::nullopt, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(launcher.settings().has_value(), 60000);
    SettingsClient client(launcher.settings()->address);
    // The token is needed before the first POST, so one state is read just for it.
    client.setToken(stateOf(client).csrf_token);
    const QString source = QStringLiteral("https://127.0.0.1:%1/repo.git").arg(port);
    QJsonObject body = SettingsClient::destinationBody({"local", "", "", false, "", "", false, "", ""});
    body.insert("name", "Cloned");
    body.insert("operator", "Olga");
    body.insert("source_repo", source);
    body.insert("source_ref", SettingsClient::sourceRef(source, "main"));
    body.insert("language", "en");
    // The body is compared as raw text, so the space after the colon is the engine's own
    // formatting.
    QCOMPARE(outcome(client, "/api/setup/init", body), QStringLiteral("ok:{\"ok\": true}"));
    bool sawInstalling = false;
    const SetupState state = waitInstalled(client, sawInstalling);
    QVERIFY(state.project);
    QCOMPARE(state.project->status, QStringLiteral("ready"));
    QCOMPARE(state.project->snapshot->source_head, std::optional<QString>(QString::fromLatin1(head)));

    // One JSON object per line. The newline at the end leaves an empty last piece, which the loop
    // skips.
    const QList<QByteArray> log = TestSupport::readFile(work + "/requests.log").split('\n');
    int requests = 0;
    for (const QByteArray& line : log) {
        if (line.isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        // Git normally asks without credentials first and adds them after a refusal. Here even the
        // first request must be authorized, and the line is printed if one is not.
        QVERIFY2(entry["authorized"].toBool(), line.constData());
        QCOMPARE(entry["leaks"].toInt(), 0);
        ++requests;
    }
    // A clone over HTTP takes at least two requests, one for the list of refs and one for the
    // objects. The count also keeps an empty log from passing the loop unnoticed.
    QVERIFY(requests >= 2);
    launcher.shutdown();
    server.terminate();
    // Waits for the end, since a QProcess destroyed while its program still runs kills it and
    // prints a warning.
    server.waitForFinished();
}

// The guiless main gives the tests a QCoreApplication, whose event loop the network calls and the
// timed waits depend on. The .moc file is included below because the Q_OBJECT class is declared in
// this source file and not in a header.
QTEST_GUILESS_MAIN(SettingsClientTest)
#include "tst_settingsclient.moc"
