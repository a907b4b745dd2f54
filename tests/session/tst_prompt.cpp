/*
 * Checks the text helpers behind an agent's prompt and a chat's title: cutting by user-perceived
 * characters, the message body with its attached files, the title, the excerpt of recent messages,
 * the full request and the correction request. Table-driven tests take their rows from the slot of
 * the same name ending in _data; the others build their input in place. Prompt wording is written
 * out literally, so changed words or line breaks in those passages fail here. The interface
 * language, kept in Preferences, is the state the tests share.
 */
#include "foundation/Graphemes.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "session/SessionPrompt.h"

#include <QtTest>

using Messages = QList<std::pair<QString, QString>>;

class PromptTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test row. messageBody and requestOrder set the language, and without this
    // removal the tests after them would inherit it.
    void cleanup() { Preferences::remove(L10n::preferenceKey); }
    void graphemes_data();
    void graphemes();
    void messageBody_data();
    void messageBody();
    void title_data();
    void title();
    void recentLimits();
    void recentCutsInsideALine();
    void recentCountsClusters();
    void requestOrder();
    void correction();
};

void PromptTest::graphemes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    const QString flag = QStringLiteral("\U0001F1F7\U0001F1FA"); // two code points, four UTF-16 units
    const QString accented = QStringLiteral("e\u0301");
    QTest::newRow("ascii") << "abcdef" << 2 << "ab"
                           << "ef";
    QTest::newRow("shorter") << "ab" << 5 << "ab"
                             << "ab";
    // Three flags are 12 UTF-16 units, and two clusters from either end are 8. A cut at 2 units
    // would leave half a flag, one at 2 code points a single flag.
    QTest::newRow("flags") << (flag + flag + flag) << 2 << (flag + flag) << (flag + flag);
    QTest::newRow("combining") << (accented + "x" + accented) << 1 << accented << accented;
    // Five units but only two clusters: asking for 3 returns the whole text although its size() is
    // above 3.
    QTest::newRow("fewer clusters than units") << (flag + "a") << 3 << (flag + "a") << (flag + "a");
}

void PromptTest::graphemes()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QCOMPARE(Graphemes::first(text, n), first);
    QCOMPARE(Graphemes::last(text, n), last);
}

void PromptTest::messageBody_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("body");
    // Without files the body stays as typed, with no heading and no trailing newline.
    QTest::newRow("no files") << "en" << QStringList{} << "Do it";
    QTest::newRow("english") << "en" << QStringList{"inputs/a.pdf", "inputs/b (2).txt"}
                             << "Do it\n\nFiles attached to this chat:\n`inputs/a.pdf`\n`inputs/b (2).txt`";
    QTest::newRow("russian") << "ru" << QStringList{"inputs/a.pdf"}
                             << "Do it\n\nФайлы в этой папке чата:\n`inputs/a.pdf`";
}

void PromptTest::messageBody()
{
    QFETCH(QString, language);
    QFETCH(QStringList, files);
    QFETCH(QString, body);
    Preferences::setValue(L10n::preferenceKey, language);
    QCOMPARE(SessionPrompt::messageBody(QStringLiteral("Do it"), files), body);
}

void PromptTest::title_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "Write the BRD"
                           << "Write the BRD";
    QTest::newRow("white space") << "  Write\tthe\n\nBRD  "
                                 << "Write the BRD";
    QTest::newRow("long") << QString(70, QLatin1Char('x')) << QString(65, QLatin1Char('x'));
    // White space is folded before the cut: 30 letters, one space for the newline and 34 of the 40
    // letters make the 65 characters.
    QTest::newRow("long russian") << (QString(30, QChar(0x0416)) + "\n" + QString(40, QChar(0x0416)))
                                  << (QString(30, QChar(0x0416)) + " " + QString(34, QChar(0x0416)));
}

void PromptTest::title()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QCOMPARE(SessionPrompt::title(text), title);
}

void PromptTest::recentLimits()
{
    QCOMPARE(SessionPrompt::recentConversation({}), QString());
    Messages messages;
    for (int i = 0; i < 30; ++i)
        messages.append({QStringLiteral("You"), QStringLiteral("m%1").arg(i)});
    const QString recent = SessionPrompt::recentConversation(messages);
    QStringList expected;
    // Of 30 messages the last 12 stay, m18 to m29, oldest first.
    for (int i = 18; i < 30; ++i)
        expected.append(QStringLiteral("You: m%1").arg(i));
    QCOMPARE(recent, "\nRecent conversation for context:\n" + expected.join('\n') + "\n");
}

void PromptTest::recentCutsInsideALine()
{
    const Messages messages{{QStringLiteral("You"), QString(7000, QLatin1Char('a'))},
                            {QStringLiteral("Codex · Analyst"), QString(7000, QLatin1Char('b'))}};
    const QString recent = SessionPrompt::recentConversation(messages);
    // The joined text has 5 + 7,000 + 1 + 17 + 7,000 = 14,023 characters. Keeping the last 12,000
    // drops the label "You: " and 2,018 of the a's, so 4,982 of them follow the heading.
    const QString joined = "You: " + QString(7000, 'a') + "\nCodex · Analyst: " + QString(7000, 'b');
    QCOMPARE(recent, "\nRecent conversation for context:\n" + joined.right(12000) + "\n");
    QVERIFY(recent.contains("\naaa"));
}

void PromptTest::recentCountsClusters()
{
    // 12,000 flags are 48,000 UTF-16 units but 12,000 characters.
    const QString flag = QStringLiteral("\U0001F1F7\U0001F1FA");
    QString body;
    for (int i = 0; i < 12000; ++i)
        body += flag;
    // With its label "You: " the line has 12,005 characters, so the cut removes exactly the label
    // and the excerpt starts at the first flag.
    const QString recent = SessionPrompt::recentConversation({{QStringLiteral("You"), body}});
    QCOMPARE(recent, "\nRecent conversation for context:\n" + body + "\n");
}

void PromptTest::requestOrder()
{
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
    SessionPrompt::Request pieces;
    pieces.roleTitle = "R";
    pieces.agentTitle = "A";
    pieces.chatID = "ID";
    pieces.roleInstructions = "I.";
    pieces.workflow = "W";
    pieces.templates = "T";
    pieces.design = "D";
    // The excerpt brings a newline at both ends, hence the blank lines before its heading and
    // after C in the expected prompt.
    pieces.recent = "\nRecent conversation for context:\nC\n";
    pieces.body = "B";
    const QString prompt = SessionPrompt::request(pieces);
    QVERIFY(prompt.startsWith("You are the Quillmark R, running through A in chat ID.\nI.\nRead AGENTS.md"));
    QVERIFY(prompt.contains(
        "put the file in a tasks/ directory.\nW\nT\nD\n\nRecent conversation for context:\nC\n"
        "\nWrite all generated files, setup plans, descriptions, business requirements, "
        "diagram labels, interface copy and revisions in Russian (ru), the selected interface "
        "language. Write progress and the final reply in the same language. Use --language ru "
        "when initializing an engine. Preserve code, schema keys and verbatim source "
        "quotations.\nCurrent request:\nB"));
    QVERIFY(prompt.endsWith("\nCurrent request:\nB"));
    // Pins the size of the fixed rules: an edit that changes it needs a new number here, even if
    // the excerpts above still match.
    QCOMPARE(SessionPrompt::rules().size(), 534);
}

void PromptTest::correction()
{
    // Problems go one to a line between blank lines, and the original prompt comes last. The flag
    // picks the opening: false for template violations, true for design deliverables.
    QCOMPARE(
        SessionPrompt::correction(false, {"p1", "p2"}, "ORIGINAL"),
        "Correct the artifact template violations in the files you just prepared. Preserve their paths, "
        "evidence, project decisions, and all requested outcomes. Follow the template definitions in the "
        "original instructions. Cite each corrected file. Finish the requested work before reporting "
        "completion.\n\np1\np2\n\nOriginal instructions and request:\nORIGINAL");
    QVERIFY(SessionPrompt::correction(true, {"x"}, "O")
                .startsWith(
                    "Complete the missing or invalid design deliverables in the files you just prepared."));
}

QTEST_GUILESS_MAIN(PromptTest)
#include "tst_prompt.moc"
