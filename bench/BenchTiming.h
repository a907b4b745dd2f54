#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <QElapsedTimer>
#include <QTimer>
#include <vector>

// The middle of a set of timings: steadier than a mean on a machine that is
// doing other work.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median wall time of `rounds` runs of the work, in milliseconds.
template <typename Work> double medianMs(int rounds, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return median(std::move(times));
}

// The processor time this process has used so far, in milliseconds.
inline double processCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// While it lives, the longest time the main loop could not turn: a 1 ms timer
// whose widest gap between two ticks is the longest stall.
class StallProbe
{
public:
    StallProbe()
    {
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(1);
        QObject::connect(&m_ticks, &QTimer::timeout, [this] {
            m_longestMs = std::max(m_longestMs, openMs());
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_ticks.start();
    }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    // The gap still open since the last tick counts too.
    double longestMs() const { return std::max(m_longestMs, openMs()); }

private:
    double openMs() const { return double(m_sinceTick.nsecsElapsed()) / 1e6; }

    QTimer m_ticks;
    QElapsedTimer m_sinceTick;
    double m_longestMs = 0;
};
