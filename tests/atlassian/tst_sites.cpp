// Site and product checks, the tool server's reads on an open session, and
// the sign-in's connection check through the real MCP client, all against
// the fake MCP server.
#include "atlassian/RovoConnection.h"
#include "connect/RovoActiveSite.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/Vault.h"
#include "McpSession.h"
#include "TestSupport.h"

#include <QTest>

using namespace McpSession;

namespace {

// init() stores this id under beta.atlassian.net with empty project, issue, space and page
// collections, so beta is the site where access works but a listing has no records.
const QString beta = QStringLiteral("11111111-2222-3333-4444-555555555555");
const QUrl acme(QStringLiteral("https://acme.atlassian.net"));

QString sites(const QList<RovoTransport::Site>& list)
{
    QStringList parts;
    for (const RovoTransport::Site& site : list)
        parts.append(site.site.toString() + QLatin1Char('=') + site.cloudID);
    return parts.join(QLatin1Char(';'));
}

// Blocks until the listing is done and returns either the text made by sites() or the failure as
// "error: ...". Passing std::nullopt asks for every site, while a URL asks for that one alone.
QString resources(SourceService service, std::optional<QUrl> expected)
{
    return Outcome::wait(
        RovoTransport::resources(service, std::move(expected), RovoAuthorization::prototype(token)), sites);
}

// The shape in this message is that of the site catalog, not of the tenant info reply. That is why
// rows with quite different bad replies share one expected text.
QString tenantError(const QString& shape)
{
    return "error: Unexpected getAccessibleAtlassianResources / tenant_info response format (" + shape + ").";
}

// Tenant info naming acme's cloud, padded to exactly `bytes`.
QJsonObject tenantOf(int bytes)
{
    // The fill is what remains after the head and the two closing characters. With a 36-character
    // cloud id the head has 57, so 16384 bytes need 16384 - 57 - 2 = 16325 fill characters. The
    // text must stay ASCII for characters and bytes to count the same.
    const QString head = "{\"cloudId\":\"" + cloud + "\",\"pad\":\"";
    return {{"body", head + QString(bytes - head.size() - 2, u'a') + "\"}"}};
}

// The shape of the catalog once acme is hidden: beta alone.
const QString betaShape = QStringLiteral("array(1)[object(id=text,url=text,other=3)]");

} // namespace

// Each test sets up the fake server, runs one client operation to its end and then reads the
// server's log. The world is shared by the whole class, so a test relies on init() having reset it
// first.
class SitesTest : public QObject
{
    Q_OBJECT

    FakeWorld world;

    // Turns the server's log into a list of short names in order of arrival. Comparing it with an
    // expected list proves both what was asked and that nothing else was.
    QStringList requests()
    {
        QStringList result;
        for (const QJsonValue& entry : world.log()) {
            const QJsonObject request = entry.toObject();
            if (request.value("path").toString() == u"/v2/mcp") {
                const QJsonObject message = body(request);
                const QString method = message.value("method").toString();
                // A tool call is listed under its tool name, since "tools/call" would not tell two
                // calls apart. Handshake messages keep their method, for example "tools/list".
                result.append(method == u"tools/call"
                                  ? message.value("params").toObject().value("name").toString()
                                  : method);
            } else {
                // Requests outside the MCP endpoint show host and path, for example
                // "acme.atlassian.net/_edge/tenant_info", so a request to a wrong host is noticed
                // too.
                result.append(request.value("host").toString() + request.value("path").toString());
            }
        }
        return result;
    }

    // Call this after an operation that has sent at least one message, because last() must not be
    // used on an empty list. If the last message was no tool call, the result is an empty object.
    QJsonObject lastArguments()
    {
        const QList<QJsonObject> sent = messages(world);
        const QJsonObject params = body(sent.last()).value("params").toObject();
        return params.value("arguments").toObject();
    }

private slots:
    void initTestCase()
    {
        // When this check fails, Qt Test runs none of the test functions, so they can count on a
        // running server.
        QVERIFY(world.start());
        world.applyToThisProcess();
        // The expected outcomes hold the English messages word for word, so the language must not
        // depend on the machine.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void init()
    {
        // Qt Test calls init() before each data row as well as before each plain test. The store
        // is merged after the reset, so that beta is present next to the fake's own acme site.
        world.reset();
        world.mergeStore(
            {{"atlassian", QJsonObject{{"sites", QJsonObject{{"beta.atlassian.net",
                                                              QJsonObject{{"cloudId", beta},
                                                                          {"projects", QJsonArray()},
                                                                          {"issues", QJsonObject()},
                                                                          {"spaces", QJsonArray()},
                                                                          {"pages", QJsonObject()}}}}}}}});
    }

    // An empty "expected" stands for no expected site, and an empty "tenantRule" leaves the fake's
    // own tenant info in place. "calls" is the complete request list, so its end shows where a
    // failing row stopped.
    void resourcesOfService_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QJsonObject>("knobs");
        QTest::addColumn<QJsonObject>("tenantRule");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("calls");
        const int jira = int(SourceService::Jira);
        const int confluence = int(SourceService::Confluence);
        const QString both = "https://acme.atlassian.net=" + cloud + ";https://beta.atlassian.net=" + beta;
        const QString found = "https://acme.atlassian.net=" + cloud;
        const QJsonObject none;
        const QJsonObject hidden{{"hidden_sites", QJsonArray{"acme.atlassian.net"}}};
        // Each row starts with these four requests. The rows with a malformed or foreign expected
        // site have them as well, so that check comes after the catalog has been read.
        const QStringList opening{"initialize", "notifications/initialized", "tools/list",
                                  "getAccessibleAtlassianResources"};
        const QString tenant = "acme.atlassian.net/_edge/tenant_info";
        QTest::newRow("every site") << jira << "" << none << none << both
                                    << opening + QStringList{"atlassianUserInfo"};
        // A site found in the catalog already has its cloud id, so neither tenant info nor a
        // product read is needed. Beta is dropped from the result.
        QTest::newRow("the expected site, listed")
            << jira << acme.toString() << none << none << found << opening + QStringList{"atlassianUserInfo"};
        // With acme hidden the catalog holds beta alone. The cloud id then comes from the site's
        // own tenant info, and a project read with that id has to succeed before the site is
        // accepted.
        QTest::newRow("not listed: tenant info and a project")
            << jira << acme.toString() << hidden << none << found
            << opening + QStringList{tenant, "listJiraProjects", "atlassianUserInfo"};
        // The proof of access depends on the service: Confluence reads spaces where Jira reads
        // projects.
        QTest::newRow("not listed: tenant info and a space")
            << confluence << acme.toString() << hidden << none << found
            << opening + QStringList{tenant, "listConfluenceSpaces", "atlassianUserInfo"};
        // Beta's tenant info is found, but its project list is empty, and an empty list does not
        // prove access here. The run stops before atlassianUserInfo. verifyProduct accepts the
        // same empty list.
        QTest::newRow("not listed and no project")
            << jira << "https://beta.atlassian.net"
            << QJsonObject{{"hidden_sites", QJsonArray{"beta.atlassian.net"}}} << none
            << "error: Unexpected listJiraProjects response format (object(values=array(0)[],other=2))."
            << opening + QStringList{"beta.atlassian.net/_edge/tenant_info", "listJiraProjects"};
        // This row and the next one fix the size limit as inclusive: 16384 bytes are still read,
        // while one byte more fails before any product read.
        QTest::newRow("tenant info of 16,384 bytes")
            << jira << acme.toString() << hidden << tenantOf(16384) << found
            << opening + QStringList{tenant, "listJiraProjects", "atlassianUserInfo"};
        QTest::newRow("tenant info of 16,385 bytes")
            << jira << acme.toString() << hidden << tenantOf(16385) << tenantError(betaShape)
            << opening + QStringList{tenant};
        // The right cloud id inside a list is not enough, as the reply has to be an object with
        // cloudId at its top level.
        QTest::newRow("tenant info as a list")
            << jira << acme.toString() << hidden
            << QJsonObject{{"json", QJsonArray{QJsonObject{{"cloudId", cloud}}}}} << tenantError(betaShape)
            << opening + QStringList{tenant};
        // The redirect is not followed. The expected calls hold one tenant info request and none
        // for acme.atlassian.net/x.
        QTest::newRow("tenant info redirected")
            << jira << acme.toString() << hidden << QJsonObject{{"redirect", "https://acme.atlassian.net/x"}}
            << tenantError(betaShape) << opening + QStringList{tenant};
        // QUuid can parse an id in braces, so a check that merely parses would let this through.
        // The id has to be in the plain form, without braces.
        QTest::newRow("tenant cloud that is no UUID")
            << jira << acme.toString() << hidden
            << QJsonObject{{"json", QJsonObject{{"cloudId", "{" + cloud + "}"}}}} << tenantError(betaShape)
            << opening + QStringList{tenant};
        // The trailing slash alone makes the value invalid, although acme is in the catalog. The
        // expected site is not tidied up for the caller.
        QTest::newRow("expected site not normalized")
            << jira << "https://acme.atlassian.net/" << none << none << invalid() << opening;
        // The calls end with the catalog, so a host outside Atlassian Cloud is never sent a
        // request.
        QTest::newRow("expected site outside Atlassian Cloud")
            << jira << "https://acme.example.com" << none << none
            << "error: Enter your Atlassian Cloud site, for example https://your-domain.atlassian.net."
            << opening;
        // The sites were found, yet the listing fails as a whole when the account cannot be read,
        // and no partial list is returned.
        QTest::newRow("an account that cannot read itself")
            << jira << ""
            << QJsonObject{{"script", QJsonArray{QJsonObject{{"tool", "atlassianUserInfo"},
                                                             {"result", QJsonObject{{"isError", true}}}}}}}
            << none
            << "error: Atlassian rejected atlassianUserInfo. Check site access, tool permissions and "
               "required fields."
            << opening + QStringList{"atlassianUserInfo"};
    }

    void resourcesOfService()
    {
        QFETCH(int, service);
        QFETCH(QString, expected);
        QFETCH(QJsonObject, knobs);
        QFETCH(QJsonObject, tenantRule);
        QFETCH(QString, outcome);
        QFETCH(QStringList, calls);
        McpSession::knobs(world, knobs);
        // The path is added here so that a row states just the reply. With the path set, the rule
        // applies to tenant info and leaves the MCP endpoint alone.
        if (!tenantRule.isEmpty()) {
            tenantRule.insert("path", "/_edge/tenant_info");
            world.addRule(tenantRule);
        }
        // The URL is built from the row's text as it stands, so the trailing slash of the row that
        // is not normalized still reaches the client.
        QCOMPARE(resources(SourceService(service),
                           expected.isEmpty() ? std::nullopt : std::optional(QUrl(expected))),
                 outcome);
        QCOMPARE(requests(), calls);
        // The site itself is asked without any authorization.
        for (const QJsonValue& entry : world.log()) {
            if (entry.toObject().value("path").toString() == u"/_edge/tenant_info")
                QVERIFY(!entry.toObject().value("headers").toObject().contains("Authorization"));
        }
    }

    // An empty outcome means the check passed. "sent" holds the arguments of the last message,
    // which in these rows is the product read.
    void verifyProduct_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("cloudID");
        QTest::addColumn<QJsonObject>("knobs");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QJsonObject>("sent");
        const int jira = int(SourceService::Jira);
        const int confluence = int(SourceService::Confluence);
        // One record is enough for the check, so the size is 1. The argument for it is maxResults
        // for Jira and limit for Confluence.
        QTest::newRow("a project") << jira << cloud << QJsonObject() << ""
                                   << QJsonObject{{"cloudId", cloud}, {"maxResults", 1}};
        // Beta has no projects, but a well-formed empty list shows that the product answers, and
        // that is sufficient here. Finding a site through tenant info is stricter.
        QTest::newRow("no project still passes")
            << jira << beta << QJsonObject() << "" << QJsonObject{{"cloudId", beta}, {"maxResults", 1}};
        QTest::newRow("a space") << confluence << cloud << QJsonObject() << ""
                                 << QJsonObject{{"cloudId", cloud}, {"limit", 1}};
        QTest::newRow("camel names") << jira << cloud << QJsonObject{{"dialect", "camel"}} << ""
                                     << QJsonObject{{"cloudId", cloud}, {"maxResults", 1}};
        QTest::newRow("an unknown cloud")
            << jira << "00000000-0000-0000-0000-000000000000" << QJsonObject()
            << "error: Atlassian rejected listJiraProjects. Check site access, tool "
               "permissions and required fields."
            << QJsonObject{{"cloudId", "00000000-0000-0000-0000-000000000000"}, {"maxResults", 1}};
        // Scripts the reply of listJiraProjects with the value under structuredContent.result, so
        // the rows below differ in nothing but the payload.
        const auto answer = [](const QJsonValue& value) {
            return QJsonObject{
                {"script",
                 QJsonArray{QJsonObject{
                     {"tool", "listJiraProjects"},
                     {"result", QJsonObject{{"structuredContent", QJsonObject{{"result", value}}}}}}}}};
        };
        // The id may be a number as well as text.
        QTest::newRow("a numeric id")
            << jira << cloud
            << answer(QJsonObject{{"projects", QJsonArray{QJsonObject{{"key", "A"}, {"id", 1}}}}}) << ""
            << QJsonObject{{"cloudId", cloud}, {"maxResults", 1}};
        // The shape in the message names types and not contents, so the empty key shows up as
        // "key=text". The record is refused for its empty value, not for a wrong type.
        QTest::newRow("an empty key")
            << jira << cloud << answer(QJsonArray{QJsonObject{{"key", ""}, {"id", "1"}}})
            << "error: Unexpected listJiraProjects response format "
               "(array(1)[object(id=text,key=text,other=0)])."
            << QJsonObject{{"cloudId", cloud}, {"maxResults", 1}};
        // A Markdown table in plain text is read as records too: the header row names the columns,
        // and the single data row gives key ABC with id 10000.
        QTest::newRow("a project table")
            << jira << cloud << answer("| Key | Name | ID |\n|---|---|---|\n| ABC | Alpha | 10000 |") << ""
            << QJsonObject{{"cloudId", cloud}, {"maxResults", 1}};
        // An object without a list of records is an error, unlike an empty list, because it does
        // not show that the projects were read.
        QTest::newRow("no records")
            << jira << cloud << answer(QJsonObject{{"message", "none"}})
            << "error: Unexpected listJiraProjects response format (object(message=text,other=0))."
            << QJsonObject{{"cloudId", cloud}, {"maxResults", 1}};
    }

    void verifyProduct()
    {
        QFETCH(int, service);
        QFETCH(QString, cloudID);
        QFETCH(QJsonObject, knobs);
        QFETCH(QString, outcome);
        QFETCH(QJsonObject, sent);
        McpSession::knobs(world, knobs);
        QCOMPARE(Outcome::wait(RovoTransport::verify(SourceService(service),
                                                     RovoAuthorization::prototype(token), cloudID)),
                 outcome);
        // Checked for the failing rows too: the request must have gone out with these arguments
        // even when its answer is refused.
        QCOMPARE(lastArguments(), sent);
    }

    void reads_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("dialect");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("args");
        QTest::addColumn<QString>("outcome");
        // The tool called and its arguments; empty when no tool was called.
        QTest::addColumn<QJsonObject>("sent");
        const int jira = int(SourceService::Jira);
        const int confluence = int(SourceService::Confluence);
        const QJsonObject none;
        // Builds the complete params object of a tool call. It is compared as a whole, so an extra
        // argument fails a row just as a missing one does.
        const auto sent = [](const QString& name, const QJsonObject& arguments) {
            return QJsonObject{{"name", name}, {"arguments", arguments}};
        };
        const QJsonArray issueFields{"summary", "status", "issuetype"};
        const QString unsupported = "error: Unsupported read operation.";
        // The identity read takes no cloud id, as it asks about the account and not about a site.
        QTest::newRow("jira identity") << jira << "snake"
                                       << "identity" << none << userInfo << sent("atlassianUserInfo", {});
        QTest::newRow("confluence identity")
            << confluence << "camel"
            << "identity" << none << userInfo << sent("atlassianUserInfo", {});
        QTest::newRow("jira projects")
            << jira << "snake"
            << "list" << none
            << R"({"isLast":true,"total":1,"values":[{"id":"10000","key":"ABC","name":"Alpha"}]})"
            << sent("listJiraProjects", {{"cloudId", cloud}, {"maxResults", 30}});
        // An empty parent counts as no parent, so projects are listed and not issues. The dialect
        // changes the tool's name here, while the arguments remain the same.
        QTest::newRow("jira projects, camel names")
            << jira << "camel"
            << "list" << QJsonObject{{"parent", ""}}
            << R"({"isLast":true,"total":1,"values":[{"id":"10000","key":"ABC","name":"Alpha"}]})"
            << sent("getVisibleJiraProjects", {{"cloudId", cloud}, {"maxResults", 30}});
        // With a parent the same "list" operation becomes a JQL search. The project key is put
        // between quotes inside the query text.
        QTest::newRow("jira issues of a project")
            << jira << "snake"
            << "list" << QJsonObject{{"parent", "ABC"}}
            << R"({"isLast":true,"issues":[{"fields":{"status":{"name":"To Do"},"summary":"First task"},)"
               R"("id":"10001","key":"ABC-1"}]})"
            << sent("searchJiraIssuesUsingJql", {{"cloudId", cloud},
                                                 {"jql", "project = \"ABC\" ORDER BY updated DESC"},
                                                 {"fields", issueFields},
                                                 {"maxResults", 30}});
        // Letters of both cases, digits, underscore and hyphen may appear in a key. A search
        // without hits is a valid, empty result.
        QTest::newRow("jira project key of every allowed kind")
            << jira << "snake"
            << "list" << QJsonObject{{"parent", "a_B-9"}} << R"({"isLast":true,"issues":[]})"
            << sent("searchJiraIssuesUsingJql", {{"cloudId", cloud},
                                                 {"jql", "project = \"a_B-9\" ORDER BY updated DESC"},
                                                 {"fields", issueFields},
                                                 {"maxResults", 30}});
        // The key becomes part of a JQL string, where a quote would end the string early. The last
        // key has a trailing newline, which a regular expression ending in "$" would let through,
        // so the whole text has to match.
        for (const char* parent : {"A B", "A\"B", "Ä", "ABC\n"})
            QTest::newRow(qPrintable(QStringLiteral("jira project key %1 refused").arg(parent)))
                << jira << "snake"
                << "list" << QJsonObject{{"parent", QString::fromUtf8(parent)}} << invalid() << none;
        QTest::newRow("jira issue")
            << jira << "camel"
            << "get" << QJsonObject{{"id", "ABC-1"}}
            << R"({"fields":{"status":{"name":"To Do"},"summary":"First task"},"id":"10001","key":"ABC-1"})"
            << sent("getJiraIssue", {{"cloudId", cloud},
                                     {"issueIdOrKey", "ABC-1"},
                                     {"fields", QJsonArray{"summary", "description", "project", "issuetype",
                                                           "parent", "labels", "status", "updated"}}});
        QTest::newRow("confluence spaces")
            << confluence << "snake"
            << "list" << none << R"({"results":[{"id":"65537","key":"DOC","name":"Documentation"}]})"
            << sent("listConfluenceSpaces", {{"cloudId", cloud}, {"limit", 30}});
        // In a raw string the backslash is part of the text, so the expected output has the slash
        // of the closing tag escaped. The object keys are in sorted order.
        const QString pages =
            R"({"results":[{"body":{"storage":{"representation":"storage","value":"<p>Hello<\/p>"}},)"
            R"("id":"98305","spaceId":"65537","title":"Overview"}]})";
        // The snake tool lists content of several kinds, so the call has to name the content type.
        // The camel tool in the next row lists pages alone and gets no such argument.
        QTest::newRow("confluence pages")
            << confluence << "snake"
            << "list" << QJsonObject{{"parent", "65537"}} << pages
            << sent("listConfluenceContent",
                    {{"cloudId", cloud}, {"space_id", "65537"}, {"content_type", "page"}, {"limit", 30}});
        QTest::newRow("confluence pages, camel names")
            << confluence << "camel"
            << "list" << QJsonObject{{"parent", "65537"}} << pages
            << sent("getPagesInConfluenceSpace", {{"cloudId", cloud}, {"spaceId", "65537"}, {"limit", 30}});
        // Unlike a Jira project key, a space id travels as a JSON value of its own and not inside
        // a query, so quotes, spaces and non-ASCII letters are passed on unchanged.
        QTest::newRow("confluence space of any characters")
            << confluence << "snake"
            << "list" << QJsonObject{{"parent", "a \"b\" ä"}} << R"({"results":[]})"
            << sent("listConfluenceContent",
                    {{"cloudId", cloud}, {"space_id", "a \"b\" ä"}, {"content_type", "page"}, {"limit", 30}});
        const QString page = R"({"body":{"storage":{"representation":"storage","value":"<p>Hello<\/p>"}},)"
                             R"("id":"98305","spaceId":"65537","title":"Overview"})";
        QTest::newRow("confluence page") << confluence << "snake"
                                         << "get" << QJsonObject{{"id", "98305"}} << page
                                         << sent("getConfluenceContent", {{"cloudId", cloud},
                                                                          {"content_id", "98305"},
                                                                          {"content_type", "page"},
                                                                          {"content_format", "markdown"},
                                                                          {"detail", "full"}});
        // Format and detail are optional arguments. This tool does not announce them, so they are
        // left out and the read still works.
        QTest::newRow("confluence page, a tool without format or detail")
            << confluence << "camel"
            << "get" << QJsonObject{{"id", "98305"}} << page
            << sent("getConfluencePage", {{"cloudId", cloud}, {"pageId", "98305"}});
        // This row and the two after it end in the same error without a tool call: an empty id, an
        // operation other than those above, and a service that is neither Jira nor Confluence.
        QTest::newRow("get without id") << jira << "snake"
                                        << "get" << QJsonObject{{"id", ""}} << unsupported << none;
        QTest::newRow("another operation") << confluence << "snake"
                                           << "file" << QJsonObject{{"id", "x"}} << unsupported << none;
        QTest::newRow("another service") << int(SourceService::Github) << "snake"
                                         << "list" << none << unsupported << none;
    }

    void reads()
    {
        QFETCH(int, service);
        QFETCH(QString, dialect);
        QFETCH(QString, tool);
        QFETCH(QJsonObject, args);
        QFETCH(QString, outcome);
        QFETCH(QJsonObject, sent);
        knobs(world, {{"dialect", dialect}});
        RovoTransport::Arguments map;
        // toString() turns a value that is not text into an empty string, so a row has to write
        // its arguments as strings.
        for (auto it = args.begin(); it != args.end(); ++it)
            map.insert(it.key(), it.value().toString());
        // The captures live in the lambda object and not in the coroutine's frame, so that object
        // has to outlive the task that run() waits for.
        QCOMPARE(run([service, tool, map](RovoTransport& transport) -> QCoro::Task<QString> {
                     co_return co_await transport.read(SourceService(service), cloud, tool, map);
                 }),
                 outcome);
        const QList<QJsonObject> messages = McpSession::messages(world);
        // The session is open before the operation is looked at.
        QVERIFY(messages.size() >= 3);
        const QJsonObject last = body(messages.last());
        // With nothing expected, the last message must still be the handshake's tools/list, which
        // proves that the operation was refused before any tool was called.
        if (sent.isEmpty()) {
            QCOMPARE(last.value("method").toString(), "tools/list");
        } else {
            QCOMPARE(last.value("method").toString(), "tools/call");
            QCOMPARE(last.value("params").toObject(), sent);
        }
    }

    // The text is no JSON, so it comes back as it is, without quotes. Of 150,000 characters the
    // first 100,000 remain.
    void textFromStructuredPayloads()
    {
        // A payload of a hundred thousand characters and more, cut without a mark.
        knobs(world,
              {{"script",
                QJsonArray{QJsonObject{
                    {"tool", "atlassianUserInfo"},
                    {"result",
                     QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"},
                                                                    {"text", QString(150'000, 'x')}}}}}}}}}});
        QCOMPARE(run([](RovoTransport& transport) -> QCoro::Task<QString> {
                     co_return co_await transport.read(SourceService::Jira, cloud, "identity", {});
                 }),
                 QString(100'000, 'x'));
    }

    void connectionCheckThroughTheClient()
    {
        // RovoConnection reaches the sites through the installed catalog, so it must be set before
        // verify() for the check to go through the real MCP client.
        RovoSiteCatalog::install(RovoTransport::siteCatalog());
        // The token is valid for another hour, so the check can use it as it is, and the request
        // list below has no token request in it.
        const RovoConnection::Grant grant{
            "client-1", acme, cloud,
            RovoOAuth::Token{token, std::nullopt, QDateTime::currentDateTimeUtc().addSecs(3600)}};
        // The check reads both the grant from the vault and the active site from the preferences,
        // so both are written before the first verify().
        Vault::save(grant.toJson(), RovoConnection::grantAccount(SourceService::Jira));
        Preferences::setValue(RovoActiveSite::key(SourceService::Jira), acme.toString());
        QCOMPARE(Outcome::wait(RovoConnection::verify(SourceService::Jira)), QString());
        // The site listing, the account, then the product on a second session.
        QCOMPARE(requests(),
                 (QStringList{"initialize", "notifications/initialized", "tools/list",
                              "getAccessibleAtlassianResources", "atlassianUserInfo", "initialize",
                              "notifications/initialized", "tools/list", "listJiraProjects"}));
        // Seen from another account: the saved site is unavailable.
        knobs(world, {{"hidden_sites", QJsonArray{"acme.atlassian.net"}}});
        // Acme now has no projects and is hidden from the catalog as well. Its cloud id can still
        // be had from tenant info, but the project read then finds an empty list, as in the row
        // "not listed and no project".
        world.mergeStore(
            {{"atlassian", QJsonObject{{"sites", QJsonObject{{"acme.atlassian.net",
                                                              QJsonObject{{"projects", QJsonArray()}}}}}}}});
        QCOMPARE(Outcome::wait(RovoConnection::verify(SourceService::Jira)),
                 "error: Unexpected listJiraProjects response format (object(values=array(0)[],other=2)).");
        // The grant and the active site were saved through Vault and Preferences, so they are
        // removed there by the same keys.
        Vault::remove(RovoConnection::grantAccount(SourceService::Jira));
        Preferences::remove(RovoActiveSite::key(SourceService::Jira));
    }
};

// Gives the tests a QCoreApplication, and with it an event loop for the asynchronous calls,
// without a GUI. The moc file is included below because the Q_OBJECT class is declared in this
// source file.
QTEST_GUILESS_MAIN(SitesTest)
#include "tst_sites.moc"
