// The one launch of every agent run of a chat and its live events.
#include "session/WorkspaceSession.h"

#include "session/SessionRun.h"

#include "agent/WorkspaceEvent.h"
#include "agent/WorkspaceProcess.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "session/Graphemes.h"
#include "workspace/ProjectWorkflow.h"

#include <QMetaObject>
#include <QPointer>

bool WorkspaceSession::endIfStopped(const std::optional<QString>& correctedReply)
{
    if (!m_stopRequested)
        return false;
    if (correctedReply)
        editReply([&](QString& body) { body = *correctedReply; });
    recordIssue(QStringLiteral("Остановлено пользователем."));
    finish();
    return true;
}

QCoro::Task<bool> WorkspaceSession::launchAgent(SessionRun run)
{
    run.id = QUuid::createUuid();
    auto process = std::make_shared<WorkspaceProcess>();

    // A designer run starts a new tool session; every other run resumes the
    // one stored for its agent and persona.
    std::optional<QString> resume;
    const QString key = WorkspaceConversation::sessionKey(run.agent, run.role);
    if (run.role != WorkspacePersona::Designer || run.kind == SessionRun::Kind::Correction) {
        if (m_chat.sessions.contains(key))
            resume = m_chat.sessions.value(key);
    }

    m_runID = run.id;
    m_active = process;
    m_confirmed = false;
    m_runError.clear();
    // A Stop pressed since the busy period began (also between a run's end and
    // this follow-up) is kept, not reset: the follow-up does not start.
    if (endIfStopped(run.correctedReply))
        co_return false;

    QPointer<WorkspaceSession> self(this);
    const QUuid runID = run.id;
    QString context;
    std::optional<QString> failure;
    const ProjectWorkflow workflow(m_projectFolder);
    try {
        context = co_await workflow.prepareContext(m_folder);
    } catch (const std::exception& error) {
        failure = AppIssue::describe(error);
    }
    if (!self || m_runID != runID)
        co_return false;
    const std::optional<QString> corrected = run.correctedReply;
    const auto giveUp = [this, corrected](const QString& reason) {
        if (corrected)
            editReply([&](QString& body) { body = *corrected; });
        setIssue(reason);
        recordIssue(reason);
        finish();
    };
    if (failure) {
        giveUp(*failure);
        co_return false;
    }
    if (endIfStopped(run.correctedReply))
        co_return false;
    if (context != run.workflow) {
        giveUp(L10n::text(
            QStringLiteral("Project settings changed before the agent started. Send the request again."),
            QStringLiteral("Настройки проекта изменились перед запуском агента. Отправьте запрос ещё раз.")));
        co_return false;
    }

    const std::shared_ptr<bool> carried = run.carriedReply;
    const SessionRun::Kind kind = run.kind;
    const WorkspaceAgent agent = run.agent;
    try {
        process->start(
            run.agent, run.role, m_folder, run.prompt, resume,
            [self, runID, key, carried](const WorkspaceEvent& event) {
                if (self)
                    self->receive(runID, key, *carried, event);
            },
            [self, run](qint32 status, const QString& tail) mutable {
                if (self)
                    self->runEnded(std::move(run), status, tail);
            });
    } catch (const std::exception& error) {
        giveUp(AppIssue::describe(error));
        co_return false;
    }
    setActivity(kind == SessionRun::Kind::Correction ? WorkspaceActivity(WorkspaceActivity::ApplyingTemplates)
                                                     : WorkspaceActivity::waiting(agent));
    co_return true;
}

void WorkspaceSession::receive(const QUuid& runID, const QString& key, bool& carried,
                               const WorkspaceEvent& event)
{
    if (m_runID != runID || m_stopRequested)
        return;
    switch (event.kind()) {
    case WorkspaceEvent::Session:
        changeChat([&](WorkspaceConversation& chat) { chat.sessions.insert(key, event.text()); });
        persist();
        break;
    case WorkspaceEvent::Progress:
        setActivity(event.activity());
        break;
    case WorkspaceEvent::Text:
        editReply([&](QString& body) {
            if (body.isEmpty() || carried)
                body = event.text();
            else
                body += QStringLiteral("\n\n") + event.text();
        });
        carried = false;
        setActivity(WorkspaceActivity::Writing);
        break;
    case WorkspaceEvent::ReplaceText:
        editReply([&](QString& body) { body = event.text(); });
        carried = false;
        setActivity(WorkspaceActivity::Writing);
        break;
    case WorkspaceEvent::Failure:
        m_runError = Graphemes::first(event.text(), 700);
        break;
    case WorkspaceEvent::Success:
        // A failure the tool recovered from (codex reports each retry of a
        // dropped stream as an error) does not fail the run.
        m_confirmed = true;
        m_runError.clear();
        break;
    }
}

void WorkspaceSession::editReply(const std::function<void(QString&)>& edit)
{
    if (!m_assistantID)
        return;
    for (qsizetype i = m_chat.messages.size() - 1; i >= 0; --i) {
        if (m_chat.messages[i].id == *m_assistantID) {
            edit(m_chat.messages[i].body);
            emit replyChanged(*m_assistantID);
            announceChat();
            return;
        }
    }
}

void WorkspaceSession::announceChat()
{
    // Streaming edits arrive one per output line; the chat is announced once
    // for all edits queued so far, so observers of the whole chat do not redo
    // their work for every piece of a long reply.
    if (m_chatChangePending)
        return;
    m_chatChangePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_chatChangePending = false;
            emit chatChanged();
        },
        Qt::QueuedConnection);
}
