/*
 * Tests how command-line agents are chosen, found and asked about their sign-in, and how a chat
 * folder is prepared for them. Tools are either empty shell scripts or fakes from FakeAgents,
 * which follow a scenario and record how they were started. The tests work on real files under the
 * home folder and change PATH and the language preference, both shared by the whole process. So
 * cleanup() restores PATH and removes the tool folders after each test, and a test that switches
 * language switches it back.
 */
#include "connect/QuillmarkConnect.h"
#include "FakeAgents.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/Resources.h"
#include "TestSupport.h"
#include "TestSupportTask.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTest>

#include <sys/stat.h>

namespace {

QString h(const QString& relative)
{
    return QDir::homePath() + "/" + relative;
}

// Writes a script that does nothing, since the locator tests only look for it. Passing false
// leaves out the execute permission.
void tool(const QString& path, bool executable = true)
{
    TestSupport::writeFile(path, "#!/bin/sh\n");
    QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                           : QFile::ReadOwner | QFile::WriteOwner);
}

// Uses lstat, so a link is reported itself and not its target. The mask drops the file type bits.
// A path that cannot be examined gives 0, which matches none of the modes expected below.
mode_t mode(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Returns the text stored in the link exactly as written, without resolving it, so relative links
// can be compared as such. readlink adds no terminating zero, so the buffer is cut to the length
// it returns. The result is a null string if the path is not a link.
QString linkText(const QString& path)
{
    QByteArray text(4096, 0);
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), text.data(), size_t(text.size()));
    return n < 0 ? QString() : QString::fromUtf8(text.left(n));
}

// Runs the sign-in operation to its end; the error text, if any, goes to
// failure.
std::optional<bool> authenticate(const QString& agent, bool signOut, QString* failure = nullptr)
{
    auto outcome = TestSupport::finish(QuillmarkConnect::agentAuthentication(agent, signOut));
    // The caller's string is written only when there is an error text, so after a success it keeps
    // what it held before.
    if (failure && !outcome.failure.isEmpty())
        *failure = outcome.failure;
    return outcome.value;
}

} // namespace

class QuillmarkConnectTest : public QObject
{
    Q_OBJECT

    QByteArray savedPath;

private slots:
    void initTestCase()
    {
        savedPath = qgetenv("PATH");
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }
    void cleanup()
    {
        // Runs after each test function and each data row. The locator also searches fixed folders
        // outside PATH, so a tool left in .local/bin would be found by signInWithoutTheTool.
        qputenv("PATH", savedPath);
        for (const char* folder : {"custom", "later", ".local/bin", ".npm-global/bin"})
            QDir(h(folder)).removeRecursively();
    }

    void preferredAgent()
    {
        // With nothing stored the answer must be the default, codex, so a value left from earlier
        // has to go first.
        Preferences::remove(QuillmarkConnect::preferredAgentKey);
        QCOMPARE(QuillmarkConnect::preferredAgent(), QStringLiteral("codex"));
        Preferences::setValue(QuillmarkConnect::preferredAgentKey, QStringLiteral("claude"));
        QCOMPARE(QuillmarkConnect::preferredAgent(), QStringLiteral("claude"));
        Preferences::setValue(QuillmarkConnect::preferredAgentKey, QStringLiteral("gemini"));
        QCOMPARE(QuillmarkConnect::preferredAgent(), QStringLiteral("gemini"));
        Preferences::remove(QuillmarkConnect::preferredAgentKey);
    }

    void locator()
    {
        // PATH folders first, empty and relative entries ignored.
        tool(h("custom/codex"));
        tool(h(".local/bin/codex"));
        // This gives a PATH of three entries: the custom folder, an empty one and a relative one.
        // .local/bin is not among them, so the copy there can be found only through the fixed
        // folders.
        qputenv("PATH", (h("custom") + "::relative/bin").toUtf8());
        QCOMPARE(QuillmarkConnect::executable("codex"), h("custom/codex"));

        // A file without execute permission, or a folder, is no tool.
        tool(h("custom/codex"), false);
        // The search goes on past an unusable match instead of giving up at the first file of the
        // right name.
        QCOMPARE(QuillmarkConnect::executable("codex"), h(".local/bin/codex"));
        // The file has to go before a folder can take its name.
        QFile::remove(h("custom/codex"));
        QDir().mkpath(h("custom/codex"));
        QCOMPARE(QuillmarkConnect::executable("codex"), h(".local/bin/codex"));

        // No PATH at all: the fixed folders still hold it.
        qunsetenv("PATH");
        tool(h(".npm-global/bin/claude"));
        QCOMPARE(QuillmarkConnect::executable("claude"), h(".npm-global/bin/claude"));
        // A tool that is nowhere gives an empty optional, not an empty path.
        QCOMPARE(QuillmarkConnect::executable("no-such-agent-tool"), std::nullopt);
    }

    void signInStatus_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<bool>("signOut");
        QTest::addColumn<QJsonObject>("auth");
        QTest::addColumn<std::optional<bool>>("result");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("argv");
        const QStringList codexCheck{"login", "status"};
        const QStringList claudeCheck{"auth", "status"};
        // A typed empty optional, because the column type must match exactly and a bare
        // std::nullopt would not.
        const std::optional<bool> none;
        QTest::newRow("codex signed in")
            << "codex" << false << QJsonObject{{"exit", 0}} << std::optional(true) << "" << codexCheck;
        // For a status check, exit code 1 is a valid answer, "signed out", and yields false
        // without an error text. Any result that is no answer, such as code 2 in the next row,
        // yields no value and a message.
        QTest::newRow("codex signed out")
            << "codex" << false << QJsonObject{{"exit", 1}} << std::optional(false) << "" << codexCheck;
        QTest::newRow("codex check fails") << "codex" << false << QJsonObject{{"exit", 2}} << none
                                           << "Could not check the CLI session." << codexCheck;
        QTest::newRow("codex sign-out") << "codex" << true << QJsonObject{{"exit", 0}} << std::optional(true)
                                        << "" << QStringList{"logout"};
        // The same exit code 1 that means "signed out" for a check is a failure when signing out.
        QTest::newRow("codex sign-out fails")
            << "codex" << true << QJsonObject{{"exit", 1}} << none
            << "Could not sign out. Check your CLI session and try again." << QStringList{"logout"};
        QTest::newRow("claude signed in")
            << "claude" << false << QJsonObject{{"exit", 0}} << std::optional(true) << "" << claudeCheck;
        QTest::newRow("claude sign-out") << "claude" << true << QJsonObject{{"exit", 0}}
                                         << std::optional(true) << "" << QStringList{"auth", "logout"};
        // Here the process ends by a signal instead of an exit code, which has its own message.
        QTest::newRow("claude interrupted") << "claude" << false << QJsonObject{{"signal", 9}} << none
                                            << "The CLI was interrupted." << claudeCheck;
    }
    void signInStatus()
    {
        QFETCH(QString, agent);
        QFETCH(bool, signOut);
        QFETCH(QJsonObject, auth);
        QFETCH(std::optional<bool>, result);
        QFETCH(QString, failure);
        QFETCH(QStringList, argv);
        const QString folder = FakeAgents::install(h("custom"));
        qputenv("PATH", (folder + ":/usr/bin:/bin").toUtf8());
        // The fake tool acts out this scenario when started, so it must be set before
        // authenticate() runs.
        FakeAgents::setScenario({{"auth", auth}});
        QString actualFailure;
        QCOMPARE(authenticate(agent, signOut, &actualFailure), result);
        QCOMPARE(actualFailure, failure);
        const QJsonObject record = FakeAgents::record();
        QCOMPARE(record.value("argv").toVariant().toStringList(), argv);
        // The child's PATH starts with the tool's own folder, then two fixed folders, then the
        // inherited PATH unchanged. That is why the folder appears twice.
        QCOMPARE(record.value("env").toObject().value("PATH").toString(),
                 folder + ":/opt/homebrew/bin:/usr/local/bin:" + folder + ":/usr/bin:/bin");
        // The rest of the environment is passed on whole.
        QCOMPARE(record.value("env").toObject().value("TMPDIR").toString(), qEnvironmentVariable("TMPDIR"));
        // Only standard input, output and error may be open in the child; any other descriptor of
        // this process would show up as a further key.
        QCOMPARE(record.value("fds").toObject().keys(), QStringList({"0", "1", "2"}));
    }

    void signInWithoutTheTool()
    {
        qputenv("PATH", "/nonexistent");
        QString failure;
        QCOMPARE(authenticate("codex", false, &failure), std::nullopt);
        QCOMPARE(failure, QStringLiteral("Install the codex CLI on this computer."));
        // The message is built in the language set at the time of the call, so changing the
        // preference between two calls is enough. Signing out without the tool gives the same
        // advice as checking.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        QCOMPARE(authenticate("claude", true, &failure), std::nullopt);
        QCOMPARE(failure, QStringLiteral("Установите CLI claude на этот компьютер."));
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    // Takes the whole 12 seconds of the limit.
    void hangingCheckIsCutOff()
    {
        const QString folder = FakeAgents::install(h("custom"));
        qputenv("PATH", (folder + ":/usr/bin:/bin").toUtf8());
        // The fake sleeps for 60 seconds, far beyond the limit, so it cannot finish by itself in
        // time.
        FakeAgents::setScenario({{"auth", QJsonObject{{"sleep", 60}}}});
        QElapsedTimer timer;
        timer.start();
        QString failure;
        QCOMPARE(authenticate("codex", false, &failure), std::nullopt);
        QCOMPARE(failure, QStringLiteral("The CLI did not respond. Try again."));
        // The lower bound shows that the tool was given its full time, and the upper one that it
        // was not waited for to the end. The slack allows for timer precision and a slow stop.
        QVERIFY2(timer.elapsed() >= 11900 && timer.elapsed() < 16000, QByteArray::number(timer.elapsed()));
    }

    void chatFolderPreparation()
    {
        const QString parent = h("store");
        QDir().mkpath(parent);
        // Sets mode 0750, which differs from the 0700 given to new folders, so a change to the
        // existing folder would be noticed.
        QFile::setPermissions(parent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup);
        const QString chat = parent + "/Sessions/C1";
        QuillmarkConnect::prepareSession(chat);

        // Only the folders made here are private; an existing one keeps its mode.
        QCOMPARE(mode(parent), mode_t(0750));
        QCOMPARE(mode(parent + "/Sessions"), mode_t(0700));
        QCOMPARE(mode(chat), mode_t(0700));
        const QByteArray instructions = TestSupport::readFile(chat + "/AGENTS.md");
        // The exact size pins the text: any edit to the instructions must be matched here. Five
        // line ends and no final one make six lines.
        QCOMPARE(instructions.size(), 824);
        QVERIFY(instructions.startsWith("This is one private Quillmark conversation workspace."));
        QVERIFY(instructions.endsWith("User approval is required for external publication."));
        QCOMPARE(instructions.count('\n'), 5);
        QCOMPARE(TestSupport::readFile(chat + "/CLAUDE.md"), instructions);

        // Both tools get the bundled skills.
        const QString bundled = Resources::path("engine/skills");
        // With an empty path the comparisons below would look for the skills at the file system
        // root.
        QVERIFY(!bundled.isEmpty());
        for (const char* copy : {"/.agents/skills", "/.claude/skills"}) {
            for (const char* skill : {"quillmark-deliverables", "quillmark-sources", "quillmark-review"}) {
                const QString file = QString("/%1/SKILL.md").arg(skill);
                QCOMPARE(TestSupport::readFile(chat + copy + file), TestSupport::readFile(bundled + file));
            }
        }

        // Again: edits survive, a removed copy alone comes back.
        TestSupport::writeFile(chat + "/AGENTS.md", "mine");
        TestSupport::writeFile(chat + "/.agents/skills/notes.md", "agent's own");
        // Only one of the two copies is removed, so the second call has to restore it while
        // leaving the other, with its added notes.md, untouched.
        QDir(chat + "/.claude/skills").removeRecursively();
        QuillmarkConnect::prepareSession(chat);
        QCOMPARE(TestSupport::readFile(chat + "/AGENTS.md"), QByteArray("mine"));
        QCOMPARE(TestSupport::readFile(chat + "/CLAUDE.md"), instructions);
        QCOMPARE(TestSupport::readFile(chat + "/.agents/skills/notes.md"), QByteArray("agent's own"));
        QVERIFY(QFile::exists(chat + "/.claude/skills/quillmark-review/SKILL.md"));
        // Nothing but the finished skills folder may remain, so any temporary name used while
        // copying would fail this.
        QCOMPARE(QDir(chat + "/.claude").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"skills"}));
    }

    void skillsCopyKeepsLinksAsLinks()
    {
        const QString source = h("skills-src");
        const QString outside = h("outside-secret.txt");
        TestSupport::writeFile(outside, "secret");
        TestSupport::writeFile(source + "/a/SKILL.md", "a");
        TestSupport::writeFile(source + "/a/run.sh", "#!/bin/sh\n");
        QFile::setPermissions(source + "/a/run.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QFile::link("../a/SKILL.md", source + "/inner-link.md"));
        QVERIFY(QFile::link(outside, source + "/absolute-out"));
        // Relative to the source folder this leads to the outside file, but from the copy it leads
        // elsewhere. The test therefore compares the link text and not what the link reaches.
        QVERIFY(QFile::link("../outside-secret.txt", source + "/relative-out"));
        // The chat folder itself lies under home, so a copy that followed this link would take in
        // the home folder and its own output.
        QVERIFY(QFile::link(h("."), source + "/home-folder"));
        const QString chat = h("chat-links");
        // The second argument names the folder to take skills from in place of the bundled ones.
        QuillmarkConnect::prepareSession(chat, source);

        const QString copy = chat + "/.agents/skills";
        QCOMPARE(TestSupport::readFile(copy + "/a/SKILL.md"), QByteArray("a"));
        // Scripts among the skills must still run after copying, so the execute permission has to
        // come along.
        QVERIFY(QFileInfo(copy + "/a/run.sh").isExecutable());
        for (const char* name : {"inner-link.md", "absolute-out", "relative-out", "home-folder"}) {
            const QString path = copy + "/" + name;
            QVERIFY2(QFileInfo(path).isSymLink(), name);
            QCOMPARE(linkText(path), linkText(source + "/" + name));
        }
        // Nothing was read through a link: no copy of the outside file or of the home folder.
        QDirIterator it(chat, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
        // The iterator does not enter linked folders and skips links to files, so it sees only
        // real files. The text "secret" in one of them would mean that a link had been followed
        // and its target copied.
        while (it.hasNext())
            QVERIFY2(TestSupport::readFile(it.next()) != "secret", qPrintable(it.filePath()));
        QVERIFY(!QFileInfo::exists(copy + "/home-folder/.fake-agents") ||
                QFileInfo(copy + "/home-folder").isSymLink());
        QCOMPARE(QDir(chat + "/.agents").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"skills"}));
    }

    void noSkillsStillWritesInstructions()
    {
        const QString chat = h("chat-plain");
        // A missing source folder is no error: the instructions are still written, and no empty
        // skills folders are made.
        QuillmarkConnect::prepareSession(chat, h("no-such-skills"));
        QVERIFY(QFile::exists(chat + "/AGENTS.md"));
        QVERIFY(QFile::exists(chat + "/CLAUDE.md"));
        QVERIFY(!QFileInfo::exists(chat + "/.agents"));
        QVERIFY(!QFileInfo::exists(chat + "/.claude"));
    }

    void preparationFailureIsReported()
    {
        TestSupport::writeFile(h("a-file"), "x");
        // The first call needs a folder below a regular file, the second needs a folder where that
        // file already is. Neither can be created, and both must end in an AppIssue.
        QVERIFY_THROWS_EXCEPTION(AppIssue, QuillmarkConnect::prepareSession(h("a-file/chat")));
        QVERIFY_THROWS_EXCEPTION(AppIssue, QuillmarkConnect::prepareSession(h("a-file")));
    }
};

QTEST_GUILESS_MAIN(QuillmarkConnectTest)
#include "tst_quillmarkconnect.moc"
