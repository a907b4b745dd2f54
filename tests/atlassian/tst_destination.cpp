// The Atlassian destination's readers of loosely shaped tool results, and
// the values it puts into JQL and CQL queries.
#include "atlassian/RovoDestination.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// A JSON value written in a table: the document's only element.
QJsonValue json(const QString& text)
{
    // An empty cell becomes Undefined, the value Qt gives for a member that is absent. The cell
    // "null" is parsed instead and stays a JSON null, so a table can test both.
    if (text.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // A JSON document in Qt holds an array or an object at its top, so a bare scalar would not
    // parse. The brackets turn -5 into [-5], and the value is then taken back out as element 0.
    const QJsonDocument document = QJsonDocument::fromJson(("[" + text + "]").toUtf8());
    // A table cell that is not valid JSON gives a null document. The assertion stops a debug build
    // there, before the cell could pass for a missing value.
    Q_ASSERT(document.isArray());
    return document.array().at(0);
}

// Writes any JSON value, scalars included, by wrapping it in a one-element array and cutting the
// two brackets off again: [{"a":1}] becomes {"a":1}. QJsonObject keeps its keys sorted, so
// expected objects in the tables must list their keys alphabetically, whatever the order in the
// input.
QString compact(const QJsonValue& value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// The reader's result as compact JSON, or "error: <message>".
template <typename Read> QString outcome(Read read)
{
    // Only AppIssue is turned into text, so one column can hold either a result or a refusal. An
    // exception of another type is not caught here and fails the run.
    try {
        return read();
    } catch (const AppIssue& issue) {
        return QStringLiteral("error: ") + issue.message();
    }
}

// Written out as a literal rather than fetched from the translations, so a change of the English
// wording shows up as a failure in the label query rows.
const QString unexpected =
    QStringLiteral("error: Atlassian returned an unexpected response. Check the provider before retrying.");

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data fills the table
// for the slot of the same name, which then runs once per row. The readers under test are static,
// except inSpace, which needs a destination with an id.
class DestinationTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test. The tables compare full English messages, so the language
    // must not depend on the machine or on an earlier run.
    void initTestCase() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }

    // An identifier may come as text or as a whole number and is returned as text. The refused
    // rows fix the limits: a colon, a quote, non-ASCII letters, empty text, more than 128 bytes,
    // and values that are neither text nor number.
    void identifier_data()
    {
        QTest::addColumn<QString>("value");      // JSON; empty: missing
        QTest::addColumn<QString>("identifier"); // "-": none
        QTest::newRow("text") << "\"PROJ-12_a\""
                              << "PROJ-12_a";
        QTest::newRow("number") << "10042"
                                << "10042";
        QTest::newRow("negative number") << "-5"
                                         << "-5";
        // This is 2^53 + 1, which a double cannot hold: it would round to 9007199254740992 and
        // name another object. The reader must take the number as a 64-bit integer.
        QTest::newRow("large integer") << "9007199254740993"
                                       << "9007199254740993";
        QTest::newRow("integral double") << "12.0"
                                         << "12";
        QTest::newRow("fraction") << "1.5"
                                  << "-";
        // 1e300 has no fraction, so a test for whole numbers alone would let it through. It has to
        // be refused because it lies outside the 64-bit integer range.
        QTest::newRow("huge number") << "1e300"
                                     << "-";
        QTest::newRow("text with a colon") << "\"ari:cloud:1\""
                                           << "-";
        // After the C++ and JSON escapes the value is A" OR 1=1. Inside a quoted query value its
        // quote would end the string and make the rest part of the query.
        QTest::newRow("text with a quote") << "\"A\\\" OR 1=1\""
                                           << "-";
        QTest::newRow("non-ASCII letters") << "\"ПРОЕКТ\""
                                           << "-";
        QTest::newRow("empty text") << "\"\""
                                    << "-";
        QTest::newRow("129 bytes") << "\"" + QString(129, 'a') + "\""
                                   << "-";
        // The longest identifier accepted; together with the row above it pins the limit at
        // exactly 128.
        QTest::newRow("128 bytes") << "\"" + QString(128, 'a') + "\"" << QString(128, 'a');
        QTest::newRow("null") << "null"
                              << "-";
        QTest::newRow("missing") << ""
                                 << "-";
        QTest::newRow("boolean") << "true"
                                 << "-";
        QTest::newRow("object") << "{\"id\":\"1\"}"
                                << "-";
        QTest::newRow("list") << "[\"1\"]"
                              << "-";
    }
    void identifier()
    {
        QFETCH(QString, value);
        QFETCH(QString, identifier);
        QCOMPARE(RovoDestination::identifier(json(value)).value_or(QStringLiteral("-")), identifier);
    }

    // The list is looked for in a fixed order: the value itself, then the caller's keys, then
    // data, then result, and again inside the latter two. When nothing fits, the error describes
    // the shape of the value without quoting its content.
    void rows_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("rows");
        const QStringList values{"values"};
        const QStringList three{"values", "projects", "results"};
        QTest::newRow("bare list") << "[{\"a\":1},{\"b\":2}]" << values << "[{\"a\":1},{\"b\":2}]";
        QTest::newRow("empty list") << "[]" << values << "[]";
        QTest::newRow("under a key") << "{\"projects\":[{\"key\":\"A\"}]}" << three << "[{\"key\":\"A\"}]";
        // Both keys hold a list; "values" wins because it stands first in the caller's keys, not
        // because of its place in the object.
        QTest::newRow("keys in their order")
            << "{\"results\":[{\"r\":1}],\"values\":[{\"v\":1}]}" << three << "[{\"v\":1}]";
        QTest::newRow("through data and result")
            << "{\"data\":{\"result\":{\"values\":[{\"id\":1}]}}}" << values << "[{\"id\":1}]";
        QTest::newRow("wrong key type, then result")
            << "{\"values\":\"text\",\"result\":[]}" << values << "[]";
        // One element that is no object, here the 2, disqualifies the whole list. The reader
        // neither drops that element nor returns the rest, but goes on to data.
        QTest::newRow("list with a non-object falls through")
            << "{\"values\":[{\"id\":1},2],\"data\":[{\"id\":3}]}" << values << "[{\"id\":3}]";
        QTest::newRow("data before result")
            << "{\"data\":[{\"d\":1}],\"result\":[{\"r\":1}]}" << values << "[{\"d\":1}]";
        QTest::newRow("bare text") << "\"a | b\"" << three
                                   << "error: Unexpected Atlassian values/projects/results response format "
                                      "(text(table-like)).";
        // The summary gives the type of each key that was asked for and only a count of the
        // others: "values" is a number, and "name" is the one in other=1.
        QTest::newRow("object without rows") << "{\"name\":\"x\",\"values\":5}" << values
                                             << "error: Unexpected Atlassian values response format "
                                                "(object(values=number,other=1)).";
        // A data member decides by being there, even as null: the search goes into it and fails,
        // and the empty list under result is not reached. The "other" in the message describes
        // that null.
        QTest::newRow("null data") << "{\"data\":null,\"result\":[]}" << values
                                   << "error: Unexpected Atlassian values response format (other).";
        // The count is of all three elements, but only the first two are described, which keeps
        // the message short for long lists.
        QTest::newRow("list of texts")
            << "[\"a\",\"b\",\"c\"]" << values
            << "error: Unexpected Atlassian values response format (array(3)[text,text]).";
        QTest::newRow("missing") << "" << values
                                 << "error: Unexpected Atlassian values response format (other).";
    }
    void rows()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, keys);
        QFETCH(QString, rows);
        QCOMPARE(outcome([&] {
                     QJsonArray list;
                     for (const QJsonObject& row : RovoDestination::rows(json(value), keys))
                         list << row;
                     return compact(list);
                 }),
                 rows);
    }

    // An object with an id is taken as it stands. Otherwise the reader goes down through data,
    // result and the caller's keys, here page and content, and settles for the deepest object it
    // reached if no id turns up.
    void object_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("object");
        QTest::newRow("bare") << "{\"id\":\"7\",\"title\":\"t\"}"
                              << "{\"id\":\"7\",\"title\":\"t\"}";
        QTest::newRow("under data") << "{\"data\":{\"id\":5}}"
                                    << "{\"id\":5}";
        // The presence of id counts, not its value. If null were treated as absent, the reader
        // would go into data and return {"id":5}.
        QTest::newRow("null id decides") << "{\"id\":null,\"data\":{\"id\":5}}"
                                         << "{\"data\":{\"id\":5},\"id\":null}";
        QTest::newRow("key decides") << "{\"key\":\"A-1\",\"issue\":{\"id\":1}}"
                                     << "{\"issue\":{\"id\":1},\"key\":\"A-1\"}";
        QTest::newRow("through result and a key") << "{\"result\":{\"page\":{\"id\":\"9\"}}}"
                                                  << "{\"id\":\"9\"}";
        QTest::newRow("first object in order") << "{\"content\":{\"id\":\"c\"},\"page\":{\"id\":\"p\"}}"
                                               << "{\"id\":\"p\"}";
        // A data member of the wrong type is passed over here and the caller's keys are still
        // tried, whereas rows() stops at a null data.
        QTest::newRow("data that is no object") << "{\"data\":\"x\",\"page\":{\"id\":\"p\"}}"
                                                << "{\"id\":\"p\"}";
        QTest::newRow("only a title") << "{\"title\":\"t\"}"
                                      << "{\"title\":\"t\"}";
        // No level has an id, so the page below data is returned rather than refused; a caller
        // that needs an id must check for it.
        QTest::newRow("deepest without id") << "{\"data\":{\"page\":{\"title\":\"t\"}}}"
                                            << "{\"title\":\"t\"}";
        QTest::newRow("list") << "[{\"id\":1}]"
                              << "error: Unexpected Atlassian page/content response format "
                                 "(array(1)[object(id=number,other=0)]).";
        QTest::newRow("text") << "\"done\""
                              << "error: Unexpected Atlassian page/content response format (text).";
    }
    void object()
    {
        QFETCH(QString, value);
        QFETCH(QString, object);
        QCOMPARE(outcome([&] {
                     return compact(RovoDestination::object(
                         json(value), {QStringLiteral("page"), QStringLiteral("content")}));
                 }),
                 object);
    }

    // A page belongs to the space if either its spaceId or the id of its space object equals the
    // destination's id. Numbers are compared as their text, and letters by exact case.
    void pageInSpace_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("space");
        QTest::addColumn<bool>("inSpace");
        QTest::newRow("space id text") << "{\"spaceId\":\"123\"}"
                                       << "123" << true;
        QTest::newRow("space id number") << "{\"spaceId\":123}"
                                         << "123" << true;
        QTest::newRow("space object") << "{\"space\":{\"id\":123}}"
                                      << "123" << true;
        // A spaceId that differs does not settle the matter: the matching id in the space object
        // is enough.
        QTest::newRow("wrong id, right object") << "{\"spaceId\":\"9\",\"space\":{\"id\":\"123\"}}"
                                                << "123" << true;
        QTest::newRow("other space") << "{\"spaceId\":\"9\",\"space\":{\"id\":\"8\"}}"
                                     << "123" << false;
        QTest::newRow("space as text") << "{\"space\":\"123\"}"
                                       << "123" << false;
        QTest::newRow("neither") << "{\"id\":\"1\"}"
                                 << "123" << false;
        // With no id on either side the two would compare equal as empty texts. The answer must
        // still be no, or a destination without an id would accept every page that names no space.
        QTest::newRow("neither, no space id") << "{}"
                                              << "" << false;
        QTest::newRow("case matters") << "{\"spaceId\":\"abc\"}"
                                      << "ABC" << false;
    }
    void pageInSpace()
    {
        QFETCH(QString, page);
        QFETCH(QString, space);
        QFETCH(bool, inSpace);
        RovoDestination destination;
        destination.id = space;
        QCOMPARE(destination.inSpace(json(page).toObject()), inSpace);
    }

    void currentPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("current");
        QTest::newRow("current") << "{\"status\":\"current\"}" << true;
        QTest::newRow("upper case") << "{\"status\":\"CURRENT\"}" << true;
        QTest::newRow("archived") << "{\"status\":\"archived\"}" << false;
        QTest::newRow("missing") << "{}" << false;
        QTest::newRow("not a text") << "{\"status\":1}" << false;
    }
    void currentPage()
    {
        QFETCH(QString, page);
        QFETCH(bool, current);
        QCOMPARE(RovoDestination::current(json(page).toObject()), current);
    }

    // With an approved id, only the id counts; without one, the key must match exactly, including
    // its case.
    void approvedSpace_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("spaceKey");
        QTest::addColumn<QString>("spaceID"); // empty: none approved
        QTest::addColumn<bool>("approved");
        QTest::newRow("by key") << "{\"key\":\"DOC\",\"id\":1}"
                                << "DOC"
                                << "" << true;
        QTest::newRow("key in another case") << "{\"key\":\"doc\"}"
                                             << "DOC"
                                             << "" << false;
        QTest::newRow("no key") << "{\"id\":1}"
                                << "DOC"
                                << "" << false;
        QTest::newRow("by numeric id") << "{\"key\":\"X\",\"id\":98}"
                                       << "DOC"
                                       << "98" << true;
        // The key matches, but 97 is not the approved 98. A key must not stand in for an id that
        // was approved, so the row is refused.
        QTest::newRow("id approved, key matches only") << "{\"key\":\"DOC\",\"id\":97}"
                                                       << "DOC"
                                                       << "98" << false;
        QTest::newRow("id approved, row without id") << "{\"key\":\"DOC\"}"
                                                     << "DOC"
                                                     << "98" << false;
    }
    void approvedSpace()
    {
        QFETCH(QString, row);
        QFETCH(QString, spaceKey);
        QFETCH(QString, spaceID);
        QFETCH(bool, approved);
        PublicationDestinations choice;
        choice.confluenceSpace = spaceKey;
        // The id is set only when the table has one, because an id left unset is what makes the
        // comparison go by key.
        if (!spaceID.isEmpty())
            choice.confluenceSpaceID = spaceID;
        QCOMPARE(RovoDestination::approvedSpace(json(row).toObject(), choice), approved);
    }

    // A site may spell the approved key in another case, never with other
    // characters: Unicode folding would take the Kelvin sign or a long s
    // for an ASCII letter.
    void projectKeys_data()
    {
        QTest::addColumn<QString>("approved");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("same");
        QTest::newRow("same") << "PROJ"
                              << "PROJ" << true;
        QTest::newRow("other case") << "proj_1"
                                    << "PROJ_1" << true;
        QTest::newRow("Kelvin sign") << "kit"
                                     << "\u212AIT" << false;
        QTest::newRow("long s") << "SPACE"
                                << "\u017FPACE" << false;
        // The two differ only in case, yet the quote is a character that no project key may hold,
        // so they are refused even though a plain caseless comparison would match.
        QTest::newRow("quote in the site's key") << "abc\""
                                                 << "ABC\"" << false;
        QTest::newRow("longer") << "AB"
                                << "ABC" << false;
        // Two empty keys are equal as texts but do not count as the same project.
        QTest::newRow("empty") << ""
                               << "" << false;
    }
    void projectKeys()
    {
        QFETCH(QString, approved);
        QFETCH(QString, written);
        QFETCH(bool, same);
        QCOMPARE(RovoDestination::sameProjectKey(approved, written), same);
    }

    void labelQuery_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("query");
        QTest::newRow("plain") << "PROJ"
                               << "quillmark-preflight"
                               << "project = \"PROJ\" AND labels = \"quillmark-preflight\"";
        // Put in unchecked, this key would give project = "P" OR project = "X" and widen the
        // search to another project. It is refused, not escaped.
        QTest::newRow("crafted key") << "P\" OR project = \"X"
                                     << "quillmark-1" << unexpected;
        QTest::newRow("label with a space") << "PROJ"
                                            << "quillmark 1" << unexpected;
        QTest::newRow("empty key") << ""
                                   << "quillmark-1" << unexpected;
        QTest::newRow("non-ASCII key") << "\u212AIT"
                                       << "quillmark-1" << unexpected;
    }
    void labelQuery()
    {
        QFETCH(QString, key);
        QFETCH(QString, label);
        QFETCH(QString, query);
        QCOMPARE(outcome([&] { return RovoDestination::labelQuery(key, label); }), query);
    }

    // Titles are free text, so they are escaped where labelQuery refuses. The second case fixes
    // the order: for \" the backslash must be doubled before the quote is escaped. The other way
    // round, the backslash added for the quote would be doubled too, and the quote would end the
    // string early.
    void cqlQueries()
    {
        QCOMPARE(RovoDestination::cqlText(QStringLiteral("a\"b\\c")), QStringLiteral("\"a\\\"b\\\\c\""));
        QCOMPARE(RovoDestination::cqlText(QStringLiteral("\\\"")), QStringLiteral("\"\\\\\\\"\""));
        QCOMPARE(RovoDestination::titleQuery(QStringLiteral("DOC"), QStringLiteral("Say \"hi\" \\ bye")),
                 QStringLiteral("space = \"DOC\" AND type = page AND title = \"Say \\\"hi\\\" \\\\ bye\""));
    }

    // Only the sentence is translated; the requested key "issue" and the shape name "number" stay
    // as they are in each language.
    void shapeErrorsInRussian()
    {
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        const QString message =
            outcome([] { return compact(RovoDestination::object(json("3"), {"issue"})); });
        // English is restored before the comparison, because a failing QCOMPARE leaves the
        // function at once and would leave Russian set for whatever runs next.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(message, QStringLiteral("error: Непредвиденный формат ответа Atlassian issue (number)."));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(DestinationTest)
#include "tst_destination.moc"
