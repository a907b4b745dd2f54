/*
 * Tests how background work and detached coroutines hand over their results and errors. Worker
 * tasks are awaited inside coroutines that turn an exception into text, so the wait itself ends
 * normally. Detached tasks are held at a gate that the test opens, which fixes the order of
 * suspension, loss of the context and failure without sleeping.
 */
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "TestSupport.h"

#include <memory>
#include <QCoro/QCoroSignal>
#include <QSemaphore>
#include <QTest>
#include <QThread>

namespace {

// Opens when the test says so, so a task can be held at a suspension point
// without any timing.
class Gate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

// After a run either value or failure is filled, depending on whether the worker threw; the thread
// flag is set in both cases.
struct Outcome
{
    QString value;
    QString failure;
    bool onWorkerThread = false;
};

// Catches inside the coroutine: waiting on a task that throws never returns.
QCoro::Task<Outcome> awaitWorker(bool fail)
{
    Outcome outcome;
    const QThread* caller = QThread::currentThread();
    const QString name = QStringLiteral("copied capture");
    try {
        // The lambda writes to outcome by reference from another thread. That holds because
        // outcome lives in this coroutine's frame, which stays suspended at the co_await until the
        // worker is done.
        auto working = Async::onWorker([name, fail, caller, &outcome] {
            // Set before the throw, so the failing row proves the change of thread too.
            outcome.onWorkerThread = QThread::currentThread() != caller;
            if (fail)
                throw AppIssue(QStringLiteral("worker failed"));
            return name;
        });
        outcome.value = co_await working;
    } catch (const std::exception& error) {
        outcome.failure = AppIssue::describe(error);
    }
    co_return outcome;
}

QCoro::Task<QString> awaitVoidWorker()
{
    try {
        // The lambda returns nothing, so an exception is the one thing this task can carry back.
        // An empty string from the coroutine would mean that it got lost.
        auto working = Async::onWorker([] { throw AppIssue(QStringLiteral("nothing to return")); });
        co_await working;
    } catch (const std::exception& error) {
        co_return AppIssue::describe(error);
    }
    co_return QString();
}

// Resumed from the event loop once the gate opens; the watcher runs in the
// same resumption, so once "resumed" is set any report has been made.
QCoro::Task<> heldThen(Gate* gate, bool fail, bool* resumed)
{
    co_await qCoro(gate, &Gate::opened);
    *resumed = true;
    if (fail)
        throw AppIssue(QStringLiteral("dropped task failed"));
}

QCoro::Task<> failingAtOnce()
{
    throw AppIssue(QStringLiteral("failed before any suspension"));
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself, before detach() had a task to watch.
    co_return;
}

} // namespace

class AsyncTest : public QObject
{
    Q_OBJECT
private slots:
    void workerCarriesItsValueOrItsException_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("value") << false;
        QTest::newRow("exception") << true;
    }
    void workerCarriesItsValueOrItsException()
    {
        QFETCH(bool, fail);
        const Outcome outcome = QCoro::waitFor(awaitWorker(fail));
        QVERIFY(outcome.onWorkerThread);
        QCOMPARE(outcome.value, fail ? QString() : QStringLiteral("copied capture"));
        QCOMPARE(outcome.failure, fail ? QStringLiteral("worker failed") : QString());
    }

    void workerWithoutValueCarriesItsException()
    {
        QCOMPARE(QCoro::waitFor(awaitVoidWorker()), QStringLiteral("nothing to return"));
    }

    // Long waits take threads of their own: with a shared pool of one thread,
    // as on one processor, two of them wait at once and short work still runs.
    void longWaitsLeaveTheSharedPoolFree()
    {
        const TestSupport::OneWorkerThread oneProcessor;
        QSemaphore release;
        QSemaphore waiting;
        // Each wait announces itself and then blocks, so two permits in "waiting" mean that both
        // calls have started while neither can finish.
        const auto wait = [&release, &waiting] {
            waiting.release();
            release.acquire();
            return 1;
        };
        auto first = Async::onOwnThread(wait);
        auto second = Async::onOwnThread(wait);
        // This result and the next are kept and checked only after the release. A failing QVERIFY
        // returns at once, which here would leave two threads blocked on semaphores that are going
        // out of scope.
        const bool bothWaiting = waiting.tryAcquire(2, 20000);
        const QFuture<int> quick = QtConcurrent::run([] { return 2; });
        const bool ran = QTest::qWaitFor([&quick] { return quick.isFinished(); }, 20000);
        release.release(2);
        // Each wait returns 1, so the sum is 2 once both have ended.
        QCOMPARE(QCoro::waitFor(std::move(first)) + QCoro::waitFor(std::move(second)), 2);
        QVERIFY(bothWaiting);
        QVERIFY(ran);
    }

    void detachedTaskReportsOnlyItsFailure_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("fails") << true;
        QTest::newRow("completes") << false;
    }
    void detachedTaskReportsOnlyItsFailure()
    {
        QFETCH(bool, fail);
        Gate gate;
        QObject context;
        QStringList reports;
        bool resumed = false;
        Async::detach(heldThen(&gate, fail, &resumed), &context,
                      [&](std::exception_ptr error) { reports << AppIssue::describe(error); });
        QVERIFY(reports.isEmpty()); // still held at the gate
        emit gate.opened();
        // Runs the event loop while it waits; the held coroutine needs that to resume.
        QTRY_VERIFY(resumed);
        QCOMPARE(reports, fail ? QStringList{"dropped task failed"} : QStringList());
    }

    void detachedTaskThatFailsAtOnceIsReported()
    {
        QObject context;
        QStringList reports;
        Async::detach(failingAtOnce(), &context,
                      [&](std::exception_ptr error) { reports << AppIssue::describe(error); });
        // No event loop has run since detach(), so the report must have been made before that call
        // returned.
        QCOMPARE(reports, QStringList{"failed before any suspension"});
    }

    void failureAfterTheContextIsGoneIsNotReported()
    {
        Gate gate;
        auto context = std::make_unique<QObject>();
        int reports = 0;
        bool resumed = false;
        Async::detach(heldThen(&gate, true, &resumed), context.get(), [&](std::exception_ptr) { ++reports; });
        // The context goes while the task is still suspended. The task resumes all the same, and
        // waiting for "resumed" shows that the count of 0 is a withheld report and not a task that
        // never got to its throw.
        context.reset();
        emit gate.opened();
        QTRY_VERIFY(resumed);
        QCOMPARE(reports, 0);
    }
};

QTEST_GUILESS_MAIN(AsyncTest)
#include "tst_async.moc"
