/*
 * Starts a local engine server per project folder and publishes the settings target that points at
 * it. open() answers from m_servers when that folder's engine runs; otherwise launch() finds the
 * interpreter on a worker, starts the process with the credential channel as its input and a pipe
 * as its output, and reads the address from that pipe. Until the address is accepted the process
 * sits in m_pending, then it moves into m_servers. m_working lets one launch run at a time, and
 * m_quitting, set by shutdown(), makes a launch stop at its next resumption.
 */
#include "setup/DashboardLauncher.h"

#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/ChildProcess.h"
#include "foundation/DashboardRuntime.h"
#include "foundation/FileDescriptor.h"
#include "foundation/Resources.h"
#include "foundation/SystemError.h"
#include "setup/DashboardGitAccess.h"
#include "setup/EngineProcess.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <unistd.h>

namespace {

AppIssue noAddress()
{
    return AppIssue::localized("The local server did not return its address.",
                               "Локальный сервер не сообщил свой адрес.");
}

// One read of what the engine has written, once at least a byte is there or
// its output has ended; nothing is ever read from the pipe again. The wait
// is an event of the main thread's loop, not a blocked thread: quitting ends
// it with the loop, and the application's exit never waits for it.
QCoro::Task<QByteArray> readHandshake(int fd, int timeoutMs)
{
    QSocketNotifier readable(fd, QSocketNotifier::Read);
    const auto ready =
        co_await qCoro(&readable, &QSocketNotifier::activated, std::chrono::milliseconds(timeoutMs));
    if (!ready)
        throw AppIssue::localized("The local server did not answer in time.",
                                  "Локальный сервер не ответил вовремя.");
    readable.setEnabled(false);
    // address() parses whatever this single read returns, so the engine has to write its handshake
    // in one piece of at most 65,536 bytes.
    QByteArray bytes(65536, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(fd, bytes.data(), size_t(bytes.size()));
        // Zero bytes mean the output ended without a handshake; the empty array then fails as JSON
        // in address().
        if (count >= 0) {
            bytes.truncate(count);
            co_return bytes;
        }
        if (errno != EINTR)
            SystemError::raise(errno);
    }
}

// The engine's base address: an http URL on the literal 127.0.0.1 with a port.
QUrl address(const QByteArray& handshake)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(handshake, &error);
    if (error.error != QJsonParseError::NoError)
        throw AppIssue(error.errorString());
    const QJsonValue url = document.object().value(QStringLiteral("url"));
    if (!document.isObject() || !url.isString())
        throw noAddress();
    const QString text = url.toString();
    // The prefix tested below is not enough alone: a text that goes on with "80@other/" has the
    // host "other", and one with nothing after the colon has a port() of -1.
    const QUrl parsed(text, QUrl::StrictMode);
    // Compared as written: the parser would turn other spellings of the
    // loopback address (and an upper-case scheme) into this one.
    if (!parsed.isValid() || !text.startsWith(QStringLiteral("http://127.0.0.1:")) ||
        parsed.scheme() != u"http" || parsed.host() != u"127.0.0.1" || parsed.port() < 0)
        throw noAddress();
    return parsed;
}

} // namespace

DashboardLauncher::Engine DashboardLauncher::Engine::bundled()
{
    Engine engine;
    engine.python = [] { return DashboardRuntime::python(); };
    const QString resources = Resources::folder();
    if (!resources.isEmpty())
        engine.folder = resources + QStringLiteral("/engine");
    return engine;
}

DashboardLauncher::DashboardLauncher(QObject* parent) : DashboardLauncher(Engine::bundled(), parent) {}

DashboardLauncher::DashboardLauncher(Engine engine, QObject* parent)
    : QObject(parent), m_engine(std::move(engine))
{
}

DashboardLauncher::~DashboardLauncher() = default;

void DashboardLauncher::setFailure(std::optional<QString> failure)
{
    if (m_failure == failure)
        return;
    m_failure = std::move(failure);
    emit failureChanged();
}

void DashboardLauncher::setSettings(std::optional<ProjectSettingsTarget> settings)
{
    if (m_settings == settings)
        return;
    m_settings = std::move(settings);
    emit settingsChanged();
}

void DashboardLauncher::setWorking(bool working)
{
    if (m_working == working)
        return;
    m_working = working;
    emit workingChanged();
}

void DashboardLauncher::open(const QString& folder, const std::optional<QString>& file,
                             const std::optional<QString>& projectName)
{
    emit openRequested(folder, file, projectName);
    // Looked up before m_working is tested, so a project whose engine runs opens even during
    // another project's launch. An entry whose engine has ended falls through to a new launch.
    const auto found = m_servers.find(folder);
    if (found != m_servers.end() && found->second.process->running()) {
        setSettings(
            ProjectSettingsTarget{QUuid::createUuid(), folder, found->second.address, file, projectName});
        return;
    }
    if (m_working)
        return;
    setWorking(true);
    // Handles a launch that throws; one that returns with the launcher alive has cleared m_working
    // itself. While quitting the message is dropped, since an engine told to end may well close
    // its output early.
    Async::detach(launch(folder, file, projectName), this, [this](std::exception_ptr failure) {
        // Ending the process object's owner asks a running engine to end.
        m_pending.reset();
        if (!m_quitting)
            setFailure(AppIssue::describe(failure));
        setWorking(false);
    });
}

// The parameters are taken by value because the coroutine goes on after open() has returned, when
// its references may be gone.
QCoro::Task<> DashboardLauncher::launch(QString folder, std::optional<QString> file,
                                        std::optional<QString> projectName)
{
    // The launcher can be destroyed while the task is suspended, so self is tested after each
    // co_await before a member is touched.
    const QPointer<DashboardLauncher> self(this);
    // Our copy of the channel's engine end, and the handshake pipe; both
    // closed on every way out. A failure ends the task: detach's handler
    // reports it.
    FileDescriptor engineEnd;
    FileDescriptor output;
    if (m_engine.folder.isEmpty())
        throw AppIssue::localized("The Quillmark engine is unavailable.", "Движок Quillmark недоступен.");
    auto finding = Async::onWorker(m_engine.python);
    const QString python = co_await finding;
    if (!self)
        co_return;
    if (m_quitting) {
        setWorking(false);
        co_return;
    }
    // Kept in a member rather than a local so that shutdown() can end an engine that has not sent
    // its address yet.
    m_pending = std::make_unique<EngineProcess>();
    QProcess& process = m_pending->process();
    process.setProgram(python);
    // -B keeps Python from writing bytecode files next to the engine's modules. Port 0 by
    // convention asks the system for a free port, so the real one is known only from the
    // handshake.
    process.setArguments({QStringLiteral("-B"), QStringLiteral("-m"), QStringLiteral("quillmark_control.web"),
                          QStringLiteral("--data-root"), folder + QStringLiteral("/.quillmark-dashboard"),
                          QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0")});
    process.setWorkingDirectory(m_engine.folder);
    process.setProcessEnvironment(
        environment(python, QProcessEnvironment::systemEnvironment(), QCoreApplication::applicationPid()));
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        SystemError::raise(errno);
    output.reset(pipeEnds[0]);
    FileDescriptor writeEnd(pipeEnds[1]);
    engineEnd = DashboardGitAccess::attach();
    // Standard input is the channel and standard output the handshake
    // pipe, put in place after QProcess has set up its own; nothing
    // else of ours reaches the engine. Standard error is ours.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child between fork and exec, so it may only make calls that are allowed there.
    // dup2 leaves close-on-exec off on the copies, so they survive exec while the originals do
    // not. The lambda holds bare numbers; both descriptors must stay open here until the child has
    // started.
    process.setChildProcessModifier([in = engineEnd.get(), out = writeEnd.get()] {
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ChildProcess::closeInheritedDescriptors();
    });
    process.start();
    const bool started = process.waitForStarted(-1);
    // With our write end still open, an engine that dies early would not end the pipe, and
    // readHandshake() would wait for its timeout. In the same way an open engineEnd would keep
    // serve() from seeing the channel close.
    writeEnd.reset();
    engineEnd.reset();
    if (!started)
        throw AppIssue(process.errorString());

    auto reading = readHandshake(output.get(), m_engine.handshakeTimeoutMs);
    const QByteArray handshake = co_await reading;
    if (!self)
        co_return;
    if (m_quitting) {
        m_pending.reset();
        setWorking(false);
        co_return;
    }
    // Checked before m_pending is moved: if address() throws, the handler in open() still finds
    // the engine there and ends it.
    const QUrl server = address(handshake);
    m_servers[folder] = Server{std::move(m_pending), server};
    setSettings(ProjectSettingsTarget{QUuid::createUuid(), folder, server, file, projectName});
    setWorking(false);
}

void DashboardLauncher::shutdown()
{
    setSettings(std::nullopt);
    m_quitting = true;
    if (m_pending)
        m_pending->terminate();
    for (auto& [folder, server] : m_servers)
        server.process->terminate();
}

std::optional<qint64> DashboardLauncher::serverProcess(const QString& folder) const
{
    const auto found = m_servers.find(folder);
    if (found == m_servers.end() || !found->second.process->running())
        return std::nullopt;
    return found->second.process->processId();
}

QProcessEnvironment DashboardLauncher::environment(const QString& python, QProcessEnvironment inherited,
                                                   qint64 parent)
{
    const QString own = inherited.contains(QStringLiteral("PATH")) ? inherited.value(QStringLiteral("PATH"))
                                                                   : QStringLiteral("/usr/bin:/bin");
    // For /rt/bin/python3, the home /home/u and a PATH of /usr/bin this gives
    // /rt/bin:/home/u/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin.
    inherited.insert(QStringLiteral("PATH"),
                     QFileInfo(python).absolutePath() + QLatin1Char(':') + QDir::homePath() +
                         QStringLiteral("/.local/bin:/opt/homebrew/bin:/usr/local/bin:") + own);
    // Together with the two removals below this keeps the user's own Python packages and search
    // paths from reaching the engine's interpreter.
    inherited.insert(QStringLiteral("PYTHONNOUSERSITE"), QStringLiteral("1"));
    inherited.insert(QStringLiteral("QUILLMARK_DESKTOP_GIT_STDIN"), QStringLiteral("1"));
    inherited.insert(QStringLiteral("QUILLMARK_DESKTOP_PARENT"), QString::number(parent));
    inherited.remove(QStringLiteral("PYTHONPATH"));
    inherited.remove(QStringLiteral("PYTHONHOME"));
    return inherited;
}
