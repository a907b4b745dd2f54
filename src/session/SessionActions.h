#pragma once

#include "session/WorkspaceSession.h"

#include <QCoro/QCoroTask>

// Session operations the window calls that the session does not offer in
// every build yet (the design export retry and resuming a parked setup);
// until one exists its control does nothing.
namespace SessionActions {

template <class S> QCoro::Task<> retryDesignExport(S* session, QString stem)
{
    if constexpr (requires { session->retryDesignExport(stem); })
        co_await session->retryDesignExport(stem);
    co_return;
}

template <class S> QCoro::Task<> resumePendingSetup(S* session)
{
    if constexpr (requires { session->resumePendingSetup(); })
        co_await session->resumePendingSetup();
    co_return;
}

} // namespace SessionActions
