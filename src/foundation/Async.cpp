#include "foundation/Async.h"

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

void detach(QCoro::Task<> task, QObject* context, FailureHandler onFailure)
{
    // The watcher itself is dropped on purpose: it owns the task and ends with it.
    [[maybe_unused]] auto watcher = watch(std::move(task), QPointer<QObject>(context), std::move(onFailure));
}

} // namespace Async
