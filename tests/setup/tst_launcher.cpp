// The engine launcher with the real engine stand-in and with small fake
// engines that misbehave in one way each.
#include "foundation/FileDescriptor.h"
#include "foundation/Resources.h"
#include "setup/DashboardLauncher.h"
#include "TestSupport.h"

#include <csignal>
#include <QDir>
#include <QThreadPool>
#include <QtTest>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Signal 0 delivers nothing and only asks whether the process can be signalled. A child that has
// ended but has not been reaped still counts as alive, so the tests poll this with QTRY_VERIFY
// instead of asking once.
bool alive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

QString engineFolder()
{
    return Resources::folder() + QStringLiteral("/engine");
}

// A fake interpreter: a shell script run with the engine's arguments.
QString fakePython(const QString& name, const QByteArray& body)
{
    const QString path =
        TestSupport::home() + QStringLiteral("/fakes/") + name + QStringLiteral("/python3.11");
    // The pid is written before the body runs, so the pid file also tells a test that the launch
    // has reached the process. A body that ends in exec keeps the same pid, so the number stays
    // right for the program that replaces the shell.
    TestSupport::writeFile(path, "#!/bin/sh\necho $$ > \"$HOME/" + name.toUtf8() + ".pid\"\n" + body);
    // setPermissions replaces the whole set, so read and write are given again beside the execute
    // bit that starting the script needs.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Text that is not a number gives 0, and kill on pid 0 addresses the caller's own process group,
// so alive(0) would be true. That is why badHandshakes checks for a positive pid first.
qint64 fakePid(const QString& name)
{
    return TestSupport::readFile(TestSupport::home() + QLatin1Char('/') + name + QStringLiteral(".pid"))
        .trimmed()
        .toLongLong();
}

// The 30 second default leaves room for fakes that wait on a file or start the real interpreter;
// badHandshakes passes 1500 ms so that its silent row ends soon.
DashboardLauncher::Engine fakeEngine(const QString& python, int timeoutMs = 30000)
{
    DashboardLauncher::Engine engine;
    // The path is captured by value, because the engine is returned and outlives this function's
    // parameter.
    engine.python = [python] { return python; };
    engine.folder = engineFolder();
    engine.handshakeTimeoutMs = timeoutMs;
    return engine;
}

} // namespace

class LauncherTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void launchReuseKillAndRelaunch();
    void badHandshakes_data();
    void badHandshakes();
    void aHandshakeKeepsItsPathAndIgnoresOtherKeys();
    void theEngineGetsItsArgumentsFolderEnvironmentAndStreams();
    void onlyOneLaunchAtATime();
    void shutdownDuringALaunchEndsTheEngineThatAnswers();
    void aSilentEngineHoldsNoThreadTheExitWaitsFor();
    void aMissingEngineFolderOrRuntimeFails();

private:
    QString m_project;
};

void LauncherTest::init()
{
    // init runs before each test and each data row, so every row gets its own project folder. Only
    // the tag has its spaces replaced: row "exits first" of badHandshakes gives
    // "badHandshakesexits-first". A test without rows has a null tag, which adds nothing.
    m_project = TestSupport::home() + QStringLiteral("/projects/") +
                QString::fromLatin1(QTest::currentTestFunction()) +
                QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    QVERIFY(QDir().mkpath(m_project));
}

// One launcher goes through its whole life here, and each stage builds on the one before: first
// launch, reuse, replacement of a killed server, shutdown, and an open after shutdown.
void LauncherTest::launchReuseKillAndRelaunch()
{
    DashboardLauncher launcher;
    QSignalSpy working(&launcher, &DashboardLauncher::workingChanged);
    launcher.open(m_project, QStringLiteral("config/workflow.json"), QStringLiteral("Quill"));
    // Checked before the event loop runs again, so open() itself must set the working state.
    QVERIFY(launcher.working());
    QTRY_VERIFY_WITH_TIMEOUT(launcher.settings().has_value(), 60000);
    QVERIFY(!launcher.working());
    QCOMPARE(launcher.failure(), std::nullopt);
    const ProjectSettingsTarget first = *launcher.settings();
    QCOMPARE(first.folder, m_project);
    QCOMPARE(first.file, std::optional<QString>(QStringLiteral("config/workflow.json")));
    QCOMPARE(first.projectName, std::optional<QString>(QStringLiteral("Quill")));
    QCOMPARE(first.address.scheme(), QStringLiteral("http"));
    QCOMPARE(first.address.host(), QStringLiteral("127.0.0.1"));
    // QUrl::port() gives -1 when the address names no port, so this asks for an explicit one.
    QVERIFY(first.address.port() > 0);
    const std::optional<qint64> pid = launcher.serverProcess(m_project);
    QVERIFY(pid && alive(*pid));
    // The launcher never makes the data root; the engine does on setup.
    QVERIFY(!QFile::exists(m_project + QStringLiteral("/.quillmark-dashboard")));

    // A live server is reused at once, with a new target.
    working.clear();
    launcher.open(m_project, std::nullopt, std::nullopt);
    // There is no wait between open() and these checks: reuse has to be finished when open()
    // returns. The id changes although address and process stay the same, and the cleared spy
    // shows that the working state never flickered.
    QVERIFY(launcher.settings()->id != first.id);
    QCOMPARE(launcher.settings()->address, first.address);
    QCOMPARE(launcher.serverProcess(m_project), pid);
    QCOMPARE(working.size(), 0);

    // A dead one is replaced on the next open.
    ::kill(pid_t(*pid), SIGKILL);
    // The wait runs the event loop, which gives the launcher the chance to notice that its child
    // has died.
    QTRY_VERIFY(!launcher.serverProcess(m_project));
    // Cleared by hand so that the wait below can only be met by the new launch and not by the
    // target left from the old one.
    launcher.setSettings(std::nullopt);
    launcher.open(m_project, std::nullopt, std::nullopt);
    QVERIFY(launcher.working());
    QTRY_VERIFY_WITH_TIMEOUT(launcher.settings().has_value(), 60000);
    const std::optional<qint64> second = launcher.serverProcess(m_project);
    QVERIFY(second && *second != *pid && alive(*second));
    QVERIFY(launcher.settings()->address != first.address);

    // Shutdown asks it to end and waits for nothing.
    launcher.shutdown();
    // The settings are gone as soon as shutdown() returns, while the end of the process is polled
    // for. The open() that follows must settle without giving settings again.
    QCOMPARE(launcher.settings(), std::nullopt);
    QTRY_VERIFY(!alive(*second));
    launcher.open(m_project, std::nullopt, std::nullopt);
    QTRY_VERIFY(!launcher.working());
    QCOMPARE(launcher.settings(), std::nullopt);
}

// Each row is a script body and the failure it must lead to. Output that is not JSON gives
// "illegal value", JSON without an acceptable address gives noAddress, and silence gives the
// timeout text.
void LauncherTest::badHandshakes_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("failure");
    const QString noAddress = QStringLiteral("The local server did not return its address.");
    // Nothing is printed before the exit, and empty output is not JSON, so the message matches the
    // "not JSON" row; the exit code 3 does not show in it.
    QTest::newRow("exits first") << QByteArray("exit 3\n") << QStringLiteral("illegal value");
    // exec puts sleep in the shell's place under the recorded pid. The test can therefore check
    // that the very process that gave the bad answer is ended, with no child left behind.
    QTest::newRow("host name") << QByteArray("printf '{\"url\":\"http://localhost:8080/\"}'\nexec sleep 60\n")
                               << noAddress;
    QTest::newRow("https") << QByteArray("printf '{\"url\":\"https://127.0.0.1:8080/\"}'\nexec sleep 60\n")
                           << noAddress;
    QTest::newRow("no port") << QByteArray("printf '{\"url\":\"http://127.0.0.1/\"}'\nexec sleep 60\n")
                             << noAddress;
    QTest::newRow("short loopback") << QByteArray(
                                           "printf '{\"url\":\"http://127.1:8080/\"}'\nexec sleep 60\n")
                                    << noAddress;
    QTest::newRow("upper-case scheme")
        << QByteArray("printf '{\"url\":\"HTTP://127.0.0.1:8080/\"}'\nexec sleep 60\n") << noAddress;
    QTest::newRow("array") << QByteArray("printf '[\"http://127.0.0.1:8080/\"]'\nexec sleep 60\n")
                           << noAddress;
    QTest::newRow("number url") << QByteArray("printf '{\"url\":8080}'\nexec sleep 60\n") << noAddress;
    QTest::newRow("not JSON") << QByteArray("printf 'listening on 8080'\nexec sleep 60\n")
                              << QStringLiteral("illegal value");
    QTest::newRow("never answers") << QByteArray("exec sleep 60\n")
                                   << QStringLiteral("The local server did not answer in time.");
}

void LauncherTest::badHandshakes()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, failure);
    const QString name =
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    DashboardLauncher launcher(fakeEngine(fakePython(name, script), 1500));
    launcher.open(m_project, std::nullopt, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!launcher.working(), 20000);
    QCOMPARE(launcher.failure(), std::optional<QString>(failure));
    QCOMPARE(launcher.settings(), std::nullopt);
    QCOMPARE(launcher.serverProcess(m_project), std::nullopt);
    const qint64 pid = fakePid(name);
    // A positive pid proves that the script really ran, so the failure came from its answer and
    // not from a failed start. Its end may come a little after the failure is reported, hence the
    // polling below.
    QVERIFY(pid > 0);
    QTRY_VERIFY(!alive(pid));
}

void LauncherTest::aHandshakeKeepsItsPathAndIgnoresOtherKeys()
{
    // The extra key comes before the url and the answer ends in a newline, unlike the rows of
    // badHandshakes; neither may disturb the reading.
    DashboardLauncher launcher(fakeEngine(fakePython(
        "path", "printf '{\"pid\": 1, \"url\": \"http://127.0.0.1:8080/base/\"}\\n'\nexec sleep 60\n")));
    launcher.open(m_project, std::nullopt, std::nullopt);
    QTRY_VERIFY(launcher.settings().has_value());
    QCOMPARE(launcher.settings()->address, QUrl(QStringLiteral("http://127.0.0.1:8080/base/")));
}

void LauncherTest::theEngineGetsItsArgumentsFolderEnvironmentAndStreams()
{
    // Set in the test's own environment, from which a child would normally inherit them; the check
    // further down wants neither to reach the engine. They are removed once the engine has
    // answered, so later tests start without them.
    qputenv("PYTHONPATH", "/somewhere");
    qputenv("PYTHONHOME", "/elsewhere");
    // Records what it was given, then serves as the real engine would.
    const QString python = fakePython("recording", R"(
{ for a in "$@"; do printf '%s\n' "$a"; done; } > "$HOME/argv"
pwd > "$HOME/cwd"
env > "$HOME/env"
readlink /proc/$$/fd/0 > "$HOME/stdin"
/usr/bin/python3.11 -c 'import os; print(" ".join(sorted(os.listdir("/proc/self/fd"))))' > "$HOME/fds"
exec /usr/bin/python3.11 "$@"
)");
    DashboardLauncher launcher(fakeEngine(python));
    launcher.open(m_project, std::nullopt, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(launcher.settings().has_value(), 30000);
    qunsetenv("PYTHONPATH");
    qunsetenv("PYTHONHOME");
    const QString home = TestSupport::home();
    // Port 0 lets the system choose a free port, which is why the address has to come back through
    // the handshake. The script wrote one argument per line, and SkipEmptyParts drops the piece
    // after the last newline.
    QCOMPARE(QString::fromUtf8(TestSupport::readFile(home + "/argv")).split('\n', Qt::SkipEmptyParts),
             (QStringList{"-B", "-m", "quillmark_control.web", "--data-root",
                          m_project + "/.quillmark-dashboard", "serve", "--port", "0"}));
    QCOMPARE(TestSupport::readFile(home + "/cwd").trimmed(),
             QFile::encodeName(QDir(engineFolder()).canonicalPath()));
    const QStringList env = QString::fromUtf8(TestSupport::readFile(home + "/env")).split('\n');
    QVERIFY(env.contains("PYTHONNOUSERSITE=1"));
    QVERIFY(env.contains("QUILLMARK_DESKTOP_GIT_STDIN=1"));
    QVERIFY(env.contains("QUILLMARK_DESKTOP_PARENT=" + QString::number(QCoreApplication::applicationPid())));
    QVERIFY(env.filter(QRegularExpression("^PYTHON(PATH|HOME)=")).isEmpty());
    // value(0) gives an empty string when there is no PATH line, so the check below fails with a
    // message instead of reading past the list.
    const QString path = env.filter(QRegularExpression("^PATH=")).value(0);
    // The order matters, as the first match on PATH wins: the interpreter's own folder, here
    // fakes/recording, then the user's and the two fixed folders, and the inherited PATH last.
    QVERIFY2(path.startsWith("PATH=" + QFileInfo(python).absolutePath() + ":" + QDir::homePath() +
                             "/.local/bin:/opt/homebrew/bin:/usr/local/bin:" + qEnvironmentVariable("PATH")),
             qPrintable(path));
    // The link of a socket descriptor reads "socket:" and an inode number, so this tells a socket
    // from a pipe or a file.
    QVERIFY(TestSupport::readFile(home + "/stdin").startsWith("socket:"));
    // The standard streams and the listing's own descriptor: nothing else of ours.
    QCOMPARE(TestSupport::readFile(home + "/fds").trimmed(), QByteArray("0 1 2 3"));
}

void LauncherTest::onlyOneLaunchAtATime()
{
    // The script waits for the "go" file, which keeps the first launch pending for as long as the
    // test needs.
    const QString python = fakePython(
        "slow", "while [ ! -e \"$HOME/go\" ]; do sleep 0.05; done\nexec /usr/bin/python3.11 \"$@\"\n");
    DashboardLauncher launcher(fakeEngine(python));
    QSignalSpy settings(&launcher, &DashboardLauncher::settingsChanged);
    const QString other = m_project + QStringLiteral("-other");
    QVERIFY(QDir().mkpath(other));
    launcher.open(m_project, std::nullopt, std::nullopt);
    QTRY_VERIFY(QFile::exists(TestSupport::home() + "/slow.pid"));
    // Both calls come while the first launch is pending and are dropped, not queued: in the end
    // there is one settings change, for the first folder, and no server for the other.
    launcher.open(other, std::nullopt, std::nullopt);
    launcher.open(m_project, std::nullopt, std::nullopt);
    QVERIFY(launcher.working());
    TestSupport::writeFile(TestSupport::home() + "/go", "");
    QTRY_VERIFY_WITH_TIMEOUT(!launcher.working(), 30000);
    QCOMPARE(settings.size(), 1);
    QCOMPARE(launcher.settings()->folder, m_project);
    QVERIFY(!launcher.serverProcess(other));
    QFile::remove(TestSupport::home() + "/go");
}

void LauncherTest::shutdownDuringALaunchEndsTheEngineThatAnswers()
{
    // Deaf to the first SIGTERM until the real engine takes over and answers.
    const QString python = fakePython("deaf", "trap '' TERM\nwhile [ ! -e \"$HOME/go-deaf\" ]; do sleep "
                                              "0.05; done\nexec /usr/bin/python3.11 \"$@\"\n");
    // A signal ignored by the shell stays ignored across exec, so the interpreter that takes over
    // also starts with SIGTERM ignored.
    DashboardLauncher launcher(fakeEngine(python));
    launcher.open(m_project, std::nullopt, std::nullopt);
    QTRY_VERIFY(QFile::exists(TestSupport::home() + "/deaf.pid"));
    launcher.shutdown();
    // Only now can the engine answer, so its address arrives after the shutdown. It must become
    // neither settings nor a failure, and the process must still end.
    TestSupport::writeFile(TestSupport::home() + "/go-deaf", "");
    QTRY_VERIFY_WITH_TIMEOUT(!launcher.working(), 30000);
    QCOMPARE(launcher.settings(), std::nullopt);
    QCOMPARE(launcher.failure(), std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(!alive(fakePid("deaf")), 20000);
}

void LauncherTest::aSilentEngineHoldsNoThreadTheExitWaitsFor()
{
    // Deaf and mute: it neither ends on SIGTERM nor writes its address.
    const QString python = fakePython("mute", "trap '' TERM\nwhile :; do sleep 0.05; done\n");
    DashboardLauncher launcher(fakeEngine(python));
    launcher.open(m_project, std::nullopt, std::nullopt);
    QTRY_VERIFY(QFile::exists(TestSupport::home() + "/mute.pid"));
    launcher.shutdown();
    // What the application's exit waits for is free at once, though the
    // launch still waits on the engine.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(1000));
    // Still working, so the pool was not idle merely because the launch had already finished.
    QVERIFY(launcher.working());
    // A result of 0 shows that the process had survived the shutdown until this moment. Its death
    // is what lets the launch end, and it is not reported as a failure.
    QCOMPARE(::kill(pid_t(fakePid("mute")), SIGKILL), 0);
    QTRY_VERIFY(!launcher.working());
    QCOMPARE(launcher.settings(), std::nullopt);
    QCOMPARE(launcher.failure(), std::nullopt);
}

void LauncherTest::aMissingEngineFolderOrRuntimeFails()
{
    // The interpreter path is not meant to be reached: with an empty folder the failure must name
    // the engine, not the missing program.
    DashboardLauncher::Engine engine = fakeEngine(QStringLiteral("/unused"));
    engine.folder.clear();
    DashboardLauncher noFolder(engine);
    noFolder.open(m_project, std::nullopt, std::nullopt);
    QTRY_VERIFY(!noFolder.working());
    QCOMPARE(noFolder.failure(),
             std::optional<QString>(QStringLiteral("The Quillmark engine is unavailable.")));

    // Here the folder is good and only the interpreter is missing. The text of the failure is left
    // open; there just has to be one.
    DashboardLauncher noPython(fakeEngine(TestSupport::home() + QStringLiteral("/no-such-python")));
    noPython.open(m_project, std::nullopt, std::nullopt);
    QTRY_VERIFY(!noPython.working());
    QVERIFY(noPython.failure().has_value());
    QCOMPARE(noPython.settings(), std::nullopt);
}

QTEST_GUILESS_MAIN(LauncherTest)
#include "tst_launcher.moc"
