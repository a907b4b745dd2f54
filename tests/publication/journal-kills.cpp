// Preloaded into the publication runner: every file-system step of a
// journal save (opening the temporary file, each write, the syncs, the
// closes, the rename onto "publication.json" and the folder's sync) is one
// numbered event, logged in order. With QUILLMARK_KILL_AT=n the process
// kills itself just before event n, so a test can stop a save between any
// two of its steps.
//   QUILLMARK_JOURNAL_FOLDER  the journal's folder (required)
//   QUILLMARK_JOURNAL_EVENTS  a file the events are appended to, one a line
//   QUILLMARK_KILL_AT         the event to die before, from 1
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The letters go into the event log as they are. None is zero, so the zero-initialised table below
// starts with no descriptor tracked.
enum Kind : char { None = 0, Temporary = 't', Journal = 'j', Folder = 'd' };

constexpr int maxFd = 4096;
// Indexed by descriptor and atomic, because the wrappers read and write it from any thread without
// taking the mutex.
std::atomic<char> kinds[maxFd];
std::mutex eventMutex;
// Guarded by eventMutex. Raised before it is compared, so the first event is number 1.
long events = 0;

// RTLD_NEXT finds the definition after this library, normally the C library's. Calling the plain
// name would enter the wrapper again. F must match the signature exactly, since the cast checks
// nothing.
template <class F> F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Read once and kept. Without the variable kindOf() and ontoJournal() match nothing, and the
// wrappers just pass calls on.
const char* folder()
{
    static const char* value = std::getenv("QUILLMARK_JOURNAL_FOLDER");
    return value;
}

std::string base(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// "/tmp/j/publication.json" gives "/tmp/j", and a bare name gives ".".
std::string parent(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, size_t(slash - path)) : std::string(".");
}

// "/tmp/j/" becomes "/tmp/j"; the size check keeps "/" itself.
std::string trimmed(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Compares paths as text, without resolving links or relative parts, so the folder must be spelled
// as the program spells it.
Kind kindOf(const char* path, int flags)
{
    if (!folder() || !path)
        return None;
    const std::string root = trimmed(folder());
    // Must come before the read-only test below, which would otherwise drop a folder opened
    // read-only for its sync.
    if ((flags & O_DIRECTORY) && trimmed(path) == root)
        return Folder;
    // Merely reading the journal is no step of a save.
    if (parent(path) != root || (flags & O_ACCMODE) == O_RDONLY)
        return None;
    const std::string name = base(path);
    if (name == "publication.json")
        return Journal;
    // A prefix test: ".publication.json.Ab12" is a temporary file.
    if (name.rfind(".publication.json.", 0) == 0)
        return Temporary;
    return None;
}

// Counts the event, logs it, and dies when it is the one asked for.
void event(const char* what, Kind kind)
{
    // Held through counting, logging and the kill, so the lines stand in the order of their
    // numbers.
    const std::lock_guard<std::mutex> guard(eventMutex);
    ++events;
    if (const char* log = std::getenv("QUILLMARK_JOURNAL_EVENTS")) {
        // The real functions are used so that logging can neither become an event itself nor take
        // the non-recursive mutex a second time.
        static const auto open = real<int (*)(const char*, int, ...)>("open");
        static const auto write = real<ssize_t (*)(int, const void*, size_t)>("write");
        static const auto close = real<int (*)(int)>("close");
        // Opened for appending and closed again at each event, so the line is in the file before a
        // kill. The last line therefore names the step that did not happen.
        const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char line[64];
            const int length = std::snprintf(line, sizeof line, "%s %c\n", what, char(kind));
            write(fd, line, size_t(length));
            close(fd);
        }
    }
    // The wrappers call event() before the real function, so dying here leaves the step undone. An
    // unset variable, 0 or text that is no number never matches. SIGKILL cannot be caught, so no
    // destructor or exit handler tidies up.
    if (const char* at = std::getenv("QUILLMARK_KILL_AT"); at && std::atol(at) == events)
        ::raise(SIGKILL);
}

Kind tracked(int fd)
{
    return fd >= 0 && fd < maxFd ? Kind(kinds[fd].load()) : None;
}

// Also stores None, so a reused descriptor number does not keep the mark of an earlier file. A
// failed open passes through as it is.
int opened(int fd, Kind kind)
{
    if (fd >= 0 && fd < maxFd)
        kinds[fd] = kind;
    return fd;
}

// The mode argument exists only with these flags, and reading it otherwise is undefined. O_TMPFILE
// consists of several bits, one shared with O_DIRECTORY, hence the comparison with the whole mask.
mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int)) : 0;
}

bool ontoJournal(const char* to)
{
    return folder() && to && parent(to) == trimmed(folder()) && base(to) == "publication.json";
}

} // namespace

extern "C" {

// The kind is settled from the path before the call and bound to the descriptor after it, which is
// how later writes, syncs and closes are recognised.
#define QUILLMARK_OPEN(name)                                                                                 \
    int name(const char* path, int flags, ...)                                                               \
    {                                                                                                        \
        static const auto next = real<int (*)(const char*, int, ...)>(#name);                                \
        va_list arguments;                                                                                   \
        va_start(arguments, flags);                                                                          \
        const mode_t mode = modeOf(flags, arguments);                                                        \
        va_end(arguments);                                                                                   \
        const Kind kind = kindOf(path, flags);                                                               \
        if (kind != None)                                                                                    \
            event("open", kind);                                                                             \
        return opened(next(path, flags, mode), kind);                                                        \
    }
// Both names are needed, since programs built for large files may call open64.
QUILLMARK_OPEN(open)
QUILLMARK_OPEN(open64)

#define QUILLMARK_OPENAT(name)                                                                               \
    int name(int dirfd, const char* path, int flags, ...)                                                    \
    {                                                                                                        \
        static const auto next = real<int (*)(int, const char*, int, ...)>(#name);                           \
        va_list arguments;                                                                                   \
        va_start(arguments, flags);                                                                          \
        const mode_t mode = modeOf(flags, arguments);                                                        \
        va_end(arguments);                                                                                   \
        const Kind kind = path[0] == '/' ? kindOf(path, flags) : None;                                       \
        if (kind != None)                                                                                    \
            event("open", kind);                                                                             \
        return opened(next(dirfd, path, flags, mode), kind);                                                 \
    }
QUILLMARK_OPENAT(openat)
QUILLMARK_OPENAT(openat64)

ssize_t write(int fd, const void* data, size_t size)
{
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (const Kind kind = tracked(fd); kind != None)
        event("write", kind);
    return next(fd, data, size);
}

int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    if (const Kind kind = tracked(fd); kind != None)
        event("fsync", kind);
    return next(fd);
}

int fdatasync(int fd)
{
    static const auto next = real<int (*)(int)>("fdatasync");
    // Logged under the same name as fsync, so the log does not depend on which of the two a save
    // uses.
    if (const Kind kind = tracked(fd); kind != None)
        event("fsync", kind);
    return next(fd);
}

int ftruncate(int fd, off_t length)
{
    static const auto next = real<int (*)(int, off_t)>("ftruncate");
    if (const Kind kind = tracked(fd); kind != None)
        event("truncate", kind);
    return next(fd, length);
}

int close(int fd)
{
    static const auto next = real<int (*)(int)>("close");
    if (const Kind kind = tracked(fd); kind != None) {
        event("close", kind);
        // Cleared before the real close: once that returns, another thread may get the same
        // number, and clearing late would wipe its new mark.
        kinds[fd] = None;
    }
    return next(fd);
}

// A rename has no descriptor to look up, so it is recognised by its target alone; the source does
// not matter.
int rename(const char* from, const char* to)
{
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    if (ontoJournal(to))
        event("rename", Journal);
    return next(from, to);
}

// The directory descriptors are not looked at, so the target counts only when its path spells out
// the journal's folder.
int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    if (ontoJournal(to))
        event("rename", Journal);
    return next(fromDir, from, toDir, to);
}
}
