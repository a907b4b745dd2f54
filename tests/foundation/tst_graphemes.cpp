/*
 * Checks counting and cutting text by what a reader sees as one character, not by UTF-16 units.
 * Each row gives a text, its number of clusters, and the first and last n of them, so one test
 * function covers all three calls.
 */
#include "foundation/Graphemes.h"

#include <QTest>

class GraphemesTest : public QObject
{
    Q_OBJECT
private slots:
    void clusters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        const QString flag = QStringLiteral("\U0001F1F7\U0001F1FA"); // two code points, four UTF-16 units
        const QString accented = QStringLiteral("e\u0301");
        // Three emoji of two units each and two joiners: eight units that count as one cluster.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // joined by ZWJ
        QTest::newRow("empty") << QString() << 0 << 3 << QString() << QString();
        QTest::newRow("ascii") << "abcdef" << 6 << 2 << "ab"
                               << "ef";
        QTest::newRow("none asked") << "abc" << 3 << 0 << QString() << QString();
        QTest::newRow("shorter than asked") << "ab" << 2 << 5 << "ab"
                                            << "ab";
        // Six regional indicators in a row pair up from the start into three flags, so a cut at
        // either end must fall between pairs: two flags are eight units.
        QTest::newRow("flags") << (flag + flag + flag) << 3 << 2 << (flag + flag) << (flag + flag);
        QTest::newRow("combining marks") << (accented + "x" + accented) << 3 << 1 << accented << accented;
        QTest::newRow("joined emoji")
            << (family + "a" + family) << 3 << 2 << (family + "a") << ("a" + family);
        // The text has five units but two clusters, so asking for three returns all of it. A limit
        // compared with the unit count would not notice that.
        QTest::newRow("fewer clusters than units") << (flag + "a") << 2 << 3 << (flag + "a") << (flag + "a");
        QTest::newRow("cyrillic") << QStringLiteral("привет") << 6 << 3 << QStringLiteral("при")
                                  << QStringLiteral("вет");
    }
    void clusters()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(int, n);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QCOMPARE(Graphemes::count(text), count);
        QCOMPARE(Graphemes::first(text, n), first);
        QCOMPARE(Graphemes::last(text, n), last);
    }
};

QTEST_GUILESS_MAIN(GraphemesTest)
#include "tst_graphemes.moc"
