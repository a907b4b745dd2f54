#include "workspace/WorkspaceProcess.h"

#include "connect/QuillmarkConnect.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "workspace/WorkspaceDecoder.h"

#include <QProcess>
#include <QTimer>

#include <csignal>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr qsizetype lineLimit = 4'000'000;
constexpr qsizetype errorTailLimit = 4096;

} // namespace

// The state of one started child. It lives until the child's end has been
// delivered, whatever happens to the WorkspaceProcess that started it.
class WorkspaceRun : public QObject
{
public:
    WorkspaceRun(WorkspaceAgent agent, WorkspaceProcess::Receive receive, WorkspaceProcess::Ended ended)
        : m_decoder(agent), m_receive(std::move(receive)), m_ended(std::move(ended))
    {
        process.setParent(this);
        connect(&process, &QProcess::readyReadStandardOutput, this,
                [this] { readOutput(process.readAllStandardOutput()); });
        connect(&process, &QProcess::readyReadStandardError, this,
                [this] { readError(process.readAllStandardError()); });
        connect(&process, &QProcess::finished, this, &WorkspaceRun::finish);
    }

    QProcess process;

private:
    void readOutput(const QByteArray& data)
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

    void readError(const QByteArray& data)
    {
        m_errorTail.append(data.size() > errorTailLimit ? data.right(errorTailLimit) : data);
        if (m_errorTail.size() > errorTailLimit)
            m_errorTail.remove(0, m_errorTail.size() - errorTailLimit);
    }

    // Events of one line go in one posted task, so a callback that runs a
    // nested event loop cannot reorder them.
    void deliver(QList<WorkspaceEvent> events)
    {
        if (events.isEmpty())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, events = std::move(events)] {
                for (const WorkspaceEvent& event : events)
                    m_receive(event);
            },
            Qt::QueuedConnection);
    }

    void finish(int exitCode, QProcess::ExitStatus exitStatus)
    {
        readOutput(process.readAllStandardOutput());
        readError(process.readAllStandardError());
        if (!m_buffer.isEmpty() && !m_skipping)
            deliver(m_decoder.decode(m_buffer));
        m_buffer.clear();
        // QProcess gives the signal's number as the exit code of a crashed child.
        const qint32 status = exitCode;
        Q_UNUSED(exitStatus);
        const QString tail = QString::fromUtf8(m_errorTail);
        QMetaObject::invokeMethod(
            this,
            [this, status, tail] {
                m_ended(status, tail);
                deleteLater();
            },
            Qt::QueuedConnection);
    }

    WorkspaceDecoder m_decoder;
    WorkspaceProcess::Receive m_receive;
    WorkspaceProcess::Ended m_ended;
    QByteArray m_buffer;
    qsizetype m_scanned = 0;
    bool m_skipping = false;
    QByteArray m_errorTail;
};

const QStringList WorkspaceProcess::passedEnvironment{
    QStringLiteral("HOME"),         QStringLiteral("USER"),           QStringLiteral("LOGNAME"),
    QStringLiteral("SHELL"),        QStringLiteral("TMPDIR"),         QStringLiteral("LANG"),
    QStringLiteral("LC_ALL"),       QStringLiteral("CODEX_HOME"),     QStringLiteral("SSL_CERT_FILE"),
    QStringLiteral("SSL_CERT_DIR"), QStringLiteral("OPENAI_API_KEY"), QStringLiteral("ANTHROPIC_API_KEY")};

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

    auto run = std::make_unique<WorkspaceRun>(agent, std::move(receive), std::move(ended));
    QProcess& process = run->process;
    process.setProgram(*tool);
    process.setArguments(agent.arguments(session, persona, at));
    process.setWorkingDirectory(at);

    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const QString& name : passedEnvironment) {
        if (own.contains(name))
            environment.insert(name, own.value(name));
    }
    environment.insert(QStringLiteral("PATH"), WorkspaceAgent::commandPath());
    process.setProcessEnvironment(environment);

    // A group of its own, so stop() reaches the tool's own children (its
    // tool servers) too; and nothing of ours (locks, sockets, other pipes).
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        QuillmarkConnect::closeInheritedDescriptors();
    });
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        throw AppIssue(process.errorString());
    m_started = true;

    // A child that exits without reading all of it is no error.
    process.write(prompt.toUtf8());
    process.closeWriteChannel();
    m_run = run.release();
}

void WorkspaceProcess::stop()
{
    if (!m_run || m_run->process.state() != QProcess::Running)
        return;
    const pid_t pid = pid_t(m_run->process.processId());
    const bool leads = ::getpgid(pid) == pid;
    ::kill(leads ? -pid : pid, SIGTERM);
    // The timer belongs to the run: once the child's end is delivered it
    // cannot fire, and until Qt reaps the child its pid cannot be reused.
    QTimer::singleShot(2000, m_run.data(), [run = m_run.data(), pid, leads] {
        if (run->process.state() != QProcess::Running)
            return;
        ::kill(leads && ::getpgid(pid) == pid ? -pid : pid, SIGKILL);
    });
}
