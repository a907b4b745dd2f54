/*
 * Serializes Atlassian sign-in work per service with an advisory `flock` on that service's file.
 * `take` creates the folder, opens the file and retries, suspended between tries, until it holds
 * the lock, is stopped or runs out of patience. The kernel drops the lock once the descriptor is
 * closed, so a crashed process leaves the file behind but no lock.
 */
#include "atlassian/RovoLock.h"

#include "atlassian/RovoCancelled.h"
#include "atlassian/RovoOAuth.h"
#include "foundation/AppIssue.h"
#include "foundation/ContractProfile.h"
#include "foundation/SystemError.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <QCoroTimer>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<std::chrono::milliseconds::rep> retryMs{100};
std::atomic<std::chrono::milliseconds::rep> limitMs{45'000};

QString folder()
{
    return ContractProfile::directory() + QStringLiteral("OAuth");
}

// mkdir -p with 0700 for what it creates; an existing folder is kept as it is.
void makeFolder(const QByteArray& path)
{
    // Starting at 1 skips the root slash: "/a/b" makes "/a", then "/a/b" once no slash is left.
    // EEXIST also covers a folder that another process has just made.
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            SystemError::raise(errno, QString::fromLocal8Bit(part));
        if (slash < 0)
            return;
    }
}

AppIssue busy()
{
    return AppIssue::localized("Another Atlassian sign-in is still in progress. Try again shortly.",
                               "Идёт другая авторизация Atlassian. Повторите попытку позже.");
}

} // namespace

QString RovoLock::path(SourceService service)
{
    return folder() + QLatin1Char('/') + SourceServices::id(service) + QStringLiteral(".lock");
}

void RovoLock::setPatience(Patience patience)
{
    retryMs = patience.retry.count();
    limitMs = patience.limit.count();
}

RovoLock::Patience RovoLock::patience()
{
    return {std::chrono::milliseconds(retryMs.load()), std::chrono::milliseconds(limitMs.load())};
}

QCoro::Task<RovoLock> RovoLock::take(SourceService service, std::stop_token stop)
{
    if (!SourceServices::atlassian(service))
        throw RovoOAuth::invalidMetadata();
    makeFolder(QFile::encodeName(folder()));
    // Close-on-exec keeps a started program from inheriting the descriptor and with it the lock.
    const int fd = ::open(QFile::encodeName(path(service)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw AppIssue::localized("Could not open the local sign-in lock.",
                                  "Не удалось открыть блокировку авторизации.");
    RovoLock lock(fd);
    // Read once, so a later `setPatience` affects only new waits.
    const Patience wait = patience();
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            co_return lock;
        // Linux reports a lock held elsewhere as EWOULDBLOCK, which is EAGAIN.
        const int error = errno;
        // Other errors end the wait at once with the same message. The limit is checked after a
        // failed try, so even a limit of zero allows one.
        if ((error != EWOULDBLOCK && error != EAGAIN && error != EINTR) ||
            std::chrono::steady_clock::now() - start >= wait.limit)
            throw busy();
        RovoCancelled::check(stop);
        co_await QCoro::sleepFor(wait.retry);
        // A stop that arrives during the sleep is noticed before the next try.
        RovoCancelled::check(stop);
    }
}
