// Reads through the fake world: the real hosts, reached through the proxy.
#include "connect/NoRedirect.h"
#include "connectors/SourceAPI.h"
#include "FakeWorld.h"
#include "foundation/AppIssue.h"
#include "TestSupport.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace {

// Needs a service id that the fake world has a credential for, because the result is dereferenced
// directly.
Credential credentialOf(const QString& service)
{
    return *Credential::fromJson(FakeWorld::credential(service));
}

SourceService serviceOf(const QString& id)
{
    return *SourceServices::fromRawValue(id);
}

// QCoro's waitFor does not pass a thrown error on, so each call is wrapped
// in a coroutine that turns it into text.
QCoro::Task<QString> guarded(QCoro::Task<QString> task)
{
    // The co_await must stand inside the try: returning the task unawaited would let its error
    // surface outside the catch. Only AppIssue becomes text; anything else still leaves the
    // coroutine as an exception.
    try {
        co_return co_await std::move(task);
    } catch (const AppIssue& issue) {
        co_return QStringLiteral("error: ") + issue.message();
    }
}

// The text of a read, or "error: <message>".
QString read(const QString& service, const QString& tool, const SourceAPI::Arguments& arguments = {},
             std::optional<Credential> credential = std::nullopt)
{
    // waitFor runs an event loop until the task ends, so a test reads as plain sequential code.
    // value_or evaluates its argument even when a credential is passed, so the service must have
    // one in the fake world either way.
    return QCoro::waitFor(guarded(
        SourceAPI::fetch(serviceOf(service), credential.value_or(credentialOf(service)), tool, arguments)));
}

// Gives verifyConnection(), which yields no text, the task type that guarded() expects. Both
// parameters are taken by value so that they live in the coroutine frame across the suspension.
QCoro::Task<QString> verifying(SourceService service, Credential credential)
{
    co_await SourceAPI::verifyConnection(service, credential);
    co_return QString();
}

// Empty when the credential was verified, else "error: <message>".
QString verify(SourceService service, const Credential& credential)
{
    return QCoro::waitFor(guarded(verifying(service, credential)));
}

// Builds a rule for the fake world: answer describes the reply, and host and path say which
// request gets it. insert() replaces an existing key, so the two arguments win over the same keys
// in answer.
QJsonObject rule(const QString& host, const QString& path, const QJsonObject& answer)
{
    QJsonObject result = answer;
    result.insert(QStringLiteral("host"), host);
    result.insert(QStringLiteral("path"), path);
    return result;
}

} // namespace

// One fake world serves the whole class. It is started once, and init() resets it before each test
// and each table row, so rules and logged requests do not carry over from one to the next.
class FetchTest : public QObject
{
    Q_OBJECT

    FakeWorld world;

private slots:
    void initTestCase()
    {
        // If the start fails, QVERIFY returns before the process is pointed at the fake, and Qt
        // Test then runs none of the tests.
        QVERIFY(world.start());
        world.applyToThisProcess();
    }

    void init() { world.reset(); }

    void readsEveryService_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<SourceAPI::Arguments>("arguments");
        QTest::addColumn<QString>("contains");
        using A = SourceAPI::Arguments;
        QTest::newRow("github identity") << "github"
                                         << "identity" << A{} << "Account verified";
        QTest::newRow("github list") << "github"
                                     << "list" << A{} << "acme/handbook";
        // The same tool goes one level deeper when parent is given: without it "list" returns
        // repositories, with it the issues of that one repository.
        QTest::newRow("github issues") << "github"
                                       << "list" << A{{"parent", "acme/handbook"}} << "onboarding";
        QTest::newRow("github get") << "github"
                                    << "get" << A{{"parent", "acme/handbook"}, {"id", "7"}} << "onboarding";
        QTest::newRow("github file with a space")
            << "github"
            << "file" << A{{"parent", "acme/handbook"}, {"id", "docs/read me.md"}} << "Welcome, analyst.";
        QTest::newRow("gitlab identity") << "gitlab"
                                         << "identity" << A{} << "Account verified";
        QTest::newRow("gitlab list") << "gitlab"
                                     << "list" << A{} << "acme/portal";
        QTest::newRow("gitlab issues by path") << "gitlab"
                                               << "list" << A{{"parent", "acme/portal"}} << "login fails";
        QTest::newRow("gitlab get") << "gitlab"
                                    << "get" << A{{"parent", "101"}, {"id", "3"}} << "login fails";
        QTest::newRow("gitlab file") << "gitlab"
                                     << "file" << A{{"parent", "acme/portal"}, {"id", "docs/readme.md"}}
                                     << "GitLab file.";
        QTest::newRow("asana identity") << "asana"
                                        << "identity" << A{} << "Account verified";
        QTest::newRow("asana workspaces") << "asana"
                                          << "list" << A{} << "Acme";
        // kind tells what the parent is: 2001 as a workspace lists projects, while 3001 in the
        // next row, with no kind, lists tasks.
        QTest::newRow("asana projects") << "asana"
                                        << "list" << A{{"parent", "2001"}, {"kind", "workspace"}} << "Launch";
        QTest::newRow("asana tasks") << "asana"
                                     << "list" << A{{"parent", "3001"}} << "launch plan";
        QTest::newRow("asana get") << "asana"
                                   << "get" << A{{"id", "4001"}} << "launch plan";
        QTest::newRow("trello identity") << "trello"
                                         << "identity" << A{} << "Account verified";
        QTest::newRow("trello boards") << "trello"
                                       << "list" << A{} << "Roadmap";
        QTest::newRow("trello cards") << "trello"
                                      << "list" << A{{"parent", "b1"}} << "Spec review";
        QTest::newRow("trello get") << "trello"
                                    << "get" << A{{"id", "c1"}} << "Spec review";
        // With no file argument the design comes from the credential, whereas the next row names
        // AbC123 itself.
        QTest::newRow("figma file of the connection") << "figma"
                                                      << "get_file" << A{} << "Checkout";
        QTest::newRow("figma node") << "figma"
                                    << "get_node" << A{{"file", "AbC123"}, {"id", "12-34"}} << "Pay button";
        QTest::newRow("jira identity") << "jira"
                                       << "identity" << A{} << "Account verified";
        QTest::newRow("jira projects") << "jira"
                                       << "list" << A{} << "Alpha";
        QTest::newRow("jira issues") << "jira"
                                     << "list" << A{{"parent", "ABC"}} << "First task";
        QTest::newRow("jira get") << "jira"
                                  << "get" << A{{"id", "ABC-1"}} << "First task";
        QTest::newRow("confluence identity") << "confluence"
                                             << "identity" << A{} << "Account verified";
        QTest::newRow("confluence spaces") << "confluence"
                                           << "list" << A{} << "Documentation";
        QTest::newRow("confluence pages") << "confluence"
                                          << "list" << A{{"parent", "65537"}} << "Overview";
        QTest::newRow("confluence get") << "confluence"
                                        << "get" << A{{"id", "98305"}} << "<p>Hello</p>";
    }

    void readsEveryService()
    {
        QFETCH(QString, service);
        QFETCH(QString, tool);
        QFETCH(SourceAPI::Arguments, arguments);
        QFETCH(QString, contains);
        const QString text = read(service, tool, arguments);
        QVERIFY2(text.contains(contains), qPrintable(text));
    }

    void sendsTheRequestAsBuilt()
    {
        QVERIFY(read("jira", "list", {{"parent", "ABC"}}).contains("First task"));
        const QJsonObject entry = world.log().last().toObject();
        QCOMPARE(entry.value("host").toString(), "acme.atlassian.net");
        QCOMPARE(entry.value("path").toString(), "/rest/api/3/search/jql");
        // In plain form the query is fields=summary,status, then jql=project = "ABC" ORDER BY
        // updated DESC, then maxResults=30. Spaces go out as %20, not as a plus sign, and the
        // comma, equals sign and quotes inside the values are encoded too. The text is split in
        // the middle of one %20; adjacent literals are joined, so both halves must stay together.
        QCOMPARE(entry.value("query").toString(), "fields=summary%2Cstatus&jql=project%20%3D%20%22ABC%22%"
                                                  "20ORDER%20BY%20updated%20DESC&maxResults=30");
        // The whole set of names is compared below, so one extra header fails the test.
        // QJsonObject::keys() is sorted, which is why the expected list is alphabetical.
        const QJsonObject headers = entry.value("headers").toObject();
        QCOMPARE(headers.value("User-Agent").toString(), "Quillmark-Linux");
        QCOMPARE(headers.value("Accept").toString(), "application/json");
        // Host, Connection and Accept-Language are Qt's own and cannot be
        // left out; Accept-Encoding is set so that Qt offers no compression.
        QCOMPARE(headers.keys(), (QStringList{"Accept", "Accept-Encoding", "Accept-Language", "Authorization",
                                              "Connection", "Host", "User-Agent"}));
        QCOMPARE(headers.value("Accept-Encoding").toString(), "identity");
    }

    void droppedConnectionIsNotSentAgain()
    {
        // The rule works once, so the second read meets the normal answer. The message and the
        // single log entry together show that nothing was resent: a silent retry would have found
        // the rule used up and succeeded.
        world.addRule(rule("api.github.com", "/user", {{"drop", true}, {"times", 1}}));
        QCOMPARE(read("github", "identity"), "error: Connection closed");
        QCOMPARE(world.log().size(), 1);
        // The next read of the same kind goes out on its own and succeeds.
        QCOMPARE(read("github", "identity"), "Account verified");
        QCOMPARE(world.log().size(), 2);
    }

    void readsThroughTheAtlassianGateway()
    {
        // With a cloudID the request goes to api.atlassian.com, under /ex/jira/ and that id.
        // Without one, as in sendsTheRequestAsBuilt(), it goes to the site's own host.
        Credential credential = credentialOf("jira");
        credential.cloudID = QStringLiteral("3f8e1c2a-5b6d-4e7f-8a9b-0c1d2e3f4a5b");
        QVERIFY(read("jira", "list", {}, credential).contains("Alpha"));
        const QJsonObject entry = world.log().last().toObject();
        QCOMPARE(entry.value("host").toString(), "api.atlassian.com");
        QCOMPARE(entry.value("path").toString(),
                 "/ex/jira/3f8e1c2a-5b6d-4e7f-8a9b-0c1d2e3f4a5b/rest/api/3/project/search");
    }

    void refusesBadAnswers_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("tool");
        // path must be the one the tool really asks for. Otherwise the rule does not apply, the
        // normal answer arrives and the row fails for want of an error.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("message");
        const QString github = QStringLiteral("/user");
        QTest::newRow("redirect is not followed")
            << "github"
            << "identity" << github << QJsonObject{{"redirect", "https://api.github.com/elsewhere"}}
            << "The service returned HTTP 302.";
        QTest::newRow("401") << "github"
                             << "identity" << github << QJsonObject{{"status", 401}, {"body", "{}"}}
                             << "HTTP 401. The service rejected the token. Check the account, expiration "
                                "date and token permissions.";
        QTest::newRow("403")
            << "github"
            << "identity" << github << QJsonObject{{"status", 403}}
            << "HTTP 403. Access denied. Check the token scopes, account permissions and rate limits.";
        QTest::newRow("404")
            << "github"
            << "identity" << github << QJsonObject{{"status", 404}}
            << "HTTP 404. The resource could not be found or is unavailable to this account.";
        QTest::newRow("429") << "github"
                             << "identity" << github << QJsonObject{{"status", 429}}
                             << "HTTP 429. Rate limit reached. Try again later.";
        // The body is larger than the limit of 2,000,000 bytes, yet the status is what gets
        // reported, so the status takes precedence over the size.
        QTest::newRow("500 with a huge body")
            << "github"
            << "identity" << github << QJsonObject{{"status", 500}, {"json_bytes", 3000000}}
            << "The service returned HTTP 500.";
        QTest::newRow("empty body") << "github"
                                    << "identity" << github << QJsonObject{{"body", ""}}
                                    << "The service returned an unexpected response format.";
        // Valid JSON is not enough: a bare string is refused here, while the objects and arrays in
        // later rows get as far as the checks on their content.
        QTest::newRow("JSON string") << "github"
                                     << "identity" << github << QJsonObject{{"body", "\"ok\""}}
                                     << "The service returned an unexpected response format.";
        QTest::newRow("not JSON") << "github"
                                  << "list"
                                  << "/user/repos" << QJsonObject{{"body", "<html>"}}
                                  << "The service returned an unexpected response format.";
        QTest::newRow("too large") << "github"
                                   << "list"
                                   << "/user/repos" << QJsonObject{{"json_bytes", 2000001}}
                                   << "The response is too large. Select a more specific resource.";
        // The limit has to hold for compressed replies too: 20,000,000 bytes of JSON is ten times
        // the limit, however few bytes travel.
        QTest::newRow("too large, compressed")
            << "github"
            << "list"
            << "/user/repos" << QJsonObject{{"json_bytes", 20000000}, {"gzip", true}}
            << "The response is too large. Select a more specific resource.";
        // GitHub's id has to be a number other than zero: 0 is refused here, and the text "5" in
        // the next row.
        QTest::newRow("github id 0") << "github"
                                     << "identity" << github << QJsonObject{{"json", QJsonObject{{"id", 0}}}}
                                     << "The service could not verify the token owner's identity.";
        QTest::newRow("github id as text")
            << "github"
            << "identity" << github << QJsonObject{{"json", QJsonObject{{"id", "5"}}}}
            << "The service could not verify the token owner's identity.";
        // An accountId alone does not prove an account, since the type "anonymous" overrides it. A
        // missing type is accepted, as jiraIdentityWithoutTypePasses() shows.
        QTest::newRow("jira anonymous")
            << "jira"
            << "identity"
            << "/rest/api/3/myself"
            << QJsonObject{{"json", QJsonObject{{"accountId", "x"}, {"type", "anonymous"}}}}
            << "The service could not verify the token owner's identity.";
        QTest::newRow("asana without gid")
            << "asana"
            << "identity"
            << "/api/1.0/users/me" << QJsonObject{{"json", QJsonObject{{"data", QJsonObject{}}}}}
            << "The service could not verify the token owner's identity.";
        // An array passes the format check, so the refusal comes from the identity check and
        // carries its message.
        QTest::newRow("identity array") << "trello"
                                        << "identity"
                                        << "/1/members/me" << QJsonObject{{"body", "[]"}}
                                        << "The service could not verify the token owner's identity.";
        // The list has to sit under the key this request expects; an empty array under "issues"
        // does not count as an empty list.
        QTest::newRow("jira list without values")
            << "jira"
            << "list"
            << "/rest/api/3/project/search" << QJsonObject{{"json", QJsonObject{{"issues", QJsonArray{}}}}}
            << "The service did not return a list of accessible resources.";
        // GitHub's list is a bare array, so an empty object is refused, while an array with
        // nothing in it passes, as in bodyLimitIsInclusive().
        QTest::newRow("github list as object")
            << "github"
            << "list"
            << "/user/repos" << QJsonObject{{"body", "{}"}}
            << "The service did not return a list of accessible resources.";
        QTest::newRow("figma without document")
            << "figma"
            << "get_file"
            << "/v1/files/AbC123" << QJsonObject{{"json", QJsonObject{{"name", "x"}}}}
            << "Figma did not return the requested file or layer.";
    }

    void refusesBadAnswers()
    {
        QFETCH(QString, service);
        QFETCH(QString, tool);
        QFETCH(QString, path);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, message);
        // Maps the row's service to the host its requests go to. Anything not named falls through
        // to Trello, so rows for a further service need a branch of their own.
        const QString host = service == u"github"  ? "api.github.com"
                             : service == u"jira"  ? "acme.atlassian.net"
                             : service == u"asana" ? "app.asana.com"
                             : service == u"figma" ? "api.figma.com"
                                                   : "api.trello.com";
        world.addRule(rule(host, path, answer));
        const QString text = read(service, tool);
        QVERIFY2(text.startsWith("error: "), qPrintable(text));
        if (!message.isEmpty())
            QCOMPARE(text, "error: " + message);
    }

    void fakeNeverForwards()
    {
        // A plain request through the proxy is refused by the fake itself.
        NoRedirect session;
        // reply is declared after session and so is destroyed before it. Using http rather than
        // https makes the proxy see the request itself instead of being asked for a tunnel.
        std::unique_ptr<QNetworkReply> reply(session.get(QNetworkRequest(QUrl("http://example.com/"))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403);
        QCOMPARE(world.log().size(), 0);
    }

    void slowAnswerStillArrives()
    {
        // The answer comes after 400 ms and is an empty list, which is a valid result and is
        // returned unchanged.
        world.addRule(rule("api.trello.com", "/1/members/me/boards", {{"delay_ms", 400}, {"body", "[]"}}));
        QCOMPARE(read("trello", "list"), "[]");
    }

    void jiraIdentityWithoutTypePasses()
    {
        world.addRule(
            rule("acme.atlassian.net", "/rest/api/3/myself", {{"json", QJsonObject{{"accountId", "x"}}}}));
        QCOMPARE(read("jira", "identity"), "Account verified");
    }

    void bodyLimitIsInclusive()
    {
        // A bracket, 1,999,998 spaces and a bracket make exactly 2,000,000 bytes. The body is
        // accepted and its text is then cut to 96,000 characters, so the two limits are separate:
        // one refuses, the other shortens.
        world.addRule(rule("api.github.com", "/user/repos", {{"body", "[" + QString(1999998, ' ') + "]"}}));
        QVERIFY(read("github", "list").endsWith("\n[Response truncated to 96,000 characters.]"));
    }

    void cutsLongTextsByCharacters_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<bool>("cut");
        QTest::newRow("exactly the limit") << 96000 << false;
        QTest::newRow("one more") << 96001 << true;
    }

    void cutsLongTextsByCharacters()
    {
        QFETCH(int, characters);
        QFETCH(bool, cut);
        // "é" written as e and a combining accent: two UTF-16 units, one character.
        const QString accent = QString::fromUtf8("e\xCC\x81");
        // The brackets and quotes take 4 characters, so a total of 96,000 needs 95,996 accents.
        // That is 191,996 UTF-16 units and 287,992 UTF-8 bytes: counting units would cut the text
        // too early, while the body stays far below the byte limit.
        const QString body = "[\"" + accent.repeated(characters - 4) + "\"]";
        world.addRule(rule("api.github.com", "/user/repos", {{"body", body}}));
        const QString text = read("github", "list");
        if (!cut) {
            QCOMPARE(text, body);
        } else {
            const QString notice = "\n[Response truncated to 96,000 characters.]";
            // The last character, "]", is the one cut off.
            QCOMPARE(text, body.chopped(1) + notice);
        }
    }

    void fileContents_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("expected");
        const QString notText =
            QStringLiteral("error: The service did not return the contents of a UTF-8 text file.");
        // GitHub answers a folder with an array of entries, so there is no single file whose
        // contents could be returned.
        QTest::newRow("folder") << QJsonObject{{"body", "[{\"type\":\"file\"}]"}} << notText;
        QTest::newRow("image bytes") << QJsonObject{{"json", QJsonObject{{"encoding", "base64"},
                                                                         {"content", "iVBORw0KGgo="}}}}
                                     << notText;
        QTest::newRow("other encoding")
            << QJsonObject{{"json", QJsonObject{{"encoding", "none"}, {"content", ""}}}} << notText;
        const auto base64 = [](const char* content) {
            return QJsonObject{{"json", QJsonObject{{"encoding", "base64"}, {"content", content}}}};
        };
        QTest::newRow("wrapped base64") << base64("aGVs\nbG8=\n") << "hello";
        // The mark is part of the file's text and comes back as U+FEFF ahead of "hello".
        QTest::newRow("byte-order mark kept") << base64("77u/aGVs\nbG8=") << QChar(0xFEFF) + QString("hello");
        // Decoding is strict about padding. It may stand only at the end, and it may not be left
        // out: the seven characters of the last row are refused, although the same text with one
        // "=" is what the wrapped row holds.
        QTest::newRow("padding in the middle") << base64("aGVs=bG8=") << notText;
        QTest::newRow("data after the padding") << base64("aGVsbG8=aGVs") << notText;
        QTest::newRow("padding missing") << base64("aGVsbG8") << notText;
    }

    void fileContents()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, expected);
        world.addRule(rule("api.github.com", "/repos/acme/handbook/contents/docs", answer));
        QCOMPARE(read("github", "file", {{"parent", "acme/handbook"}, {"id", "docs"}}), expected);
    }

    void bodyKeepsItsByteOrderMark()
    {
        // The mark neither makes the JSON unreadable nor gets lost: the text returned is the body,
        // character for character.
        const QString body = QChar(0xFEFF) + QString("[\"a\"]");
        world.addRule(rule("api.github.com", "/user/repos", {{"body", body}}));
        QCOMPARE(read("github", "list"), body);
    }

    void verifiesConnections()
    {
        for (const QString service : {"github", "gitlab", "asana", "trello", "figma", "jira", "confluence"})
            QCOMPARE(verify(serviceOf(service), credentialOf(service)), QString());
        // The account is proven first, then its list.
        world.reset();
        // After the reset the log holds only this attempt. The 401 on /user ends it, so the single
        // entry shows that the list was not requested.
        world.addRule(rule("api.github.com", "/user", {{"status", 401}}));
        QVERIFY(verify(SourceService::Github, credentialOf("github")).startsWith("error: HTTP 401."));
        QCOMPARE(world.log().size(), 1);
    }

    void figmaWithoutDesignFailsBeforeSending()
    {
        Credential credential = credentialOf("figma");
        // For Figma the site field holds the design link or file key, so clearing it leaves
        // nothing to ask for. The empty log shows that this is checked before the network is used.
        credential.site.clear();
        QCOMPARE(verify(SourceService::Figma, credential), "error: Enter a Figma design link or file key.");
        QCOMPARE(world.log().size(), 0);
    }
};

// Creates a QCoreApplication, which gives the network code its event loop without needing a
// display. The .moc include has to follow the class because it holds the code generated for its
// Q_OBJECT.
QTEST_GUILESS_MAIN(FetchTest)
#include "tst_fetch.moc"
