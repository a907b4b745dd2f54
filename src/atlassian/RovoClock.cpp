#include "atlassian/RovoClock.h"

#include <exception>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QObject>
#include <QTimer>

namespace {

// Where the work of a race leaves its outcome; `settled` fires once, for
// the work or for the timer, whichever comes first.
class RaceState : public QObject
{
    Q_OBJECT

public:
    bool finished = false;
    bool decided = false;
    std::exception_ptr failure;

    void settle()
    {
        if (decided)
            return;
        decided = true;
        emit settled();
    }

signals:
    void settled();
};

QCoro::Task<> runDetachable(QCoro::Task<> work, std::shared_ptr<RaceState> state)
{
    try {
        co_await std::move(work);
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->finished = true;
    state->settle();
}

class MonotonicClock final : public RovoClock
{
public:
    QCoro::Task<> sleep(Duration duration) override
    {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(duration);
        co_await qCoro(timer).waitForTimeout();
    }

    QCoro::Task<bool> race(QCoro::Task<> work, Duration limit) override
    {
        const auto state = std::make_shared<RaceState>();
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, state.get(), &RaceState::settle);
        // Started before the timer is waited on; a task that is dropped
        // unfinished runs on by itself and frees its frame at its end.
        QCoro::Task<> running = runDetachable(std::move(work), state);
        if (!state->decided) {
            timer.start(limit);
            co_await qCoro(state.get(), &RaceState::settled);
        }
        if (!state->finished)
            co_return false;
        if (state->failure)
            std::rethrow_exception(state->failure);
        co_return true;
    }
};

} // namespace

std::shared_ptr<RovoClock> RovoClock::monotonic()
{
    static const std::shared_ptr<RovoClock> clock = std::make_shared<MonotonicClock>();
    return clock;
}

#include "RovoClock.moc"
