// The REST client of a run and the preparation of its destinations, against
// the fake world: which site a client accepts, where its requests go, how
// answers become results or errors, and every check of the preparation.
#include "publication/Destination.h"
#include "PublicationFixture.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include <QTest>

using namespace PublicationFixture;

namespace {

// Takes the fake's credential as well formed: the optional is dereferenced unchecked.
Credential credential(const QString& service = QStringLiteral("jira"))
{
    return *Credential::fromJson(FakeWorld::credential(service));
}

// Turns any task into text: its value through the given function, a failure into "error: " and its
// message. Callers name Value themselves, because it cannot be deduced from a lambda passed for a
// std::function. Task and function are taken by value, so both live in the coroutine's frame while
// it is suspended.
template <typename Value>
QCoro::Task<QString> described(QCoro::Task<Value> task, std::function<QString(const Value&)> text)
{
    try {
        co_return text(co_await std::move(task));
    } catch (const std::exception& error) {
        co_return QStringLiteral("error: ") + AppIssue::describe(error);
    }
}

// The constructor itself compares the sites and throws, so no request is needed to see whether a
// site is accepted. Gives the client's base address or the error.
QString made(SourceService service, const Credential& own, const QString& approved)
{
    try {
        const PublicationAPI client(service, own, approved);
        return client.base().toString();
    } catch (const std::exception& error) {
        return QStringLiteral("error: ") + AppIssue::describe(error);
    }
}

// Compact JSON with the keys in QJsonObject's sorted order, so the text can be compared directly.
// A given post object becomes the body of the request. The client is held by reference, which
// works because the wait ends only when the request has.
QString answerOf(const PublicationAPI& client, const QString& path, const PublicationAPI::Query& query = {},
                 std::optional<QJsonObject> post = std::nullopt)
{
    return QCoro::waitFor(
        described<QJsonObject>(client.request(path, query, std::move(post)), [](const QJsonObject& o) {
            return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        }));
}

// Gives the check a value, since described() needs one to hand to its text function. It keeps only
// a reference to the client, which must therefore outlive the task.
QCoro::Task<bool> verifying(const PublicationAPI& client)
{
    co_await client.verifyCloud();
    co_return true;
}

// Empty when the cloud ID is accepted, otherwise the error. The wait is over before this returns,
// so a temporary client may be passed.
QString verifyText(const PublicationAPI& client)
{
    return QCoro::waitFor(described<bool>(verifying(client), [](const bool&) { return QString(); }));
}

// A service that is switched off gets no client at all, while the items stay as they are. The
// clients are built outside the task, so a refused site would throw out of here instead of
// becoming text; the tests keep the approved site for that reason.
QString prepared(const QList<PublicationItem>& items, const PublicationDestinations& choice,
                 bool withJira = true, bool withWiki = true)
{
    std::optional<PublicationAPI> jira;
    std::optional<PublicationAPI> wiki;
    if (withJira)
        jira.emplace(SourceService::Jira, credential(), choice.jiraSite);
    if (withWiki)
        wiki.emplace(SourceService::Confluence, credential(QStringLiteral("confluence")),
                     choice.confluenceSite);
    return QCoro::waitFor(described<Destination>(
        Destination::prepare(items, choice, std::move(jira), std::move(wiki)), [](const Destination& d) {
            // Always seven fields with six blanks between them, so an empty field shows as an
            // extra blank. "ABC 10000 10100 10101 DOC 65537 " ends in a blank because there is no
            // parent page.
            return QStringList{d.project, d.projectID, d.epicType,  d.taskType,
                               d.space,   d.spaceID,   d.pageParent}
                .join(QLatin1Char(' '));
        }));
}

// A rule for the fake. One use is the default, so two rules for the same path can answer two
// successive requests with different pages.
QJsonObject answer(const QString& path, const QJsonValue& json, int times = 1)
{
    return QJsonObject{
        {QStringLiteral("path"), path}, {QStringLiteral("json"), json}, {QStringLiteral("times"), times}};
}

// An entry of Jira's list of issue types. The tests use level 1 for an epic, 0 for an ordinary
// type and -1, with the flag set, for a subtask.
QJsonObject type(const QString& id, const QString& name, int level = 0, bool subtask = false)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("hierarchyLevel"), level},
                       {QStringLiteral("subtask"), subtask}};
}

} // namespace

// Each test builds a client or a whole preparation, turns its end into text with the helpers above
// and compares that, often followed by the fake's request log. The one world serves all tests, so
// each relies on init() for an empty log and no leftover rules.
class ClientTest : public QObject
{
    Q_OBJECT

    FakeWorld world;

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip all the tests, so none of them runs without the fake.
        QVERIFY(world.start());
        world.applyToThisProcess();
    }

    void init()
    {
        // Runs before every data row too, not just every test function, so the rules of one row
        // cannot answer the next.
        world.reset();
        // Qt's complaint when a failed reply is aborted again.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
    }

    // Columns: the site of the stored credential, the approved site, and the client's base address
    // or the error.
    void sites_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("approved");
        QTest::addColumn<QString>("base");
        const QString mismatch =
            QStringLiteral("error: The approved Jira site does not match the verified connection.");
        QTest::newRow("same") << site << site << "https://acme.atlassian.net/rest/api/3";
        // Letter case of the host and a closing slash do not make a different site, and the base
        // address comes out in lower case without a doubled slash.
        QTest::newRow("host case and a slash") << site + QLatin1Char('/') << "https://ACME.atlassian.net"
                                               << "https://acme.atlassian.net/rest/api/3";
        // 443 is the default port of https, so naming it changes nothing. The next row shows that
        // any other port counts as a different site.
        QTest::newRow("port 443") << site << "https://acme.atlassian.net:443"
                                  << "https://acme.atlassian.net/rest/api/3";
        QTest::newRow("another port") << site << "https://acme.atlassian.net:8443" << mismatch;
        QTest::newRow("another site") << site << "https://other.atlassian.net" << mismatch;
        // Fails with its own message rather than the mismatch: the approved address has to be a
        // cloud site before it can be compared.
        QTest::newRow("not a cloud site") << site << "https://acme.example.com"
                                          << "error: Enter your Atlassian Cloud site, for example "
                                             "https://your-domain.atlassian.net.";
    }

    void sites()
    {
        QFETCH(QString, own);
        QFETCH(QString, approved);
        QFETCH(QString, base);
        // Only the site is replaced, so the outcome depends on the two addresses alone.
        Credential stored = credential();
        stored.site = own;
        QCOMPARE(made(SourceService::Jira, stored, approved), base);
    }

    // A credential with a cloud ID sends its requests to the gateway, while the check of that ID
    // goes to the site.
    void cloudGoesThroughTheGateway()
    {
        Credential stored = credential(QStringLiteral("confluence"));
        // Upper case on purpose: the base address below keeps the stored spelling, yet the check
        // must still accept the ID.
        stored.cloudID = cloud.toUpper();
        const PublicationAPI client(SourceService::Confluence, stored, site);
        QCOMPARE(client.base().toString(), QStringLiteral("https://api.atlassian.com/ex/confluence/") +
                                               cloud.toUpper() + QStringLiteral("/wiki/api/v2"));
        // The tenant is asked of the site itself, and its letter case does not matter.
        QCOMPARE(verifyText(client), QString());
        stored.cloudID = cloud;
        const PublicationAPI gateway(SourceService::Confluence, stored, site);
        QVERIFY(answerOf(gateway, QStringLiteral("spaces"), {{QStringLiteral("keys"), QStringLiteral("DOC")}})
                    .contains(QStringLiteral("\"65537\"")));
        const QJsonArray log = world.log();
        // One request for the check and one for the spaces. Asking for spaces does not start a
        // check of its own; that is the caller's step.
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0][QStringLiteral("host")].toString(), host);
        QCOMPARE(log[0][QStringLiteral("path")].toString(), QStringLiteral("/_edge/tenant_info"));
        // The tenant lookup must not carry the credential.
        QVERIFY(!log[0][QStringLiteral("headers")].toObject().contains(QStringLiteral("Authorization")));
        QCOMPARE(log[1][QStringLiteral("host")].toString(), QStringLiteral("api.atlassian.com"));

        // Well formed, but not the ID of this site, so the lookup succeeds and the comparison
        // fails.
        stored.cloudID = QStringLiteral("00000000-0000-4000-8000-000000000000");
        QCOMPARE(
            verifyText(PublicationAPI(SourceService::Confluence, stored, site)),
            QStringLiteral("error: The verified Cloud ID does not belong to the approved Confluence site."));
        // Without a cloud ID nothing is asked.
        world.reset();
        QCOMPARE(verifyText(PublicationAPI(SourceService::Confluence,
                                           credential(QStringLiteral("confluence")), site)),
                 QString());
        QCOMPARE(world.log().size(), 0);
    }

    void queryAndHeaders()
    {
        const PublicationAPI client(SourceService::Jira, credential(), site);
        // Two uses, one for the request with a query and one for the request with a body.
        world.addRule(answer(QStringLiteral("/rest/api/3/echo"), QJsonObject(), 2));
        QCOMPARE(answerOf(client, QStringLiteral("echo"),
                          {{QStringLiteral("b"), QStringLiteral("x")},
                           {QStringLiteral("a"), QStringLiteral("C++ 100%25 a/b=é&")}}),
                 QStringLiteral("{}"));
        QCOMPARE(answerOf(client, QStringLiteral("echo"), {}, QJsonObject{{QStringLiteral("k"), 1}}),
                 QStringLiteral("{}"));
        const QJsonArray log = world.log();
        // The names come out sorted, though "b" was given first. A plus sign must become %2B, or a
        // server could read it as a blank, and a blank becomes %20. The text "%25" becomes
        // "%2525": the value is taken literally, even where it looks encoded already. The é is
        // encoded as its two UTF-8 bytes, and the & must not start a new parameter.
        QCOMPARE(log[0][QStringLiteral("query")].toString(),
                 QStringLiteral("a=C%2B%2B%20100%2525%20a%2Fb%3D%C3%A9%26&b=x"));
        QCOMPARE(log[1][QStringLiteral("query")].toString(), QString());
        // The second request is looked at because only it has a body, and with it a content type.
        const QJsonObject headers = log[1][QStringLiteral("headers")].toObject();
        QCOMPARE(headers[QStringLiteral("Content-Type")].toString(), QStringLiteral("application/json"));
        QCOMPARE(headers[QStringLiteral("Accept")].toString(), QStringLiteral("application/json"));
        QCOMPARE(headers[QStringLiteral("User-Agent")].toString(), QStringLiteral("Quillmark-Linux"));
        QVERIFY(headers[QStringLiteral("Authorization")].toString().startsWith(QStringLiteral("Basic ")));
        QCOMPARE(log[1][QStringLiteral("body")].toString(), QStringLiteral("{\"k\":1}"));
    }

    // Each rule lacks its path, which answers() adds. An expected "error: " with nothing after it
    // stands for any message that is not empty.
    void answers_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<QString>("result");
        // Success without a body is still an error here, because a request has to yield a JSON
        // object.
        QTest::newRow("empty 204") << QJsonObject{{QStringLiteral("status"), 204}} << "error: ";
        // Valid JSON, but not an object.
        QTest::newRow("array") << QJsonObject{{QStringLiteral("json"), QJsonArray{1}}}
                               << "error: Unexpected JSON from Jira.";
        QTest::newRow("bare text") << QJsonObject{{QStringLiteral("body"), QStringLiteral("\"ok\"")}}
                                   << "error: ";
        // Reported as an error instead of followed.
        QTest::newRow("redirect") << QJsonObject{{QStringLiteral("redirect"),
                                                  QStringLiteral("https://acme.atlassian.net/x")}}
                                  << "error: Jira returned HTTP 302.";
        // These carry only the status, without the advice about the connection that a 401 gets
        // below.
        for (const int status : {500, 502, 503})
            QTest::addRow("HTTP %d", status)
                << QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("json"), QJsonObject()}}
                << QStringLiteral("error: Jira returned HTTP %1.").arg(status);
        // Held past the client's time-out, which Qt reports as a cancellation.
        QTest::newRow("no answer in time") << QJsonObject{{QStringLiteral("hold"), QStringLiteral("before")},
                                                          {QStringLiteral("name"), QStringLiteral("silent")}}
                                           << "error: Jira did not answer in time. Try again later.";
        QTest::newRow("unauthorized")
            << QJsonObject{{QStringLiteral("status"), 401}, {QStringLiteral("json"), QJsonObject()}}
            << "error: Jira returned HTTP 401. Check the saved connection, token write "
               "scopes and destination permissions.";
    }

    void answers()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(QString, result);
        rule.insert(QStringLiteral("path"), QStringLiteral("/rest/api/3/thing"));
        world.addRule(rule);
        const QString text =
            answerOf(PublicationAPI(SourceService::Jira, credential(), site), QStringLiteral("thing"));
        // A bare "error: " would mean a failure without an explanation, so some text has to follow
        // it.
        if (result == u"error: ")
            QVERIFY2(text.startsWith(result) && text.size() > result.size(), qPrintable(text));
        else
            QCOMPARE(text, result);
        // No answer ever repeats the credential.
        QVERIFY(!text.contains(QStringLiteral("atlassian-api-token")));
        // Lets go of the request that the row "no answer in time" holds; the other rows hold
        // nothing.
        world.release(QStringLiteral("silent"));
    }

    // The column "change" is a small language read by preparation(): "abc" or "doc" replaces a
    // key, "parent X" sets the parent page, an ending "space id" sets the id of the space, and "no
    // jira" or "no wiki" leaves out that client. The rules override the fake's answers, and the
    // result is the text of prepared().
    void preparation_data()
    {
        QTest::addColumn<QList<PublicationItem>>("items");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QJsonArray>("rules");
        QTest::addColumn<QString>("result");
        const QList<PublicationItem> all{epic(), task(), page()};
        const QString types = QStringLiteral("/rest/api/3/issue/createmeta/10000/issuetypes");
        const QString project = QStringLiteral("/rest/api/3/project/ABC");
        const QString spaces = QStringLiteral("/wiki/api/v2/spaces");
        // Exactly 100 types, the size of a page the client asks for, and none of them named like
        // an epic or a task.
        QJsonArray filler;
        for (int i = 0; i < 100; ++i)
            filler.append(type(QString::number(500 + i), QStringLiteral("Other %1").arg(i)));
        // Unlike the seeded space, whose rows below end without a parent, this one names a home
        // page.
        const QJsonObject space{{QStringLiteral("id"), QStringLiteral("65537")},
                                {QStringLiteral("key"), QStringLiteral("DOC")},
                                {QStringLiteral("status"), QStringLiteral("current")},
                                {QStringLiteral("homepageId"), QStringLiteral("98305")}};

        QTest::newRow("seeded site") << all << "" << QJsonArray() << "ABC 10000 10100 10101 DOC 65537 ";
        // The key in the result is the one Jira answers with, not the one that was typed.
        QTest::newRow("project key in another case")
            << all << "abc" << QJsonArray() << "ABC 10000 10100 10101 DOC 65537 ";
        QTest::newRow("project without id")
            << all << ""
            << QJsonArray{answer(project, QJsonObject{{QStringLiteral("key"), QStringLiteral("ABC")}})}
            << "error: Jira returned a different project.";
        // An id must consist of digits; "1.0" is refused even though it reads as a number.
        QTest::newRow("project id with a dot")
            << all << ""
            << QJsonArray{answer(project, QJsonObject{{QStringLiteral("key"), QStringLiteral("ABC")},
                                                      {QStringLiteral("id"), QStringLiteral("1.0")}})}
            << "error: Jira returned a different project.";
        // 100 of 150 types leave more to fetch, so a second request follows. Its list is named
        // "values" instead of "issueTypes", and "EPIC" and "task" match in any letter case, which
        // gives the ids 7 and 8.
        QTest::newRow("types on a second page")
            << all << ""
            << QJsonArray{answer(types, QJsonObject{{QStringLiteral("total"), 150},
                                                    {QStringLiteral("issueTypes"), filler}}),
                          answer(types, QJsonObject{{QStringLiteral("total"), 150},
                                                    {QStringLiteral("values"),
                                                     QJsonArray{type("7", "EPIC", 1), type("8", "task")}}})}
            << "ABC 10000 7 8 DOC 65537 ";
        // Without a total the full first page counts as the whole list, and it holds no epic.
        QTest::newRow("one page without a total")
            << all << "" << QJsonArray{answer(types, QJsonObject{{QStringLiteral("issueTypes"), filler}})}
            << "error: Cannot identify a unique Epic issue type in ABC.";
        // A list that is not an array is an error of its own and does not pass for an empty list.
        QTest::newRow("no type list")
            << all << "" << QJsonArray{answer(types, QJsonObject{{QStringLiteral("issueTypes"), 3}})}
            << "error: Missing Jira issue types.";
        // The names match regardless of case, so both fit. Two candidates are refused; the first
        // is not simply taken.
        QTest::newRow("two epics") << all << ""
                                   << QJsonArray{answer(types, QJsonObject{{QStringLiteral("issueTypes"),
                                                                            QJsonArray{type("1", "Epic", 1),
                                                                                       type("2", "epic", 1),
                                                                                       type("3", "Task")}}})}
                                   << "error: Cannot identify a unique Epic issue type in ABC.";
        // On a localized site the visible name does not help: the task is found by its
        // untranslated name and the epic by its level 1.
        QJsonObject localizedTask = type("2", "Задача");
        localizedTask.insert(QStringLiteral("untranslatedName"), QStringLiteral("Task"));
        QTest::newRow("epic by level, task by its untranslated name")
            << all << ""
            << QJsonArray{answer(types,
                                 QJsonObject{{QStringLiteral("issueTypes"),
                                              QJsonArray{type("1", "Большая задача", 1), localizedTask}}})}
            << "ABC 10000 1 2 DOC 65537 ";
        // A subtask does not qualify, though its name fits, and neither does another type of level
        // 0 such as "Story".
        QTest::newRow("only a subtask named Task")
            << all << ""
            << QJsonArray{answer(types,
                                 QJsonObject{{QStringLiteral("issueTypes"),
                                              QJsonArray{type("1", "Epic", 1), type("2", "Task", -1, true),
                                                         type("3", "Story", 0)}}})}
            << "error: Cannot identify a unique Task issue type in ABC.";
        // A package without an epic does not need the type, which stays empty and leaves two
        // blanks before 10101. The three blanks at the end are the missing space, its id and the
        // parent.
        QTest::newRow("no epic needed")
            << QList<PublicationItem>{task()} << "no wiki" << QJsonArray() << "ABC 10000  10101   ";
        // Unlike the project key, the space key has to match in letter case.
        QTest::newRow("space key in another case")
            << all << "doc" << QJsonArray() << "error: Confluence could not verify the requested space.";
        QJsonObject archived = space;
        archived.insert(QStringLiteral("status"), QStringLiteral("archived"));
        QTest::newRow("archived space")
            << all << ""
            << QJsonArray{answer(spaces, QJsonObject{{QStringLiteral("results"), QJsonArray{archived}}})}
            << "error: Confluence could not verify the requested space.";
        // Even the same space listed twice is refused: exactly one result is accepted.
        QTest::newRow("two spaces") << all << ""
                                    << QJsonArray{answer(spaces, QJsonObject{{QStringLiteral("results"),
                                                                              QJsonArray{space, space}}})}
                                    << "error: Confluence could not verify the requested space.";
        // With no approved parent the home page of the space is used. The four leading blanks are
        // the empty Jira fields.
        QTest::newRow("home page as parent")
            << QList<PublicationItem>{page()} << "no jira"
            << QJsonArray{answer(spaces, QJsonObject{{QStringLiteral("results"), QJsonArray{space}}})}
            << "    DOC 65537 98305";
        // The project is looked up although no item needs it, but its issue types are not, hence
        // the empty fields between 10000 and DOC.
        QTest::newRow("approved parent by space id")
            << QList<PublicationItem>{page()} << "parent 98305, space id" << QJsonArray()
            << "ABC 10000   DOC 65537 98305";
        // The parent exists and is current, but reports space 1 where 65537 was approved.
        QTest::newRow("parent elsewhere")
            << QList<PublicationItem>{page()} << "parent 98305, space id"
            << QJsonArray{answer(QStringLiteral("/wiki/api/v2/pages/98305"),
                                 QJsonObject{{QStringLiteral("id"), QStringLiteral("98305")},
                                             {QStringLiteral("spaceId"), QStringLiteral("1")},
                                             {QStringLiteral("status"), QStringLiteral("current")}})}
            << "error: The parent page is outside the approved Confluence space.";
        // The slash would change the path of the request, so the text is refused as an id.
        QTest::newRow("parent not an id") << QList<PublicationItem>{page()} << "parent a/b" << QJsonArray()
                                          << "error: Invalid Confluence parent page ID.";
    }

    void preparation()
    {
        QFETCH(QList<PublicationItem>, items);
        QFETCH(QString, change);
        QFETCH(QJsonArray, rules);
        QFETCH(QString, result);
        PublicationDestinations choice = destinations();
        if (change == u"abc")
            choice.jiraProject = change;
        if (change == u"doc")
            choice.confluenceSpace = change;
        // Cuts off "parent " (seven characters) and takes what stands before the comma: "parent
        // 98305, space id" gives "98305", and "parent a/b" gives "a/b".
        if (change.startsWith(u"parent "))
            choice.confluenceParent = change.mid(7).section(QLatin1Char(','), 0, 0);
        if (change.endsWith(u"space id"))
            choice.confluenceSpaceID = QStringLiteral("65537");
        // Added in the order of the row, as the first page of types must be served before the
        // second.
        for (const QJsonValue& rule : rules)
            world.addRule(rule.toObject());
        QCOMPARE(prepared(items, choice, change != u"no jira", change != u"no wiki"), result);
    }

    // The row "types on a second page" shows that both pages are used; this shows what is asked
    // for.
    void secondTypePageStartsWhereTheFirstEnded()
    {
        QJsonArray filler;
        for (int i = 0; i < 100; ++i)
            filler.append(type(QString::number(500 + i), QStringLiteral("Other %1").arg(i)));
        const QString types = QStringLiteral("/rest/api/3/issue/createmeta/10000/issuetypes");
        world.addRule(answer(
            types, QJsonObject{{QStringLiteral("total"), 150}, {QStringLiteral("issueTypes"), filler}}));
        // An empty page must end the paging, even though the total of 150 promises 50 more types.
        // Otherwise the client would go on asking.
        world.addRule(answer(types, QJsonObject{{QStringLiteral("total"), 150},
                                                {QStringLiteral("issueTypes"), QJsonArray()}}));
        // The result is ignored, because no type here is a Task; only the log matters.
        prepared({task()}, destinations(), true, false);
        QStringList queries;
        for (const QJsonValue& request : world.log()) {
            if (request[QStringLiteral("path")].toString() == types)
                queries.append(request[QStringLiteral("query")].toString());
        }
        // The second page starts at 100, the number of types received so far. Exactly two entries
        // also prove that no third request was made.
        QCOMPARE(queries, (QStringList{QStringLiteral("maxResults=100&startAt=0"),
                                       QStringLiteral("maxResults=100&startAt=100")}));
    }

    // A body that no service could store as approved is refused by name
    // before the first request.
    void unstorableBodyRefusedFirst()
    {
        PublicationItem colours = page();
        colours.body = QStringLiteral("# Guide\n\n\x1b[32mGreen\x1b[0m");
        QCOMPARE(
            prepared({epic(), colours}, destinations()),
            QStringLiteral("error: “C++ guide” (deliverables/guide.md) cannot be published: line 3 of its "
                           "text holds U+001B, a character that Jira and Confluence cannot store. Remove it "
                           "(a terminal colour code, for example), then prepare the publication again."));
        QCOMPARE(world.log().size(), 0);
    }

    // Without clients nothing is looked up, and a page in the list is no error at this point. The
    // result is seven empty fields, that is six blanks.
    void nothingToPrepare()
    {
        QCOMPARE(prepared({page()}, destinations(), false, false), QStringLiteral("      "));
        QCOMPARE(world.log().size(), 0);
    }
};

// Creates a QCoreApplication without a GUI, whose event loop the waits in the helpers need.
QTEST_GUILESS_MAIN(ClientTest)
#include "tst_client.moc"
