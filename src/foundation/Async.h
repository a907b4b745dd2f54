#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <QThreadPool>
#include <type_traits>

// The ways work leaves the current coroutine, and the one way background
// work starts:
// - Blocking work goes to onWorker (short) or onOwnThread (waits that can
//   last); nothing blocks the main thread.
// - A coroutine that nobody awaits starts only through detach, with a
//   handler that shows its failure to the user. Models and sessions start
//   them, behind plain operations; views never start a coroutine.
// - After every co_await a coroutine checks that its object still lives
//   through a QPointer taken before the first await, and touches nothing of
//   it otherwise.
//
// Name the task (or future) before awaiting it: this compiler destroys a
// temporary with captures inside a co_await expression twice.
//     auto copying = Async::onWorker([files] { return copy(files); });
//     const auto copied = co_await copying;
namespace Async {

// The pool of work that waits for a long time (a loopback listener, a child
// process): it starts a thread for each piece, so no such wait holds back the
// short tasks of the shared pool, which has one thread per processor.
QThreadPool* waitingPool();

namespace detail {

// Runs blocking work on the pool. Its value comes back to the awaiting
// coroutine, and so does its exception: exceptions do not cross QtConcurrent
// on their own unless they derive from QException.
template <typename Work> auto run(QThreadPool* pool, Work work) -> QCoro::Task<std::invoke_result_t<Work&>>
{
    using Value = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Value>) {
        QFuture<std::exception_ptr> future = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
            try {
                work();
            } catch (...) {
                return std::current_exception();
            }
            return std::exception_ptr();
        });
        const std::exception_ptr error = co_await future;
        if (error)
            std::rethrow_exception(error);
    } else {
        struct Outcome
        {
            std::optional<Value> value;
            std::exception_ptr error;
        };
        QFuture<Outcome> future = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
            Outcome outcome;
            try {
                outcome.value.emplace(work());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            return outcome;
        });
        Outcome outcome = co_await future;
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        co_return std::move(*outcome.value);
    }
}

} // namespace detail

// Short blocking work (a keyring call, a file copy) on the shared worker pool.
template <typename Work> auto onWorker(Work work)
{
    return detail::run(QThreadPool::globalInstance(), std::move(work));
}

// Blocking work that may wait for long, on a thread of its own.
template <typename Work> auto onOwnThread(Work work)
{
    return detail::run(waitingPool(), std::move(work));
}

using FailureHandler = std::function<void(std::exception_ptr)>;

// Starts a coroutine that nobody awaits. A dropped task keeps running but its
// exception would vanish; here it reaches the handler instead, unless the
// context has been destroyed by then. A task that ends normally reports nothing.
// The handler is required: no failure is dropped unseen.
void detach(QCoro::Task<> task, QObject* context, FailureHandler onFailure);

} // namespace Async
