#include "app/view/AppState.h"

#include "foundation/ContractProfile.h"
#include "session/WorkspaceLibrary.h"
#include "session/WorkspaceSession.h"
#include "setup/DashboardLauncher.h"
#include "setup/SetupDraft.h"

#include <QThreadPool>

AppState::AppState(LibraryFactory makeLibrary, QObject* parent)
    : QObject(parent), m_makeLibrary(std::move(makeLibrary))
{
    if (!m_makeLibrary)
        m_makeLibrary = [] { return new WorkspaceLibrary(ContractProfile::directory()); };
}

AppState::~AppState()
{
    delete m_library;
    delete m_dashboard;
}

void AppState::open()
{
    if (m_opened)
        return;
    m_library = m_makeLibrary();
    m_dashboard = new DashboardLauncher;
    // Drafts of setup runs that an earlier end cut off.
    QThreadPool::globalInstance()->start([] { SetupDraft::removeLeftovers(); });
    m_opened = true;
    emit opened();
}

void AppState::shutdown()
{
    if (m_library) {
        for (WorkspaceSession* session : m_library->chats()) {
            session->stop();
            // The application ends before a stopped run reports back, so the
            // reply streamed so far is written now; the next start marks the
            // run as cut off.
            if (session->running())
                session->persist();
        }
    }
    if (m_dashboard)
        m_dashboard->shutdown();
    // A stopped setup run never gets back to remove its draft.
    SetupDraft::removeLive();
}
