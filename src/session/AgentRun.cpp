/*
 * Runs the tool process for one SessionRun and turns its events into changes of the chat. start()
 * passes the prompt and an optional session to resume, receive() applies each event through the
 * host, and the `ended` callback reports the exit. The outcome gathers in m_confirmed and m_error,
 * which the owner reads once the process has ended.
 */
#include "session/AgentRun.h"

#include "agent/WorkspaceEvent.h"
#include "session/Graphemes.h"
#include "session/SessionHost.h"

#include <QPointer>

AgentRun::AgentRun(SessionHost& host, SessionRun spec, QUuid reply)
    : m_host(host), m_spec(std::move(spec)), m_reply(reply),
      m_carried(m_spec.kind == SessionRun::Kind::Correction)
{
}

AgentRun::~AgentRun() = default;

void AgentRun::start(const QString& folder, const std::optional<QString>& session, Ended ended)
{
    // The process outlives this object; what it reports after the run was
    // dropped goes nowhere.
    QPointer<AgentRun> self(this);
    m_process.start(
        m_spec.agent, m_spec.role, folder, m_spec.prompt, session,
        [self](const WorkspaceEvent& event) {
            if (self)
                self->receive(event);
        },
        [self, ended = std::move(ended)](qint32 status, const QString& tail) {
            if (self)
                ended(status, tail);
        });
}

void AgentRun::stop()
{
    m_process.stop();
}

void AgentRun::receive(const WorkspaceEvent& event)
{
    // After a Stop, late events change neither the reply nor the recorded outcome.
    if (m_host.stopRequested())
        return;
    switch (event.kind()) {
    case WorkspaceEvent::Session: {
        const QString key = WorkspaceConversation::sessionKey(m_spec.agent, m_spec.role);
        m_host.changeChat([&](WorkspaceConversation& chat) { chat.sessions.insert(key, event.text()); });
        m_host.persist();
        break;
    }
    case WorkspaceEvent::Progress:
        m_host.setActivity(event.activity());
        break;
    case WorkspaceEvent::Text:
        m_host.editReply(m_reply, [&](QString& body) {
            // In a correction, m_carried marks the body as the old reply, so the first text
            // replaces it and later ones are appended: "old", then "A", then "B" gives "A", a
            // blank line and "B".
            if (body.isEmpty() || m_carried)
                body = event.text();
            else
                body += QStringLiteral("\n\n") + event.text();
        });
        m_carried = false;
        m_host.setActivity(WorkspaceActivity::Writing);
        break;
    case WorkspaceEvent::ReplaceText:
        m_host.editReply(m_reply, [&](QString& body) { body = event.text(); });
        m_carried = false;
        m_host.setActivity(WorkspaceActivity::Writing);
        break;
    case WorkspaceEvent::Failure:
        m_error = Graphemes::first(event.text(), 700);
        break;
    case WorkspaceEvent::Success:
        // A failure the tool recovered from (codex reports each retry of a
        // dropped stream as an error) does not fail the run.
        m_confirmed = true;
        m_error.clear();
        break;
    }
}
