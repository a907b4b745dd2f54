/*
 * Checks how AttachmentCopy brings user files into the "inputs" folder of a chat folder, using
 * real files, links and permissions on disk. Test cases write their sources with file() into one
 * temporary folder, pass the paths to copyFiles with a second one as the chat, then compare the
 * returned relative paths and failure texts with what is on disk. Both folders are replaced before
 * a test runs, so names taken in one case cannot shift the numbering in another.
 */
#include "foundation/L10n.h"
#include "session/AttachmentCopy.h"

#include <QtTest>

#include <sys/stat.h>

class AttachmentCopyTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void numberedName_data();
    void numberedName();
    void takenNamesAreNumbered();
    void refusals();
    void inputsLeadingElsewhere();
    void inputsIsPrivate();

private:
    QString file(const QString& name, const QByteArray& content = "x");
    std::unique_ptr<QTemporaryDir> m_sources;
    std::unique_ptr<QTemporaryDir> m_chat;
};

// Qt Test calls this before each test function and data row; assigning a new pointer deletes the
// previous folder and its contents.
void AttachmentCopyTest::init()
{
    m_sources = std::make_unique<QTemporaryDir>();
    m_chat = std::make_unique<QTemporaryDir>();
}

QString AttachmentCopyTest::file(const QString& name, const QByteArray& content)
{
    const QString path = m_sources->filePath(name);
    // The local QFile closes on return, so the content is flushed before a caller uses the path.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(content);
    return path;
}

void AttachmentCopyTest::numberedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("numbered");
    QTest::newRow("extension") << "report.pdf"
                               << "report (3).pdf";
    QTest::newRow("none") << "notes"
                          << "notes (3)";
    // Only the last suffix counts as the extension: "a.tar.gz" with 3 gives "a.tar (3).gz".
    QTest::newRow("several dots") << "a.tar.gz"
                                  << "a.tar (3).gz";
    // A leading dot starts a name, not an extension, so the number goes at the end.
    QTest::newRow("hidden") << ".env"
                            << ".env (3)";
}

void AttachmentCopyTest::numberedName()
{
    QFETCH(QString, name);
    QFETCH(QString, numbered);
    QCOMPARE(AttachmentCopy::numberedName(name, 3), numbered);
}

void AttachmentCopyTest::takenNamesAreNumbered()
{
    QVERIFY(QDir(m_chat->path()).mkpath("inputs"));
    QFile::copy(file("old.pdf", "first"), m_chat->filePath("inputs/report.pdf"));
    QFile::copy(file("old2.pdf", "second"), m_chat->filePath("inputs/report (2).pdf"));
    const QString report = file("report.pdf", "third");
    const QString notes = file("notes", "n");

    auto result = AttachmentCopy::copyFiles({report, notes}, m_chat->path());
    QCOMPARE(result.failures, QStringList());
    QCOMPARE(result.paths, (QStringList{"inputs/report (3).pdf", "inputs/notes"}));
    // Still the 5 bytes of "first", so the taken file was not overwritten.
    QCOMPARE(QFile(m_chat->filePath("inputs/report.pdf")).size(), 5);
    QFile copy(m_chat->filePath("inputs/report (3).pdf"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("third"));

    // The first call left "inputs/notes", so the same source now gets number 2.
    result = AttachmentCopy::copyFiles({notes}, m_chat->path());
    QCOMPARE(result.paths, QStringList{"inputs/notes (2)"});
}

void AttachmentCopyTest::refusals()
{
    const QString good = file("good.txt");
    const QString link = m_sources->filePath("link.txt");
    // The link's target is a valid file, so a refusal can only come from the link itself.
    QVERIFY(QFile::link(good, link));
    const QString fifo = m_sources->filePath("pipe");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString missing = m_sources->filePath("missing.txt");

    // The good file sits between refused ones: a refusal must not stop the rest, and failures keep
    // the input order.
    const auto result =
        AttachmentCopy::copyFiles({link, good, fifo, m_sources->path(), missing}, m_chat->path());
    QCOMPARE(result.paths, QStringList{"inputs/good.txt"});
    QCOMPARE(result.failures.size(), 4);
    QCOMPARE(result.failures[0], QString("link.txt — Choose a regular file."));
    QCOMPARE(result.failures[1], QString("pipe — Choose a regular file."));
    QCOMPARE(result.failures[2], QFileInfo(m_sources->path()).fileName() + " — Choose a regular file.");
    QVERIFY(result.failures[3].startsWith("missing.txt — "));
    QVERIFY(!QFileInfo::exists(m_chat->filePath("inputs/link.txt")));
}

void AttachmentCopyTest::inputsLeadingElsewhere()
{
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(elsewhere.path(), m_chat->filePath("inputs")));
    const auto result = AttachmentCopy::copyFiles({file("a.txt")}, m_chat->path());
    QCOMPARE(result.paths, QStringList());
    QCOMPARE(result.failures, QStringList{"The inputs directory points to another folder."});
    // Nothing may have been written through the link.
    QVERIFY(QDir(elsewhere.path()).isEmpty());
}

void AttachmentCopyTest::inputsIsPrivate()
{
    // Whatever the umask lets through, only the owner enters the folder.
    const mode_t previous = ::umask(0022);
    // The umask is process-wide, so it is restored before any check can return early.
    const auto result = AttachmentCopy::copyFiles({file("a.txt")}, m_chat->path());
    ::umask(previous);
    QCOMPARE(result.paths, QStringList{"inputs/a.txt"});
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(m_chat->filePath("inputs")).constData(), &info), 0);
    // The mask drops the file type bits; a plain 0777 mkdir under umask 0022 would give 0755 and
    // fail here.
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
}

QTEST_GUILESS_MAIN(AttachmentCopyTest)
#include "tst_attachmentcopy.moc"
