// Publishing through the fake MCP server end to end: items are created,
// found again and read back; a lagging search index is waited out on the
// recorded clock; each readback difference names its field.
#include "artifacts/DocumentBody.h"
#include "Destinations.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace Destinations;
using namespace McpSession;
using namespace std::chrono_literals;

namespace {

using Sleeps = QList<RovoClock::Duration>;

// Flattens a receipt to "key url", so a test can compare it as one string. Failures reach the
// tests as text starting with "error: ", which lets one outcome column hold both.
QString receipt(const PublicationReceipt& made)
{
    return made.key + QLatin1Char(' ') + made.url.toString();
}

// Wraps members in the nesting the fake world's store uses for a site. The host here must stay the
// one the expected receipt addresses name.
QJsonObject site(const QJsonObject& members)
{
    return {{"atlassian", QJsonObject{{"sites", QJsonObject{{"acme.atlassian.net", members}}}}}};
}

// Files the issues under project key ABC, the same key that storedIssue() puts in its project
// field.
QJsonObject issues(const QJsonArray& list)
{
    return site({{"issues", QJsonObject{{"ABC", list}}}});
}

// Files the pages under the number that storedPage() also gives as spaceId. Change the two
// together.
QJsonObject pages(const QJsonArray& list)
{
    return site({{"pages", QJsonObject{{"65537", list}}}});
}

// Builds an issue that matches an approved epic "Plan" with the text "Text.", then applies the
// changes. With no changes, verification passes, so a row that changes one field fails because of
// that field.
QJsonObject storedIssue(const QJsonObject& changes)
{
    QJsonObject fields{{"summary", "Plan"},
                       {"description", "Text."},
                       {"project", QJsonObject{{"id", "10000"}, {"key", "ABC"}}},
                       {"issuetype", QJsonObject{{"id", "10100"}, {"name", "Epic"}}},
                       {"labels", QJsonArray{label}}};
    // An inserted value replaces the whole field and is not merged into it. A changed project of
    // {"id": 10009} therefore has no key any more, and a null description overwrites the text.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        fields.insert(it.key(), it.value());
    // The id and key stand outside the fields, so the changes cannot reach them. A test that needs
    // another key sets it on the returned object.
    return {{"id", "10001"}, {"key", "ABC-1"}, {"fields", fields}};
}

// Builds a page titled "Plan". Here the changes apply to the top level, beside title and body, so
// a "body" among them replaces the body argument completely.
QJsonObject storedPage(const QString& id, const QJsonObject& body, const QJsonObject& changes = {})
{
    QJsonObject page{{"id", id},       {"title", "Plan"}, {"spaceId", "65537"}, {"status", "current"},
                     {"type", "page"}, {"body", body}};
    // Extra members are possible too: "_parent" places the page under a parent, and "detail" adds
    // a seventh member to the six above.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        page.insert(it.key(), it.value());
    return page;
}

QJsonObject markdownBody(const QString& text)
{
    return {{"markdown", QJsonObject{{"representation", "markdown"}, {"value", text}}}};
}

// Runs a single verify() against the fake server and returns the receipt or the error as text. The
// destination is taken by value, so the clock set here stays out of the caller's copy; without a
// clock the destination keeps its own.
QString verified(RovoDestination base, const PublicationItem& item, const QString& key,
                 std::optional<QString> parent, bool recovering, std::shared_ptr<RovoClock> clock = {})
{
    if (clock)
        base.clock = clock;
    // Captures by value, so the coroutine works on copies of the item, key and parent held in the
    // closure.
    return on(base, [=](RovoDestination& d) -> QCoro::Task<QString> {
        auto verifying = d.verify(item, key, label, parent, recovering);
        co_return receipt(co_await verifying);
    });
}

// The time limit passes as soon as the work has started; the work runs on
// detached, as on the real clock, and says when it has ended.
class ExpiringClock final : public QObject, public RovoClock
{
    Q_OBJECT

public:
    // Completes at once, so a retry loop that sleeps between searches runs on without real delay.
    QCoro::Task<> sleep(Duration) override { co_return; }
    // Returns false to say that the time limit won. QCoro starts a coroutine eagerly, so the work
    // has already run to its first suspension when this returns.
    QCoro::Task<bool> race(QCoro::Task<> work, Duration) override
    {
        // The returned task is dropped on purpose of detaching: destroying a QCoro task does not
        // stop its coroutine. The run still uses this object at its end, so the clock has to
        // outlive it.
        runToEnd(std::move(work));
        co_return false;
    }

signals:
    void ended();

private:
    // Takes the task by value, which keeps it in this coroutine's frame until the work is done. A
    // reference would dangle as soon as race() returned.
    QCoro::Task<> runToEnd(QCoro::Task<> work)
    {
        // Without the catch, an exception would skip the signal below, and a test waiting for it
        // would run into its timeout.
        try {
            co_await std::move(work);
        } catch (...) {
            // Lost the race: its outcome decides nothing.
        }
        // Emitted after success and failure alike, since both mean that the work makes no further
        // calls.
        emit ended();
    }
};

} // namespace

// One fake world serves all the tests. Each fills the store and sets knobs, runs a destination
// operation, then compares the outcome text and often the recorded sleeps or the calls the server
// saw.
class DestinationWorldTest : public QObject
{
    Q_OBJECT

    FakeWorld world;

private slots:
    // The world must be running before its settings are applied to this process. If the start
    // fails, QVERIFY leaves the function and Qt Test runs none of the tests.
    void initTestCase()
    {
        QVERIFY(world.start());
        world.applyToThisProcess();
        // The expected errors are compared word for word in English, so the language is fixed
        // instead of following the machine's.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    // Qt Test calls this before each data row as well as before each plain test. Issues, pages and
    // knobs of one row therefore do not reach the next, and publishing is switched on again after
    // the reset.
    void init()
    {
        world.reset();
        knobs(world, {{"publishing", true}});
    }

    // The lag is the number of searches the index stays behind. The sleeps column pins the waits
    // in order, so a changed retry schedule fails here even when the outcome stays the same.
    void jiraPublished_data()
    {
        QTest::addColumn<int>("lag");
        QTest::addColumn<QJsonArray>("hides");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<Sleeps>("sleeps");
        // The epic becomes ABC-2 and the task ABC-3. The final search is by the epic's label, so
        // it finds ABC-2 alone.
        const QString both = "ABC-2 https://acme.atlassian.net/browse/ABC-2, ABC-3 "
                             "https://acme.atlassian.net/browse/ABC-3, found ABC-2";
        QTest::newRow("the readback shows everything") << 0 << QJsonArray() << both << Sleeps();
        // With the labels hidden, verification has to ask the search instead. The index is
        // current, so the first search answers and nothing sleeps.
        QTest::newRow("labels unshown, index current") << 0 << QJsonArray{"labels"} << both << Sleeps();
        // Two searches miss, with waits of 1 s and 2 s after them, and the third finds the issue.
        // The epic and the task each go through this, hence the sequence twice.
        QTest::newRow("labels unshown, index two searches behind")
            << 2 << QJsonArray{"labels"} << both << Sleeps{1s, 2s, 1s, 2s};
        // Four searches with waits of 1 s, 2 s and 4 s between them all miss, and verification
        // gives up. That happens on the epic, so the task is never created and adds no sleeps of
        // its own.
        QTest::newRow("index four searches behind")
            << 4 << QJsonArray{"labels"}
            << "error: Jira readback differs from “Epic” (project, type, parent or publication label in Jira "
               "search)."
            << Sleeps{1s, 2s, 4s};
    }

    // Publishes an epic and a task below it, verifying each before going on, then looks the epic
    // up again by its label. The first failure ends the chain and becomes the result.
    void jiraPublished()
    {
        QFETCH(int, lag);
        QFETCH(QJsonArray, hides);
        QFETCH(QString, outcome);
        QFETCH(Sleeps, sleeps);
        knobs(world, {{"index_lag", lag}, {"issue_hides", hides}});
        // Bold text and a list make the readback compare formatted content, not just one plain
        // line.
        const PublicationItem epic =
            item(PublicationKind::Epic, "Epic", "The **whole** plan.\n\n- one\n- two");
        // The task names its parent by the item's id. The Jira key of that parent exists only
        // after the epic is created, and is passed separately below.
        const PublicationItem task = item(PublicationKind::Task, "Task", "Do it.", epic.id);
        const auto clock = std::make_shared<RecordingClock>();
        const QString result = prepared(
            SourceService::Jira, {epic, task}, choice(),
            [=](RovoDestination& d) -> QCoro::Task<QString> {
                // No parent is given for the epic. The key returned here feeds the verification
                // and, later, the task's creation.
                auto creatingEpic = d.create(epic, label, std::nullopt);
                const QString epicKey = co_await creatingEpic;
                auto verifyingEpic = d.verify(epic, epicKey, label, std::nullopt, false);
                const PublicationReceipt first = co_await verifyingEpic;
                // The task needs a label of its own. The lookup at the end asks for project and
                // label without an issue type, so a shared label would match both issues.
                const QString taskLabel = QStringLiteral("quillmark-") + QString(32, u'f');
                auto creatingTask = d.create(task, taskLabel, epicKey);
                const QString taskKey = co_await creatingTask;
                // The same parent key is passed to create() and verify(), so the readback is held
                // against the parent that was requested.
                auto verifyingTask = d.verify(task, taskKey, taskLabel, epicKey, false);
                const PublicationReceipt second = co_await verifyingTask;
                auto finding = d.existing(epic, label);
                const QStringList found = co_await finding;
                co_return receipt(first) + QStringLiteral(", ") + receipt(second) +
                    QStringLiteral(", found ") + found.join(QLatin1Char(','));
            },
            authorization(), clock);
        QCOMPARE(result, outcome);
        // Checked besides the outcome: a needless wait would still give the right receipts, but
        // would show up here.
        QCOMPARE(clock->sleeps, sleeps);
        // The last search is the one made by existing(), after both verifications. In the row with
        // a lag of 4 the epic fails first and that search never goes out, so the row is left out
        // of the check.
        const QJsonObject scoped = lastArguments(world, "searchJiraIssuesUsingJql");
        if (!hides.isEmpty() && lag < 4)
            QCOMPARE(scoped.value("jql").toString(), "project = \"ABC\" AND labels = \"" + label + "\"");
    }

    // With labels and parent both hidden, the readback alone cannot confirm the issue. The search
    // must then carry these conditions itself.
    void jiraScopedQuery()
    {
        knobs(world, {{"issue_hides", QJsonArray{"labels", "parent"}}});
        world.mergeStore(issues(QJsonArray{storedIssue({})}));
        QCOMPARE(verified(jira(), item(PublicationKind::Epic, "Plan", "Text."), "ABC-1", std::nullopt, false,
                          std::make_shared<RecordingClock>()),
                 "ABC-1 https://acme.atlassian.net/browse/ABC-1");
        // Project and type appear by id, as the stored issue gives them, not as ABC or Epic. No
        // parent was passed, and that turns into "parent IS EMPTY" instead of being left
        // unchecked.
        QCOMPARE(lastArguments(world, "searchJiraIssuesUsingJql").value("jql").toString(),
                 "key = \"ABC-1\" AND project = \"10000\" AND issuetype = \"10100\" AND labels = \"" + label +
                     "\" AND parent IS EMPTY");
    }

    // Each failing row departs from the approved epic in one respect, and the last column names
    // the field the error must report. An empty name means that verification passes.
    void jiraMismatch_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("field");
        // The same text as a structured document, with blanks before it and a line break after it.
        // The description comparison has to accept both the form and the spacing.
        const QJsonObject adf{
            {"type", "doc"},
            {"version", 1},
            {"content", QJsonArray{QJsonObject{
                            {"type", "paragraph"},
                            {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "  Text.\n"}}}}}}}};
        QTest::newRow("as approved") << QJsonObject() << "ABC-1"
                                     << "";
        QTest::newRow("document description, other spacing") << QJsonObject{{"description", adf}} << "ABC-1"
                                                             << "";
        // The issue is addressed by its id, but the readback gives its key as ABC-1. That differs
        // from the "10001" asked for, so the key itself is rejected.
        QTest::newRow("asked by id") << QJsonObject() << "10001"
                                     << "issue key";
        // One trailing blank is enough to fail: the summary gets none of the leniency about
        // spacing that the description has.
        QTest::newRow("trailing blank in the summary") << QJsonObject{{"summary", "Plan "}} << "ABC-1"
                                                       << "summary";
        QTest::newRow("other description") << QJsonObject{{"description", "Other."}} << "ABC-1"
                                           << "description";
        // Changes a copy, so the row above keeps its own document. The new text begins with the
        // approved "Text.", which shows that a matching start is not accepted.
        QJsonObject otherWords = adf;
        otherWords.insert(
            "content",
            QJsonArray{QJsonObject{
                {"type", "paragraph"},
                {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "Text. And more."}}}}}});
        QTest::newRow("document description, other words")
            << QJsonObject{{"description", otherWords}} << "ABC-1"
            << "description";
        QTest::newRow("description missing") << QJsonObject{{"description", QJsonValue()}} << "ABC-1"
                                             << "description";
        // The id is a number here, not a string, and the project has no key, yet the row must
        // still be reported as a project mismatch.
        QTest::newRow("other project") << QJsonObject{{"project", QJsonObject{{"id", 10009}}}} << "ABC-1"
                                       << "project";
        QTest::newRow("other type") << QJsonObject{{"issuetype", QJsonObject{{"id", "10101"}}}} << "ABC-1"
                                    << "issue type";
        // Publishing without a parent is a statement to be checked: an epic that shows one is
        // refused.
        QTest::newRow("a parent for an epic")
            << QJsonObject{{"parent", QJsonObject{{"key", "ABC-9"}}}} << "ABC-1"
            << "parent";
        // The labels are visible in this row, so a missing label is a definite mismatch, unlike
        // the hidden labels that lead to a search.
        QTest::newRow("labels without ours") << QJsonObject{{"labels", QJsonArray{"other"}}} << "ABC-1"
                                             << "publication label";
    }

    void jiraMismatch()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QString, key);
        QFETCH(QString, field);
        world.mergeStore(issues(QJsonArray{storedIssue(changes)}));
        // Both outcomes are built from the field name. ABC-1 appears in the success text even for
        // a row with another key, because such a row has to fail.
        const QString expected = field.isEmpty()
                                     ? "ABC-1 https://acme.atlassian.net/browse/ABC-1"
                                     : "error: Jira readback differs from “Plan” (" + field + ").";
        QCOMPARE(verified(jira(), item(PublicationKind::Epic, "Plan", "Text."), key, std::nullopt, false,
                          std::make_shared<RecordingClock>()),
                 expected);
    }

    void jiraScopedSearchTwoRows()
    {
        // Hiding the labels forces the scoped search, which is the step that gets the ambiguous
        // answer.
        knobs(world, {{"issue_hides", QJsonArray{"labels"}}});
        QJsonObject twin = storedIssue({});
        twin.insert("key", "ABC-2");
        world.mergeStore(issues(QJsonArray{storedIssue({}), twin}));
        // Both rows are shown only when the key does not narrow the search;
        // the fake matches the key, so a scripted answer shows two rows.
        knobs(world,
              {{"script",
                QJsonArray{QJsonObject{
                    {"tool", "searchJiraIssuesUsingJql"},
                    {"result",
                     QJsonObject{{"content",
                                  QJsonArray{QJsonObject{
                                      {"type", "text"},
                                      {"text", R"({"issues":[{"key":"ABC-1"},{"key":"ABC-2"}]})"}}}}}}}}}});
        const auto clock = std::make_shared<RecordingClock>();
        QCOMPARE(verified(jira(), item(PublicationKind::Epic, "Plan", "Text."), "ABC-1", std::nullopt, false,
                          clock),
                 "error: Jira readback differs from “Plan” (scoped Jira search).");
        // Two rows are a final answer and not a sign of a lagging index, so verification fails
        // without a single retry.
        QVERIFY(clock->sleeps.isEmpty());
    }

    // Goes through the full life of a page: create it, verify it under the returned id, find it by
    // title and label, then verify it again as a recovery. The last step passes because create()
    // left the publication's marker on the page.
    void confluencePublished()
    {
        // A heading, emphasis and a table have to survive the conversion to a page and the
        // comparison on the way back.
        const PublicationItem page = item(PublicationKind::Page, "Plan",
                                          "# Plan\n\nThe *whole* plan.\n\n| a | b |\n|---|---|\n| 1 | 2 |");
        const QString result = prepared(
            SourceService::Confluence, {page}, choice(), [=](RovoDestination& d) -> QCoro::Task<QString> {
                auto creating = d.create(page, label, std::nullopt);
                const QString id = co_await creating;
                auto verifying = d.verify(page, id, label, std::nullopt, false);
                const PublicationReceipt made = co_await verifying;
                auto finding = d.existing(page, label);
                const QStringList found = co_await finding;
                // QList::value() yields an empty string when nothing was found, so a failed lookup
                // ends in a failed verification and not in an index out of range.
                auto recovering = d.verify(page, found.value(0), label, std::nullopt, true);
                const PublicationReceipt again = co_await recovering;
                co_return receipt(made) + QStringLiteral(", found ") + found.join(QLatin1Char(',')) +
                    QStringLiteral(", recovered ") + again.key;
            });
        QCOMPARE(
            result,
            "20001 https://acme.atlassian.net/wiki/spaces/DOC/pages/20001, found 20001, recovered 20001");
    }

    // A page found by its title alone is not ours: without this
    // publication's marker it never becomes a receipt, even with the same
    // content.
    void unrelatedPageOfTheSameTitle_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("recovering");
        QTest::addColumn<QString>("outcome");
        const QString differs = "error: Confluence readback differs from “Plan” (";
        QTest::newRow("same content, no marker") << "Text." << true << differs + "operation marker).";
        // Content and marker are both wrong here, and the error names the marker. In a recovery
        // the marker is therefore settled before the body is compared.
        QTest::newRow("other content, no marker") << "Other." << true << differs + "operation marker).";
        // With the key already known, the marker is not demanded and the body decides. The error
        // counts one block on each side and points to the first one as different.
        QTest::newRow("other content, key from the journal")
            << "Other." << false << differs + "body (1 / 1 blocks, #1)).";
        QTest::newRow("same content, key from the journal")
            << "Text." << false << "30001 https://acme.atlassian.net/wiki/spaces/DOC/pages/30001";
    }

    // Looks the page up by title and verifies whatever was found. That existing() returns the page
    // is expected even without a marker; the recovering flag decides whether verify() accepts it.
    void unrelatedPageOfTheSameTitle()
    {
        QFETCH(QString, body);
        QFETCH(bool, recovering);
        QFETCH(QString, outcome);
        knobs(world, {{"dialect", "camel"}});
        world.mergeStore(pages(QJsonArray{storedPage("30001", markdownBody(body))}));
        const PublicationItem page = item(PublicationKind::Page, "Plan", "Text.");
        const QString result = on(confluence(), [=](RovoDestination& d) -> QCoro::Task<QString> {
            auto finding = d.existing(page, label);
            const QStringList found = co_await finding;
            auto verifying = d.verify(page, found.value(0), label, std::nullopt, recovering);
            co_return receipt(co_await verifying);
        });
        QCOMPARE(result, outcome);
    }

    // The stored page says "Other." in Markdown and "Text." in HTML. It can pass only if
    // verification asks again for another format, and that depends on the page tool offering one.
    void confluenceSecondPass_data()
    {
        QTest::addColumn<bool>("formats");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("the page tool takes a format")
            << true << "30001 https://acme.atlassian.net/wiki/spaces/DOC/pages/30001";
        QTest::newRow("the page tool takes none")
            << false << "error: Confluence readback differs from “Plan” (body (1 / 1 blocks, #1)).";
    }

    void confluenceSecondPass()
    {
        QFETCH(bool, formats);
        QFETCH(QString, outcome);
        QJsonObject properties{{"cloudId", QJsonObject{{"type", "string"}}},
                               {"pageId", QJsonObject{{"type", "string"}}}};
        // This single property is the difference between the two rows; the required arguments stay
        // the same.
        if (formats)
            properties.insert("bodyFormat", QJsonObject{{"type", "string"}});
        knobs(world, {{"dialect", "camel"},
                      {"extra_tools",
                       QJsonArray{QJsonObject{
                           {"name", "getConfluencePage"},
                           {"inputSchema", QJsonObject{{"type", "object"},
                                                       {"properties", properties},
                                                       {"required", QJsonArray{"cloudId", "pageId"}}}}}}}});
        // The mismatch in the first body is deliberate. With equal texts the first pass would
        // succeed and the second would go untested.
        QJsonObject body = markdownBody("Other.");
        body.insert("html", QJsonObject{{"representation", "html"}, {"value", "<p>Text.</p>"}});
        world.mergeStore(pages(QJsonArray{storedPage("30001", body)}));
        QCOMPARE(verified(confluence(), item(PublicationKind::Page, "Plan", "Text."), "30001", std::nullopt,
                          false),
                 outcome);
    }

    // Covers the shapes in which a body may arrive. Verification runs as a recovery here, so each
    // accepted row has to carry the marker along with the right text.
    void confluenceBodyShapes_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QString>("approved");
        QTest::addColumn<QString>("outcome");
        const QString accepted = "30001 https://acme.atlassian.net/wiki/spaces/DOC/pages/30001";
        // Storage markup as DocumentBody itself writes it for this label, so the row follows any
        // change in how the anchor is written.
        const QString anchored = DocumentBody("Text.").pageStorage(label);
        // The error describes the shape and shows no content. The stored page has seven members:
        // id, status and type are named, and title, spaceId, body and detail make up the other 4.
        QTest::newRow("only a summary")
            << QJsonObject{{"detail", "summary"}} << "Text."
            << "error: Unexpected getConfluenceContent full body response format (object(id=text,status=text,"
               "type=text,other=4)).";
        // Without the detail member the count drops to 3. The body is there, but in a
        // representation that is refused and not guessed at.
        QTest::newRow("a body in wiki markup")
            << QJsonObject{{"body", QJsonObject{{"representation", "wiki"}, {"value", "h1. Plan"}}}}
            << "Text."
            << "error: Unexpected getConfluenceContent full body representation response format "
               "(object(id=text,status=text,type=text,other=3)).";
        QTest::newRow("storage with our anchor")
            << QJsonObject{{"body", QJsonObject{{"storage", QJsonObject{{"representation", "storage"},
                                                                        {"value", anchored}}}}}}
            << "Text." << accepted;
        // Only storage as Confluence names it is read as our own markup; the
        // same text under another spelling meets the markup reader, which
        // knows no macros.
        QTest::newRow("storage spelled Storage")
            << QJsonObject{{"body", QJsonObject{{"storage", QJsonObject{{"representation", "Storage"},
                                                                        {"value", anchored}}}}}}
            << "Text." << invalid();
        // The text sits under content, view and body, three levels below the page's own body. The
        // marker is an HTML comment in the same markup.
        QTest::newRow("a body nested three levels down")
            << QJsonObject{{"body",
                            QJsonObject{{"content",
                                         QJsonObject{{"view", QJsonObject{{"body", "<p>Text.</p><!-- " +
                                                                                       label + " -->"}}}}}}}}
            << "Text." << accepted;
        // The page starts with the approved text and holds the marker, but 300 nested elements
        // exceed the parser's depth. The result is a refusal of the markup, not a report of
        // differing blocks.
        QTest::newRow("markup nested deeper than the parser reads")
            << QJsonObject{{"body", QJsonObject{{"view", "<p>Text.</p>" + QString("<div>").repeated(300) +
                                                             "<p>More.</p><!-- " + label + " -->"}}}}
            << "Text." << invalid();
        // Nothing on the page could show that it is the approved one.
        const QString definition = "[guide]: https://example.com/guide";
        // A link definition alone produces no block. The marker is present and the counts agree at
        // 0 and 0, yet an empty comparison must not count as a match.
        QTest::newRow("an approved body without blocks")
            << QJsonObject{{"body", markdownBody(definition + "\n\n<!-- " + label + " -->")}} << definition
            << "error: Confluence readback differs from “Plan” (body (0 / 0 blocks)).";
    }

    void confluenceBodyShapes()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QString, approved);
        QFETCH(QString, outcome);
        knobs(world, {{"dialect", "camel"}});
        // The body argument is empty because the rows bring their own. In the summary row it stays
        // the empty object.
        world.mergeStore(pages(QJsonArray{storedPage("30001", QJsonObject(), changes)}));
        QCOMPARE(verified(confluence(), item(PublicationKind::Page, "Plan", approved), "30001", std::nullopt,
                          true),
                 outcome);
    }

    // Each segment joins the site with exactly one slash.
    void receiptAddresses_data()
    {
        QTest::addColumn<bool>("page");
        QTest::addColumn<QString>("siteText");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("jira") << false << "https://acme.atlassian.net"
                              << "ABC-1 https://acme.atlassian.net/browse/ABC-1";
        QTest::newRow("jira, site with a trailing slash") << false << "https://acme.atlassian.net/"
                                                          << "ABC-1 https://acme.atlassian.net/browse/ABC-1";
        QTest::newRow("confluence, site with a trailing slash")
            << true << "https://acme.atlassian.net/"
            << "30001 https://acme.atlassian.net/wiki/spaces/DOC/pages/30001";
    }

    // Stores an issue and a page for every row and lets the flag choose which one is verified.
    void receiptAddresses()
    {
        QFETCH(bool, page);
        QFETCH(QString, siteText);
        QFETCH(QString, outcome);
        knobs(world, {{"dialect", "camel"}});
        world.mergeStore(issues(QJsonArray{storedIssue({})}));
        world.mergeStore(pages(QJsonArray{storedPage("30001", markdownBody("Text."))}));
        // A copy of the destination takes the site under test; the fake's store keeps its usual
        // host.
        RovoDestination destination = page ? confluence() : jira();
        destination.site = QUrl(siteText);
        QCOMPARE(verified(destination,
                          item(page ? PublicationKind::Page : PublicationKind::Epic, "Plan", "Text."),
                          page ? "30001" : "ABC-1", std::nullopt, false, std::make_shared<RecordingClock>()),
                 outcome);
    }

    // The approved parent is 98305 in all rows; the column says where the page really is. The lag
    // counts the searches that miss the page before the index shows it.
    void confluenceParentSearch_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<int>("lag");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<Sleeps>("sleeps");
        const QString accepted = "30001 https://acme.atlassian.net/wiki/spaces/DOC/pages/30001";
        const QString unconfirmed =
            "error: Confluence could not confirm the approved parent for “Plan”. Retry "
            "publication to verify the existing page (parentId, CQL).";
        QTest::newRow("found at once") << "98305" << 0 << accepted << Sleeps();
        // Two misses cost 1 s and 2 s, and the third search confirms the parent.
        QTest::newRow("index two searches behind") << "98305" << 2 << accepted << Sleeps{1s, 2s};
        // A page under another parent looks the same as one not indexed yet, so all three waits
        // are used up. The error then says that the parent was not confirmed, not that it is
        // wrong.
        QTest::newRow("under another parent") << "11111" << 0 << unconfirmed << Sleeps{1s, 2s, 4s};
    }

    // A parent search that lost against the time limit makes no further
    // call once the readback has given up on it.
    void lostParentSearchStops()
    {
        // A lag of nine searches is more than the retries reach, so the first search is sure to
        // miss and a search that is not stopped would go on to a second.
        knobs(world, {{"lagging", QJsonObject{{"30001", 9}}}});
        world.mergeStore(
            pages(QJsonArray{storedPage("30001", markdownBody("Text."), {{"_parent", "98305"}})}));
        const auto clock = std::make_shared<ExpiringClock>();
        // The spy has to exist before the verification, because the signal can already come while
        // that is running.
        QSignalSpy ended(clock.get(), &ExpiringClock::ended);
        QCOMPARE(verified(confluence("98305"), item(PublicationKind::Page, "Plan", "Text."), "30001",
                          std::nullopt, false, clock),
                 "error: Confluence could not confirm the approved parent for “Plan”. Retry publication to "
                 "verify the existing page (parentId, CQL).");
        // QSignalSpy::wait() waits for a further signal, so it is called only if none has arrived
        // yet. Otherwise it would sit out its timeout.
        QVERIFY(!ended.isEmpty() || ended.wait());
        // Counted after the detached work has ended; any earlier, a late second search would go
        // unnoticed.
        QVERIFY(calledTools(world).count("searchConfluenceUsingCql") <= 1);
    }

    void confluenceParentSearch()
    {
        QFETCH(QString, parent);
        QFETCH(int, lag);
        QFETCH(QString, outcome);
        QFETCH(Sleeps, sleeps);
        knobs(world, {{"lagging", QJsonObject{{"30001", lag}}}});
        // The stored page carries its parent as "_parent", and the readback leaves it unconfirmed,
        // so the search has to settle it.
        world.mergeStore(
            pages(QJsonArray{storedPage("30001", markdownBody("Text."), {{"_parent", parent}})}));
        const auto clock = std::make_shared<RecordingClock>();
        // The approved parent comes from the destination here. The parent argument of verify()
        // stays empty.
        QCOMPARE(verified(confluence("98305"), item(PublicationKind::Page, "Plan", "Text."), "30001",
                          std::nullopt, false, clock),
                 outcome);
        QCOMPARE(clock->sleeps, sleeps);
    }
};

// Runs on QCoreApplication, so the test needs no display. The moc file is included below because
// classes with Q_OBJECT are defined in this source file.
QTEST_GUILESS_MAIN(DestinationWorldTest)
#include "tst_destinationworld.moc"
