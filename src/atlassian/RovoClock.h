#pragma once

#include <chrono>
#include <memory>
#include <QCoroTask>

// The monotonic time that the readback's waits and its parent race run on.
// Tests hand in their own clock so that retries cost no real time.
class RovoClock
{
public:
    using Duration = std::chrono::milliseconds;

    virtual ~RovoClock() = default;

    // Suspends the caller for `duration`.
    virtual QCoro::Task<> sleep(Duration duration) = 0;
    // Runs `work` against a time limit: true when it finished first (its
    // failure is passed on), false when the limit passed first. The losing
    // work goes on detached and its outcome is dropped, so it must own
    // whatever it uses.
    virtual QCoro::Task<bool> race(QCoro::Task<> work, Duration limit) = 0;

    // Steady time on the event loop's timers.
    static std::shared_ptr<RovoClock> monotonic();
};
