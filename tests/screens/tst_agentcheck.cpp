// The agent card's state: the keyed sign-in check, the poll of a terminal
// sign-in on a fake clock, sign-out, and the exact script and terminal
// command of the terminal sign-in.
#include "connect/QuillmarkConnect.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "screens/AgentSignIn.h"
#include "screens/ConnectionsModel.h"
#include "TestSupport.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

namespace {

// The agent tools' status and sign-out: every call waits until the test
// answers it for its agent.
class FakeStatus : public QObject
{
    Q_OBJECT
public:
    // One entry per request in the order they started, such as "codex status"; tests compare it to
    // prove that no extra request was made.
    QStringList calls;

    // The sign-out flag changes only the recorded text. An answer goes by agent name alone, so it
    // releases every call waiting for that agent, status or sign-out.
    QCoro::Task<bool> ask(QString agent, bool signOut)
    {
        calls.append(agent + (signOut ? QStringLiteral(" sign-out") : QStringLiteral(" status")));
        for (;;) {
            // The signal reaches only calls that already wait here; an answer emitted earlier is
            // lost. After an answer for another agent the loop waits again, so one agent's answer
            // never ends the other's call.
            const auto [who, value, failure] = co_await qCoro(this, &FakeStatus::answered);
            if (who != agent)
                continue;
            if (!failure.isEmpty())
                throw AppIssue(failure);
            co_return value;
        }
    }
    void answer(const QString& agent, bool value)
    {
        // The event loop runs after the signal, so the model has taken in the answer when this
        // returns and a test can compare the card at once.
        emit answered(agent, value, QString());
        settle();
    }
    // The text becomes an AppIssue thrown out of ask(). It must not be empty, because an empty
    // failure counts as a normal answer of false.
    void fail(const QString& agent, const QString& failure)
    {
        emit answered(agent, false, failure);
        settle();
    }
    // The awaiting coroutines resume through the event loop.
    static void settle()
    {
        // Several rounds, because a coroutine that resumes may queue further events which only a
        // later round delivers.
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    }

signals:
    void answered(const QString& agent, bool value, const QString& failure);
};

// A monotonic clock that moves only when the test advances it.
class FakeClock : public QObject
{
    Q_OBJECT
public:
    // The requested waits in milliseconds, in order.
    QList<qint64> waits;

    // Only records the duration: the sleeper wakes at the next advance(), however long it asked
    // for. The stop token is ignored, so a cancelled sleep also stays suspended until then.
    QCoro::Task<> sleep(std::chrono::milliseconds duration, std::stop_token)
    {
        waits.append(duration.count());
        co_await qCoro(this, &FakeClock::advanced);
    }
    // Wakes everything that sleeps now, then settles so that the request following the sleep is
    // already waiting for its answer.
    void advance()
    {
        emit advanced();
        FakeStatus::settle();
    }

signals:
    void advanced();
};

// Gives the permission bits in octal, such as "700" for a file only its owner can read, write and
// run. The mask cuts off the file type bits that st_mode also holds.
QString mode(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("missing");
    return QString::number(info.st_mode & 07777, 8);
}

} // namespace

// Runs the real ConnectionsModel on fakes: a test answers status requests and advances the clock
// by hand, then compares the one-line text from card(). Nothing moves by itself, so the order of
// answer() and advance() calls decides what the model sees.
class AgentCheckTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeStatus> status;
    std::unique_ptr<FakeClock> clock;
    // Declared after the two fakes, so it is also destroyed before them; its callbacks use both.
    std::unique_ptr<ConnectionsModel> model;
    // Paths of the scripts handed to the terminal launcher.
    QStringList opened;
    bool terminalOpens = true;
    // The tool path the lookup reports, whatever agent is asked for; empty means not installed.
    std::optional<QString> tool;

    ConnectionsModel* make()
    {
        // The callbacks read the fields when they are called, so a test may still change the tool
        // or the terminal result after make().
        ConnectionsModel::Agents agents{
            [this](QString agent, bool signOut) { return status->ask(agent, signOut); },
            [this](const QString&) { return tool; },
            [this](std::chrono::milliseconds duration, std::stop_token stop) {
                return clock->sleep(duration, stop);
            },
            [this](const QString& script) {
                opened.append(script);
                return terminalOpens;
            }};
        model = std::make_unique<ConnectionsModel>(agents);
        // This sends the first status request, which is why the expected call counts start at 1.
        model->start();
        return model.get();
    }

    // What the agent card shows: button, status, progress.
    QString card() const
    {
        QString button;
        switch (model->action()) {
        case ConnectionsModel::Action::None:
            button = QStringLiteral("-");
            break;
        case ConnectionsModel::Action::SignIn:
            // The card keeps a disabled button apart from a missing one, which reads "-".
            button = model->signInEnabled() ? QStringLiteral("Sign in") : QStringLiteral("Sign in (off)");
            break;
        case ConnectionsModel::Action::SignOut:
            button = QStringLiteral("Sign out");
            break;
        }
        // The last two parts appear only when they apply: a settled card reads "Sign out | Signed
        // in", while one whose first check runs reads "- | - | checking | check off".
        return button + QStringLiteral(" | ") +
               (model->statusShown() ? model->status() : QStringLiteral("-")) +
               (model->checking() ? QStringLiteral(" | checking") : QString()) +
               (model->checkEnabled() ? QString() : QStringLiteral(" | check off"));
    }

private slots:
    // The expected card texts are English, so the language must not depend on the machine.
    void initTestCase() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }

    void init()
    {
        // Without a stored choice the model falls back to its default agent, which the tests below
        // expect to be codex.
        Preferences::remove(QuillmarkConnect::preferredAgentKey);
        status = std::make_unique<FakeStatus>();
        clock = std::make_unique<FakeClock>();
        opened.clear();
        terminalOpens = true;
        // The space and the apostrophe in this path are there to exercise the quoting in the
        // sign-in script.
        tool = QStringLiteral("/opt/it's tools/codex");
    }

    void cleanup()
    {
        // The model goes first, as its callbacks still point at the clock and the status fake.
        model.reset();
        clock.reset();
        status.reset();
    }

    void firstCheck_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("signed in") << false << true << "Sign out | Signed in";
        QTest::newRow("signed out") << false << false << "Sign in | Signed out";
        // With no earlier state to fall back on, a failed check leaves the card without a button
        // and shows only the failure text.
        QTest::newRow("status fails") << true << false << "- | The status check timed out.";
    }
    void firstCheck()
    {
        QFETCH(bool, fails);
        QFETCH(bool, answer);
        QFETCH(QString, shown);
        make();
        // Before the first answer the card claims neither state and a second check cannot be
        // started.
        QCOMPARE(card(), QStringLiteral("- | - | checking | check off"));
        if (fails)
            status->fail(QStringLiteral("codex"), QStringLiteral("The status check timed out."));
        else
            status->answer(QStringLiteral("codex"), answer);
        QCOMPARE(card(), shown);
        QCOMPARE(status->calls, QStringList{"codex status"});
    }

    // A new agent forgets the old state at once; the old run's late answer
    // is dropped and the choice is stored for new chats.
    void switchingAgentDropsTheOldRun()
    {
        make();
        status->answer(QStringLiteral("codex"), true);
        QCOMPARE(card(), QStringLiteral("Sign out | Signed in"));
        // No request is waiting at this point, so the failure reaches nobody.
        status->fail(QStringLiteral("codex"), QStringLiteral("unused"));
        // Leaves a second codex request open for the switch to overtake.
        model->checkAgain();
        model->setAgent(QStringLiteral("claude"));
        QCOMPARE(QuillmarkConnect::preferredAgent(), QStringLiteral("claude"));
        QCOMPARE(card(), QStringLiteral("- | - | checking | check off"));
        // Releases the overtaken codex request. Its "signed in" must not show up on the card,
        // which now stands for claude.
        status->answer(QStringLiteral("codex"), true);
        QCOMPARE(card(), QStringLiteral("- | - | checking | check off"));
        status->answer(QStringLiteral("claude"), false);
        QCOMPARE(card(), QStringLiteral("Sign in | Signed out"));
        QCOMPARE(status->calls, (QStringList{"codex status", "codex status", "claude status"}));
    }

    // A terminal sign-in is polled every 3 s until the tool reports signed
    // in, or 60 checks in all.
    void terminalSignInIsPolled_data()
    {
        QTest::addColumn<int>("signedInAt");
        QTest::addColumn<QString>("shown");
        QTest::newRow("signed in at the 5th check") << 5 << "Sign out | Signed in";
        // Zero stands for a sign-in that never happens, so the poll runs to its limit.
        QTest::newRow("never finished") << 0 << "Sign in | Signed out";
    }
    void terminalSignInIsPolled()
    {
        QFETCH(int, signedInAt);
        QFETCH(QString, shown);
        make();
        status->answer(QStringLiteral("codex"), false);
        model->login();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(model->waitingForLogin(), std::optional<QString>(QStringLiteral("codex")));
        // For 5, the loop gives four negative answers with a wait after each, and the fifth check
        // succeeds: 1 + 5 requests and 4 waits. For 0, all 60 checks fail: 61 requests and 59
        // waits.
        const int last = signedInAt ? signedInAt : ConnectionsModel::pollLimit;
        for (int check = 1; check < last; ++check) {
            status->answer(QStringLiteral("codex"), false);
            QCOMPARE(
                card(),
                QStringLiteral("Sign in (off) | Finish signing in in the terminal. | checking | check off"));
            clock->advance();
        }
        status->answer(QStringLiteral("codex"), signedInAt != 0);
        QCOMPARE(card(), shown);
        QCOMPARE(model->waitingForLogin(), std::nullopt);
        QCOMPARE(status->calls.size(), 1 + last);
        // One wait fewer than checks: no wait may follow the last one, whether it succeeded or hit
        // the limit.
        QCOMPARE(clock->waits, QList<qint64>(last - 1, 3000));
    }

    // Coming back to the application restarts the check, and the count of
    // 60 with it; not while a sign-out runs.
    void activationRestartsThePoll()
    {
        make();
        status->answer(QStringLiteral("codex"), false);
        model->login();
        // 39 negative answers, each followed by a wait, leave the 40th check open when the loop
        // ends.
        for (int check = 1; check < 40; ++check) {
            status->answer(QStringLiteral("codex"), false);
            clock->advance();
        }
        // Gives up the open 40th check and starts counting anew. Had the old count gone on, the
        // status in the loop below would turn to "Signed out" after about 20 more checks.
        model->applicationActivated();
        for (int check = 1; check < ConnectionsModel::pollLimit; ++check) {
            status->answer(QStringLiteral("codex"), false);
            QCOMPARE(model->status(), QStringLiteral("Finish signing in in the terminal."));
            clock->advance();
        }
        status->answer(QStringLiteral("codex"), false);
        QCOMPARE(card(), QStringLiteral("Sign in | Signed out"));
        // The first check, the 40 begun before the activation and a full 60 after it.
        QCOMPARE(status->calls.size(), 1 + 40 + 60);
    }

    void signOut_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        // An empty failure marks the case where the sign-out succeeds.
        QTest::newRow("succeeds") << ""
                                  << "Sign in | Signed out";
        QTest::newRow("fails") << "The sign-out was interrupted."
                               << "Sign out | The sign-out was interrupted.";
    }
    void signOut()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        make();
        status->answer(QStringLiteral("codex"), true);
        model->signOut();
        QVERIFY(model->signOutInProgress());
        // The old state stays on the card until the outcome is known; only the check button is
        // off.
        QCOMPARE(card(), QStringLiteral("Sign out | Signed in | check off"));
        // Must not start a status request while the sign-out runs, as the call list in the next
        // line proves.
        model->applicationActivated();
        QCOMPARE(status->calls, (QStringList{"codex status", "codex sign-out"}));
        if (failure.isEmpty()) {
            // The first answer ends the sign-out request; the second is there for a status request
            // that follows it and reports signed out.
            status->answer(QStringLiteral("codex"), true);
            status->answer(QStringLiteral("codex"), false);
        } else {
            status->fail(QStringLiteral("codex"), failure);
        }
        QVERIFY(!model->signOutInProgress());
        QCOMPARE(card(), shown);
    }

    // The script removes itself and its folder, then hands over to the
    // tool; the path is quoted as one shell word.
    void signInScript_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");
        QTest::newRow("codex") << "codex"
                               << "en"
                               << "Sign in.command"
                               << "exec '/opt/it'\\''s tools/codex' login";
        // The fake lookup ignores the agent, so the tool path stays the same and only the
        // arguments differ. Inside single quotes an apostrophe cannot be escaped, so the quote is
        // closed, an escaped apostrophe added and the quote opened again.
        QTest::newRow("claude, Russian") << "claude"
                                         << "ru"
                                         << "Вход.command"
                                         << "exec '/opt/it'\\''s tools/codex' auth login";
    }
    void signInScript()
    {
        QFETCH(QString, agent);
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(QString, command);
        // The script's file name is translated, so the language has to be set before login()
        // writes it.
        Preferences::setValue(L10n::preferenceKey, language);
        Preferences::setValue(QuillmarkConnect::preferredAgentKey, agent);
        make();
        status->answer(agent, false);
        model->login();
        // Restored before the comparisons, because a failed one leaves the function at once and
        // later tests would run in the wrong language.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(opened.size(), 1);
        const QFileInfo script(opened.first());
        QCOMPARE(script.fileName(), name);
        // Cuts the last part off the script's folder, which must leave the temporary folder
        // itself.
        QCOMPARE(script.absolutePath().section(QLatin1Char('/'), 0, -2), QDir::tempPath());
        QVERIFY(QRegularExpression(
                    QStringLiteral("^quillmark-signin-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                   "[0-9A-F]{12}$"))
                    .match(script.dir().dirName())
                    .hasMatch());
        // Both the folder and the script are closed to other users, and the script can be run by
        // its owner.
        QCOMPARE(mode(script.absolutePath()), QStringLiteral("700"));
        QCOMPARE(mode(script.filePath()), QStringLiteral("700"));
        // Removal comes before exec, since exec replaces the shell and no later line would run.
        // The folder can only be removed once the script in it is gone.
        QCOMPARE(QString::fromUtf8(TestSupport::readFile(script.filePath())),
                 QStringLiteral("#!/bin/sh\nrm -f -- \"$0\"\nrmdir -- \"$(dirname \"$0\")\" 2>/dev/null\n") +
                     command + QLatin1Char('\n'));
        QCOMPARE(model->waitingForLogin(), std::optional<QString>(agent));
    }

    // Run through a shell, the script is gone with its folder and the tool
    // got exactly its sign-in arguments.
    void scriptRunsTheTool()
    {
        const QString folder = TestSupport::home() + QStringLiteral("/tool's bin");
        QDir().mkpath(folder);
        const QString fake = folder + QStringLiteral("/codex");
        // Prints each argument followed by a bar, so "auth login" passed as a single word would
        // give "auth login|" and be told apart.
        TestSupport::writeFile(fake, "#!/bin/sh\nprintf '%s|' \"$@\"\n");
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The arguments follow the agent name given here, not the file name of the tool.
        const QString script = AgentSignIn::writeScript(fake, QStringLiteral("claude"));
        const TestSupport::Run run = TestSupport::run(QStringLiteral("/bin/sh"), {script});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray("auth|login|"));
        QVERIFY(!QFileInfo::exists(QFileInfo(script).absolutePath()));
    }

    void loginFailures_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no tool") << false << true << "Sign in | Install the codex CLI on this computer.";
        QTest::newRow("no terminal") << true << false << "Sign in | The sign-in window could not be opened.";
    }
    void loginFailures()
    {
        QFETCH(bool, installed);
        QFETCH(bool, opens);
        QFETCH(QString, shown);
        make();
        status->answer(QStringLiteral("codex"), false);
        // Removed only after the first check has been answered, so the failure comes from login()
        // itself.
        if (!installed)
            tool.reset();
        terminalOpens = opens;
        model->login();
        QCOMPARE(card(), shown);
        QCOMPARE(model->waitingForLogin(), std::nullopt);
        // Only the first check was made: a sign-in that could not start must not be polled.
        QCOMPARE(status->calls.size(), 1);
    }

    void terminalCommand_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QStringList>("argv");
        const QString script = QStringLiteral("/tmp/quillmark-signin-X/Sign in.command");
        // Wins although the preferred kitty is installed as well.
        QTest::newRow("x-terminal-emulator first")
            << QStringList{"x-terminal-emulator", "xterm", "kitty"} << "kitty"
            << QStringList{"/usr/bin/x-terminal-emulator", "-e", "/bin/sh", script};
        QTest::newRow("then $TERMINAL") << QStringList{"gnome-terminal", "kitty"} << "kitty"
                                        << QStringList{"/usr/bin/kitty", "-e", "/bin/sh", script};
        // This terminal takes the command after "--", where the others take it after "-e".
        QTest::newRow("then gnome-terminal")
            << QStringList{"gnome-terminal", "xterm"} << ""
            << QStringList{"/usr/bin/gnome-terminal", "--", "/bin/sh", script};
        // The preferred terminal is not installed, so it is passed over.
        QTest::newRow("then xterm") << QStringList{"xterm"} << "absent"
                                    << QStringList{"/usr/bin/xterm", "-e", "/bin/sh", script};
        QTest::newRow("none") << QStringList{} << "" << QStringList{};
    }
    void terminalCommand()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, preferred);
        QFETCH(QStringList, argv);
        const auto find = [&installed](const QString& name) -> std::optional<QString> {
            if (!installed.contains(name))
                return std::nullopt;
            return QStringLiteral("/usr/bin/") + name;
        };
        const auto command =
            AgentSignIn::terminal(QStringLiteral("/tmp/quillmark-signin-X/Sign in.command"), preferred, find);
        // Stays empty when no terminal was found, which matches the empty list of the "none" row.
        QStringList shown;
        if (command)
            shown = QStringList{command->program} + command->arguments;
        QCOMPARE(shown, argv);
    }
};

QTEST_GUILESS_MAIN(AgentCheckTest)
#include "tst_agentcheck.moc"
