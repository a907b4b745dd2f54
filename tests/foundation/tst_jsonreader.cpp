/*
 * Checks the typed reads of JSON members: what counts as given, absent, missing or malformed, and
 * which key an error names. A row holds a document, the name of a read and the expected text; the
 * name picks a function from a table, and its value or its error is turned into text for a single
 * comparison. The texts of the errors themselves depend on the language preference, which is fixed
 * to English around the tests.
 */
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <functional>
#include <QTest>

namespace {

// Each read shown as text, so one table covers every member type.
using Read = std::function<QString(const JsonReader&)>;

// The "=" keeps a given but empty string apart from an absent one: "" is shown as "=", and no
// value as "absent".
QString shown(const std::optional<QString>& value)
{
    return value ? QStringLiteral("=") + *value : QStringLiteral("absent");
}

// The keys are the names used in the "read" column. The table is built on the first call and
// shared by later rows; its functions keep no state, so the order of rows does not matter.
const QMap<QString, Read>& reads()
{
    static const QMap<QString, Read> table{
        {"string", [](const JsonReader& json) { return json.string(u"k"); }},
        {"optionalString", [](const JsonReader& json) { return shown(json.optionalString(u"k")); }},
        {"boolean", [](const JsonReader& json) { return QString::number(json.boolean(u"k")); }},
        {"optionalBoolean",
         [](const JsonReader& json) {
             // A bool is shown as 0 or 1, so a given false reads "0" and cannot be mistaken for
             // "absent".
             const auto value = json.optionalBoolean(u"k");
             return value ? QString::number(*value) : QStringLiteral("absent");
         }},
        {"uuid", [](const JsonReader& json) { return json.uuid(u"k").toString(QUuid::WithoutBraces); }},
        {"optionalUuid",
         [](const JsonReader& json) {
             const auto id = json.optionalUuid(u"k");
             return id ? id->toString(QUuid::WithoutBraces) : QStringLiteral("absent");
         }},
        {"date", [](const JsonReader& json) { return json.date(u"k").toString(Qt::ISODateWithMs); }},
        {"object", [](const JsonReader& json) { return json.object(u"k").string(u"in"); }},
        {"optionalObject",
         [](const JsonReader& json) {
             // Reads on into the inner object, so a failure there names the key "in" and not "k".
             const auto inner = json.optionalObject(u"k");
             return inner ? inner->string(u"in") : QStringLiteral("absent");
         }},
        {"strings", [](const JsonReader& json) { return JsonReader::strings(json.array(u"k")).join(u','); }},
        {"optionalArray",
         [](const JsonReader& json) {
             const auto array = json.optionalArray(u"k");
             return array ? QString::number(array->size()) : QStringLiteral("absent");
         }},
        {"stringMembers",
         [](const JsonReader& json) {
             // QMap runs in key order, so the text does not depend on the order of the members in
             // the document.
             const QMap<QString, QString> members = json.object(u"k").stringMembers();
             QStringList pairs;
             for (auto it = members.cbegin(); it != members.cend(); ++it)
                 pairs << it.key() + u':' + it.value();
             return pairs.join(u',');
         }},
    };
    return table;
}

} // namespace

class JsonReaderTest : public QObject
{
    Q_OBJECT
private slots:
    // The error texts compared below are translated ones, so the language must not depend on the
    // machine that runs the test.
    void initTestCase() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }
    void cleanupTestCase() { Preferences::remove(L10n::preferenceKey); }

    void read_data()
    {
        // outcome: the value read, or "missing:<key>" / "malformed:<key>".
        QTest::addColumn<QByteArray>("json");
        // Must be a key of reads().
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("string") << QByteArray(R"({"k":"v"})") << "string"
                                << "v";
        QTest::newRow("string absent") << QByteArray("{}") << "string"
                                       << "missing:k";
        // For a required read null is the same as no member at all; for an optional one both give
        // "absent". A value of another type is malformed in either case.
        QTest::newRow("string null is missing") << QByteArray(R"({"k":null})") << "string"
                                                << "missing:k";
        QTest::newRow("string of a number") << QByteArray(R"({"k":1})") << "string"
                                            << "malformed:k";
        QTest::newRow("optional string absent") << QByteArray("{}") << "optionalString"
                                                << "absent";
        QTest::newRow("optional string null") << QByteArray(R"({"k":null})") << "optionalString"
                                              << "absent";
        QTest::newRow("optional string given") << QByteArray(R"({"k":""})") << "optionalString"
                                               << "=";
        QTest::newRow("optional string of a bool") << QByteArray(R"({"k":true})") << "optionalString"
                                                   << "malformed:k";
        QTest::newRow("boolean") << QByteArray(R"({"k":false})") << "boolean"
                                 << "0";
        QTest::newRow("boolean of a string") << QByteArray(R"({"k":"true"})") << "boolean"
                                             << "malformed:k";
        QTest::newRow("optional boolean null") << QByteArray(R"({"k":null})") << "optionalBoolean"
                                               << "absent";
        // 0 is not taken for false: there is no conversion between types.
        QTest::newRow("optional boolean of a number") << QByteArray(R"({"k":0})") << "optionalBoolean"
                                                      << "malformed:k";
        // Upper and lower case are both accepted, and QUuid writes the id back in lower case.
        QTest::newRow("uuid of either case")
            << QByteArray(R"({"k":"0a1B2c3D-0000-4000-8000-00000000000f"})") << "uuid"
            << "0a1b2c3d-0000-4000-8000-00000000000f";
        // QUuid's own parser takes the form in braces, so this row holds the reader to the
        // stricter plain form.
        QTest::newRow("uuid in braces")
            << QByteArray(R"({"k":"{0a1b2c3d-0000-4000-8000-00000000000f}"})") << "uuid"
            << "malformed:k";
        QTest::newRow("uuid absent") << QByteArray("{}") << "uuid"
                                     << "missing:k";
        QTest::newRow("optional uuid absent") << QByteArray("{}") << "optionalUuid"
                                              << "absent";
        QTest::newRow("optional uuid malformed") << QByteArray(R"({"k":"x"})") << "optionalUuid"
                                                 << "malformed:k";
        // The number counts seconds from the start of 2001 in UTC, with fractions: 12.5 becomes 12
        // seconds and 500 milliseconds past midnight.
        QTest::newRow("date") << QByteArray(R"({"k":12.5})") << "date"
                              << "2001-01-01T00:00:12.500Z";
        // Negative numbers are valid and count backwards, so -1 is the last second of the year
        // 2000.
        QTest::newRow("date before the reference") << QByteArray(R"({"k":-1})") << "date"
                                                   << "2000-12-31T23:59:59.000Z";
        QTest::newRow("date as text") << QByteArray(R"({"k":"12"})") << "date"
                                      << "malformed:k";
        // A valid JSON number, but far beyond the 64-bit milliseconds that a QDateTime can hold,
        // so it must be rejected before the conversion.
        QTest::newRow("date out of range") << QByteArray(R"({"k":1e300})") << "date"
                                           << "malformed:k";
        QTest::newRow("object") << QByteArray(R"({"k":{"in":"x"}})") << "object"
                                << "x";
        QTest::newRow("object of an array") << QByteArray(R"({"k":[]})") << "object"
                                            << "malformed:k";
        // The outer object is there, so the error names the member that was looked for inside it.
        QTest::newRow("member of an inner object") << QByteArray(R"({"k":{}})") << "object"
                                                   << "missing:in";
        QTest::newRow("optional object null") << QByteArray(R"({"k":null})") << "optionalObject"
                                              << "absent";
        QTest::newRow("optional object of a string") << QByteArray(R"({"k":"x"})") << "optionalObject"
                                                     << "malformed:k";
        QTest::newRow("strings") << QByteArray(R"({"k":["a","b"]})") << "strings"
                                 << "a,b";
        // strings() is handed the array alone and doesn't know under which key it stood, so the
        // error's key is empty.
        QTest::newRow("strings with a number") << QByteArray(R"({"k":["a",1]})") << "strings"
                                               << "malformed:";
        // Here array() fails first, and it does know the key.
        QTest::newRow("array of an object") << QByteArray(R"({"k":{}})") << "strings"
                                            << "malformed:k";
        QTest::newRow("optional array absent") << QByteArray("{}") << "optionalArray"
                                               << "absent";
        QTest::newRow("optional array empty") << QByteArray(R"({"k":[]})") << "optionalArray"
                                              << "0";
        QTest::newRow("string members") << QByteArray(R"({"k":{"b":"2","a":"1"}})") << "stringMembers"
                                        << "a:1,b:2";
        // A null inside the map is malformed, not missing, unlike a null read by its own name. The
        // error names the member b and not the object that holds it.
        QTest::newRow("string members with a null")
            << QByteArray(R"({"k":{"a":"1","b":null}})") << "stringMembers"
            << "malformed:b";
        // A failure of the whole document belongs to no member, so no key follows the colon.
        QTest::newRow("not JSON") << QByteArray("{") << "string"
                                  << "malformed:";
        // Valid JSON is not enough: the top level must be an object.
        QTest::newRow("a document that is an array") << QByteArray("[]") << "string"
                                                     << "malformed:";
    }
    void read()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, read);
        QFETCH(QString, outcome);
        QString result;
        try {
            // parse() is inside the try as well, so an unreadable document gives an outcome like a
            // failed read. A name that is not in the table yields an empty function, and calling
            // it throws std::bad_function_call, which the catch below lets through, so a misspelt
            // row cannot pass.
            result = reads().value(read)(JsonReader::parse(json));
        } catch (const JsonReader::Error& error) {
            // Writes the error in the form of the outcome column, kind first and then key, for
            // example "missing:k".
            result = (error.kind() == JsonReader::Error::Kind::Missing ? QStringLiteral("missing:")
                                                                       : QStringLiteral("malformed:")) +
                     error.key();
        }
        QCOMPARE(result, outcome);
    }

    // The key "k" appears in none of the expected sentences: it is there for code, while the
    // reader of the message learns only the kind of failure.
    void errorsReadAsTheDataFailures()
    {
        QCOMPARE(AppIssue::describe(JsonReader::Error(JsonReader::Error::Kind::Missing, "k")),
                 QString("The data couldn\u2019t be read because it is missing."));
        QCOMPARE(AppIssue::describe(JsonReader::Error(JsonReader::Error::Kind::Malformed, "k")),
                 QString("The data couldn\u2019t be read because it isn\u2019t in the correct format."));
        // The new language applies to the next error without a restart.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        QCOMPARE(AppIssue::describe(JsonReader::Error(JsonReader::Error::Kind::Malformed, "k")),
                 QString("Данные не удалось прочитать, так как их формат неверен."));
        // Back to English for the test functions that run after this one.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void attemptTurnsOnlyDecodeFailuresIntoAbsence()
    {
        // Gives an optional: the string when the read succeeds, nothing when it throws a decode
        // error.
        const auto read = [](const QByteArray& json) {
            return JsonReader::attempt([&] { return JsonReader::parse(json).string(u"k"); });
        };
        QCOMPARE(read(R"({"k":"v"})"), std::optional<QString>("v"));
        // A wrong type and a missing member end the same way, so a caller of attempt() can't tell
        // them apart.
        QCOMPARE(read(R"({"k":1})"), std::nullopt);
        QCOMPARE(read("{}"), std::nullopt);
        // An error of another kind must pass through, or a real failure would look like absent
        // data. The body only throws, so the return type is written out; deduced, it would be
        // void, which an optional cannot hold.
        QVERIFY_THROWS_EXCEPTION(AppIssue, JsonReader::attempt([]() -> int { throw AppIssue("other"); }));
    }
};

QTEST_GUILESS_MAIN(JsonReaderTest)
#include "tst_jsonreader.moc"
