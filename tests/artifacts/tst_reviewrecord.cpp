/*
 * Exercises the review record as a value: its JSON form in both directions, the feedback text
 * built from it, and its equality. Most tests start from one sample record that differs only in
 * its verdict, while the decoding table feeds hand-written JSON to the reader. The interface
 * language is a stored preference shared by the tests, so it is set again before each one. Dates
 * travel as seconds from a fixed reference instant, and the tables rely on that offset.
 */
#include "artifacts/ArtifactReviewRecord.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using Record = ArtifactReviewRecord;

class ReviewRecordTest : public QObject
{
    Q_OBJECT

    static Record sample(std::optional<Record::Verdict> verdict)
    {
        // 978307200000 ms is the reference instant the JSON date counts from, so the extra 1500 ms
        // must come out as 1.5.
        return Record("d1", std::nullopt, "Codex · Reviewer · 0193",
                      QDateTime::fromMSecsSinceEpoch(978307200000LL + 1500, Qt::UTC),
                      {{"deliverables/a.md", "Fix the scope."}, {"deliverables/b.md", "Verified."}}, verdict);
    }
    static QJsonObject parse(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

private slots:
    // Qt Test runs this before each test function and data row, which undoes the switch to Russian
    // made in feedbackListsEveryFinding().
    void init() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }

    void absentFieldsAreLeftOut()
    {
        const QJsonObject json = sample(std::nullopt).toJson();
        QStringList keys = json.keys();
        keys.sort();
        // Unset optionals must leave no key at all, not a null; an added mandatory field would
        // have to be listed here.
        QCOMPARE(keys, QStringList({"date", "digest", "files", "reviewer"}));
        QCOMPARE(json.value("date").toDouble(), 1.5);
        QCOMPARE(json.value("files").toArray().at(0).toObject().value("path").toString(),
                 QString("deliverables/a.md"));

        Record full = sample(Record::Verdict::ChangesRequested);
        full.templateFingerprint = "fp";
        QCOMPARE(full.toJson().value("verdict").toString(), QString("changes_requested"));
        QCOMPARE(full.toJson().value("templateFingerprint").toString(), QString("fp"));
    }

    void roundTrip()
    {
        Record record = sample(Record::Verdict::Approved);
        record.templateFingerprint = "fp";
        // The odd 123 ms must survive the conversion to fractional seconds and back, here
        // 788918400.123, or the equality below fails.
        record.date = QDateTime::fromMSecsSinceEpoch(1767225600123LL, Qt::UTC);
        const auto back = Record::fromJson(record.toJson());
        QVERIFY(back);
        QCOMPARE(*back, record);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("verdict"); // -1 absent, 0 approved, 1 changes requested
        const QByteArray base =
            R"("digest":"d","reviewer":"r","date":12.5,"files":[{"path":"p","finding":"f"}])";
        QTest::newRow("no verdict") << "{" + base + "}" << true << -1;
        // An explicit null reads like a missing key. A value of the wrong type or an unknown
        // verdict, as in the rows further down, rejects the whole record instead.
        QTest::newRow("null verdict and fingerprint")
            << "{" + base + R"(,"verdict":null,"templateFingerprint":null})" << true << -1;
        QTest::newRow("approved") << "{" + base + R"(,"verdict":"approved","extra":1})" << true << 0;
        QTest::newRow("changes") << "{" + base + R"(,"verdict":"changes_requested"})" << true << 1;
        QTest::newRow("rejected verdict") << "{" + base + R"(,"verdict":"rejected"})" << false << -1;
        QTest::newRow("number verdict") << "{" + base + R"(,"verdict":1})" << false << -1;
        QTest::newRow("number fingerprint") << "{" + base + R"(,"templateFingerprint":2})" << false << -1;
        QTest::newRow("no digest") << QByteArray(R"({"reviewer":"r","date":1,"files":[]})") << false << -1;
        QTest::newRow("date as text")
            << QByteArray(R"({"digest":"d","reviewer":"r","date":"x","files":[]})") << false << -1;
        QTest::newRow("no files") << QByteArray(R"({"digest":"d","reviewer":"r","date":1})") << false << -1;
        QTest::newRow("finding without text")
            << QByteArray(R"({"digest":"d","reviewer":"r","date":1,"files":[{"path":"p"}]})") << false << -1;
        QTest::newRow("finding not an object")
            << QByteArray(R"({"digest":"d","reviewer":"r","date":1,"files":["p"]})") << false << -1;
    }
    void decode()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(int, verdict);
        const auto record = Record::fromJson(parse(json));
        QCOMPARE(record.has_value(), decodes);
        if (!record)
            return;
        QCOMPARE(record->verdict.has_value(), verdict >= 0);
        // The cast ties the table to the enum order: Approved is 0 and ChangesRequested is 1.
        if (record->verdict)
            QCOMPARE(int(*record->verdict), verdict);
        QCOMPARE(record->requiresChanges(), verdict == 1);
        // The rows that decode all share the base date of 12.5 s, hence 978307200000 + 12500 ms.
        QCOMPARE(record->date, QDateTime::fromMSecsSinceEpoch(978307212500LL, Qt::UTC));
    }

    void feedbackListsEveryFinding()
    {
        const QString expected = "Changes requested\ndeliverables/a.md \u2014 Fix the scope.\n"
                                 "deliverables/b.md \u2014 Verified.";
        // The heading does not depend on the verdict: even an approved record yields it.
        QCOMPARE(sample(Record::Verdict::Approved).feedback(), expected);
        QCOMPARE(sample(Record::Verdict::ChangesRequested).feedback(), expected);
        // Without findings the newline after the heading stays, whereas the last finding of a list
        // ends without one.
        QCOMPARE(Record("d", std::nullopt, "r", QDateTime(), {}, std::nullopt).feedback(),
                 QString("Changes requested\n"));
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        QVERIFY(sample(std::nullopt).feedback().startsWith("Запрошены изменения\ndeliverables/a.md"));
    }

    void equality()
    {
        const Record a = sample(Record::Verdict::Approved);
        Record reordered = a;
        // The order of the findings is part of equality.
        std::reverse(reordered.files.begin(), reordered.files.end());
        QVERIFY(a != reordered);
        Record noVerdict = a;
        noVerdict.verdict.reset();
        QVERIFY(a != noVerdict);
        Record emptyFingerprint = a;
        // A fingerprint that is present but empty differs from one that is absent.
        emptyFingerprint.templateFingerprint = "";
        QVERIFY(a != emptyFingerprint);
        QVERIFY(a == sample(Record::Verdict::Approved));
        QCOMPARE(Record::verdictFromRawValue("approved"), Record::Verdict::Approved);
        QVERIFY(!Record::verdictFromRawValue("Approved"));
        QCOMPARE(Record::rawValue(Record::Verdict::ChangesRequested), QString("changes_requested"));
    }
};

QTEST_GUILESS_MAIN(ReviewRecordTest)
#include "tst_reviewrecord.moc"
