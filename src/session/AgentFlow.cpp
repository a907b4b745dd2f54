// The launch of every agent run of a request.
#include "session/AgentFlow.h"

#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "session/SessionHost.h"
#include "workspace/ProjectWorkflow.h"

#include <QPointer>

void AgentFlow::Later::operator()(AgentRun* run) const
{
    // A run is dropped from inside its own callbacks.
    run->deleteLater();
}

AgentFlow::AgentFlow(SessionHost& host, ReviewFlow& review, DesignExportFlow& designExport)
    : m_host(host), m_review(review), m_export(designExport)
{
}

AgentFlow::~AgentFlow()
{
    // Gone with the session at once, so nothing of its tool reaches a session
    // that no longer exists.
    delete m_run.release();
}

void AgentFlow::stop()
{
    if (m_run)
        m_run->stop();
}

void AgentFlow::finish()
{
    m_run.reset();
    m_host.finish();
}

void AgentFlow::conclude(const QString& note, bool restore)
{
    const std::optional<QString>& corrected = m_run->spec().correctedReply;
    if (restore && corrected)
        m_host.editReply(m_run->reply(), [&](QString& body) { body = *corrected; });
    m_host.recordIssue(note, m_run->reply());
    finish();
}

QCoro::Task<> AgentFlow::chain(SessionRun spec, QUuid reply)
{
    co_await launch(std::move(spec), reply);
}

QCoro::Task<bool> AgentFlow::launch(SessionRun spec, QUuid reply)
{
    // A designer run starts a new tool session; every other run resumes the
    // one stored for its agent and persona.
    std::optional<QString> session;
    const QString key = WorkspaceConversation::sessionKey(spec.agent, spec.role);
    if ((spec.role != WorkspacePersona::Designer || spec.kind == SessionRun::Kind::Correction) &&
        m_host.chat().sessions.contains(key))
        session = m_host.chat().sessions.value(key);
    const QString workflow = spec.workflow;
    const bool correction = spec.kind == SessionRun::Kind::Correction;
    const WorkspaceAgent agent = spec.agent;
    m_run.reset(new AgentRun(m_host, std::move(spec), reply));

    const auto stopped = [this] {
        if (!m_host.stopRequested())
            return false;
        conclude(QStringLiteral("Остановлено пользователем."), true);
        return true;
    };
    const auto giveUp = [this](const QString& reason) {
        m_host.setIssue(reason);
        conclude(reason, true);
    };
    // A Stop pressed since the busy period began (also between a run's end and
    // this follow-up) is kept, not reset: the follow-up does not start.
    if (stopped())
        co_return false;

    QPointer<AgentFlow> self(this);
    QString context;
    std::optional<QString> failure;
    const ProjectWorkflow project(m_host.projectFolder());
    try {
        context = co_await project.prepareContext(m_host.folder());
    } catch (const std::exception& error) {
        failure = AppIssue::describe(error);
    }
    if (!self)
        co_return false;
    if (failure) {
        giveUp(*failure);
        co_return false;
    }
    if (stopped())
        co_return false;
    if (context != workflow) {
        giveUp(L10n::text(
            QStringLiteral("Project settings changed before the agent started. Send the request again."),
            QStringLiteral("Настройки проекта изменились перед запуском агента. Отправьте запрос ещё раз.")));
        co_return false;
    }
    try {
        m_run->start(m_host.folder(), session,
                     [this](qint32 status, QString tail) { m_host.detach(ended(status, std::move(tail))); });
    } catch (const std::exception& error) {
        giveUp(AppIssue::describe(error));
        co_return false;
    }
    m_host.setActivity(correction ? WorkspaceActivity(WorkspaceActivity::ApplyingTemplates)
                                  : WorkspaceActivity::waiting(agent));
    co_return true;
}
