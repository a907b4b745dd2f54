/*
 * Tests loading an artifact's text from a folder and finding the Markdown headings in a text. A
 * tree of ordinary, oversized, wrongly encoded and special files is built once in a temporary
 * folder, and the loading table then names a root and a path in it with the text or error message
 * expected. The heading tests need no files: they pass strings and compare levels, labels and
 * positions. The language preference is set once for all tests, so a test that changes it has to
 * put it back.
 */
#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using ReviewCatalog::Heading;

class SafeReaderTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The folder passed as root to the reader. It lies one level below the temporary folder, which
    // leaves room beside it for targets outside the root.
    QString m_root;

    // Creates the parent folders as needed. A failed QVERIFY here leaves only this helper, not the
    // function that called it.
    void write(const QString& relative, const QByteArray& bytes)
    {
        const QString full = m_root + '/' + relative;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Stretches an empty file to the given size without writing the data; the added part reads as
    // zero bytes. The file is already closed when write() returns, so the new size is not
    // disturbed.
    void sized(const QString& relative, qint64 size)
    {
        write(relative, {});
        QVERIFY(::truncate(QFile::encodeName(m_root + '/' + relative).constData(), size) == 0);
    }

private slots:
    void initTestCase()
    {
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QVERIFY(m_dir.isValid());
        m_root = m_dir.path() + "/chat";
        QDir().mkpath(m_root);
        write("deliverables/plain.md", "# Plan\n");
        write("deliverables/empty.md", "");
        write("deliverables/bom.md", "\xEF\xBB\xBF# Title\n");
        // The explicit length is needed because the zero byte would otherwise end the literal
        // after "a".
        write("deliverables/nul.md", QByteArray("a\0b", 3));
        write("deliverables/utf16.md", QByteArray("\xFF\xFE#\0 \0", 6));
        // In UTF-8 the byte E9 opens a three-byte sequence, and nothing follows it here.
        write("deliverables/latin1.md", "caf\xE9");
        // C0 AF spells "/" in two bytes where one is enough, which strict UTF-8 forbids.
        write("deliverables/overlong.md", "\xC0\xAF");
        // ED A0 80 would decode to U+D800, a surrogate that UTF-8 may not carry.
        write("deliverables/surrogate.md", "\xED\xA0\x80");
        // F4 90 80 80 would decode to U+110000, one past the last code point.
        write("deliverables/beyond.md", "\xF4\x90\x80\x80");
        // The first two bytes of a three-byte character, cut off by the end of the file.
        write("deliverables/truncated.md", "ok \xE2\x82");
        // 10 × 1024 × 1024 bytes, the largest size accepted; the next file is one byte larger.
        sized("deliverables/limit.md", 10485760);
        sized("deliverables/limit1.md", 10485761);
        sized("deliverables/big.md", 11 * 1024 * 1024);
        QDir().mkpath(m_root + "/deliverables/folder.md");
        // Nothing opens this pipe for writing, so a reader using a plain blocking open would hang
        // the test instead of failing.
        QVERIFY(::mkfifo(QFile::encodeName(m_root + "/deliverables/pipe.md").constData(), 0600) == 0);
        QVERIFY(QFile::link(m_root + "/deliverables/plain.md", m_root + "/deliverables/link.md"));
        QVERIFY(QFile::link(m_root + "/deliverables", m_root + "/linked"));
        QVERIFY(QFile::link(m_root, m_dir.path() + "/rootlink"));
        write("deliverables/a/b/real/deep.md", "deep\n");
        QVERIFY(QFile::link(m_root + "/deliverables/a/b/real", m_root + "/deliverables/a/b/link"));
        QDir().mkpath(m_dir.path() + "/outside");
        // A real, readable file outside the root, so the dot-dot row fails because of its path and
        // not because the target is missing.
        QFile::copy(m_root + "/deliverables/plain.md", m_dir.path() + "/outside/secret.md");
    }

    void loadText_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("issue");
        const QString folder = "Cannot open the folder for %1.";
        const QString unreadable = "Cannot read %1. Refresh the review after restoring the file.";
        const QString irregular = "%1 is not a regular file.";
        const QString size = "%1 exceeds the 10 MB review limit. Split it into smaller Markdown files.";
        const QString encoding = "Save %1 as UTF-8 Markdown before reviewing it.";
        // Puts the path into the message exactly as the row gives it. An empty issue stays empty
        // and means that the read should succeed.
        auto row = [](const char* name, const QString& root, const QString& path, const QString& expected,
                      const QString& issue) {
            QTest::newRow(name) << root << path << expected << (issue.isEmpty() ? issue : issue.arg(path));
        };
        const QString chat = "chat";
        row("plain", chat, "deliverables/plain.md", "# Plan\n", {});
        row("doubled slashes", chat, "deliverables//plain.md", "# Plan\n", {});
        row("empty file", chat, "deliverables/empty.md", "", {});
        row("bom kept", chat, "deliverables/bom.md", QString(QChar(0xFEFF)) + "# Title\n", {});
        row("nul kept", chat, "deliverables/nul.md", QString::fromUtf8("a\0b", 3), {});
        // The prefix "size:" makes loadText() compare only the length, so the table need not hold
        // 10 MB of text.
        row("exactly 10 MB", chat, "deliverables/limit.md", "size:10485760", {});
        row("one byte over", chat, "deliverables/limit1.md", {}, size);
        row("11 MB", chat, "deliverables/big.md", {}, size);
        // The message depends on where the link sits: as the last component it makes the file
        // unreadable, while on the way there or as the root it makes the folder impossible to
        // open.
        row("symlink file", chat, "deliverables/link.md", {}, unreadable);
        row("symlink folder on the way", chat, "linked/plain.md", {}, folder);
        row("nested file read", chat, "deliverables/a/b/real/deep.md", "deep\n", {});
        row("symlink folder deep down", chat, "deliverables/a/b/link/deep.md", {}, folder);
        row("symlink root", "rootlink", "deliverables/plain.md", {}, folder);
        row("missing file", chat, "deliverables/none.md", {}, unreadable);
        row("missing folder", chat, "nowhere/plain.md", {}, folder);
        row("file as folder", chat, "deliverables/plain.md/x.md", {}, folder);
        // Components of one or two dots are refused as folders, even when, as in the next row, the
        // path would stay inside the root.
        row("dot-dot escape", chat, "../outside/secret.md", {}, folder);
        row("dot component", chat, "./deliverables/plain.md", {}, folder);
        row("directory", chat, "deliverables/folder.md", {}, irregular);
        row("fifo", chat, "deliverables/pipe.md", {}, irregular);
        // An absolute root is used as it stands, so this row reaches the null device, which is
        // neither a folder nor a regular file.
        row("device", "/dev", "null", {}, irregular);
        row("utf16 with bom", chat, "deliverables/utf16.md", {}, encoding);
        row("latin1", chat, "deliverables/latin1.md", {}, encoding);
        row("overlong", chat, "deliverables/overlong.md", {}, encoding);
        row("surrogate", chat, "deliverables/surrogate.md", {}, encoding);
        row("beyond U+10FFFF", chat, "deliverables/beyond.md", {}, encoding);
        row("truncated sequence", chat, "deliverables/truncated.md", {}, encoding);
        // These rows bypass the helper because their message has no place for the path.
        QTest::newRow("empty path") << chat << "" << QString() << "Missing artifact path.";
        QTest::newRow("only slashes") << chat << "//" << QString() << "Missing artifact path.";
        // With both faults present the folder error wins, so the root is opened before the path is
        // looked at. The empty path leaves nothing between "for" and the full stop.
        QTest::newRow("missing root before path check") << "absent"
                                                        << "" << QString() << "Cannot open the folder for .";
    }
    void loadText()
    {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QFETCH(QString, issue);
        const QString rootPath = root.startsWith('/') ? root : m_dir.path() + '/' + root;
        try {
            const QString text = ReviewCatalog::loadText(path, rootPath);
            // Reached only if nothing was thrown; it fails the rows that expect an error. An
            // unexpected error fails in the catch block instead, where its message is compared
            // with an empty one.
            QVERIFY2(issue.isEmpty(), qPrintable("read although expected: " + issue));
            // Each zero byte decodes to one character, so the text length equals the file size.
            if (expected.startsWith("size:"))
                QCOMPARE(text.size(), expected.mid(5).toLongLong());
            else
                QCOMPARE(text, expected);
        } catch (const AppIssue& failure) {
            QCOMPARE(failure.message(), issue);
        }
    }

    void messagesFollowTheLanguage()
    {
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        auto message = [this](const QString& path) {
            try {
                ReviewCatalog::loadText(path, m_root);
            } catch (const AppIssue& failure) {
                return failure.message();
            }
            // A read that succeeds gives an empty string, which matches none of the expected
            // messages.
            return QString();
        };
        QCOMPARE(
            message("deliverables/big.md"),
            QString(
                "Размер deliverables/big.md превышает 10 МБ. Разделите его на несколько Markdown-файлов."));
        QCOMPARE(message("deliverables/latin1.md"),
                 QString("Для ревью сохраните Markdown-файл deliverables/latin1.md в кодировке UTF-8."));
        QCOMPARE(message(""), QString("Отсутствует путь к артефакту."));
        // The preference is set only in initTestCase(), so the tests that follow depend on this
        // line.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void headings_data()
    {
        QTest::addColumn<QString>("text");
        // level:label pairs, separated by "|"
        QTest::addColumn<QString>("expected");
        QTest::newRow("levels") << "# One\ntext\n## Two\n###### Six\n"
                                << "1:One|2:Two|6:Six";
        QTest::newRow("seven hashes") << "####### Seven\n"
                                      << "";
        QTest::newRow("hash then letter") << "#Word\n"
                                          << "";
        // Up to three leading spaces still allow a heading; a fourth, or a tab, does not.
        QTest::newRow("four spaces") << "    # Code\n"
                                     << "";
        QTest::newRow("three spaces") << "   # Kept\n"
                                      << "1:Kept";
        QTest::newRow("leading tab") << "\t# Tab\n"
                                     << "";
        QTest::newRow("closing hash") << "# Word #\n"
                                      << "1:Word";
        QTest::newRow("closing hashes with spaces") << "## Word ##  \n"
                                                    << "2:Word";
        // A closing run of hashes is removed only when a space stands before it, so "C#" keeps its
        // hash while "Word #" loses it.
        QTest::newRow("hash glued to word stays") << "# C#\n"
                                                  << "1:C#";
        QTest::newRow("tab after hash") << "#\tWord\n"
                                        << "1:Word";
        QTest::newRow("hash and space only") << "# \n"
                                             << "";
        QTest::newRow("bare hash") << "#\n"
                                   << "";
        // When hashes are all the text there is, they stay as the label. A marker with no text at
        // all, as in the two rows above, gives no heading.
        QTest::newRow("only closing run") << "# ##\n"
                                          << "1:##";
        // A fence is closed by a run of the same character that is at least as long as the opening
        // one and has no text after it. The next rows break each of these conditions in turn.
        QTest::newRow("fence three then four closes") << "```\n# Hidden\n````\n# Shown\n"
                                                      << "1:Shown";
        QTest::newRow("closing with text does not close")
            << "```\n# Hidden\n``` more\n# Still hidden\n```\n# Shown\n"
            << "1:Shown";
        QTest::newRow("tilde does not close backticks") << "```\n~~~\n# Hidden\n"
                                                        << "";
        QTest::newRow("shorter run does not close") << "````\n```\n# Hidden\n````\n# Shown\n"
                                                    << "1:Shown";
        QTest::newRow("info string opens") << "```cpp\n# Hidden\n```\n"
                                           << "";
        QTest::newRow("two backticks are text") << "``\n# Shown\n"
                                                << "1:Shown";
        QTest::newRow("unclosed fence hides the rest") << "# A\n~~~\n# B\n## C\n"
                                                       << "1:A";
        QTest::newRow("setext not recognised") << "Title\n=====\n"
                                               << "";
        QTest::newRow("quote not recognised") << "> # Quoted\n"
                                              << "";
        // U+2028, U+0085 and a lone CR each end a line, so the four headings are found without a
        // single LF.
        QTest::newRow("unicode separators")
            << QString("# A") + QChar(0x2028) + "## B" + QChar(0x85) + "### C\r# D"
            << "1:A|2:B|3:C|1:D";
        QTest::newRow("no terminator") << "text\n## Last"
                                       << "2:Last";
    }
    void headings()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QStringList found;
        for (const Heading& heading : ReviewCatalog::headings(text))
            found << QString::number(heading.level) + ':' + heading.label;
        QCOMPARE(found.join('|'), expected);
    }

    // The offsets index the text as passed in, byte order mark and CR LF included. The first
    // heading starts at 0 with the mark, its body runs from 11 to 17, and the second heading's
    // body starts at 28.
    void headingPositionsSliceTheText()
    {
        const QString bom = QString(QChar(0xFEFF)) + "# Первый\r\nbody\r\n## Second\r\nend";
        const QList<Heading> found = ReviewCatalog::headings(bom);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].start, 0);
        QCOMPARE(found[0].label, QString("Первый"));
        // Runs from the end of one heading line, line break included, to the start of the next,
        // which gives the section body with its own line break.
        QCOMPARE(bom.mid(found[0].after, found[1].start - found[0].after), QString("body\r\n"));
        QCOMPARE(bom.mid(found[1].after), QString("end"));
        QCOMPARE(found[1].after, bom.indexOf("end"));
    }

    void normalized_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("colon") << "Tasks:"
                               << "tasks";
        QTest::newRow("cyrillic spaced") << " Эпик "
                                         << "эпик";
        // Colons and spaces are stripped from both ends even when mixed, and the rest is
        // lowercased; the space between the words stays.
        QTest::newRow("inner space kept") << ": Implementation Tasks :"
                                          << "implementation tasks";
    }
    void normalized()
    {
        QFETCH(QString, label);
        QFETCH(QString, expected);
        // The extra parentheses keep the commas inside the braces from being read as macro
        // argument separators.
        QCOMPARE((Heading{2, label, 0, 0}.normalized()), expected);
    }
};

QTEST_GUILESS_MAIN(SafeReaderTest)
#include "tst_safereader.moc"
