/*
 * Runs the built program as a child process and judges it from outside: by its exit status, its
 * output and the libraries the kernel lists as mapped into it. Tool-server arguments must end with
 * status 0, 1 or 2 and no output, while other arguments must leave a window running. The mapping
 * tests wait for a library that marks the start, pause briefly and only then look for libraries
 * that must be absent.
 */
#include "TestSupport.h"

#include <csignal>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// What one running process has mapped, from its own /proc entry.
QByteArray mapsOf(qint64 pid)
{
    // An entry that cannot be opened gives an empty array, so a polling caller finds no library
    // name in it and tries again until its timeout.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT
private slots:
    void toolServerArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        const QString folder = QStringLiteral("/tmp/design");
        QTest::newRow("--mcp alone") << QStringList{"--mcp"} << 2;
        QTest::newRow("unknown service") << QStringList{"--mcp", "slack"} << 2;
        QTest::newRow("service in other case") << QStringList{"--mcp", "Jira"} << 2;
        QTest::newRow("jira") << QStringList{"--mcp", "jira"} << 0;
        QTest::newRow("every service: mermaid") << QStringList{"--mcp", "mermaid"} << 0;
        QTest::newRow("figma with folder")
            << QStringList{"--mcp", "figma", "--design-workspace", folder} << 0;
        QTest::newRow("folder not for jira")
            << QStringList{"--mcp", "jira", "--design-workspace", folder} << 2;
        QTest::newRow("relative folder")
            << QStringList{"--mcp", "figma", "--design-workspace", "design"} << 2;
        // With no folder after it the word forms no pair, so the expected status is the 1 of a
        // surplus argument, not the 2 of a wrong folder.
        QTest::newRow("lone pair word") << QStringList{"--mcp", "figma", "--design-workspace"} << 1;
        QTest::newRow("pair not last")
            << QStringList{"--mcp", "figma", "--design-workspace", folder, "extra"} << 1;
        QTest::newRow("extra before pair")
            << QStringList{"--mcp", "figma", "extra", "--design-workspace", folder} << 1;
        // Two faults at once: a folder that jira does not take (2) and a surplus word (1). The 2
        // must win.
        QTest::newRow("pair judged before surplus")
            << QStringList{"--mcp", "jira", "extra", "--design-workspace", folder} << 2;
        QTest::newRow("surplus") << QStringList{"--mcp", "jira", "extra"} << 1;
    }
    void toolServerArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        // Standard input closed at once: a started server must end with 0.
        const TestSupport::Run run = TestSupport::run(TestSupport::quillmarkBinary(), arguments);
        // Checked before the status, because the exit code of a crashed process means nothing.
        QVERIFY(!run.crashed);
        QCOMPARE(run.exitCode, status);
        // Bad usage is told by the status alone.
        QCOMPARE(run.out, QByteArray());
        QCOMPARE(run.err, QByteArray());
    }

    void otherCommandLinesStartTheWindow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList{};
        QTest::newRow("other case") << QStringList{"--MCP", "jira"};
        QTest::newRow("other first argument") << QStringList{"-psn_0_1234", "--mcp"};
    }
    void otherCommandLinesStartTheWindow()
    {
        QFETCH(QStringList, arguments);
        QProcess process;
        process.start(TestSupport::quillmarkBinary(), arguments);
        QVERIFY(process.waitForStarted());
        // The window module is mapped once the application runs.
        QTRY_VERIFY_WITH_TIMEOUT(mapsOf(process.processId()).contains("libquillmark-gui.so"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(mapsOf(process.processId()).contains("libQt6Widgets"), 10000);
        QTest::qWait(200);
        // An ended process could leave an empty map, in which the absence checks below would pass,
        // so it must still be running here.
        QCOMPARE(process.state(), QProcess::Running);
        // Chromium's libraries wait for the first web view, the keyring's
        // for the first secret, the page readers' for the first page.
        const QByteArray maps = mapsOf(process.processId());
        for (const char* library :
             {"libQt6WebEngine", "libquillmark-web", "libsecret-1", "libxml2", "libcmark-gfm"})
            QVERIFY2(!maps.contains(library), library);
        process.terminate();
        // Only the end is awaited, not a status: the process was asked to stop by a signal and may
        // count as killed by it.
        QVERIFY(process.waitForFinished(10000));
    }

    void toolServerMapsOnlyWhatItNeedsAtStart()
    {
        QProcess process;
        process.start(TestSupport::quillmarkBinary(), {"--mcp", "jira"});
        QVERIFY(process.waitForStarted());
        // Wait until the event loop runs (QtNetwork and the core library mapped).
        QTRY_VERIFY_WITH_TIMEOUT(mapsOf(process.processId()).contains("libquillmark-core"), 10000);
        QTest::qWait(200);
        QCOMPARE(process.state(), QProcess::Running);
        const QByteArray maps = mapsOf(process.processId());
        for (const char* library : {"libQt6Widgets", "libQt6Gui", "libQt6WebEngine", "libQt6Svg",
                                    "libquillmark-gui", "libsecret-1", "libxml2", "libcmark-gfm"})
            QVERIFY2(!maps.contains(library), library);
        // The end of its standard input is the server's sign to leave by itself with status 0. No
        // request was sent, so its output must be empty as well.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }
};

// A core application is enough here, since the windows belong to the child processes.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
