#include "foundation/FileTree.h"

#include "foundation/FileDescriptor.h"
#include "foundation/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <QFile>
#include <QRandomGenerator>
#include <stdio.h>
#include <unistd.h>

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QByteArray linkText(const QString& path, off_t size)
{
    // The size lstat reports may be stale or 0 (some file systems); grow until it fits.
    QByteArray target(std::max<off_t>(size + 1, 256), Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlink(native(path).constData(), target.data(), size_t(target.size()));
        if (length < 0)
            SystemError::raise(errno, path);
        if (length < target.size()) {
            target.truncate(length);
            return target;
        }
        target.resize(target.size() * 2);
    }
}

void copyFile(const QString& from, const QString& to)
{
    // Non-blocking, so that a pipe swapped in after the listing cannot hang
    // the open; the type is checked on what was opened.
    FileDescriptor in(::open(native(from).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.valid())
        SystemError::raise(errno, from);
    struct stat info;
    if (::fstat(in.get(), &info) != 0)
        SystemError::raise(errno, from);
    if (!S_ISREG(info.st_mode))
        return;
    FileDescriptor out(
        ::open(native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        SystemError::raise(errno, to);
    if (const FileTree::DataCopy copied = FileTree::copyData(in.get(), out.get()); copied.error != 0)
        SystemError::raise(copied.error, copied.writing ? to : from);
    ::fchmod(out.get(), info.st_mode & 0777);
    if (::close(out.release()) != 0)
        SystemError::raise(errno, to);
}

void copyFolder(const QString& from, const QString& to, mode_t mode, const QStringList& excluded)
{
    if (::mkdir(native(to).constData(), 0700) != 0)
        SystemError::raise(errno, to);
    const auto entries = FileTree::list(from, {.hidden = true});
    if (!entries)
        SystemError::raise(errno, from);
    for (const FileTree::Entry& entry : *entries) {
        if (excluded.contains(entry.name))
            continue;
        const QString source = from + QLatin1Char('/') + entry.name;
        const QString target = to + QLatin1Char('/') + entry.name;
        if (S_ISLNK(entry.status.st_mode)) {
            if (::symlink(linkText(source, entry.status.st_size).constData(), native(target).constData()) !=
                0)
                SystemError::raise(errno, target);
        } else if (S_ISDIR(entry.status.st_mode)) {
            copyFolder(source, target, entry.status.st_mode, {});
        } else if (S_ISREG(entry.status.st_mode)) {
            copyFile(source, target);
        }
    }
    ::chmod(native(to).constData(), (mode & 07777) | 0700);
}

int renameFlags(const QByteArray& from, const QByteArray& to, unsigned flags)
{
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), flags);
}

bool exists(const QByteArray& path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0;
}

} // namespace

namespace FileTree {

std::optional<QList<Entry>> list(const QString& folder, const ListOptions& options)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (options.followLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(native(folder).constData(), flags);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        errno = error;
        return std::nullopt;
    }
    struct Closer
    {
        DIR* dir;
        ~Closer() { ::closedir(dir); }
    } closer{dir};
    QList<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                SystemError::raise(errno, folder);
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (!options.hidden || name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        Entry item;
        item.name = QFile::decodeName(name);
        if (native(item.name) != QByteArrayView(name))
            continue;
        if (options.status && ::fstatat(::dirfd(dir), name, &item.status, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            SystemError::raise(error, folder + QLatin1Char('/') + item.name);
        }
        entries.append(item);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

DataCopy copyData(int in, int out)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            return {};
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {errno, false};
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return {errno, true};
            }
            done += put;
        }
    }
}

void copy(const QString& source, const QString& target, const QStringList& excluded)
{
    struct stat info;
    if (::lstat(native(source).constData(), &info) != 0)
        SystemError::raise(errno, source);
    if (!S_ISDIR(info.st_mode))
        SystemError::raise(ENOTDIR, source);
    // The copy's own top folder is a private working folder, whatever the source's mode.
    copyFolder(source, target, S_IFDIR | 0700, excluded);
}

bool moveFolder(const QString& from, const QString& to, bool replace)
{
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    if (renameFlags(source, target, RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) {
        if (!replace)
            return false;
        if (renameFlags(source, target, RENAME_EXCHANGE) == 0)
            return true;
    }
    if (errno != EINVAL && errno != ENOSYS)
        SystemError::raise(errno, to);

    // Without the flags: a plain rename where nothing is in the way, else the
    // earlier folder goes aside first and is removed once the new one is in.
    if (!exists(target)) {
        if (::rename(source.constData(), target.constData()) == 0)
            return true;
        if (errno != EEXIST && errno != ENOTEMPTY)
            SystemError::raise(errno, to);
    }
    if (!replace)
        return false;
    const QString aside =
        to + QStringLiteral(".old-") + QString::number(QRandomGenerator::global()->generate64(), 16);
    if (::rename(target.constData(), native(aside).constData()) != 0)
        SystemError::raise(errno, to);
    if (::rename(source.constData(), target.constData()) != 0) {
        const int error = errno;
        ::rename(native(aside).constData(), target.constData());
        SystemError::raise(error, to);
    }
    remove(aside);
    return true;
}

void remove(const QString& path)
{
    ::nftw(
        native(path).constData(),
        [](const char* entry, const struct stat*, int, FTW*) {
            ::remove(entry);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

} // namespace FileTree
