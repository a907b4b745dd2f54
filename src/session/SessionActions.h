#pragma once

#include "connectors/DesignWork.h"
#include "session/WorkspaceSession.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

// The session operations the chat window calls. The session gains them one
// area at a time; until one exists its control does nothing.
namespace SessionActions {

template <class S> QCoro::Task<> requestSend(S* session)
{
    if constexpr (requires { session->requestSend(); })
        co_await session->requestSend();
    co_return;
}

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

template <class S> QList<DesignWork> retryableDesigns(S* session)
{
    if constexpr (requires { session->retryableDesigns(); })
        return session->retryableDesigns();
    else
        return {};
}

template <class S> void importFiles(S* session, const QStringList& files)
{
    if constexpr (requires { session->importFiles(files); })
        session->importFiles(files);
}

} // namespace SessionActions
