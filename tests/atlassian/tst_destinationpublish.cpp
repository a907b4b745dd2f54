// Creating, finding and preparing Atlassian destinations against the fake
// MCP server: the create arguments for each tool schema, the duplicate
// searches, and the preparation's refusals before anything is written.
#include "artifacts/DocumentBody.h"
#include "Destinations.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QTest>

using namespace Destinations;
using namespace McpSession;

namespace {

// Builds a tool entry as an MCP server lists it. The required list is left empty, so what the
// destination sends depends on which properties the schema names and on their types.
QJsonObject createTool(const QString& name, const QJsonObject& properties)
{
    return {{"name", name},
            {"inputSchema",
             QJsonObject{{"type", "object"}, {"properties", properties}, {"required", QJsonArray()}}}};
}

// These three are JSON schemas of an argument, not argument values. Their order matters: strings
// copies text when it is initialised, so text must be defined first.
const QJsonObject text{{"type", "string"}};
const QJsonObject strings{{"type", "array"}, {"items", text}};
const QJsonObject object{{"type", "object"}};

// Gives a schema with the four arguments that every createJiraIssue tool in these tests accepts,
// plus those in more. A property in more replaces one of the same name, since insert overwrites.
QJsonObject jiraBase(const QJsonObject& more)
{
    QJsonObject properties{{"cloudId", text}, {"projectKey", text}, {"summary", text}, {"description", text}};
    for (auto it = more.begin(); it != more.end(); ++it)
        properties.insert(it.key(), it.value());
    return properties;
}

// Both the arguments that were built and the expected ones pass through this function, so a row
// compares the tool name and the whole object at once: a surplus argument fails as surely as a
// missing one. The order of members has no effect, because QJsonObject sorts its keys.
QString created(const QString& tool, const QJsonObject& arguments)
{
    return tool + QLatin1Char(' ') +
           QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
}

} // namespace

// One fake world serves the whole class: it is started once, reset before each row, and then set
// up by the test through knobs or the store. A test must therefore set its knobs before it runs
// anything on a destination.
class DestinationPublishTest : public QObject
{
    Q_OBJECT

    FakeWorld world;

private slots:
    void initTestCase()
    {
        // If the world does not start, QVERIFY leaves the function, and Qt Test then runs none of
        // the tests instead of letting them fail one by one.
        QVERIFY(world.start());
        world.applyToThisProcess();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    // Qt Test calls this before every row, not just before every function, so the tools and
    // scripted answers set for one row are cleared before the next.
    void init() { world.reset(); }

    // Each row offers a create tool with a particular schema and lists the exact arguments
    // expected for it. parentID is the Confluence parent page, empty for none; withParent says
    // whether a Jira issue gets PARENT-1 as its parent.
    void createArguments_data()
    {
        QTest::addColumn<QJsonObject>("tool");
        QTest::addColumn<bool>("page");
        QTest::addColumn<QString>("parentID");
        QTest::addColumn<bool>("withParent");
        QTest::addColumn<QJsonObject>("expected");

        const QJsonObject jiraCommon{
            {"cloudId", cloud}, {"projectKey", "ABC"}, {"summary", "Plan"}, {"description", "Text."}};
        // The base is taken by value, so jiraCommon stays as it is for the following rows.
        const auto with = [](QJsonObject base, const QJsonObject& more) {
            for (auto it = more.begin(); it != more.end(); ++it)
                base.insert(it.key(), it.value());
            return base;
        };
        const QJsonArray labels{label};
        // The schema has a property for each value, so all of them are sent at the top level and
        // the parent is plain text.
        QTest::newRow("jira: type name, labels, parent as text")
            << createTool("createJiraIssue",
                          jiraBase({{"issueTypeName", text}, {"labels", strings}, {"parent", text}}))
            << false << "" << true
            << with(jiraCommon, {{"issueTypeName", "Task"}, {"labels", labels}, {"parent", "PARENT-1"}});
        // With neither labels nor parent in the schema, both move into additional_fields. There
        // the parent takes the form {"key": "PARENT-1"}, not plain text as in the row above.
        QTest::newRow("jira: issueType only, labels and parent in additional fields")
            << createTool("createJiraIssue", jiraBase({{"issueType", text}, {"additional_fields", object}}))
            << false << "" << true
            << with(jiraCommon,
                    {{"issueType", "Task"},
                     {"additional_fields",
                      QJsonObject{{"labels", labels}, {"parent", QJsonObject{{"key", "PARENT-1"}}}}}});
        // The schema takes no type name in either spelling, so the id of the type is sent. The
        // extra fields go under the schema's own spelling, additionalFields, and hold no parent
        // because none was given.
        QTest::newRow("jira: no type name takes the type id, camel additional fields")
            << createTool("createJiraIssue", jiraBase({{"issueTypeId", text}, {"additionalFields", object}}))
            << false << "" << false
            << with(jiraCommon,
                    {{"issueTypeId", "10101"}, {"additionalFields", QJsonObject{{"labels", labels}}}});
        // The declared type of parent decides its form: an object schema gets {"key": "PARENT-1"},
        // a string schema the bare key.
        QTest::newRow("jira: parent schema of type object")
            << createTool("createJiraIssue",
                          jiraBase({{"issueTypeName", text}, {"labels", strings}, {"parent", object}}))
            << false << "" << true
            << with(jiraCommon, {{"issueTypeName", "Task"},
                                 {"labels", labels},
                                 {"parent", QJsonObject{{"key", "PARENT-1"}}}});
        // An empty schema says nothing about the type; the bare key is then the choice, as for a
        // string.
        QTest::newRow("jira: parent schema without a type takes the text")
            << createTool("createJiraIssue",
                          jiraBase({{"issueTypeName", text}, {"labels", strings}, {"parent", QJsonObject()}}))
            << false << "" << true
            << with(jiraCommon, {{"issueTypeName", "Task"}, {"labels", labels}, {"parent", "PARENT-1"}});
        QTest::newRow("jira: parentKey")
            << createTool("createJiraIssue",
                          jiraBase({{"issueTypeName", text}, {"labels", strings}, {"parentKey", text}}))
            << false << "" << true
            << with(jiraCommon, {{"issueTypeName", "Task"}, {"labels", labels}, {"parentKey", "PARENT-1"}});

        const QJsonObject form2{
            {"cloudId", text}, {"parent", object}, {"contentType", text}, {"title", text}, {"body", object}};
        // A page carries the label inside its body, as an HTML comment after a blank line, while a
        // Jira issue has the labels field for it and keeps its description as written.
        const QString marked = "Text.\n\n<!-- " + label + " -->";
        const QJsonObject markdownBody{{"format", "markdown"}, {"value", marked}};
        // In this form the space and the parent page travel together in one parent object, and the
        // body is an object that names its format.
        QTest::newRow("confluence: parent object with a parent page")
            << createTool("createConfluenceContent", form2) << true << "98305" << false
            << QJsonObject{{"cloudId", cloud},
                           {"parent", QJsonObject{{"spaceId", "65537"}, {"parentContentId", "98305"}}},
                           {"contentType", "page"},
                           {"title", "Plan"},
                           {"body", markdownBody}};
        // Without a parent page the parent object still has to name the space; parentContentId is
        // left out rather than sent empty.
        QTest::newRow("confluence: parent object without a parent page")
            << createTool("createConfluenceContent", form2) << true << "" << false
            << QJsonObject{{"cloudId", cloud},
                           {"parent", QJsonObject{{"spaceId", "65537"}}},
                           {"contentType", "page"},
                           {"title", "Plan"},
                           {"body", markdownBody}};
        const QJsonObject form3{{"cloudId", text}, {"spaceId", text}, {"title", text},
                                {"body", text},    {"status", text},  {"parentId", text}};
        // A copy is extended, so form3 stays free of a format property for the markdown row below.
        QJsonObject storage = form3;
        storage.insert("representation",
                       QJsonObject{{"type", "string"}, {"enum", QJsonArray{"storage", "wiki"}}});
        // The enum offers storage, so the body is sent as storage markup. The expected body is
        // computed with the same DocumentBody call that the program has at hand: the row proves
        // which form is chosen, not that the markup itself is right.
        QTest::newRow("confluence: a storage representation")
            << createTool("createConfluencePage", storage) << true << "98305" << false
            << QJsonObject{{"cloudId", cloud},
                           {"spaceId", "65537"},
                           {"title", "Plan"},
                           {"status", "current"},
                           {"parentId", "98305"},
                           {"representation", "storage"},
                           {"body", DocumentBody("Text.").pageStorage(label)}};
        // The only format in this enum is markdown, so the body falls back to Markdown with the
        // label comment. The schema also has parentId, but with no parent page it is left out.
        QJsonObject markdownOnly = form3;
        markdownOnly.insert("bodyFormat", QJsonObject{{"type", "string"}, {"enum", QJsonArray{"markdown"}}});
        QTest::newRow("confluence: no storage format, no parent page")
            << createTool("createConfluencePage", markdownOnly) << true << "" << false
            << QJsonObject{{"cloudId", cloud},    {"spaceId", "65537"},       {"title", "Plan"},
                           {"status", "current"}, {"bodyFormat", "markdown"}, {"body", marked}};
    }

    // Checks the arguments in their final form, after the client has matched them to the tool's
    // schema, without creating anything.
    void createArguments()
    {
        QFETCH(QJsonObject, tool);
        QFETCH(bool, page);
        QFETCH(QString, parentID);
        QFETCH(bool, withParent);
        QFETCH(QJsonObject, expected);
        knobs(world, {{"extra_tools", QJsonArray{tool}}});
        const PublicationItem planned =
            item(page ? PublicationKind::Page : PublicationKind::Task, "Plan", "Text.");
        // No parent is an empty optional, not an empty text; the page rows always pass none, since
        // their parent page comes from the destination.
        const std::optional<QString> parent = withParent ? std::optional<QString>("PARENT-1") : std::nullopt;
        // The helper returns a plain QString, so the coroutine has finished by then. That is what
        // makes it sound for the lambda to capture the local variables by reference.
        const QString outcome =
            on(page ? confluence(parentID) : jira(), [&](RovoDestination& d) -> QCoro::Task<QString> {
                // createArguments chooses the tool name as well as the candidate arguments. The
                // name goes into the compared text too, so a row also fails when the wrong tool is
                // picked.
                const auto [name, list] = d.createArguments(planned, label, parent);
                co_return created(name, d.client->arguments(name, list));
            });
        QCOMPARE(outcome, created(tool.value("name").toString(), expected));
    }

    // Covers how the id of the new item is read from the tool's answer. An answer without a usable
    // one ends in an error, even though the tool itself reported no failure.
    void createResults_data()
    {
        QTest::addColumn<bool>("page");
        QTest::addColumn<QJsonObject>("result");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("jira key") << false << QJsonObject{{"key", "ABC-7"}, {"id", "10007"}} << "ABC-7";
        // A Jira issue is known by its key; the numeric id alone is not accepted in its place.
        QTest::newRow("jira without a key") << false << QJsonObject{{"id", "10007"}} << invalid();
        // The id is found one level down, under its other name contentId, and the number 4242
        // comes back as text.
        QTest::newRow("confluence contentId under data")
            << true << QJsonObject{{"data", QJsonObject{{"contentId", 4242}}}} << "4242";
        // An id becomes part of later requests, so one that holds a quote is refused at the point
        // where it is read.
        QTest::newRow("confluence id with a quote") << true << QJsonObject{{"id", "1\"2"}} << invalid();
    }

    void createResults()
    {
        QFETCH(bool, page);
        QFETCH(QJsonObject, result);
        QFETCH(QString, outcome);
        const QString name = page ? "createConfluencePage" : "createJiraIssue";
        const QJsonObject properties =
            page ? QJsonObject{{"cloudId", text}, {"spaceId", text}, {"title", text}, {"body", text}}
                 : jiraBase({{"issueTypeName", text}, {"labels", strings}});
        // The answer is JSON written as text, because the scripted result below carries it in a
        // text content block; the destination has to parse it again.
        const QString answer = QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
        // The tool has to be offered and its answer scripted under the same name; otherwise the
        // call would not meet this answer.
        knobs(world,
              {{"extra_tools", QJsonArray{createTool(name, properties)}},
               {"script",
                QJsonArray{QJsonObject{
                    {"tool", name},
                    {"result", QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"},
                                                                              {"text", answer}}}}}}}}}});
        const PublicationItem planned =
            item(page ? PublicationKind::Page : PublicationKind::Task, "Plan", "Text.");
        QCOMPARE(on(page ? confluence() : jira(),
                    [&](RovoDestination& d) -> QCoro::Task<QString> {
                        auto creating = d.create(planned, label, std::nullopt);
                        co_return co_await creating;
                    }),
                 outcome);
    }

    // The result column is what the search tool answers, outcome the ids found, joined by commas,
    // and query the exact JQL or CQL that must have been sent.
    void existing_data()
    {
        QTest::addColumn<bool>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QJsonObject>("result");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("query");
        // A key that comes as a number is read as its digits, so 17 joins ABC-3 in the list. The
        // query finds issues by label alone; the title "Plan" has no part in it.
        QTest::newRow("jira keys, one a number")
            << false << "Plan"
            << QJsonObject{{"issues", QJsonArray{QJsonObject{{"key", "ABC-3"}}, QJsonObject{{"key", 17}}}}}
            << "ABC-3,17"
            << "project = \"ABC\" AND labels = \"" + label + "\"";
        // A row without a key fails the whole search. Skipping it would report that nothing exists
        // and let a second issue be created beside the one found.
        QTest::newRow("jira row without a key")
            << false << "Plan" << QJsonObject{{"issues", QJsonArray{QJsonObject{{"id", "1"}}}}} << invalid()
            << "project = \"ABC\" AND labels = \"" + label + "\"";
        // The rows come in two shapes, one with the page under content and one flat, and both are
        // read. Only the page whose title matches in case counts, so 5 is dropped and 6 stays. The
        // title also shows the escaping: each quote and backslash gets a backslash in the query.
        QTest::newRow("confluence title in another case is skipped")
            << true << "Plan \"A\" \\ B"
            << QJsonObject{{"results",
                            QJsonArray{QJsonObject{{"content",
                                                    QJsonObject{{"id", "5"}, {"title", "plan \"a\" \\ b"}}}},
                                       QJsonObject{{"id", "6"}, {"title", "Plan \"A\" \\ B"}}}}}
            << "6"
            << "space = \"DOC\" AND type = page AND title = \"Plan \\\"A\\\" \\\\ B\"";
        // Without a title there is nothing to compare, so the row is neither taken as a match nor
        // skipped: the search fails.
        QTest::newRow("confluence row without a title")
            << true << "Plan" << QJsonObject{{"results", QJsonArray{QJsonObject{{"id", "6"}}}}} << invalid()
            << "space = \"DOC\" AND type = page AND title = \"Plan\"";
    }

    void existing()
    {
        QFETCH(bool, page);
        QFETCH(QString, title);
        QFETCH(QJsonObject, result);
        QFETCH(QString, outcome);
        QFETCH(QString, query);
        const QString name = page ? "searchConfluenceUsingCql" : "searchJiraIssuesUsingJql";
        const QString answer = QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact));
        knobs(world,
              {{"publishing", true},
               {"script",
                QJsonArray{QJsonObject{
                    {"tool", name},
                    {"result", QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"},
                                                                              {"text", answer}}}}}}}}}});
        const PublicationItem planned =
            item(page ? PublicationKind::Page : PublicationKind::Epic, title, "Text.");
        // An empty result would show as empty text here, which differs from the refusal text, so a
        // row can tell "none found" from "could not tell".
        QCOMPARE(on(page ? confluence() : jira(),
                    [&](RovoDestination& d) -> QCoro::Task<QString> {
                        auto finding = d.existing(planned, label);
                        co_return (co_await finding).join(QLatin1Char(','));
                    }),
                 outcome);
        // Reads back what the fake server received. A right list of ids alone would not show a
        // wrong query, since the scripted answer is the same for any query.
        const QJsonObject sent = lastArguments(world, name);
        QCOMPARE(sent.value(page ? "cql" : "jql").toString(), query);
    }

    void labelQueryRefusesCraftedValues()
    {
        knobs(world, {{"publishing", true}});
        RovoDestination crafted = jira();
        // Put between quotes as it stands, this key would read project = "ABC" OR project != "X"
        // and reach nearly every project.
        crafted.key = "ABC\" OR project != \"X";
        QCOMPARE(on(crafted,
                    [](RovoDestination& d) -> QCoro::Task<QString> {
                        auto finding = d.existing(item(PublicationKind::Epic, "Plan", "Text."), label);
                        co_return (co_await finding).join(QLatin1Char(','));
                    }),
                 invalid());
        // The error alone could also come from reading an answer. No recorded call proves that the
        // refusal came before the query was sent.
        QVERIFY(!calledTools(world).contains("searchJiraIssuesUsingJql"));
    }

    // The approved page bodies are read as the readback will read them: a
    // body it could never accept is refused by name, before any create.
    // Jira descriptions are not held to that reader.
    void preparationRefusesUnverifiableBodies_data()
    {
        // In these rows a page must be refused with a message that names it, while the same kind
        // of text in an epic is prepared. Control characters are the exception and are refused for
        // both.
        QTest::addColumn<bool>("page");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("outcome");
        const QString markup =
            "error: “Links” cannot be published: its Markdown holds an HTML tag or comment, or an address in "
            "angle brackets, and Quillmark could not verify such a page after publishing it. Remove them or "
            "write them without angle brackets, then prepare the publication again.";
        const QString blank =
            "error: “Links” cannot be published: its Markdown shows no text (it is empty or holds only link "
            "definitions), so Quillmark could not verify the page after publishing it. Add the page’s "
            "content, then prepare the publication again.";
        QTest::newRow("autolink") << true << "See <https://example.com>." << markup;
        // Outside a code span, Markdown takes <String> for an HTML tag, so harmless prose about
        // generic types is refused like real markup.
        QTest::newRow("generic type") << true << "Returns List<String>." << markup;
        QTest::newRow("html snippet") << true << "A <b>bold</b> claim." << markup;
        QTest::newRow("comment") << true << "Text.\n\n<!-- note -->\n\nMore." << markup;
        // A link definition is not empty as source but renders to nothing, so the page would show
        // no text; an image without alternative text comes to the same.
        QTest::newRow("only a link definition") << true << "[guide]: https://example.com/guide" << blank;
        QTest::newRow("only an image without text") << true << "![](https://example.com/i.png)" << blank;
        // Three values follow "prepared": the key, the id, and the id of the parent page. The last
        // is empty for Jira, hence the space at the end.
        QTest::newRow("epic with a generic type") << false << "Keeps a `List<String>`."
                                                  << "prepared ABC 10000 ";
        QTest::newRow("epic of only a link definition") << false << "[guide]: https://example.com/guide"
                                                        << "prepared ABC 10000 ";
        // Neither storage markup nor a Jira description can carry it.
        const auto unstorable = [](const char* code) {
            return "error: “Links” (deliverables/Links.md) cannot be published: line 3 of its text holds " +
                   QString(code) +
                   ", a character that Jira and Confluence cannot store. Remove it (a terminal colour code, "
                   "for "
                   "example), then prepare the publication again.";
        };
        QTest::newRow("a terminal colour code")
            << true << "# Links\n\n\x1b[32mGreen." << unstorable("U+001B");
        // The hex escape ends at the t, which is no hex digit, so the text holds U+0005 followed
        // by "two". A letter from a to f there would be read as part of the escape.
        QTest::newRow("epic with a control character")
            << false << "Text.\n\nOne\x05two" << unstorable("U+0005");
    }

    void preparationRefusesUnverifiableBodies()
    {
        QFETCH(bool, page);
        QFETCH(QString, body);
        QFETCH(QString, outcome);
        knobs(world, {{"publishing", true}});
        const PublicationKind kind = page ? PublicationKind::Page : PublicationKind::Epic;
        // The first item is acceptable and the second is not: the preparation has to check every
        // item and name the one at fault, not the first in the list.
        const QList<PublicationItem> items{item(kind, "Fine", "Plain text."), item(kind, "Links", body)};
        QCOMPARE(prepared(page ? SourceService::Confluence : SourceService::Jira, items, choice()), outcome);
    }

    // Each row gives a store to merge into the fake site, the approved project or space, the site
    // address and the authorised cloud. The service travels as an int and is cast back in the
    // test. A successful outcome reads "prepared", key, id, parent page id.
    void preparation_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<QJsonObject>("store");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("siteText");
        QTest::addColumn<QString>("cloudID");
        QTest::addColumn<QString>("outcome");
        const int jiraService = int(SourceService::Jira);
        const int pages = int(SourceService::Confluence);
        // Wraps the members in the path atlassian, sites, acme.atlassian.net, so that a row states
        // only what differs on that site.
        const auto site = [](const QJsonObject& members) {
            return QJsonObject{
                {"atlassian", QJsonObject{{"sites", QJsonObject{{"acme.atlassian.net", members}}}}}};
        };
        const QString outside = "error: The approved site is outside this Atlassian authorization.";
        QTest::newRow("jira resolved") << jiraService << QJsonObject() << "ABC"
                                       << ""
                                       << "https://acme.atlassian.net" << cloud << "prepared ABC 10000 ";
        // The project is found in spite of the case, and the outcome carries the site's own
        // spelling, ABC, not the approved abc.
        QTest::newRow("jira key in lower case")
            << jiraService << QJsonObject() << "abc"
            << ""
            << "https://acme.atlassian.net" << cloud << "prepared ABC 10000 ";
        QTest::newRow("jira project unknown") << jiraService << QJsonObject() << "XYZ"
                                              << ""
                                              << "https://acme.atlassian.net" << cloud << invalid();
        // A Task type does exist, but as a sub-task type. It does not count as the type for a task
        // below an epic, so the preparation fails although the name matches.
        QTest::newRow("jira task only as a sub-task")
            << jiraService
            << site({{"projects",
                      QJsonArray{QJsonObject{
                          {"id", "10000"},
                          {"key", "ABC"},
                          {"issueTypes",
                           QJsonArray{QJsonObject{{"id", "1"}, {"name", "Epic"}},
                                      QJsonObject{{"id", "2"}, {"name", "Task"}, {"subtask", true}}}}}}}})
            << "ABC"
            << ""
            << "https://acme.atlassian.net" << cloud << invalid();
        // A Unicode case fold would let the Kelvin sign stand for "K".
        QTest::newRow("jira key spelled with a Kelvin sign")
            << jiraService
            << site({{"projects", QJsonArray{QJsonObject{{"id", "10000"}, {"key", "\u212ABC"}}}}}) << "kbc"
            << ""
            << "https://acme.atlassian.net" << cloud << invalid();
        // The displayed name is translated, so the type is recognised by its untranslatedName;
        // without that, a site in another language would seem to have no Task type.
        QTest::newRow("jira translated type")
            << jiraService
            << site({{"projects",
                      QJsonArray{QJsonObject{
                          {"id", "10000"},
                          {"key", "ABC"},
                          {"issueTypes", QJsonArray{QJsonObject{{"id", "1"}, {"name", "Epic"}},
                                                    QJsonObject{{"id", "2"},
                                                                {"name", "Задача"},
                                                                {"untranslatedName", "Task"}}}}}}}})
            << "ABC"
            << ""
            << "https://acme.atlassian.net" << cloud << "prepared ABC 10000 ";
        // The host is right, but the port makes it another address. The test also checks that this
        // row and the next send nothing to the server.
        QTest::newRow("site with port 8443") << jiraService << QJsonObject() << "ABC"
                                             << ""
                                             << "https://acme.atlassian.net:8443" << cloud << invalid();
        QTest::newRow("another host") << jiraService << QJsonObject() << "ABC"
                                      << ""
                                      << "https://other.atlassian.net" << cloud << invalid();
        // The address is the approved one, but the authorization covers a different cloud. This
        // gets a message of its own, since a new authorization is needed and not another address.
        QTest::newRow("another cloud") << jiraService << QJsonObject() << "ABC"
                                       << ""
                                       << "https://acme.atlassian.net"
                                       << "00000000-0000-0000-0000-000000000000" << outside;
        QTest::newRow("confluence without a homepage")
            << pages << QJsonObject() << ""
            << "DOC"
            << "https://acme.atlassian.net" << cloud << "prepared DOC 65537 ";
        // Space keys must match in case, unlike project keys: doc does not find DOC.
        QTest::newRow("confluence key in another case") << pages << QJsonObject() << ""
                                                        << "doc"
                                                        << "https://acme.atlassian.net" << cloud << invalid();
        // The key matches, but the status alone is enough to refuse the space.
        QTest::newRow("confluence archived space")
            << pages
            << site({{"spaces",
                      QJsonArray{QJsonObject{{"id", "65537"}, {"key", "DOC"}, {"status", "archived"}}}}})
            << ""
            << "DOC"
            << "https://acme.atlassian.net" << cloud << invalid();
        const QJsonObject home{
            {"id", "98305"}, {"title", "Home"}, {"spaceId", "65537"}, {"status", "current"}};
        // The homepage comes as an object whose id is a number, not as homepageId. It is read as
        // the text 98305 and then looked up as a page: being current and in space 65537, it
        // becomes the parent.
        QTest::newRow("confluence homepage object with a numeric id")
            << pages
            << site({{"spaces",
                      QJsonArray{QJsonObject{
                          {"id", "65537"}, {"key", "DOC"}, {"homepage", QJsonObject{{"id", 98305}}}}}},
                     {"pages", QJsonObject{{"65537", QJsonArray{home}}}}})
            << ""
            << "DOC"
            << "https://acme.atlassian.net" << cloud << "prepared DOC 65537 98305";
        QJsonObject draft = home;
        draft.insert("status", "draft");
        // The space still names this page as its homepage, but the page itself is a draft, so the
        // preparation fails rather than going on without a parent.
        QTest::newRow("confluence homepage not current")
            << pages
            << site({{"spaces",
                      QJsonArray{QJsonObject{{"id", "65537"}, {"key", "DOC"}, {"homepageId", "98305"}}}},
                     {"pages", QJsonObject{{"65537", QJsonArray{draft}}}}})
            << ""
            << "DOC"
            << "https://acme.atlassian.net" << cloud << invalid();
        // The store lists this page under space 65537 while its own spaceId says 77777. The page's
        // own statement decides, so it cannot serve as parent.
        QJsonObject elsewhere = home;
        elsewhere.insert("spaceId", "77777");
        QTest::newRow("confluence homepage outside the space")
            << pages
            << site({{"spaces",
                      QJsonArray{QJsonObject{{"id", "65537"}, {"key", "DOC"}, {"homepageId", "98305"}}}},
                     {"pages", QJsonObject{{"65537", QJsonArray{elsewhere}}}}})
            << ""
            << "DOC"
            << "https://acme.atlassian.net" << cloud << invalid();
    }

    void preparation()
    {
        QFETCH(int, service);
        QFETCH(QJsonObject, store);
        QFETCH(QString, project);
        QFETCH(QString, space);
        QFETCH(QString, siteText);
        QFETCH(QString, cloudID);
        QFETCH(QString, outcome);
        knobs(world, {{"publishing", true}});
        // An empty store means that the row runs against the fake site as it stands after the
        // reset.
        if (!store.isEmpty())
            world.mergeStore(store);
        const bool pages = SourceService(service) == SourceService::Confluence;
        // The Jira list holds an epic and a task that names the epic as its parent, so both issue
        // types must be resolved. With an epic alone, the row with the sub-task type would pass
        // unnoticed.
        const QList<PublicationItem> items =
            pages ? QList<PublicationItem>{item(PublicationKind::Page, "Plan", "Text.")}
                  : QList<PublicationItem>{item(PublicationKind::Epic, "Epic", "Text."),
                                           item(PublicationKind::Task, "Task", "Text.", "item-Epic")};
        QCOMPARE(prepared(SourceService(service), items, choice(project, space, siteText), {},
                          authorization(cloudID)),
                 outcome);
        // A site address that is not the expected one must be refused before the first message, so
        // that the authorization is not used on its behalf. For the right address, messages are
        // needed to resolve the project or space.
        if (siteText != u"https://acme.atlassian.net")
            QVERIFY(messages(world).isEmpty());
    }

    // The tools that the readback and the duplicate search will call are
    // asked for before anything is created.
    void preparationNeedsItsTools_data()
    {
        // The value in missing is both the start of the name of the tool to leave out and the name
        // that the error must give.
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("missing");
        QTest::newRow("jira issue read") << int(SourceService::Jira) << "getJiraIssue";
        QTest::newRow("jira search") << int(SourceService::Jira) << "searchJiraIssuesUsingJql";
        QTest::newRow("confluence page read") << int(SourceService::Confluence) << "getConfluenceContent";
        // Only the common start of the name is given: it removes searchConfluenceUsingCql from the
        // offer, and the error speaks of searchConfluence.
        QTest::newRow("confluence search") << int(SourceService::Confluence) << "searchConfluence";
    }

    void preparationNeedsItsTools()
    {
        QFETCH(int, service);
        QFETCH(QString, missing);
        const QJsonObject cloudOnly{{"cloudId", text}};
        const auto with = [&](const char* key) {
            QJsonObject properties = cloudOnly;
            properties.insert(key, text);
            return properties;
        };
        QJsonArray offered;
        // These are the tools for reading and searching in both services. No create tool is among
        // them, yet the expected error names the missing read or search tool, so that check must
        // come first.
        for (const QJsonObject& tool :
             {createTool("getAccessibleAtlassianResources", {}), createTool("listJiraProjects", cloudOnly),
              createTool("listJiraProjectIssueTypesMetadata", with("projectIdOrKey")),
              createTool("getJiraIssue", with("issueIdOrKey")),
              createTool("searchJiraIssuesUsingJql", with("jql")),
              createTool("listConfluenceSpaces", cloudOnly),
              createTool("getConfluenceContent", with("content_id")),
              createTool("searchConfluenceUsingCql", with("cql"))}) {
            const QString name = tool.value("name").toString();
            // Comparing by the start of the name removes exactly one tool in each row, as no two
            // names in the list begin with the same value of missing.
            if (!name.startsWith(missing))
                offered.append(tool);
        }
        // The script answers tools/list itself, so the offer is exactly this list. The knob
        // extra_tools would not do here, as it is for adding tools, not for taking one away.
        knobs(world, {{"publishing", true},
                      {"script", QJsonArray{QJsonObject{{"method", "tools/list"},
                                                        {"result", QJsonObject{{"tools", offered}}}}}}});
        const bool pages = SourceService(service) == SourceService::Confluence;
        const QList<PublicationItem> items{
            item(pages ? PublicationKind::Page : PublicationKind::Epic, "Plan", "Text.")};
        QCOMPARE(prepared(SourceService(service), items, choice()),
                 "error: This Atlassian connection does not offer " + missing + ".");
    }

    // The schema has labels but no parent, parentKey or additional fields, so a task below an epic
    // could not be linked to it. The preparation must find this out beforehand, or the epic would
    // already exist when the task fails.
    void preflightNeedsAParentForm()
    {
        knobs(world,
              {{"publishing", true},
               {"extra_tools", QJsonArray{createTool("createJiraIssue", jiraBase({{"issueTypeName", text},
                                                                                  {"labels", strings}}))}}});
        const QList<PublicationItem> items{item(PublicationKind::Epic, "Epic", "Text."),
                                           item(PublicationKind::Task, "Task", "Text.", "item-Epic")};
        // additional_fields is the last place tried for a parent, which is why the error names it
        // and not parent.
        QCOMPARE(prepared(SourceService::Jira, items, choice()),
                 "error: Atlassian tool createJiraIssue does not support additional_fields.");
        // Confirms that the refusal rests on the schema alone, with no trial call to the create
        // tool.
        QVERIFY(!calledTools(world).contains("createJiraIssue"));
    }
};

// As in any Qt Test program without a display, this supplies main with a QCoreApplication, whose
// event loop the coroutines and the exchange with the fake server can use.
QTEST_GUILESS_MAIN(DestinationPublishTest)
#include "tst_destinationpublish.moc"
