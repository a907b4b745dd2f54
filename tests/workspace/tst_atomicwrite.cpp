#include "foundation/AtomicFile.h"
#include "TestSupport.h"
#include "workspace/WorkspaceConversation.h"

#include <csignal>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString writer()
{
    return QCoreApplication::applicationDirPath() + "/record-writer";
}

// Either of the writer's two records, whole.
void verifyWhole(const QString& path)
{
    const WorkspaceConversation chat = WorkspaceConversation::decode(TestSupport::readFile(path));
    QVERIFY(chat.title == u"large" || chat.title == u"small");
    QCOMPARE(chat.messages.size(), chat.title == u"large" ? 2000 : 1);
}

} // namespace

class AtomicWriteTest : public QObject
{
    Q_OBJECT

private slots:
    // Killed at arbitrary points of its save loop, the writer always leaves
    // the old or the new record on disk.
    void killedWriterLeavesAWholeRecord()
    {
        QTemporaryDir scratch;
        const QString path = scratch.path() + "/record.json";
        for (int kill = 1; kill <= 12; ++kill) {
            QProcess process;
            process.start(writer(), {path, "loop"});
            QVERIFY(process.waitForStarted());
            int saves = 0;
            while (saves < kill) {
                QVERIFY(process.waitForReadyRead(10000));
                saves += process.readAll().count('\n');
            }
            ::kill(pid_t(process.processId()), SIGKILL);
            QVERIFY(process.waitForFinished(10000));
            verifyWhole(path);
        }
        // Interrupted saves leave at most hidden temporary files, which no
        // listing of records takes for one and which are known as leftovers
        // of the record.
        for (const QString& name : QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(name == "record.json" || AtomicFile::temporaryTarget(name) == u"record.json",
                     qPrintable(name));
    }

    void failedWriteKeepsTheOldRecord()
    {
        QTemporaryDir scratch;
        const QString path = scratch.path() + "/record.json";
        WorkspaceConversation old(WorkspaceAgent::Claude);
        old.title = "old";
        TestSupport::writeFile(path, old.encode());
        const TestSupport::Run run = TestSupport::run(writer(), {path, "limited", "4096"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("File too large"), run.out.constData());
        QCOMPARE(WorkspaceConversation::decode(TestSupport::readFile(path)), old);
        QCOMPARE(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"record.json"});
    }
};

QTEST_GUILESS_MAIN(AtomicWriteTest)
#include "tst_atomicwrite.moc"
