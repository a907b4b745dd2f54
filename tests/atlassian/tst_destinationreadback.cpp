// The checks a Confluence page read back must pass: metadata, the parent it
// reports or the search that must confirm it, its body and the comparison
// of Markdown texts; each failure names the field.
#include "atlassian/RovoReadback.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Runs RovoReadback on small literal pages and answers, mostly through tables: a function ending
// in _data adds rows, and Qt Test calls the slot of the same name once per row. Row text becomes
// JSON here, and a thrown AppIssue becomes text in outcome(), so one comparison covers both
// success and failure. The rows are measured against a shared item and a shared space. Expected
// messages are English, so the language set at the start must hold whenever a check runs.
QJsonValue json(const QString& text)
{
    // QJsonDocument is parsed here from an array, so the text is wrapped in brackets and its first
    // element taken back. An object row and a bare list row such as [{"id":"56"}] then go through
    // the same path.
    const QJsonDocument document = QJsonDocument::fromJson(("[" + text + "]").toUtf8());
    Q_ASSERT(document.isArray());
    return document.array().at(0);
}

// The check must return something that converts to QString. Only AppIssue is caught, so another
// exception type still reaches the test framework. The "error: " prefix keeps a failure distinct
// from a returned query or word.
template <typename Check> QString outcome(Check check)
{
    try {
        return check();
    } catch (const AppIssue& issue) {
        return QStringLiteral("error: ") + issue.message();
    }
}

// The title is repeated in the metadata rows and in the expected messages, so a change here has to
// be made there as well.
const PublicationItem item(QStringLiteral("p1"), PublicationKind::Page, QStringLiteral("Design notes"),
                           QStringLiteral("# Design\n\nText."), std::nullopt,
                           QStringLiteral("deliverables/d.md"));

// Builds the English message around the field list: mismatch("id") ends in "(id).". The rows rely
// on the language already being English when the real message is made.
QString mismatch(const QString& field)
{
    return QStringLiteral("error: Confluence readback differs from “Design notes” (") + field +
           QStringLiteral(").");
}

// An empty parentID means that no parent was approved. The id 98 is what the metadata rows give as
// their space.
RovoDestination space(const QString& parentID = {})
{
    RovoDestination destination;
    destination.service = SourceService::Confluence;
    destination.cloudID = QStringLiteral("c0ffee00-0000-4000-8000-000000000001");
    // The key holds a quote and a backslash, so that the parent query has both characters to
    // escape.
    destination.key = QStringLiteral("D\"O\\C");
    destination.id = QStringLiteral("98");
    destination.parentID = parentID;
    return destination;
}

} // namespace

class DestinationReadbackTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }

    void messages()
    {
        QCOMPARE(RovoReadback::pageMismatch(item, QStringLiteral("status, title")).message(),
                 QStringLiteral("Confluence readback differs from “Design notes” (status, title)."));
        QCOMPARE(RovoReadback::parentUnconfirmed(item).message(),
                 QStringLiteral("Confluence could not confirm the approved parent for “Design notes”. Retry "
                                "publication to verify the existing page (parentId, CQL)."));
        // Both Russian texts are taken before English is restored, and only then compared.
        // QCOMPARE leaves the function on failure, so comparing earlier could leave Russian set
        // for the tests that follow.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        const QString mismatchRu = RovoReadback::pageMismatch(item, QStringLiteral("id")).message();
        const QString parentRu = RovoReadback::parentUnconfirmed(item).message();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(mismatchRu,
                 QStringLiteral("Полученная из Confluence страница отличается от «Design notes» (id)."));
        QCOMPARE(parentRu,
                 QStringLiteral("Confluence не подтвердил родительскую страницу для «Design notes». "
                                "Повторите публикацию для проверки существующей страницы (parentId, CQL)."));
    }

    void metadata_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("result"); // empty: passes
        // Shared by rows that vary only the id or the type. The upper-case status shows that its
        // comparison ignores case, unlike title and type below.
        const QString good = "\"title\":\"Design notes\",\"spaceId\":\"98\",\"status\":\"CURRENT\"";
        QTest::newRow("all fields") << "{\"id\":\"55\",\"type\":\"page\"," + good + "}"
                                    << "";
        // Numbers match their text form, so 55 equals "55". The space may come as an object with
        // an id, and a missing type is accepted.
        QTest::newRow("numeric id, space object, no type")
            << "{\"id\":55,\"title\":\"Design notes\",\"space\":{\"id\":98},\"status\":\"current\"}"
            << "";
        QTest::newRow("content id when no id") << "{\"contentId\":\"55\"," + good + "}"
                                               << "";
        // An id that is present but null still counts as the id. The contentId would match, yet it
        // is not consulted; it stands in only when the id key is absent, as in the row above.
        QTest::newRow("null id is the id")
            << "{\"id\":null,\"contentId\":\"55\"," + good + "}" << mismatch("id");
        QTest::newRow("other id") << "{\"id\":\"56\"," + good + "}" << mismatch("id");
        QTest::newRow("other space")
            << "{\"id\":\"55\",\"title\":\"Design notes\",\"spaceId\":\"97\",\"status\":\"current\"}"
            << mismatch("spaceId");
        QTest::newRow("status missing")
            << "{\"id\":\"55\",\"title\":\"Design notes\",\"spaceId\":\"98\"}" << mismatch("status");
        QTest::newRow("status archived")
            << "{\"id\":\"55\",\"title\":\"Design notes\",\"spaceId\":\"98\",\"status\":\"archived\"}"
            << mismatch("status");
        // Titles are compared exactly, with no trimming.
        QTest::newRow("title with a trailing space")
            << "{\"id\":\"55\",\"title\":\"Design notes \",\"spaceId\":\"98\",\"status\":\"current\"}"
            << mismatch("title");
        // The lower-case "design" is enough to fail the title. Both failing fields are gathered
        // into one message instead of stopping at the first.
        QTest::newRow("title and type") << "{\"id\":\"55\",\"type\":\"blogpost\",\"title\":\"design "
                                           "notes\",\"spaceId\":\"98\",\"status\":\"current\"}"
                                        << mismatch("title, type");
        QTest::newRow("type in another case")
            << "{\"id\":\"55\",\"type\":\"Page\"," + good + "}" << mismatch("type");
        // The type is checked only when it is a text: the number 1 passes, while "Page" in the row
        // above fails for its capital.
        QTest::newRow("type not a text passes") << "{\"id\":\"55\",\"type\":1," + good + "}"
                                                << "";
        // Fixes the order of the names in the message. Values of the wrong JSON kind count as
        // mismatches for the first four fields, and the unknown type text adds the fifth.
        QTest::newRow("everything wrong")
            << "{\"id\":[55],\"type\":\"x\",\"title\":7,\"spaceId\":true,\"status\":{}}"
            << mismatch("id, spaceId, status, title, type");
        // Four fields are required; type is not listed because its absence is allowed.
        QTest::newRow("empty page") << "{}" << mismatch("id, spaceId, status, title");
    }
    void metadata()
    {
        QFETCH(QString, page);
        QFETCH(QString, result);
        // validateMetadata reports only by throwing, so the lambda returns an empty text to stand
        // for a pass. That equals the empty result column.
        QCOMPARE(outcome([&] {
                     RovoReadback::validateMetadata(space(), json(page).toObject(), QStringLiteral("55"),
                                                    item);
                     return QString();
                 }),
                 result);
    }

    void parentReported_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("result"); // "done", a query or an error
        // The search for page 55 under parent 123. Inside the quoted space key the quote and the
        // backslash each gain a backslash, so D"O\C is sent as D\"O\\C; the ids stand unquoted.
        const QString query =
            QStringLiteral("type = page AND id = 55 AND parent = 123 AND space = \"D\\\"O\\\\C\"");
        // A null parentId is a report that the page has no parent, not a missing report. It
        // settles the question without a search, here as a match and in the next row as a
        // mismatch.
        QTest::newRow("null parent, none approved") << "{\"parentId\":null}"
                                                    << ""
                                                    << "55"
                                                    << "done";
        QTest::newRow("null parent, one approved") << "{\"parentId\":null}"
                                                   << "123"
                                                   << "55" << mismatch("parentId");
        QTest::newRow("parent object with a number") << "{\"parent\":{\"id\":123}}"
                                                     << "123"
                                                     << "55"
                                                     << "done";
        // Within a parent object the id may also be named parentContentId.
        QTest::newRow("parent content id") << "{\"parent\":{\"parentContentId\":\"123\"}}"
                                           << "123"
                                           << "55"
                                           << "done";
        QTest::newRow("other parent") << "{\"parent_id\":\"9\"}"
                                      << "123"
                                      << "55" << mismatch("parentId");
        QTest::newRow("a parent, none approved") << "{\"parentId\":\"123\"}"
                                                 << ""
                                                 << "55" << mismatch("parentId");
        // The parentId itself is not unwrapped when it is an object, even though the id inside
        // would match. It still counts as a report, so the result is a mismatch and not a search.
        QTest::newRow("unusable parent") << "{\"parentId\":{\"id\":\"123\"}}"
                                         << "123"
                                         << "55" << mismatch("parentId");
        // parentId is read before parent, and a wrong value there is final: the matching 123 in
        // the second place does not rescue the page.
        QTest::newRow("first report decides") << "{\"parentId\":\"9\",\"parent\":{\"id\":\"123\"}}"
                                              << "123"
                                              << "55" << mismatch("parentId");
        // With no approved parent and none reported there is nothing to confirm, so no query is
        // built.
        QTest::newRow("nothing reported, none approved") << "{}"
                                                         << ""
                                                         << "55"
                                                         << "done";
        // A bare text under "parent" is not taken as a report, so this page is handled like one
        // that names no parent and the search has to decide.
        QTest::newRow("nothing reported") << "{\"parent\":\"123\"}"
                                          << "123"
                                          << "55" << query;
        // The key would enter the query without quotes, so extra words in it would change the
        // condition. It is refused with the parent mismatch before a query is returned.
        QTest::newRow("key unfit for a query") << "{}"
                                               << "123"
                                               << "55 OR 1=1" << mismatch("parentId");
    }
    void parentReported()
    {
        QFETCH(QString, page);
        QFETCH(QString, parent);
        QFETCH(QString, key);
        QFETCH(QString, result);
        // parentSearch has three results: no value when the parent is settled, a query when a
        // search must confirm it, or a thrown mismatch. "done" makes the first one visible in the
        // table.
        QCOMPARE(outcome([&] {
                     return RovoReadback::parentSearch(space(parent), json(page).toObject(), key, item)
                         .value_or(QStringLiteral("done"));
                 }),
                 result);
    }

    void parentSearchAnswer_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("outcome");
        // An empty result is not a failure: parentFound returns false, which leaves room to ask
        // again. A wrong row, by contrast, throws.
        QTest::newRow("no row yet") << "{\"results\":[]}"
                                    << "again";
        QTest::newRow("the page") << "{\"results\":[{\"id\":\"55\"}]}"
                                  << "confirmed";
        // The rows may sit under data.pages, and a row may carry its id inside a content object,
        // as a number too.
        QTest::newRow("the page in a content object") << "{\"data\":{\"pages\":[{\"content\":{\"id\":55}}]}}"
                                                      << "confirmed";
        QTest::newRow("another page") << "[{\"id\":\"56\"}]" << mismatch("parentId (CQL)");
        // Exactly one row is expected. Two rows fail even though both name page 55.
        QTest::newRow("two rows") << "{\"results\":[{\"id\":\"55\"},{\"id\":\"55\"}]}"
                                  << mismatch("parentId (CQL)");
        // Without a recognised list the answer is an error, not an empty result. The message
        // describes the shape, object(message=text,other=0), and leaves out the value "x".
        QTest::newRow("unusable answer") << "{\"message\":\"x\"}"
                                         << "error: Unexpected Atlassian results/pages/values/contents "
                                            "response format (object(message=text,other=0)).";
    }
    void parentSearchAnswer()
    {
        QFETCH(QString, result);
        QFETCH(QString, outcome);
        // The local variable outcome hides the helper function of that name, so the global scope
        // prefix is needed to call it.
        QCOMPARE(::outcome([&] {
                     return RovoReadback::parentFound(json(result), QStringLiteral("55"), item)
                                ? QStringLiteral("confirmed")
                                : QStringLiteral("again");
                 }),
                 outcome);
    }

    void sameMarkdown_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("approved");
        QTest::addColumn<bool>("same");
        QTest::newRow("both empty") << ""
                                    << "" << true;
        // Equal texts match even when they contain markup. The last two rows show that markup on
        // one side only, in either text, makes them differ.
        QTest::newRow("identical with markup") << "a<br>b"
                                               << "a<br>b" << true;
        QTest::newRow("empty approved") << "x"
                                        << "" << false;
        // Spaces alone do not equal an empty page, though neither has content to show. Empty
        // matches only empty.
        QTest::newRow("approved without blocks") << ""
                                                 << "   " << false;
        // Bold marks, doubled spaces, the bullet sign and the final line break do not count as
        // differences.
        QTest::newRow("formatting and spacing") << "**Title**  text\n\n* one\n* two\n"
                                                << "Title text\n\n- one\n- two" << true;
        // The start number of a list is ignored: 4 and 5 match 1 and 2.
        QTest::newRow("renumbered") << "1. a\n2. b"
                                    << "4. a\n5. b" << true;
        // An underlined heading can span two lines, but a "#" heading ends with its line. Read
        // literally, the readback is a heading plus a paragraph, and it still has to match the
        // approved two-line heading.
        QTest::newRow("restored heading") << "# Line one  \nLine two\n\nBody"
                                          << "Line one\nLine two\n===\n\nBody" << true;
        QTest::newRow("link escaped in the readback")
            << "[Статья](https://ru.wikipedia.org/wiki/%D0%A1%D1%82%D0%B0%D1%82%D1%8C%D1%8F)"
            << "[Статья](https://ru.wikipedia.org/wiki/Статья)" << true;
        // %D0%A1 decodes to the single letter С, not to the whole word Статья, so the addresses
        // differ although the link text is the same.
        QTest::newRow("link to another address") << "[Статья](https://ru.wikipedia.org/wiki/%D0%A1)"
                                                 << "[Статья](https://ru.wikipedia.org/wiki/Статья)" << false;
        QTest::newRow("other word") << "# Design\n\nText!"
                                    << "# Design\n\nText." << false;
        // The heading level counts, even when the words agree.
        QTest::newRow("other level") << "## Design"
                                     << "# Design" << false;
        QTest::newRow("markup in the readback") << "Text<br>"
                                                << "Text" << false;
        QTest::newRow("markup in the approved text") << "Text"
                                                     << "Text<br>" << false;
    }
    void sameMarkdown()
    {
        QFETCH(QString, actual);
        QFETCH(QString, approved);
        QFETCH(bool, same);
        QCOMPARE(RovoReadback::sameMarkdown(actual, approved), same);
    }

    void pageBody_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("body"); // "format: value", or "-" for none
        // A detail of "summary" marks the page as shortened, so its body is ignored even though a
        // text is there.
        QTest::newRow("summary only") << "{\"detail\":\"summary\",\"body\":\"x\"}"
                                      << "markdown"
                                      << "-";
        // A text without a stated format takes the requested one.
        QTest::newRow("bare text") << "{\"body\":\"# x\"}"
                                   << "markdown"
                                   << "markdown: # x";
        QTest::newRow("representation and value")
            << "{\"body\":{\"representation\":\"storage\",\"value\":\"<p>x</p>\"}}"
            << "markdown"
            << "storage: <p>x</p>";
        // A stated format wins over representation and is returned as written. The requested
        // "html" does not filter it out.
        QTest::newRow("format before representation")
            << "{\"body\":{\"format\":\"md\",\"representation\":\"storage\",\"value\":\"x\"}}"
            << "html"
            << "md: x";
        // A format of the wrong JSON kind falls back to the requested name, not to the
        // representation beside it.
        QTest::newRow("format not a text")
            << "{\"body\":{\"format\":1,\"representation\":\"storage\",\"value\":\"x\"}}"
            << "html"
            << "html: x";
        // When the body is keyed by representation, the key becomes the format. Its content may be
        // an object with a value, as here, or a plain text, as in the next row.
        QTest::newRow("by representation key") << "{\"body\":{\"storage\":{\"value\":\"s\"}}}"
                                               << "markdown"
                                               << "storage: s";
        QTest::newRow("requested first") << "{\"body\":{\"markdown\":\"m\",\"html\":\"h\"}}"
                                         << "html"
                                         << "html: h";
        // The requested format is absent, so markdown is preferred to view, although view comes
        // first in the text.
        QTest::newRow("markdown next") << "{\"body\":{\"view\":\"v\",\"markdown\":\"m\"}}"
                                       << "html"
                                       << "markdown: m";
        QTest::newRow("under content") << "{\"content\":{\"body\":{\"value\":\"c\"}}}"
                                       << "markdown"
                                       << "markdown: c";
        // The same key that holds "summary" as a text may hold an object, which is then searched
        // for a body.
        QTest::newRow("detail object") << "{\"detail\":{\"body\":\"d\"}}"
                                       << "html"
                                       << "html: d";
        QTest::newRow("body before content") << "{\"body\":\"b\",\"content\":\"c\"}"
                                             << "markdown"
                                             << "markdown: b";
        // A number is no body, so the search goes on to content instead of giving up.
        QTest::newRow("unusable body, usable content") << "{\"body\":5,\"content\":\"c\"}"
                                                       << "markdown"
                                                       << "markdown: c";
        // The path is body, body, content, and the storage key is found inside that third object.
        // One more body around it, as in the next row, is beyond the limit and gives no body.
        QTest::newRow("three levels down") << "{\"body\":{\"body\":{\"content\":{\"storage\":\"s\"}}}}"
                                           << "markdown"
                                           << "storage: s";
        QTest::newRow("four levels down")
            << "{\"body\":{\"body\":{\"content\":{\"body\":{\"storage\":\"s\"}}}}}"
            << "markdown"
            << "-";
        // The nesting is the same as in the row above, but a direct value is still read there
        // while a representation key is not. The depth limit therefore depends on the kind of key.
        QTest::newRow("value at the third level")
            << "{\"body\":{\"body\":{\"content\":{\"body\":{\"value\":\"v\"}}}}}"
            << "markdown"
            << "markdown: v";
        QTest::newRow("no body") << "{\"title\":\"t\",\"detail\":\"full\"}"
                                 << "markdown"
                                 << "-";
        QTest::newRow("list body") << "{\"body\":[\"x\"]}"
                                   << "markdown"
                                   << "-";
    }
    void pageBody()
    {
        QFETCH(QString, page);
        QFETCH(QString, requested);
        QFETCH(QString, body);
        const auto found = RovoReadback::pageBody(json(page).toObject(), requested);
        QCOMPARE(found ? found->format + QStringLiteral(": ") + found->value : QStringLiteral("-"), body);
    }

    void bodyField_data()
    {
        QTest::addColumn<QString>("approved");
        QTest::addColumn<QString>("readback");
        QTest::addColumn<QString>("field");
        // The counts are approved blocks, then page blocks. The two approved blocks match the
        // page's first two, so no position is given.
        QTest::newRow("longer page") << "a\n\nb"
                                     << "a\n\nb\n\nc"
                                     << "body (2 / 3 blocks)";
        // Positions start at 1: block a agrees, b against x is the first difference, hence #2
        // beside the counts 3 and 2.
        QTest::newRow("differs at the second") << "a\n\nb\n\nc"
                                               << "a\n\nx"
                                               << "body (3 / 2 blocks, #2)";
        // With no approved blocks there is no pair to compare, so only the counts appear.
        QTest::newRow("no approved blocks") << ""
                                            << "a\n\nb\n\nc"
                                            << "body (0 / 3 blocks)";
        // A heading and a paragraph with the same text still differ, because the kind of block is
        // compared too.
        QTest::newRow("only the kind differs") << "# a"
                                               << "a"
                                               << "body (1 / 1 blocks, #1)";
    }
    void bodyField()
    {
        QFETCH(QString, approved);
        QFETCH(QString, readback);
        QFETCH(QString, field);
        // Both texts go through the same parser, so their blocks are split alike. The approved
        // blocks must come first, since swapping the arguments would swap the counts.
        QCOMPARE(RovoReadback::bodyField(RovoPageSemantics::markdown(approved).blocks,
                                         RovoPageSemantics::markdown(readback).blocks),
                 field);
    }
};

QTEST_GUILESS_MAIN(DestinationReadbackTest)
#include "tst_destinationreadback.moc"
