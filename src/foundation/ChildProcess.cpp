#include "foundation/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <QProcess>
#include <unistd.h>

namespace ChildProcess {

namespace {

void keepFromExec(int fd) noexcept
{
    if (fd > STDERR_FILENO)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The open descriptors as /proc lists them, read with getdents64 into a
// buffer of our own: opendir allocates, which is not safe between fork and exec.
bool markListed() noexcept
{
    const int folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    alignas(dirent64) char buffer[4096];
    for (;;) {
        const ssize_t count = ::getdents64(folder, buffer, sizeof buffer);
        if (count <= 0) {
            ::close(folder);
            return count == 0;
        }
        for (ssize_t offset = 0; offset < count;) {
            const auto* const entry = reinterpret_cast<const dirent64*>(buffer + offset);
            offset += entry->d_reclen;
            int fd = 0;
            const char* name = entry->d_name;
            if (*name < '0' || *name > '9')
                continue; // "." and ".."
            for (; *name >= '0' && *name <= '9'; ++name)
                fd = fd * 10 + (*name - '0');
            if (fd != folder)
                keepFromExec(fd);
        }
    }
}

} // namespace

void closeInheritedDescriptors() noexcept
{
    // Marking everything above standard error close-on-exec, rather than
    // closing it, keeps QProcess's own start-up report pipe working until
    // exec. Kernels before 5.11 lack the flag; /proc lists what is open, and
    // without /proc every possible number is marked.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    if (markListed())
        return;
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (limit > 0 ? limit : 65536); ++fd)
        keepFromExec(fd);
}

void confine(QProcess& process, Group group)
{
    if (group == Group::Own) {
        process.setChildProcessModifier([] {
            ::setpgid(0, 0);
            closeInheritedDescriptors();
        });
    } else {
        process.setChildProcessModifier(closeInheritedDescriptors);
    }
}

} // namespace ChildProcess
