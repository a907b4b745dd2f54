/*
 * Checks how a publication package is serialised, hashed, validated and read back, using Qt Test.
 * Items and destinations go through PublicationSnapshot, where document() gives the canonical JSON
 * bytes and digest() gives their hash or throws an AppIssue when the items break a rule. Some
 * tests pin exact bytes and hashes, while the table-driven ones compare digests or issue texts row
 * by row. The item, destination and receipt types are also tested alone for JSON round trips,
 * rejected input and equality. Issue texts depend on the language preference, which is set again
 * before each test runs.
 */
#include "artifacts/PublicationDestinations.h"
#include "artifacts/PublicationItem.h"
#include "artifacts/PublicationReceipt.h"
#include "artifacts/PublicationSnapshot.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using Kind = PublicationKind;
using Items = QList<PublicationItem>;

// The data tables below hold these two types as columns, and addColumn and QFETCH work with types
// known to Qt's meta-type system.
Q_DECLARE_METATYPE(Items)
Q_DECLARE_METATYPE(PublicationDestinations)

namespace {

// Defaults let a test name just the fields it cares about. The parent comes before the body here,
// but after it in the constructor, so arguments can't be copied across unchanged.
PublicationItem item(const QString& id, Kind kind, const QString& title = "T",
                     std::optional<QString> parent = {}, const QString& body = "b",
                     const QString& path = "p.md")
{
    return PublicationItem(id, kind, title, body, std::move(parent), path);
}

// Malformed text gives an empty object rather than an error, so a typo in a JSON literal would
// look like missing keys to the fromJson under test.
QJsonObject parse(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// Turns the outcome of digest() into a string that can be compared: the issue's message, or a null
// string when nothing is thrown. QString treats null and "" as equal, so tables can write "" for a
// valid package. Exceptions of other types are not caught.
QString issueOf(const Items& items, const PublicationDestinations& destinations = {})
{
    try {
        PublicationSnapshot::digest(items, destinations);
    } catch (const AppIssue& failure) {
        return failure.message();
    }
    return {};
}

// A package of a page and an epic with one task, and full destinations.
Items basePackage()
{
    // The invariants table edits these by position: 0 is the page, 1 the epic, 2 the task. The
    // task's body starts with a newline, so its index 1 is the "F" of "Form".
    return {item("deliverables/brd.md", Kind::Page, "BRD", {}, "# BRD\n", "deliverables/brd.md"),
            item("deliverables/e.md#epic", Kind::Epic, "Login", {}, "# Epic: Login\n", "deliverables/e.md"),
            item("deliverables/e.md#task:QM-1", Kind::Task, "QM-1 — Form", "deliverables/e.md#epic",
                 "\nForm\n", "deliverables/e.md")};
}

PublicationDestinations baseDestinations()
{
    // The last argument is the optional space ID, left unset here so that tests can tell an absent
    // ID from an empty one.
    return PublicationDestinations("QM", "DOC", "12345", "https://x.atlassian.net",
                                   "https://x.atlassian.net/wiki", std::nullopt);
}

} // namespace

class PublicationTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so the Russian text chosen
    // by russianMessages can't leak into tests that compare English messages.
    void init() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }

    void emptyDestinationsJson()
    {
        // The five plain fields are written even when empty, while an unset confluenceSpaceID
        // leaves no key at all.
        const QJsonObject json = PublicationDestinations().toJson();
        QStringList keys = json.keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"confluenceParent", "confluenceSite", "confluenceSpace", "jiraProject",
                                    "jiraSite"}));
        for (const QString& key : keys)
            QCOMPARE(json.value(key), QJsonValue(QString("")));
        const auto back = PublicationDestinations::fromJson(json);
        QVERIFY(back && *back == PublicationDestinations());
        PublicationDestinations withID = baseDestinations();
        withID.confluenceSpaceID = "98";
        QCOMPARE(PublicationDestinations::fromJson(withID.toJson()), withID);
        // Absent keys are refused, not defaulted to "": this object lacks the parent and both
        // sites.
        QVERIFY(!PublicationDestinations::fromJson(parse(R"({"jiraProject":"Q","confluenceSpace":"D"})")));
        // All five required keys are present here, so the numeric confluenceSpaceID alone causes
        // the refusal. An optional key of the wrong type is not treated as absent.
        QVERIFY(!PublicationDestinations::fromJson(parse(
            R"({"jiraProject":"Q","confluenceSpace":"D","confluenceParent":"","jiraSite":"","confluenceSite":"","confluenceSpaceID":5})")));
    }

    void itemJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<bool>("hasParent");
        // Has no braces, so each row can append its own kind and parent before closing the object.
        const QByteArray base = R"("id":"a#task:1","title":"T","body":"B","path":"a")";
        QTest::newRow("task with parent")
            << "{" + base + R"(,"kind":"task","parentID":"a#epic"})" << true << true;
        // A null parent reads as no parent, and itemJson then checks that writing the item back
        // drops the key.
        QTest::newRow("null parent") << "{" + base + R"(,"kind":"task","parentID":null})" << true << false;
        QTest::newRow("unknown keys ignored") << "{" + base + R"(,"kind":"page","x":[1]})" << true << false;
        // Kind names match by exact case, so "Task" is refused although "task" is valid.
        QTest::newRow("capitalised kind") << "{" + base + R"(,"kind":"Task"})" << false << false;
        QTest::newRow("unknown kind") << "{" + base + R"(,"kind":"story"})" << false << false;
        QTest::newRow("kind as number") << "{" + base + R"(,"kind":1})" << false << false;
        QTest::newRow("parent as number") << "{" + base + R"(,"kind":"task","parentID":3})" << false << false;
        QTest::newRow("missing path")
            << QByteArray(R"({"id":"a","title":"T","body":"B","kind":"page"})") << false << false;
    }
    void itemJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        QFETCH(bool, hasParent);
        const auto read = PublicationItem::fromJson(parse(json));
        QCOMPARE(read.has_value(), reads);
        // Rows that must be refused end here, since there is no item to inspect.
        if (!read)
            return;
        QCOMPARE(read->parentID.has_value(), hasParent);
        QCOMPARE(read->toJson().contains("parentID"), hasParent);
        QCOMPARE(PublicationItem::fromJson(read->toJson()), read);
    }

    void itemEquality()
    {
        const PublicationItem a = item("x", Kind::Page);
        PublicationItem otherPath = a;
        otherPath.path = "q.md";
        QVERIFY(a != otherPath);
        // A parent that is present but empty differs from no parent, the same distinction the
        // space ID makes.
        PublicationItem emptyParent = a;
        emptyParent.parentID = "";
        QVERIFY(a != emptyParent);
        // The first title spells é as e plus a combining accent (five code units), the second as
        // one character (four). They must compare equal, and their hashes must agree too, or
        // hashed containers could hold equal items twice.
        PublicationItem decomposed = item("x", Kind::Page, QString::fromUtf8("Cafe\u0301"));
        PublicationItem composedTitle = item("x", Kind::Page, QString::fromUtf8("Caf\u00e9"));
        QVERIFY(decomposed == composedTitle);
        QCOMPARE(qHash(decomposed), qHash(composedTitle));
        PublicationItem otherKind = a;
        otherKind.kind = Kind::Task;
        QVERIFY(a != otherKind);
        QCOMPARE(PublicationKinds::fromRawValue("epic"), Kind::Epic);
        QVERIFY(!PublicationKinds::fromRawValue("Epic"));
    }

    void spaceLabel()
    {
        PublicationDestinations d = baseDestinations();
        QCOMPARE(d.confluenceSpaceLabel(), QString("DOC"));
        d.confluenceSpaceID = "777";
        QCOMPARE(d.confluenceSpaceLabel(), QString("ID 777"));
        // Presence of the ID decides the label, not its content: an empty ID still gives the "ID "
        // form instead of falling back to "DOC".
        d.confluenceSpaceID = "";
        QCOMPARE(d.confluenceSpaceLabel(), QString("ID "));
        QVERIFY(d != baseDestinations());
    }

    void receiptKeepsItsAddress()
    {
        // The query, the %20 escape and the fragment must all survive, as the address is compared
        // as a whole string.
        const PublicationReceipt receipt(
            "a#epic", "QM-7", QUrl("https://x.atlassian.net/browse/QM-7?focused=1&x=%20y#comment-3"));
        const QJsonObject json = receipt.toJson();
        QCOMPARE(json.value("url").toString(),
                 QString("https://x.atlassian.net/browse/QM-7?focused=1&x=%20y#comment-3"));
        const auto back = PublicationReceipt::fromJson(json);
        QVERIFY(back);
        QCOMPARE(back->url, receipt.url);
        QCOMPARE(back->key, QString("QM-7"));
        QVERIFY(!PublicationReceipt::fromJson(parse(R"({"id":"a","key":"k","url":"relative/path"})")));
        QVERIFY(!PublicationReceipt::fromJson(parse(R"({"id":"a","key":"k"})")));
    }

    // Written out by hand from the document rules: sorted keys, sorted ids,
    // "/" unescaped, control characters escaped, Cyrillic as raw UTF-8.
    void goldenDocument()
    {
        // Listed in reverse of the expected order: the output must run a.md, b.md#epic,
        // b.md#task:T-2, since "e" sorts before "t" after the shared "b.md#".
        const Items items{
            item("b.md#task:T-2", Kind::Task, QString::fromUtf8("Т-2 — Вход"), "b.md#epic",
                 QString::fromUtf8("Line\t\"q\"\n/path\x01\x1f\x7f"), "b.md"),
            item("b.md#epic", Kind::Epic, "Epic", {}, "x", "b.md"),
            item("a.md", Kind::Page, "A", {}, "", "a.md"),
        };
        const PublicationDestinations destinations("QM", "DOC", "", "https://x.atlassian.net",
                                                   "https://x.atlassian.net/wiki", std::nullopt);
        const QByteArray expected =
            "{\"destinations\":{\"confluenceParent\":\"\",\"confluenceSite\":\"https://x.atlassian.net/"
            "wiki\","
            "\"confluenceSpace\":\"DOC\",\"jiraProject\":\"QM\",\"jiraSite\":\"https://x.atlassian.net\"},"
            "\"items\":[{\"body\":\"\",\"id\":\"a.md\",\"kind\":\"page\",\"path\":\"a.md\",\"title\":\"A\"},"
            "{\"body\":\"x\",\"id\":\"b.md#epic\",\"kind\":\"epic\",\"path\":\"b.md\",\"title\":\"Epic\"},"
            "{\"body\":\"Line\\t\\\"q\\\"\\n/"
            "path\\u0001\\u001f\x7f\",\"id\":\"b.md#task:T-2\",\"kind\":\"task\","
            "\"parentID\":\"b.md#epic\",\"path\":\"b.md\","
            "\"title\":\"\xD0\xA2-2 \xE2\x80\x94 \xD0\x92\xD1\x85\xD0\xBE\xD0\xB4\"}],\"version\":1}";
        // Comparing bytes first means a format change fails here with the text at hand, before the
        // hash comparison is reached.
        QCOMPARE(PublicationSnapshot::document(items, destinations), expected);
        // sha256 of the bytes above, computed outside the program.
        QCOMPARE(PublicationSnapshot::digest(items, destinations),
                 QString("fc7e4dfc60daf38f4d0a4fb8ccee1b1553dd6cf9528b4e9e174c32d6a5672659"));
    }

    void goldenEmptyPackage()
    {
        QCOMPARE(
            PublicationSnapshot::document({}, {}),
            QByteArray(
                "{\"destinations\":{\"confluenceParent\":\"\",\"confluenceSite\":\"\",\"confluenceSpace\":"
                "\"\",\"jiraProject\":\"\",\"jiraSite\":\"\"},\"items\":[],\"version\":1}"));
        QCOMPARE(PublicationSnapshot::digest({}, {}),
                 QString("044c9b5c9a68fc4c85ed393b72f979394ac6a1f60f5d482f035974d07f8ab587"));
        // An empty but present space ID must hash differently from the absent one just above.
        PublicationDestinations emptyID;
        emptyID.confluenceSpaceID = "";
        QCOMPARE(PublicationSnapshot::digest({}, emptyID),
                 QString("d9f1ea7fdb279241bf9de61c2321a348f595094144ebb5701a104d12642826d0"));
    }

    void idsSortByScalarValuesOfTheComposedForm()
    {
        // UTF-16 order would put U+1F600 (a surrogate pair) before U+FF21.
        const Items items{item(QString::fromUtf8("\U0001F600"), Kind::Page),
                          item(QString::fromUtf8("\uFF21"), Kind::Page),
                          item(QString::fromUtf8("e\u0301x"), Kind::Page), item("f", Kind::Page)};
        // Expected order is f (U+0066), é (U+00E9), U+FF21, U+1F600. Compared undecomposed, "e"
        // plus accent would come before "f"; composing it for the comparison moves it after.
        const QByteArray doc = PublicationSnapshot::document(items, {});
        QList<qsizetype> at;
        // The second pattern looks for the decomposed bytes, so composition affects the sorting
        // but not the id that is written.
        for (const char* id : {"\"id\":\"f\"", "\"id\":\"e\xCC\x81x\"", "\"id\":\"\xEF\xBC\xA1\"",
                               "\"id\":\"\xF0\x9F\x98\x80\""})
            at << doc.indexOf(id);
        // A missing id gives -1, which could still pass the sorted check if it came first, so it
        // is ruled out beforehand.
        QVERIFY2(!at.contains(-1), doc.constData());
        QVERIFY(std::is_sorted(at.begin(), at.end()));
    }

    // samePackage says whether the digest with destinations equals that of the base package;
    // sameContent says the same with empty destinations on both sides. Item edits must change both
    // digests, destination edits just the first, and reordering neither.
    void invariants_data()
    {
        QTest::addColumn<Items>("items");
        QTest::addColumn<PublicationDestinations>("destinations");
        QTest::addColumn<bool>("samePackage");
        QTest::addColumn<bool>("sameContent");
        const Items base = basePackage();
        const PublicationDestinations dest = baseDestinations();
        // Edits a fresh copy, so changes don't accumulate from row to row.
        auto changed = [&](auto edit) {
            Items copy = base;
            edit(copy);
            return copy;
        };
        QTest::newRow("reordered") << Items{base[2], base[0], base[1]} << dest << true << true;
        QTest::newRow("title") << changed([](Items& i) { i[0].title += "!"; }) << dest << false << false;
        QTest::newRow("body") << changed([](Items& i) { i[2].body[1] = 'f'; }) << dest << false << false;
        QTest::newRow("path") << changed([](Items& i) { i[0].path = "deliverables/brd2.md"; }) << dest
                              << false << false;
        // A task without a parent is valid, so this edit and the parent removal below change the
        // digest instead of making it throw.
        QTest::newRow("kind") << changed([](Items& i) { i[0].kind = Kind::Task; }) << dest << false << false;
        QTest::newRow("parent presence")
            << changed([](Items& i) { i[2].parentID.reset(); }) << dest << false << false;
        QTest::newRow("decomposed body")
            << changed([](Items& i) { i[0].body = QString::fromUtf8("e\u0301"); }) << dest << false << false;
        auto destChanged = [&](auto edit) {
            PublicationDestinations copy = dest;
            edit(copy);
            return copy;
        };
        QTest::newRow("jira project")
            << base << destChanged([](auto& d) { d.jiraProject = "QN"; }) << false << true;
        QTest::newRow("confluence space")
            << base << destChanged([](auto& d) { d.confluenceSpace = "DOD"; }) << false << true;
        QTest::newRow("confluence parent")
            << base << destChanged([](auto& d) { d.confluenceParent = ""; }) << false << true;
        // Sites are hashed as given: a trailing slash makes a different package.
        QTest::newRow("jira site") << base << destChanged([](auto& d) { d.jiraSite += "/"; }) << false
                                   << true;
        QTest::newRow("confluence site")
            << base << destChanged([](auto& d) { d.confluenceSite = ""; }) << false << true;
        QTest::newRow("space id present but empty")
            << base << destChanged([](auto& d) { d.confluenceSpaceID = ""; }) << false << true;
        QTest::newRow("space id") << base << destChanged([](auto& d) { d.confluenceSpaceID = "1"; }) << false
                                  << true;
    }
    void invariants()
    {
        QFETCH(Items, items);
        QFETCH(PublicationDestinations, destinations);
        QFETCH(bool, samePackage);
        QFETCH(bool, sameContent);
        const QString package = PublicationSnapshot::digest(items, destinations);
        // A SHA-256 digest is 32 bytes, hence 64 hex digits, and lowercase is part of the expected
        // format.
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(package).hasMatch());
        QCOMPARE(package == PublicationSnapshot::digest(basePackage(), baseDestinations()), samePackage);
        QCOMPARE(PublicationSnapshot::digest(items, {}) == PublicationSnapshot::digest(basePackage(), {}),
                 sameContent);
    }

    void checks_data()
    {
        QTest::addColumn<Items>("items");
        QTest::addColumn<QString>("issue");
        const QString duplicate =
            "Two publication items have the same identifier. Review their headings before publishing.";
        // The placeholder takes the offending item's title, not its id or the missing parent's id.
        const QString parent = "The publication needs the parent epic for %1.";
        const PublicationItem epic = item("e#epic", Kind::Epic);
        QTest::newRow("empty package") << Items{} << "";
        QTest::newRow("task without parent") << Items{item("t", Kind::Task)} << "";
        // The task comes before its epic, so parents must be looked up across the whole package,
        // not just among earlier items.
        QTest::newRow("task under epic") << Items{item("t", Kind::Task, "T", "e#epic"), epic} << "";
        QTest::newRow("same id, other fields differ")
            << Items{item("a", Kind::Page, "X"), item("a", Kind::Task, "Y", {}, "z", "q.md")} << duplicate;
        // Ids that differ only in composition count as duplicates, in line with the sorting by
        // composed form.
        QTest::newRow("canonically equal ids") << Items{item(QString::fromUtf8("caf\u00e9"), Kind::Page),
                                                        item(QString::fromUtf8("cafe\u0301"), Kind::Page)}
                                               << duplicate;
        QTest::newRow("task under page")
            << Items{item("p", Kind::Page), item("t", Kind::Task, "Pay", "p")} << parent.arg("Pay");
        QTest::newRow("task under task")
            << Items{item("u", Kind::Task), item("t", Kind::Task, "Pay", "u")} << parent.arg("Pay");
        QTest::newRow("task under missing")
            << Items{item("t", Kind::Task, "Pay", "gone#epic")} << parent.arg("Pay");
        // The parent id is found, but it belongs to a task, and a parent has to be an epic.
        QTest::newRow("task under itself") << Items{item("t", Kind::Task, "Pay", "t")} << parent.arg("Pay");
        // The parent here is a real epic, yet the item is refused: epics and pages may not have a
        // parent at all, and the same message covers this.
        QTest::newRow("epic with parent")
            << Items{epic, item("f#epic", Kind::Epic, "Nested", "e#epic")} << parent.arg("Nested");
        QTest::newRow("page with parent")
            << Items{epic, item("p", Kind::Page, "Doc", "e#epic")} << parent.arg("Doc");
        QTest::newRow("first offender in caller order")
            << Items{item("t1", Kind::Task, "One", "x"), item("t2", Kind::Task, "Two", "y")}
            << parent.arg("One");
        // Both items also name missing parents, so the duplicate check has to win over the parent
        // check.
        QTest::newRow("duplicate reported before parent")
            << Items{item("t", Kind::Task, "One", "x"), item("t", Kind::Task, "Two", "y")} << duplicate;
    }
    void checks()
    {
        QFETCH(Items, items);
        QFETCH(QString, issue);
        QCOMPARE(issueOf(items), issue);
    }

    void russianMessages()
    {
        // Overrides the English set by init() for this test, to show that the message follows the
        // preference and still carries the title.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        QCOMPARE(issueOf({item("t", Kind::Task, "Оплата", "x")}),
                 QString("Для публикации задачи «Оплата» нужен родительский эпик."));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(PublicationTest)
#include "tst_publication.moc"
