/*
 * Runs WorkspaceProcess against fake command-line agents and checks what comes back through its
 * two callbacks: decoded events, then a single end with a status and a tail of error output. A
 * test scripts the fake with FakeAgents::setScenario, starts it through launch, blocks in waitEnd,
 * and compares the shared Outcome with expected events or with the record the fake keeps of its
 * own launch. The scenario has to be in place before the launch. The tests share the environment,
 * the home folder and the language preference, so a change made by one reaches the next unless it
 * is undone.
 */
#include "agent/WorkspaceDecoder.h"
#include "agent/WorkspaceProcess.h"
#include "FakeAgents.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using Events = QList<WorkspaceEvent>;

// QCOMPARE picks this overload up to print events in a failure message. The result has to come
// from qstrdup, because Qt Test releases it with delete[].
char* toString(const WorkspaceEvent& event)
{
    return qstrdup(QByteArray::number(int(event.kind())) + ":" + event.text().toUtf8());
}

namespace {

// Filled by the callbacks that launch installs and read by the test through the same shared
// pointer.
struct Outcome
{
    Events events;
    // A counter rather than a flag, so that an end delivered twice is caught by waitEnd.
    int ends = 0;
    bool eventAfterEnd = false;
    // Starts at -1 so that a run that has not ended cannot pass for one that exited with 0.
    qint32 status = -1;
    QString tail;
};

// Starts one run whose callbacks fill the outcome; the outcome outlives the process object.
std::shared_ptr<Outcome> launch(WorkspaceProcess& process, WorkspaceAgent agent, const QString& prompt = "Hi",
                                const std::optional<QString>& session = std::nullopt,
                                WorkspacePersona persona = WorkspacePersona::Analyst)
{
    // Both callbacks hold a copy of the pointer, so the outcome stays valid for as long as either
    // callback exists, even after the test has dropped the process object.
    auto outcome = std::make_shared<Outcome>();
    process.start(
        agent, persona, QDir::homePath() + "/chat", prompt, session,
        [outcome](const WorkspaceEvent& event) {
            // Once set, the flag stays set: later events cannot clear it, and one event after the
            // end is enough to make waitEnd fail.
            outcome->eventAfterEnd = outcome->eventAfterEnd || outcome->ends > 0;
            outcome->events << event;
        },
        [outcome](qint32 status, const QString& tail) {
            ++outcome->ends;
            outcome->status = status;
            outcome->tail = tail;
        });
    return outcome;
}

// Returns true only if exactly one end arrived and no event followed it. A timeout gives false,
// since ends is still 0 then.
bool waitEnd(const std::shared_ptr<Outcome>& outcome, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    // qWait keeps the event loop running between the checks; a plain sleep here would hold up
    // anything delivered through it.
    while (outcome->ends == 0 && timer.elapsed() < ms)
        QTest::qWait(10);
    // Anything late would show up now.
    QTest::qWait(20);
    return outcome->ends == 1 && !outcome->eventAfterEnd;
}

// Computes the expected events without any process. One decoder serves the whole file, so whatever
// it keeps from one line is there for the next, as in a real run.
Events decodeFile(WorkspaceAgent agent, const QString& path)
{
    WorkspaceDecoder decoder(agent);
    Events events;
    for (const QByteArray& line : TestSupport::readFile(path).split('\n'))
        events << decoder.decode(line);
    return events;
}

bool gone(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the pid can be signalled.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    // Reparented to a process that does not reap: a zombie has ended as well.
    const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state letter follows the command name, which stands in parentheses and may itself
    // contain spaces or parentheses, hence the search for the last one. In "123 (a b) Z 1" it is
    // at index 8, and 8 + 2 is the Z.
    return stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot whose name ends in _data
// fills the table for the slot named without that ending, which then runs once per row.
class ProcessTest : public QObject
{
    Q_OBJECT

    QByteArray savedPath;

private slots:
    void initTestCase()
    {
        savedPath = qgetenv("PATH");
        QDir().mkpath(QDir::homePath() + "/chat");
        // The messages in missingToolIsReportedAndNothingRuns are compared word for word, so the
        // language must not depend on the machine.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }
    // Runs before each test function and again before each data row, so every case begins with the
    // fakes freshly installed.
    void init() { FakeAgents::installAsOnlyAgents(); }
    void cleanupTestCase() { qputenv("PATH", savedPath); }

    void recordingsArriveAsEvents_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("exit");
        QTest::newRow("claude reply") << "claude"
                                      << "claude-stream-reply.jsonl" << 0;
        QTest::newRow("claude api error") << "claude"
                                          << "claude-stream-api-error.jsonl" << 1;
        QTest::newRow("claude unknown session") << "claude"
                                                << "claude-stream-unknown-session.jsonl" << 1;
        QTest::newRow("codex reply") << "codex"
                                     << "codex-exec-reply.jsonl" << 0;
        QTest::newRow("codex api error") << "codex"
                                         << "codex-exec-api-error.jsonl" << 1;
    }
    // Plays a recorded session through the fake and compares the result with decodeFile on the
    // same recording. Both sides use WorkspaceDecoder, so this checks that the process layer
    // loses, adds or reorders nothing; a decoding mistake would appear on both sides and go
    // unnoticed here.
    void recordingsArriveAsEvents()
    {
        QFETCH(QString, agent);
        QFETCH(QString, file);
        QFETCH(int, exit);
        const QString path = TestSupport::recordingsDir() + "/" + file;
        FakeAgents::setScenario(FakeAgents::steps({QJsonObject{{"recording", path}}}, {{"exit", exit}}));
        // The optional is dereferenced unchecked, so the agent column may hold only names that
        // fromRawValue knows.
        const WorkspaceAgent kind = *WorkspaceAgent::fromRawValue(agent);
        WorkspaceProcess process;
        const auto outcome = launch(process, kind);
        QVERIFY(waitEnd(outcome));
        QCOMPARE(outcome->status, exit);
        const Events expected = decodeFile(kind, path);
        // Without this, a recording that decodes to nothing would match a run that delivered
        // nothing.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(outcome->events, expected);
    }

    // The fake's own lines in each tool's format decode like the real ones.
    void fakeSpeaksEachFormat_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::newRow("codex") << "codex";
        QTest::newRow("claude") << "claude";
    }
    void fakeSpeaksEachFormat()
    {
        QFETCH(QString, agent);
        const QString id = "7089dd20-e0ae-4772-9cba-17daa87ee499";
        FakeAgents::setScenario(
            FakeAgents::steps({QJsonObject{{"tool", "command_execution"}},
                               QJsonObject{{"reply", "Wrote deliverables/a.md"}, {"session", id}}}));
        WorkspaceProcess process;
        const auto outcome = launch(process, *WorkspaceAgent::fromRawValue(agent));
        QVERIFY(waitEnd(outcome));
        QCOMPARE(outcome->status, 0);
        // Looks for single events instead of comparing the whole list, because the two formats
        // need not yield the same sequence. Only the final success has a fixed place.
        QVERIFY(outcome->events.contains(WorkspaceEvent::session(id)));
        QCOMPARE(outcome->events.last(), WorkspaceEvent::success());
        // The same scripted steps surface differently: Claude's reply arrives as replaceText and
        // its command as CheckingSources, while Codex gives text and InspectingProject.
        const bool claude = agent == "claude";
        QVERIFY(outcome->events.contains(claude ? WorkspaceEvent::replaceText("Wrote deliverables/a.md")
                                                : WorkspaceEvent::text("Wrote deliverables/a.md")));
        QVERIFY(outcome->events.contains(WorkspaceEvent::progress(
            claude ? WorkspaceActivity::CheckingSources : WorkspaceActivity::InspectingProject)));
    }

    // Checks the launch from the receiving side: input, program path, folder, arguments and
    // process group are all taken from what the fake saw.
    void launchIsWhatTheToolReceives()
    {
        FakeAgents::setScenario(FakeAgents::steps({"{\"type\":\"turn.completed\"}"}));
        QString prompt;
        // The size counts UTF-16 units, and each Cyrillic letter takes two bytes in UTF-8, so the
        // tool receives well over two million bytes. Quotes, backslashes, tabs and line feeds
        // would expose any quoting or re-encoding on the way.
        for (int i = 0; prompt.size() < 2'000'000; ++i)
            prompt += QStringLiteral("Строка %1 of the prompt, with \"quotes\" and \\ and\ttabs\n").arg(i);
        const QString session = "01a2cb2a-63ee-7be1-a9f7-9f10f06419c5";
        WorkspaceProcess process;
        const auto outcome =
            launch(process, WorkspaceAgent::Codex, prompt, session, WorkspacePersona::Reviewer);
        QVERIFY(waitEnd(outcome));
        QCOMPARE(FakeAgents::input(), prompt.toUtf8());
        const QJsonObject record = FakeAgents::record();
        QCOMPARE(record.value("argv0").toString(), QDir::homePath() + "/.local/bin/codex");
        QCOMPARE(record.value("cwd").toString(), QDir::homePath() + "/chat");
        // Compared with arguments() for the same session, persona and folder, so this proves that
        // the list arrives unaltered, not that its options are the right ones.
        QCOMPARE(record.value("argv").toVariant().toStringList(),
                 WorkspaceAgent(WorkspaceAgent::Codex)
                     .arguments(session, WorkspacePersona::Reviewer, QDir::homePath() + "/chat"));
        // Its own process group, so stop() reaches what it starts.
        QCOMPARE(record.value("pgid").toInteger(), record.value("pid").toInteger());
        QCOMPARE(outcome->events, Events{WorkspaceEvent::success()});
    }

    // Makes two runs: one with every passed name set, one with all of them unset except HOME. The
    // maps are compared whole, so a name too many fails just like a missing one. HOME must stay
    // first in the list, because passed.mid(1) is what spares it in the second run.
    void environmentIsFiltered()
    {
        FakeAgents::setScenario(FakeAgents::steps({}));
        // Every name that is passed, written out, each with a value of its own;
        // then names that must stay behind.
        const QStringList passed{"HOME",
                                 "USER",
                                 "LOGNAME",
                                 "SHELL",
                                 "TMPDIR",
                                 "LANG",
                                 "LC_ALL",
                                 "CODEX_HOME",
                                 "SSL_CERT_FILE",
                                 "SSL_CERT_DIR",
                                 "OPENAI_API_KEY",
                                 "ANTHROPIC_API_KEY",
                                 "DBUS_SESSION_BUS_ADDRESS",
                                 "XDG_RUNTIME_DIR",
                                 "XDG_CONFIG_HOME",
                                 "XDG_DATA_HOME",
                                 "https_proxy",
                                 "HTTPS_PROXY",
                                 "no_proxy",
                                 "NO_PROXY"};
        // Some of these are near misses of passed names: "home" differs from HOME only in case,
        // and http_proxy from https_proxy by one letter. A filter that ignored case or matched
        // prefixes would let them through.
        const QStringList dropped{"QUILLMARK_SECRET", "LD_PRELOAD", "home",          "http_proxy",
                                  "ALL_PROXY",        "DISPLAY",    "XDG_CACHE_HOME"};
        const QProcessEnvironment saved = QProcessEnvironment::systemEnvironment();
        QVariantMap expected;
        // Most values are built from the name, for example "v-USER" for USER, so a value that ends
        // up under the wrong name is noticed.
        for (const QString& name : passed) {
            // HOME stays: the fake finds its scenario through it.
            const QString value = name == "HOME" ? QDir::homePath() : name == "CODEX_HOME" ? "" : "v-" + name;
            qputenv(name.toUtf8(), value.toUtf8());
            expected.insert(name, value);
        }
        for (const QString& name : dropped)
            qputenv(name.toUtf8(), "x");
        const QString path = WorkspaceAgent::commandPath();
        // The child is expected to get the search path from commandPath(), whatever PATH this
        // process has.
        expected.insert("PATH", path);
        WorkspaceProcess process;
        const auto outcome = launch(process, WorkspaceAgent::Claude);
        QVERIFY(waitEnd(outcome));
        // Restored before the comparison, because a failing QCOMPARE returns from the test at once
        // and would leave the altered environment to the tests after it.
        for (const QString& name : passed + dropped) {
            if (saved.contains(name))
                qputenv(name.toUtf8(), saved.value(name).toUtf8());
            else
                qunsetenv(name.toUtf8());
        }
        QCOMPARE(FakeAgents::record().value("env").toVariant().toMap(), expected);

        // Names that are not set are not made up.
        for (const QString& name : passed.mid(1))
            qunsetenv(name.toUtf8());
        WorkspaceProcess bare;
        const auto second = launch(bare, WorkspaceAgent::Codex);
        QVERIFY(waitEnd(second));
        for (const QString& name : passed) {
            if (saved.contains(name))
                qputenv(name.toUtf8(), saved.value(name).toUtf8());
        }
        // Record 2 belongs to the second run. PATH is there although the loop never touched it,
        // since it is supplied with every launch.
        QCOMPARE(FakeAgents::record(2).value("env").toVariant().toMap(),
                 (QVariantMap{{"HOME", QDir::homePath()}, {"PATH", path}}));
    }

    void noDescriptorOfOursReachesTheChild()
    {
        FakeAgents::setScenario(FakeAgents::steps({}));
        // Descriptors opened without close-on-exec, as a library might.
        const int file =
            ::open(QFile::encodeName(QDir::homePath() + "/held.lock").constData(), O_RDWR | O_CREAT, 0600);
        int sockets[2];
        int pipes[2];
        QVERIFY(file >= 0);
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) == 0);
        QVERIFY(::pipe(pipes) == 0);
        WorkspaceProcess process;
        const auto outcome = launch(process, WorkspaceAgent::Codex);
        QVERIFY(waitEnd(outcome));
        // Closed only after the run has ended, so all five were open in this process while the
        // child was started.
        for (const int fd : {file, sockets[0], sockets[1], pipes[0], pipes[1]})
            ::close(fd);
        const QJsonObject fds = FakeAgents::record().value("fds").toObject();
        // Only the three standard streams may remain. A leaked descriptor would add a key, and a
        // leaked pipe end could keep its reader waiting for an end of file.
        QCOMPARE(fds.keys(), QStringList({"0", "1", "2"}));
    }

    // The rows cover how raw output is cut into lines before decoding. All are in Codex's format,
    // since outputLines launches that agent.
    void outputLines_data()
    {
        QTest::addColumn<QJsonArray>("steps");
        QTest::addColumn<Events>("expected");
        auto message = [](const char* text) {
            return QJsonObject{{"type", "item.completed"},
                               {"item", QJsonObject{{"type", "agent_message"}, {"text", text}}}};
        };
        // Has the fake stretch a message to the given length, so a row can sit right at the line
        // limit without spelling out megabytes of text.
        auto padded = [&](const char* text, int length) {
            return QJsonObject{{"padded", message(text)}, {"length", length}};
        };
        // A line of 4,000,000 bytes still decodes, while one of 4,000,001 vanishes without an
        // event. The short messages after each overlong line must arrive, so the reader has to
        // skip to the next line feed and start afresh there.
        QTest::newRow("line of exactly the limit, one byte over, and far over")
            << QJsonArray{padded("exact", 4'000'000), padded("over", 4'000'001), padded("after", 100),
                          padded("huge", 9'000'000), padded("after huge", 100)}
            << Events{WorkspaceEvent::text("exact"), WorkspaceEvent::text("after"),
                      WorkspaceEvent::text("after huge")};
        // The end of the stream completes a line as a line feed would; otherwise a final
        // turn.completed would be lost.
        QTest::newRow("last line without a line feed")
            << QJsonArray{QJsonObject{{"json", message("one")}},
                          QJsonObject{{"raw", "{\"type\":\"turn.completed\"}"}}}
            << Events{WorkspaceEvent::text("one"), WorkspaceEvent::success()};
        // The limit holds for an unterminated remainder too: 4,000,001 bytes without a line feed
        // give no event and do not disturb the one before.
        QTest::newRow("unfinished overlong last line")
            << QJsonArray{QJsonObject{{"json", message("one")}},
                          QJsonObject{{"raw", QString(4'000'001, 'x')}}}
            << Events{WorkspaceEvent::text("one")};
        // Lines that cannot be decoded are passed over without ending the run, and a carriage
        // return before the line feed does no harm. The text after turn.completed is still
        // expected, so success does not stop the reading.
        QTest::newRow("empty lines, garbage, invalid UTF-8 and CR")
            << QJsonArray{"",
                          "not json",
                          QJsonObject{{"hex", "7b2274797065223aff7d0a"}},
                          QJsonObject{{"raw", "{\"type\":\"turn.completed\"}\r\n"}},
                          "",
                          QJsonObject{{"json", message("two")}}}
            << Events{WorkspaceEvent::success(), WorkspaceEvent::text("two")};
        // The pause makes the two halves of one JSON object likely to be read separately. The
        // first half has to be kept until the line feed arrives.
        QTest::newRow("a line split across slow writes")
            << QJsonArray{QJsonObject{{"raw", "{\"type\":\"item.completed\",\"item\":{\"type\":"}},
                          QJsonObject{{"sleep", 0.1}},
                          QJsonObject{{"raw", "\"agent_message\",\"text\":\"late\"}}\n"}}}
            << Events{WorkspaceEvent::text("late")};
        QTest::newRow("no output") << QJsonArray{} << Events{};
    }
    void outputLines()
    {
        QFETCH(QJsonArray, steps);
        QFETCH(Events, expected);
        FakeAgents::setScenario(FakeAgents::steps(steps));
        WorkspaceProcess process;
        const auto outcome = launch(process, WorkspaceAgent::Codex);
        // Longer than the default wait because the first row alone moves about 17 MB through the
        // fake.
        QVERIFY(waitEnd(outcome, 20000));
        QCOMPARE(outcome->status, 0);
        QCOMPARE(outcome->events, expected);
    }

    void errorTail_data()
    {
        QTest::addColumn<QJsonArray>("steps");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("expected");
        QString digits;
        for (int i = 0; i < 1000; ++i)
            digits += "0123456789";
        // The fake writes ten digits 1000 times, which is 10,000 bytes. Keeping 4096 means the
        // tail starts at offset 5904, in the middle of a block, with the digit 4; a tail cut at
        // the wrong place would start with another digit unless it were off by a multiple of ten.
        QTest::newRow("last 4096 of 10,000 bytes")
            << QJsonArray{QJsonObject{{"stderr", "0123456789"}, {"count", 1000}}} << 0 << digits.right(4096);
        const QString unknown = QString::fromUtf8(
            TestSupport::readFile(TestSupport::recordingsDir() + "/codex-exec-unknown-thread.stderr.txt"));
        QTest::newRow("codex unknown thread: nothing on stdout")
            << QJsonArray{QJsonObject{{"stderr", unknown}}} << 1 << unknown;
        QTest::newRow("invalid UTF-8 is replaced")
            << QJsonArray{QJsonObject{{"stderr_hex", "61ff62"}}} << 2 << QString("a\uFFFDb");
    }
    void errorTail()
    {
        QFETCH(QJsonArray, steps);
        QFETCH(int, exit);
        QFETCH(QString, expected);
        FakeAgents::setScenario(FakeAgents::steps(steps, {{"exit", exit}}));
        WorkspaceProcess process;
        const auto outcome = launch(process, WorkspaceAgent::Codex);
        QVERIFY(waitEnd(outcome));
        QCOMPARE(outcome->status, exit);
        QCOMPARE(outcome->tail, expected);
        // Error output reaches the caller only as the tail and never becomes an event.
        QCOMPARE(outcome->events, Events{});
    }

    void killedBySignalReportsTheSignal()
    {
        FakeAgents::setScenario(FakeAgents::steps(
            {QJsonObject{{"json", QJsonObject{{"type", "turn.completed"}}}}}, {{"signal", 9}}));
        WorkspaceProcess process;
        const auto outcome = launch(process, WorkspaceAgent::Codex);
        QVERIFY(waitEnd(outcome));
        // The status is the bare signal number, 9, not the 128 + 9 that a shell would report.
        // Events printed before the death are still delivered.
        QCOMPARE(outcome->status, SIGKILL);
        QCOMPARE(outcome->events, Events{WorkspaceEvent::success()});
    }

    // The tool and its helper share one process group. The tool ignores SIGTERM, so the run can
    // end only through the SIGKILL that follows after a delay.
    void stopEndsTheWholeGroupEvenWhenTermIsIgnored()
    {
        FakeAgents::setScenario(FakeAgents::steps(
            {QJsonObject{{"json", QJsonObject{{"type", "turn.started"}}}}, QJsonObject{{"sleep", 60}}},
            {{"ignore_sigterm", true}, {"grandchild", true}}));
        WorkspaceProcess process;
        const auto outcome = launch(process, WorkspaceAgent::Codex);
        // The record shows that the fake is up, and it carries the pids needed below.
        QTRY_VERIFY_WITH_TIMEOUT(!FakeAgents::record().isEmpty(), 10000);
        const qint64 child = FakeAgents::record().value("pid").toInteger();
        const qint64 grandchild = FakeAgents::record().value("grandchild").toInteger();
        QVERIFY(grandchild > 0);
        QElapsedTimer timer;
        timer.start();
        process.stop();
        // A repeated stop must not kill at once; that would break the lower time bound checked
        // below.
        process.stop();
        QVERIFY(waitEnd(outcome, 8000));
        // The lower bound proves that the tool was given time to finish by itself, the upper one
        // that the kill was not put off much longer.
        QVERIFY2(timer.elapsed() >= 1900 && timer.elapsed() < 4500, QByteArray::number(timer.elapsed()));
        QCOMPARE(outcome->status, SIGKILL);
        QVERIFY(gone(child));
        // The tool's end has already been reported, so it is checked at once. The helper is not a
        // child of this process and may take a moment longer to disappear.
        QTRY_VERIFY_WITH_TIMEOUT(gone(grandchild), 3000);
    }

    // Here the tool itself obeys SIGTERM and its end is reported as such, while the helper holds
    // out. The later SIGKILL must therefore still go to the group after the tool has ended;
    // cancelling it at that point would leave the helper running.
    void stopKillsAHelperThatIgnoresTermAfterTheToolObeyed()
    {
        FakeAgents::setScenario(
            FakeAgents::steps({QJsonObject{{"sleep", 60}}}, {{"grandchild", "stubborn"}}));
        WorkspaceProcess process;
        const auto outcome = launch(process, WorkspaceAgent::Codex);
        QTRY_VERIFY_WITH_TIMEOUT(!FakeAgents::record().isEmpty(), 10000);
        const qint64 grandchild = FakeAgents::record().value("grandchild").toInteger();
        QVERIFY(grandchild > 0);
        process.stop();
        QVERIFY(waitEnd(outcome));
        QCOMPARE(outcome->status, SIGTERM);
        // Leaves room for the delay before SIGKILL, which the test above puts at roughly two
        // seconds or more.
        QTRY_VERIFY_WITH_TIMEOUT(gone(grandchild), 5000);
    }

    void stopOfAnObedientChildEndsWithTerm()
    {
        FakeAgents::setScenario(FakeAgents::steps({QJsonObject{{"sleep", 60}}}, {{"grandchild", true}}));
        WorkspaceProcess process;
        const auto outcome = launch(process, WorkspaceAgent::Claude);
        QTRY_VERIFY_WITH_TIMEOUT(!FakeAgents::record().isEmpty(), 10000);
        const qint64 grandchild = FakeAgents::record().value("grandchild").toInteger();
        QElapsedTimer timer;
        timer.start();
        process.stop();
        QVERIFY(waitEnd(outcome));
        // Shorter than the delay before SIGKILL, so the end must be reported as soon as the tool
        // exits, not when the delay runs out.
        QVERIFY(timer.elapsed() < 1500);
        QCOMPARE(outcome->status, SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(gone(grandchild), 3000);
        // After the end there is nothing to signal.
        process.stop();
        QTest::qWait(50);
        QCOMPARE(outcome->ends, 1);
    }

    // The delayed SIGKILL must not die with the application: at its exit an
    // agent and a helper that both ignore SIGTERM end all the same.
    void exitAfterStopLeavesNoAgent_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::newRow("codex") << "codex";
        QTest::newRow("claude") << "claude";
    }
    // Leaving the application cannot be tried inside the test itself, so a separate program,
    // agent-quitter, is run with the agent's name and the folder.
    void exitAfterStopLeavesNoAgent()
    {
        QFETCH(QString, agent);
        FakeAgents::setScenario(
            FakeAgents::steps({QJsonObject{{"tool", "command_execution"}}, QJsonObject{{"sleep", 60}}},
                              {{"ignore_sigterm", true}, {"grandchild", "stubborn"}}));
        const TestSupport::Run quitter = TestSupport::run(
            QCoreApplication::applicationDirPath() + "/agent-quitter", {agent, QDir::homePath() + "/chat"});
        QCOMPARE(quitter.exitCode, 0);
        const QJsonObject record = FakeAgents::record();
        const qint64 child = record.value("pid").toInteger();
        const qint64 grandchild = record.value("grandchild").toInteger();
        // Has to come before the guard below. A negative pid addresses a whole group, but with a
        // pid of 0 the call would become kill(0, SIGKILL) and hit the test's own group.
        QVERIFY(child > 0 && grandchild > 0);
        // Whatever the outcome, nothing of this test stays behind.
        const auto cleanup = qScopeGuard([child] { ::kill(-pid_t(child), SIGKILL); });
        // Killed before the application ended; only the reaping of the
        // orphans by init is left to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(gone(child) && gone(grandchild), 5000);
    }

    // Destroying the object neither stops the tool nor detaches the callbacks.
    void droppedObjectStillDeliversTheEnd()
    {
        FakeAgents::setScenario(
            FakeAgents::steps({QJsonObject{{"sleep", 0.2}}, "{\"type\":\"turn.completed\"}"}));
        std::shared_ptr<Outcome> outcome;
        {
            // Goes out of scope while the fake should still be in its 0.2 second sleep, so both
            // the event and the end arrive without the object.
            WorkspaceProcess process;
            outcome = launch(process, WorkspaceAgent::Codex);
        }
        QVERIFY(waitEnd(outcome));
        QCOMPARE(outcome->events, Events{WorkspaceEvent::success()});
    }

    // An early stop must not be remembered and applied to the run that follows.
    void stopBeforeStartDoesNothing()
    {
        FakeAgents::setScenario(FakeAgents::steps({"{\"type\":\"turn.completed\"}"}));
        WorkspaceProcess process;
        process.stop();
        // Nothing was started, and a start afterwards runs to its own end.
        QCOMPARE(FakeAgents::runCount(), 0);
        const auto outcome = launch(process, WorkspaceAgent::Codex);
        QVERIFY(waitEnd(outcome));
        QCOMPARE(outcome->status, 0);
        QCOMPARE(outcome->events, Events{WorkspaceEvent::success()});
    }

    // With the tools deleted and PATH pointing nowhere, start has to fail by throwing an AppIssue.
    // The callbacks stay silent, so a caller hears of the failure only once.
    void missingToolIsReportedAndNothingRuns()
    {
        for (const char* name : {"codex", "claude"})
            QFile::remove(QDir::homePath() + "/.local/bin/" + name);
        qputenv("PATH", "/nonexistent");
        for (const WorkspaceAgent agent : WorkspaceAgent::allCases()) {
            WorkspaceProcess process;
            bool called = false;
            try {
                process.start(
                    agent, WorkspacePersona::Author, QDir::homePath() + "/chat", "Hi", std::nullopt,
                    [&](const WorkspaceEvent&) { called = true; },
                    [&](qint32, const QString&) { called = true; });
                QFAIL("started without a tool");
            } catch (const AppIssue& issue) {
                QCOMPARE(issue.message(), "Install " + agent.title() + " CLI and sign in.");
            }
            // Gives a callback that was queued before the throw the chance to show itself.
            QTest::qWait(50);
            QVERIFY(!called);
        }
        // The message has to follow the preference in force when start is called, so the same
        // failure now reads in Russian.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        WorkspaceProcess process;
        try {
            process.start(
                WorkspaceAgent::Claude, WorkspacePersona::Author, QDir::homePath() + "/chat", "Hi",
                std::nullopt, [](const WorkspaceEvent&) {}, [](qint32, const QString&) {});
            QFAIL("started without a tool");
        } catch (const AppIssue& issue) {
            QCOMPARE(issue.message(), QStringLiteral("Установите Claude Code CLI и войдите в аккаунт."));
        }
        // Back to the language set in initTestCase, which runs only once and would not repair it.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    // The tool is present and only the folder is missing. That too must come out of start as an
    // AppIssue, not later as an end with an error status, and the fake must never have run.
    void missingFolderIsALaunchFailure()
    {
        FakeAgents::setScenario(FakeAgents::steps({}));
        WorkspaceProcess process;
        bool called = false;
        QVERIFY_THROWS_EXCEPTION(AppIssue, process.start(
                                               WorkspaceAgent::Codex, WorkspacePersona::Author,
                                               QDir::homePath() + "/no-such-chat", "Hi", std::nullopt,
                                               [&](const WorkspaceEvent&) { called = true; },
                                               [&](qint32, const QString&) { called = true; }));
        QTest::qWait(50);
        QVERIFY(!called);
        QCOMPARE(FakeAgents::runCount(), 0);
    }
};

// Creates a QCoreApplication, which provides the event loop that qWait needs without requiring a
// display.
QTEST_GUILESS_MAIN(ProcessTest)
#include "tst_process.moc"
