// The dispatch of a send and of the chat view's other requests to the flow
// that handles each.
#include "session/WorkspaceSession.h"

#include "session/AgentFlow.h"
#include "session/DesignExportFlow.h"
#include "session/SetupFlow.h"

void WorkspaceSession::requestSend()
{
    detach(dispatchSend());
}

QCoro::Task<> WorkspaceSession::dispatchSend()
{
    if (busy())
        co_return;
    const QString text = m_draft.trimmed();
    if (text.isEmpty())
        co_return;
    if (co_await m_designExport->handle(text))
        co_return;
    if (ProjectSetupRun::requested(text)) {
        co_await m_setup->run(text);
        co_return;
    }
    co_await m_agent->send(text, m_chat.persona, true, {});
}

QList<DesignWork> WorkspaceSession::retryableDesigns() const
{
    return m_designExport->retryable();
}

void WorkspaceSession::retryDesignExport(const QString& stem)
{
    if (!busy())
        detach(m_designExport->retry(stem));
}

void WorkspaceSession::resumePendingSetup()
{
    if (!m_pendingSetup)
        return;
    const QString parked = *m_pendingSetup;
    setPendingSetup(std::nullopt);
    // The user changed or sent the text meanwhile.
    if (m_draft.trimmed() != parked || !m_setup->ready())
        return;
    requestSend();
}

void WorkspaceSession::setSetupBackend(ProjectSetupRun::Backend backend)
{
    m_setup->setBackend(std::move(backend));
}
