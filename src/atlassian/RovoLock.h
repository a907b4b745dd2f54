#pragma once

#include "connect/SourceService.h"
#include "foundation/FileDescriptor.h"

#include <chrono>
#include <QCoroTask>
#include <stop_token>

// The per-service lock file <profile>/OAuth/<service>.lock, held with flock
// by whoever writes the stored grant: the window and every tool server of
// the user share it. Each holder opens its own descriptor, so two holders in
// one process exclude each other too. Closing the descriptor releases it.
class RovoLock
{
public:
    // How long a taker retries a lock held elsewhere, on the monotonic clock.
    struct Patience
    {
        std::chrono::milliseconds retry{100};
        std::chrono::milliseconds limit{45'000};
    };

    // Waits without blocking the thread, retrying until the patience runs
    // out ("Another Atlassian sign-in is still in progress…"); a stop ends
    // the wait with RovoCancelled.
    static QCoro::Task<RovoLock> take(SourceService service, std::stop_token stop = {});
    static QString path(SourceService service);

    // For tests and their helper processes; the default is 100 ms and 45 s.
    static void setPatience(Patience patience);
    static Patience patience();

private:
    explicit RovoLock(int fd) noexcept : m_fd(fd) {}
    FileDescriptor m_fd;
};
