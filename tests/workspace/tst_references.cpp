/*
 * Exercises workspaceReferences, which picks file mentions out of inline code and Markdown links
 * in a text and returns the absolute paths of existing files inside one chat folder. initTestCase
 * builds a folder tree on disk that the later tests only read. The table rows give paths relative
 * to the chat folder, and references() makes them absolute before comparing, since the scratch
 * location differs from run to run.
 */
#include "TestSupport.h"
#include "workspace/WorkspaceReferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class ReferencesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_scratch;
    QString m_chat;    // the folder under test
    QString m_outside; // a sibling with a file the chat must never reach

private slots:
    void initTestCase()
    {
        QVERIFY(m_scratch.isValid());
        // Results come back with links resolved, so the expected paths must start from the
        // canonical folder too; a temporary directory reached through a link would otherwise
        // compare unequal.
        const QString base = QFileInfo(m_scratch.path()).canonicalFilePath();
        m_chat = base + "/chat";
        m_outside = base + "/outside";
        for (const char* file :
             {"deliverables/plan.md", "deliverables/a b.md", "notes.txt", "one.md", "two.md", "three.md",
              "four.md", "five.md", "six.md", "seven.md", "eight.md", "nine.md"})
            TestSupport::writeFile(m_chat + "/" + file, "x");
        QDir().mkpath(m_chat + "/folder");
        TestSupport::writeFile(m_outside + "/secret.txt", "secret");
        QVERIFY(QFile::link(m_chat + "/notes.txt", m_chat + "/inner-link.txt"));
        QVERIFY(QFile::link(m_outside + "/secret.txt", m_chat + "/outer-link.txt"));
        QVERIFY(QFile::link(m_outside, m_chat + "/escape"));
        QVERIFY(QFile::link(m_chat, base + "/chat-link"));
    }

    void references_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("allowLinks");
        QTest::addColumn<QStringList>("expected"); // relative to the chat folder

        // Adds the row twice, for inputs whose result must not depend on allowLinks.
        const auto both = [](const char* name, const QString& text, const QStringList& expected) {
            QTest::newRow((QByteArray(name) + " (links allowed)").constData()) << text << true << expected;
            QTest::newRow((QByteArray(name) + " (no links)").constData()) << text << false << expected;
        };
        both("inline code with a line range", "See `deliverables/plan.md:12-30`.", {"deliverables/plan.md"});
        both("link in angle brackets with a space", "Open [the file](<deliverables/a b.md>)",
             {"deliverables/a b.md"});
        both("plain link", "[n](notes.txt#L3)", {"notes.txt"});
        both("web address", "[site](https://example.com/notes.txt) `file:///etc/passwd`", {});
        // The second path climbs from deliverables to the chat and then to its parent, ending at
        // outside/secret.txt. That file exists, so the empty result cannot come from a missing
        // file.
        both("climbing out", "`../outside/secret.txt` `deliverables/../../outside/secret.txt`", {});
        both("climbing out and back in", "`deliverables/../notes.txt`", {"notes.txt"});
        both("directory", "`folder` `deliverables`", {});
        both("the folder itself", "`.` `./`", {});
        both("duplicates listed once at first mention",
             "`deliverables/plan.md#L10-L20` then `notes.txt` then [p](deliverables/plan.md)",
             {"deliverables/plan.md", "notes.txt"});
        both("empty and blank code", "``\n` `\n`   notes.txt   `", {"notes.txt"});
        both("missing file", "`deliverables/none.md`", {});
        both("through a link to outside", "`escape/secret.txt` `outer-link.txt`", {});
        // The NUL is appended as a QChar because a C string literal would end there on conversion.
        // Cutting the name at the NUL would give notes.txt, which exists, so the row tells
        // rejection from truncation.
        both("nul character", QString("`notes.txt") + QChar(0) + "`", {});
        both("line break inside code is no match", "`notes\n.txt`", {});
        // An accepted link is reported as its target, notes.txt, not under its own name.
        QTest::newRow("link inside, allowed") << "`inner-link.txt`" << true << QStringList{"notes.txt"};
        QTest::newRow("link inside, refused") << "`inner-link.txt`" << false << QStringList{};
        both("too long", "`" + QString(4096, 'a') + "`", {});
    }
    void references()
    {
        QFETCH(QString, text);
        QFETCH(bool, allowLinks);
        QFETCH(QStringList, expected);
        for (QString& path : expected)
            path = m_chat + "/" + path;
        QCOMPARE(workspaceReferences(text, m_chat, 8, allowLinks), expected);
    }

    void absolutePathsAndTheLimit()
    {
        QCOMPARE(workspaceReferences("`" + m_chat + "/notes.txt`", m_chat),
                 QStringList{m_chat + "/notes.txt"});
        QCOMPARE(workspaceReferences("`" + m_outside + "/secret.txt`", m_chat, 8, true), QStringList{});

        const QStringList nine{"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        QString text;
        for (const QString& name : nine)
            text += "`" + name + ".md` ";
        // Nine existing files meet the default limit: the first eight in text order are kept, so
        // eight.md comes last.
        const QStringList found = workspaceReferences(text, m_chat);
        QCOMPARE(found.size(), 8);
        QCOMPARE(found.last(), m_chat + "/eight.md");
        QCOMPARE(workspaceReferences(text, m_chat, std::nullopt).size(), 9);
    }

    void folderReachedThroughALink()
    {
        const QString linked = QFileInfo(m_chat).absolutePath() + "/chat-link";
        // allowLinks concerns links below the chat folder, not the folder itself: both values give
        // the file under the real folder.
        for (bool allow : {true, false})
            QCOMPARE(workspaceReferences("`notes.txt`", linked, 8, allow),
                     QStringList{m_chat + "/notes.txt"});
    }
};

QTEST_GUILESS_MAIN(ReferencesTest)
#include "tst_references.moc"
