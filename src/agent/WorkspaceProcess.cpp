#include "agent/WorkspaceProcess.h"

#include "agent/WorkspaceDecoder.h"
#include "connect/QuillmarkConnect.h"
#include "foundation/AppIssue.h"
#include "foundation/ChildProcess.h"
#include "foundation/L10n.h"

#include <chrono>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <thread>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

constexpr qsizetype lineLimit = 4'000'000;
constexpr qsizetype errorTailLimit = 4096;

// The process groups sent SIGTERM whose SIGKILL is still due. Each stop's own
// thread sends it when the two seconds are up; at the application's exit,
// where those threads die with the process, settle() does it instead.
class GroupKills
{
public:
    using Clock = std::chrono::steady_clock;

    static GroupKills& shared()
    {
        // Never destroyed: the stops' threads may outlive static destruction.
        static GroupKills* const kills = new GroupKills;
        return *kills;
    }

    void schedule(pid_t group)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
        {
            const std::lock_guard lock(m_mutex);
            m_pending.push_back({group, deadline});
        }
        std::thread([this, group, deadline] {
            std::this_thread::sleep_until(deadline);
            const std::lock_guard lock(m_mutex);
            const auto due = std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& pending) {
                return pending.group == group && pending.deadline == deadline;
            });
            if (due == m_pending.end())
                return;
            ::kill(-group, SIGKILL);
            m_pending.erase(due);
        }).detach();
    }

    // Waits until each group has ended or its two seconds are up, then kills
    // what remains of it.
    void settle()
    {
        const std::lock_guard lock(m_mutex);
        for (const Pending& pending : m_pending) {
            while (Clock::now() < pending.deadline && ::kill(-pending.group, 0) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::kill(-pending.group, SIGKILL);
        }
        m_pending.clear();
    }

private:
    struct Pending
    {
        pid_t group;
        Clock::time_point deadline;
    };

    std::mutex m_mutex;
    std::vector<Pending> m_pending;
};

} // namespace

// Reads one child on a thread of its own: the QProcess, the line buffer, the
// decoder and the error tail live there. Events and the end are posted to
// the run's object on the main thread, in the order they arose.
class WorkspaceReader : public QObject
{
public:
    WorkspaceReader(WorkspaceAgent agent, WorkspaceRun* run) : m_decoder(agent), m_run(run) {}

    // On the reader's thread; an empty result means the child runs.
    QString launch(const QString& program, const QStringList& arguments, const QString& folder,
                   const QProcessEnvironment& environment, const QByteArray& prompt);
    void stop();

private:
    void readOutput(const QByteArray& data);
    void readError(const QByteArray& data);
    void deliver(QList<WorkspaceEvent> events);
    void finish(int exitCode);

    QProcess* m_process = nullptr;
    WorkspaceDecoder m_decoder;
    WorkspaceRun* m_run;
    QByteArray m_buffer;
    qsizetype m_scanned = 0;
    bool m_skipping = false;
    QByteArray m_errorTail;
};

// The main-thread side of one started child. It lives until the child's end
// has been delivered, whatever happens to the WorkspaceProcess that started it.
class WorkspaceRun : public QObject
{
public:
    WorkspaceRun(WorkspaceAgent agent, WorkspaceProcess::Receive receive, WorkspaceProcess::Ended ended)
        : reader(new WorkspaceReader(agent, this)), m_receive(std::move(receive)), m_ended(std::move(ended))
    {
        reader->moveToThread(&m_thread);
        connect(&m_thread, &QThread::finished, reader, &QObject::deleteLater);
        m_thread.start();
    }
    ~WorkspaceRun() override
    {
        m_thread.quit();
        m_thread.wait();
    }

    void receive(const QList<WorkspaceEvent>& events)
    {
        for (const WorkspaceEvent& event : events)
            m_receive(event);
    }
    void end(qint32 status, const QString& tail)
    {
        m_ended(status, tail);
        deleteLater();
    }

    WorkspaceReader* reader;

private:
    QThread m_thread;
    WorkspaceProcess::Receive m_receive;
    WorkspaceProcess::Ended m_ended;
};

QString WorkspaceReader::launch(const QString& program, const QStringList& arguments, const QString& folder,
                                const QProcessEnvironment& environment, const QByteArray& prompt)
{
    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setWorkingDirectory(folder);
    m_process->setProcessEnvironment(environment);
    // A group of its own, so stop() reaches the tool's own children (its
    // tool servers) too; and nothing of ours (locks, sockets, other pipes).
    ChildProcess::confine(*m_process, ChildProcess::Group::Own);
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { readOutput(m_process->readAllStandardOutput()); });
    connect(m_process, &QProcess::readyReadStandardError, this,
            [this] { readError(m_process->readAllStandardError()); });
    connect(m_process, &QProcess::finished, this, [this](int exitCode) { finish(exitCode); });
    m_process->start(QIODevice::ReadWrite);
    if (!m_process->waitForStarted(-1)) {
        const QString error = m_process->errorString();
        delete m_process;
        m_process = nullptr;
        return error.isEmpty() ? QStringLiteral("Could not start %1").arg(program) : error;
    }
    // A child that exits without reading all of it is no error.
    m_process->write(prompt);
    m_process->closeWriteChannel();
    return {};
}

void WorkspaceReader::stop()
{
    if (!m_process || m_process->state() != QProcess::Running)
        return;
    const pid_t pid = pid_t(m_process->processId());
    const bool leads = ::getpgid(pid) == pid;
    ::kill(leads ? -pid : pid, SIGTERM);
    if (leads) {
        // The group outlives a tool that obeyed, and this run with it: a
        // helper the tool started may ignore SIGTERM. Linux never hands out a
        // pid that is still some group's id, and wraps its pids far slower
        // than two seconds, so signalling the group cannot hit a stranger.
        GroupKills::shared().schedule(pid);
        return;
    }
    // Until Qt reaps the child (on this thread) its pid cannot be reused.
    QTimer::singleShot(2000, this, [this, pid] {
        if (m_process && m_process->state() == QProcess::Running)
            ::kill(pid, SIGKILL);
    });
}

void WorkspaceReader::readOutput(const QByteArray& data)
{
    if (data.isEmpty())
        return;
    m_buffer.append(data);
    qsizetype start = 0;
    qsizetype newline;
    while ((newline = m_buffer.indexOf('\n', m_scanned)) >= 0) {
        if (!m_skipping && newline - start <= lineLimit)
            deliver(m_decoder.decode(QByteArrayView(m_buffer).sliced(start, newline - start)));
        m_skipping = false;
        start = newline + 1;
        m_scanned = start;
    }
    m_buffer.remove(0, start);
    m_scanned = m_buffer.size();
    // The rest of an overlong line, up to its line feed, goes too.
    if (m_buffer.size() > lineLimit) {
        m_buffer.clear();
        m_scanned = 0;
        m_skipping = true;
    }
}

void WorkspaceReader::readError(const QByteArray& data)
{
    m_errorTail.append(data.size() > errorTailLimit ? data.right(errorTailLimit) : data);
    if (m_errorTail.size() > errorTailLimit)
        m_errorTail.remove(0, m_errorTail.size() - errorTailLimit);
}

// The events of one line travel together.
void WorkspaceReader::deliver(QList<WorkspaceEvent> events)
{
    if (events.isEmpty())
        return;
    QMetaObject::invokeMethod(
        m_run, [run = m_run, events = std::move(events)] { run->receive(events); }, Qt::QueuedConnection);
}

void WorkspaceReader::finish(int exitCode)
{
    readOutput(m_process->readAllStandardOutput());
    readError(m_process->readAllStandardError());
    if (!m_buffer.isEmpty() && !m_skipping)
        deliver(m_decoder.decode(m_buffer));
    m_buffer.clear();
    // For a child ended by a signal QProcess reports the signal's number.
    const qint32 status = exitCode;
    const QString tail = QString::fromUtf8(m_errorTail);
    QMetaObject::invokeMethod(
        m_run, [run = m_run, status, tail] { run->end(status, tail); }, Qt::QueuedConnection);
}

// The tools' own needs, then what their tool servers need to reach the same
// profile as the window.
const QStringList WorkspaceProcess::passedEnvironment =
    QStringList{QStringLiteral("HOME"),           QStringLiteral("USER"),
                QStringLiteral("LOGNAME"),        QStringLiteral("SHELL"),
                QStringLiteral("TMPDIR"),         QStringLiteral("LANG"),
                QStringLiteral("LC_ALL"),         QStringLiteral("CODEX_HOME"),
                QStringLiteral("SSL_CERT_FILE"),  QStringLiteral("SSL_CERT_DIR"),
                QStringLiteral("OPENAI_API_KEY"), QStringLiteral("ANTHROPIC_API_KEY")} +
    QuillmarkConnect::toolServerEnvironment();

WorkspaceProcess::WorkspaceProcess() = default;

WorkspaceProcess::~WorkspaceProcess() = default;

void WorkspaceProcess::start(WorkspaceAgent agent, WorkspacePersona persona, const QString& at,
                             const QString& prompt, const std::optional<QString>& session, Receive receive,
                             Ended ended)
{
    if (m_started)
        throw std::logic_error("WorkspaceProcess started twice");
    const std::optional<QString> tool = QuillmarkConnect::executable(agent.rawValue());
    if (!tool)
        throw AppIssue(
            L10n::text(QStringLiteral("Install %1 CLI and sign in.").arg(agent.title()),
                       QStringLiteral("Установите %1 CLI и войдите в аккаунт.").arg(agent.title())));

    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const QString& name : passedEnvironment) {
        if (own.contains(name))
            environment.insert(name, own.value(name));
    }
    environment.insert(QStringLiteral("PATH"), WorkspaceAgent::commandPath());
    const QStringList arguments = agent.arguments(session, persona, at);

    auto run = std::make_unique<WorkspaceRun>(agent, std::move(receive), std::move(ended));
    QString failure;
    QMetaObject::invokeMethod(
        run->reader,
        [&] { failure = run->reader->launch(*tool, arguments, at, environment, prompt.toUtf8()); },
        Qt::BlockingQueuedConnection);
    if (!failure.isEmpty())
        throw AppIssue(failure);
    m_started = true;
    m_run = run.release();
}

void WorkspaceProcess::stop()
{
    if (!m_run)
        return;
    // Waits for the reader, so that a stop just before the application's exit
    // is known to awaitStopped().
    QMetaObject::invokeMethod(
        m_run->reader, [reader = m_run->reader] { reader->stop(); }, Qt::BlockingQueuedConnection);
}

void WorkspaceProcess::awaitStopped()
{
    GroupKills::shared().settle();
}
