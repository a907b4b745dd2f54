#include "foundation/Async.h"

#include <limits>
#include <QPointer>

namespace {

QCoro::Task<> watch(QCoro::Task<> task, QPointer<QObject> context, Async::FailureHandler onFailure)
{
    std::exception_ptr failure;
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && context)
        onFailure(failure);
}

} // namespace

namespace Async {

QThreadPool* waitingPool()
{
    // Like the shared pool, it lets its waits end when the process does.
    static struct Unlimited : QThreadPool
    {
        Unlimited() { setMaxThreadCount(std::numeric_limits<int>::max()); }
    } pool;
    return &pool;
}

void detach(QCoro::Task<> task, QObject* context, FailureHandler onFailure)
{
    Q_ASSERT(onFailure);
    // The watcher itself is dropped on purpose: it owns the task and ends with it.
    [[maybe_unused]] auto watcher = watch(std::move(task), QPointer<QObject>(context), std::move(onFailure));
}

} // namespace Async
