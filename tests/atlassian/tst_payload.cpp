// What the Atlassian MCP client makes of tool answers without asking the
// server: payload unwrapping, the agent's text, Markdown tables, the site
// catalog and the shape of an unexpected answer.
#include "atlassian/RovoTransport.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Parses expected values with readJson itself, which also takes bare scalars. A malformed literal
// ends the run through qFatal, so a typo in a row can't pass as a test result.
QJsonValue json(const QString& text)
{
    const std::optional<QJsonValue> value = RovoTransport::readJson(text.toUtf8());
    if (!value)
        qFatal("not JSON: %s", qPrintable(text));
    return *value;
}

// Gives a row the exact QJsonValue type its column was declared with; a plain QString would not
// match that column.
QJsonValue text(const QString& value)
{
    return QJsonValue(value);
}

// The JSON text of the value.
QString encoded(const QJsonValue& value)
{
    // QJsonDocument holds only a list or an object, so the value is wrapped in a list and the two
    // brackets are cut off again: [5] becomes 5.
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(list.mid(1, list.size() - 2));
}

// In lower case, since the catalog rows expect that form back even for an ID given in capitals.
const QString cloud = QStringLiteral("3f8e1c2a-5b6d-4e7f-8a9b-0c1d2e3f4a5b");

// Flattens a site list to "url=id;url=id", keeping its order so that sorting is tested too. An
// empty list gives an empty string.
QString sites(const QList<RovoTransport::Site>& list)
{
    QStringList parts;
    for (const RovoTransport::Site& site : list)
        parts.append(site.site.toString() + QLatin1Char('=') + site.cloudID);
    return parts.join(QLatin1Char(';'));
}

} // namespace

// Qt Test runs each slot ending in _data first, then calls the slot of the same name once per row.
// A row's values must follow the order and types of its columns.
class PayloadTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots. The expected error messages are English, so
    // the language is fixed here instead of following the machine's setting.
    void initTestCase() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }

    void payload_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QJsonValue>("expected");
        const auto item = [](const QString& body) { return QJsonObject{{"type", "text"}, {"text", body}}; };
        const QJsonValue object = json(R"({"a":1})");
        // Each text item is unwrapped by itself; several results stay a list, while a single item
        // further down yields its bare value, not a list of one.
        QTest::newRow("two text items of JSON objects")
            << QJsonValue(QJsonArray{item(R"({"a":1})"), item(R"({"b":2})")}) << json(R"([{"a":1},{"b":2}])");
        QTest::newRow("two plain text items")
            << QJsonValue(QJsonArray{item("one"), item("two")}) << json(R"(["one","two"])");
        QTest::newRow("one plain text item") << QJsonValue(QJsonArray{item("one")}) << text("one");
        // When exactly one item holds structured data, the plain texts beside it are dropped as
        // mere introduction.
        QTest::newRow("the one structured value among texts")
            << QJsonValue(QJsonArray{item("Found:"), item(R"({"a":1})")}) << object;
        // One item that isn't text stops the unwrapping of the whole list, so the image data is
        // not lost.
        QTest::newRow("an image item leaves the list as it is")
            << QJsonValue(QJsonArray{item("x"), QJsonObject{{"type", "image"}, {"data", "AA=="}}})
            << QJsonValue(QJsonArray{item("x"), QJsonObject{{"type", "image"}, {"data", "AA=="}}});
        // The wrapper may carry only content, isError and _meta. Its content then goes through the
        // same steps: list, text item, JSON text, object.
        QTest::newRow("result wrapper")
            << QJsonValue(
                   QJsonObject{{"content", QJsonArray{item(R"({"a":1})")}}, {"isError", false}, {"_meta", 1}})
            << object;
        // Here taking content alone would lose total, so nothing is unwrapped, not even the text
        // item inside.
        QTest::newRow("object with another key is kept")
            << QJsonValue(QJsonObject{{"content", QJsonArray{item("x")}}, {"total", 1}})
            << QJsonValue(QJsonObject{{"content", QJsonArray{item("x")}}, {"total", 1}});
        QTest::newRow("label line") << text("Projects:\n{\"a\":1}\n") << object;
        QTest::newRow("label line before CR LF") << text("Projects:\r\n{\"a\":1}") << object;
        QTest::newRow("label of 159 characters") << text(QString(158, 'x') + ":\n{\"a\":1}") << object;
        // The colon counts towards the length: 158 letters and a colon make 159 and pass, 159 and
        // a colon make 160 and do not.
        QTest::newRow("label of 160 characters is none")
            << text(QString(159, 'x') + ":\n{\"a\":1}") << text(QString(159, 'x') + ":\n{\"a\":1}");
        QTest::newRow("fence with json") << text("Here:\n```json\n[1,\n2]\n```\n") << json("[1,2]");
        QTest::newRow("fence in capitals, no label") << text(" ```JSON\n[1]\n ``` ") << json("[1]");
        QTest::newRow("bare fence") << text("```\n{\"a\":1}\n```") << object;
        QTest::newRow("a later fence keeps the text")
            << text("Result\n```json\n[1]\n```\n```\nmore") << text("Result\n```json\n[1]\n```\n```\nmore");
        // Removing the label doesn't help: what remains has a fence after the closing one, so it
        // is no single block and the text comes back whole, label included.
        QTest::newRow("a later fence, yet a label")
            << text("Result:\n```json\n[1]\n```\n```") << text("Result:\n```json\n[1]\n```\n```");
        QTest::newRow("JSON string of an object") << text("\"{\\\"a\\\":1}\"") << object;
        QTest::newRow("white space and no-break spaces trimmed")
            << text(QStringLiteral("\u00a0 \t[1]\u2029")) << json("[1]");
        // readJson accepts "5", but payload turns text only into structured values. The comparison
        // tells the text "5" from the number 5, which has its own row below.
        QTest::newRow("bare number text stays text") << text("5") << text("5");
        QTest::newRow("text that only looks like JSON") << text("{not json") << text("{not json");
        QTest::newRow("number") << QJsonValue(5) << QJsonValue(5);

        // Eight levels of JSON strings around an object: all eight unwrapped;
        // with one more, the last level is left as it is.
        QJsonValue nested = encoded(object);
        // Starts at 1 because the encoded(object) above already made the first level; seven more
        // passes make eight.
        for (int level = 1; level < 8; ++level)
            nested = encoded(nested);
        QTest::newRow("eight levels") << nested << object;
        QTest::newRow("nine levels") << QJsonValue(encoded(nested)) << text(R"({"a":1})");
    }

    void payload()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QJsonValue, expected);
        QCOMPARE(RovoTransport::payload(value), expected);
    }

    void readJson_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::newRow("object") << R"({"a":1})" << true;
        QTest::newRow("string") << R"("a")" << true;
        QTest::newRow("number") << "5" << true;
        // Put between brackets, this text and the next would parse as a list of two, so a reader
        // that wraps its input must also check for exactly one value.
        QTest::newRow("two values") << "1, 2" << false;
        QTest::newRow("two lists") << "[1],[2]" << false;
        // Between brackets this would be a valid empty list, yet no value was read.
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("broken") << "{" << false;
    }

    void readJson()
    {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QCOMPARE(RovoTransport::readJson(text.toUtf8()).has_value(), read);
    }

    void readText_data()
    {
        QTest::addColumn<QJsonValue>("payload");
        QTest::addColumn<QString>("text");
        // Expects "x\/y", whereas QJsonDocument writes slashes unescaped, so its output alone
        // would not match. List order and Cyrillic letters stay as they are.
        QTest::newRow("keys sorted at every level, slashes escaped")
            << json(R"({"b":{"z":1,"a":"x/y"},"a":[true,null,1.5,"Привет"]})")
            << R"({"a":[true,null,1.5,"Привет"],"b":{"a":"x\/y","z":1}})";
        QTest::newRow("bare number") << QJsonValue(42) << "42";
        QTest::newRow("bare fraction") << QJsonValue(0.1) << "0.1";
        QTest::newRow("bare boolean") << QJsonValue(true) << "true";
        QTest::newRow("text as it is") << text("a/b \"c\"") << "a/b \"c\"";
        QTest::newRow("text cut to 100,000 characters")
            << text(QString(150'000, 'x')) << QString(100'000, 'x');
        // A letter and a combining accent: two code units, one visible character. The row below
        // therefore expects 200,000 code units, and a cut may not part the accent from its letter.
        const QString accented = QStringLiteral("e\u0301");
        QTest::newRow("characters, not code units")
            << text(accented.repeated(100'001)) << accented.repeated(100'000);
        // The opening bracket and quote use two of the 100,000 characters, leaving 99,998 letters.
        // The closing quote and bracket are cut off, so a shortened text may no longer be valid
        // JSON.
        QTest::newRow("JSON cut too")
            << QJsonValue(QJsonArray{QString(100'000, 'x')}) << "[\"" + QString(99'998, 'x');
    }

    void readText()
    {
        QFETCH(QJsonValue, payload);
        QFETCH(QString, text);
        QCOMPARE(RovoTransport::readText(payload), text);
    }

    void tableRecords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("records");
        // Stands for "no table found", which differs from "[]", a table that was recognised but
        // has no rows.
        const QString none = QStringLiteral("none");
        // Header names become record keys, and the angle brackets, backticks and the line before
        // the table are removed. The two adjacent literals in the expected text join into one URL.
        QTest::newRow("site table")
            << "Sites:\n| Site URL | Cloud ID |\n|---|:---:|\n| <https://acme.atlassian.net> | `" + cloud +
                   "` |\n"
            << "[{\"cloudId\":\"" + cloud +
                   "\",\"siteUrl\":\"https:/"
                   "/acme.atlassian.net\"}]";
        QTest::newRow("no delimiter row")
            << "| Site URL | Cloud ID |\n| https://acme.atlassian.net | " + cloud + " |" << none;
        QTest::newRow("CR LF lines") << "| Site URL | Cloud ID |\r\n|---|---|\r\n| a | b |\r\n" << none;
        QTest::newRow("delimiter of another width") << "| Key | ID |\n|---|---|---|\n| A | 1 |" << none;
        QTest::newRow("complete table without rows") << "| Key | ID |\n| --- | --- |"
                                                     << "[]";
        // A row of the wrong width ends the table instead of being skipped: the fitting row B
        // after it is not read either.
        QTest::newRow("row of another width, then one of the header's")
            << "| Key | ID |\n|---|---|\n| A | 1 | x |\n| B | 2 |"
            << "[]";
        QTest::newRow("project table, unknown column dropped")
            << "| **Key** | Name | ID |\n|-|-|-|\n| ABC | Alpha | 10000 |"
            << R"([{"id":"10000","key":"ABC"}])";
        // ID and Space ID both map to the key id, so the value 1 is overwritten by 2.
        QTest::newRow("two columns of one key: the later wins")
            << "| ID | Space ID | Key |\n|:-|-:|-|\n| 1 | 2 | K |"
            << R"([{"id":"2","key":"K"}])";
        // A row between header and delimiter counts as data. Records of both tables end up in one
        // list, and an empty cell gives an empty string, not a missing key.
        QTest::newRow("rows before the delimiter, tables after each other")
            << "| Key | ID |\n| A | 1 |\n|---|---|\n\n| Space key | Space ID |\n|---|---|\n| B | |"
            << R"([{"id":"1","key":"A"},{"id":"","key":"B"}])";
        QTest::newRow("no table") << "Nothing | here" << none;
    }

    void tableRecords()
    {
        QFETCH(QString, text);
        QFETCH(QString, records);
        const std::optional<QList<QJsonObject>> read = RovoTransport::tableRecords(text);
        QJsonArray list;
        for (const QJsonObject& record : read.value_or(QList<QJsonObject>()))
            list.append(record);
        // The ternary keeps an absent result apart from an empty list, since value_or above turns
        // both into no records.
        QCOMPARE(read ? QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) : "none",
                 records);
    }

    void catalog_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        QTest::addColumn<QString>("outcome");
        const QString acme = "https://acme.atlassian.net=" + cloud;
        const QString upper = cloud.toUpper();
        // The name key is one the shape text doesn't know, hence other=1 in the expected errors.
        const auto site = [](const QString& url, const QJsonValue& id = cloud) {
            return QJsonObject{{"id", id}, {"url", url}, {"name", "acme"}};
        };
        const QJsonObject valid = site("https://acme.atlassian.net");
        // This and the next two rows are valid answers that name no site: they give an empty list,
        // not an error.
        QTest::newRow("empty list") << QJsonValue(QJsonArray()) << "";
        QTest::newRow("empty resources") << QJsonValue(QJsonObject{{"resources", QJsonArray()}}) << "";
        QTest::newRow("table without rows") << text("| URL | ID |\n|---|---|") << "";
        // The prefix, the capitals and the trailing slash are all normalised before comparison, so
        // both records become the same site and only one is kept.
        QTest::newRow("one site twice, prefix and capitals")
            << QJsonValue(QJsonArray{site("https://acme.atlassian.net", "ari:cloud:jira::site/" + cloud),
                                     site("https://acme.atlassian.net/", upper)})
            << acme;
        // One address with two cloud IDs can't be resolved, so the whole answer is refused instead
        // of one ID being picked.
        QTest::newRow("one site, two clouds")
            << QJsonValue(QJsonArray{
                   valid, site("https://acme.atlassian.net", "00000000-0000-0000-0000-000000000000")})
            << "error: Unexpected getAccessibleAtlassianResources response format "
               "(array(2)[object(id=text,url=text,other=1),object(id=text,url=text,other=1)]).";
        QTest::newRow("capital host with /wiki")
            << QJsonValue(QJsonArray{site("https://ACME.Atlassian.net/wiki")}) << acme;
        // The bad records are all on beta, so one wrongly accepted would show in the outcome. They
        // fail on path, port, scheme, query, domain, braces around the ID, and a cloudId that
        // isn't text, even though a usable id stands beside it.
        QTest::newRow("records skipped beside a valid one")
            << QJsonValue(QJsonArray{
                   site("https://beta.atlassian.net/home"), site("https://beta.atlassian.net:8443"),
                   site("http://beta.atlassian.net"), site("https://beta.atlassian.net/?a=1"),
                   site("https://beta.example.com"), site("https://beta.atlassian.net", "{" + cloud + "}"),
                   QJsonObject{{"cloudId", 5}, {"id", cloud}, {"url", "https://beta.atlassian.net"}}, valid})
            << acme;
        // Unlike an empty list, an answer with records of which none is usable is an error.
        QTest::newRow("only skipped records")
            << QJsonValue(QJsonArray{site("https://acme.atlassian.net/home")})
            << "error: Unexpected getAccessibleAtlassianResources response format "
               "(array(1)[object(id=text,url=text,other=1)]).";
        QJsonObject nestedOwner = site("https://beta.atlassian.net", "11111111-2222-3333-4444-555555555555");
        nestedOwner.insert("sites", QJsonArray{valid});
        // The outer record counts as a site and is also searched for nested ones. Acme is found
        // inside beta but comes first in the result.
        QTest::newRow("a site with nested sites, sorted")
            << QJsonValue(QJsonObject{{"data", QJsonArray{nestedOwner}}})
            << acme + ";https://beta.atlassian.net=11111111-2222-3333-4444-555555555555";
        // Each pass adds an object and a list, two levels, so four passes put the record at depth
        // 8. The row after next adds one more pair, and at depth 10 the record is no longer found.
        QJsonValue deep = valid;
        for (int level = 0; level < 4; ++level)
            deep = QJsonObject{{"sites", QJsonArray{deep}}};
        QTest::newRow("a site at depth 8") << deep << acme;
        QTest::newRow("a site at depth 10")
            << QJsonValue(QJsonObject{{"sites", QJsonArray{deep}}})
            << "error: Unexpected getAccessibleAtlassianResources response format "
               "(object(sites=array(1)[object(sites=array(1)[],other=0)],other=0)).";
        QTest::newRow("a site table in text")
            << text("| Site URL | Cloud ID |\n|---|---|\n| <https://acme.atlassian.net> | `" + cloud + "` |")
            << acme;
        QTest::newRow("JSON in a text item")
            << QJsonValue(QJsonArray{QJsonObject{
                   {"type", "text"}, {"text", QString::fromUtf8(QJsonDocument(QJsonArray{valid}).toJson())}}})
            << acme;
        // The message names keys and kinds of value only; the text "denied" itself does not appear
        // in it.
        QTest::newRow("nothing of use")
            << QJsonValue(QJsonObject{{"error", "denied"}})
            << "error: Unexpected getAccessibleAtlassianResources response format "
               "(object(error=text,other=0)).";
    }

    void catalog()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(QString, outcome);
        QString result;
        // Turns a refusal into text so that sites and errors share one column. An exception of
        // another type is not caught here.
        try {
            result = sites(RovoTransport::catalog(answer));
        } catch (const AppIssue& issue) {
            result = "error: " + issue.message();
        }
        QCOMPARE(result, outcome);
    }

    void shape_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("shape");
        QTest::newRow("empty list") << QJsonValue(QJsonArray()) << "array(0)[]";
        // The count covers the whole list, but only its first two elements are described.
        QTest::newRow("list of three") << json(R"([1,"a",null])") << "array(3)[number,text]";
        QTest::newRow("table-like text") << text("a | b") << "text(table-like)";
        QTest::newRow("boolean") << QJsonValue(false) << "number";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "other";
        // Known keys are listed in alphabetical order, six at most, so url drops out. It isn't
        // added to other, which counts just x and y.
        QTest::newRow("seven known keys and two others")
            << json(R"({"url":"","id":1,"type":"t","key":"k","data":[],"status":"s","text":"","x":1,"y":2})")
            << "object(data=array(0)[],id=number,key=text,status=text,text=text,type=text,other=2)";
        // With the outer object at depth 0, the result object and the inner list are at depth 3.
        // There an object shows only its number of keys, object(2), and a list its length with
        // empty brackets.
        QTest::newRow("records and lists deeper than three")
            << json(R"({"data":[{"result":{"a":1,"b":2}},[[1]]]})")
            << "object(data=array(2)[object(result=object(2),other=0),array(1)[array(1)[]]],other=0)";
    }

    void shape()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, shape);
        QCOMPARE(RovoTransport::shape(value), shape);
        // Each row also checks the full message, so the shape text and the error built from it
        // can't drift apart.
        QCOMPARE(RovoTransport::shapeError("getJiraIssue", value).message(),
                 "Unexpected getJiraIssue response format (" + shape + ").");
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc file has to be
// included after the class because Q_OBJECT is used in a source file, not a header.
QTEST_GUILESS_MAIN(PayloadTest)
#include "tst_payload.moc"
