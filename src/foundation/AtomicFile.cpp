#include "foundation/AtomicFile.h"

#include "foundation/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeAll(int fd, const QByteArray& data)
{
    const char* bytes = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            SystemError::raise(errno);
        }
        bytes += written;
        left -= written;
    }
}

// renameat2 without replacing; file systems without the flag fall back to a
// hard link, which refuses an existing name just as well.
int renameExclusive(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (::link(from.constData(), to.constData()) != 0)
        return -1;
    ::unlink(from.constData());
    return 0;
}

// A hidden name with a suffix other than the record's, so a crash leaves
// nothing that a listing of records would pick up.
QString temporaryName(const QString& name)
{
    return QLatin1Char('.') + name + QLatin1Char('.') +
           QString::number(QRandomGenerator::global()->generate64(), 16) + QStringLiteral(".tmp");
}

} // namespace

namespace AtomicFile {

std::optional<QString> temporaryTarget(const QString& name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.(.+)\\.[0-9a-f]{1,16}\\.tmp")),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

void write(const QString& path, const QByteArray& data, Mode mode)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A bare name lives in the current folder, "/name" at the root.
    const QString folder = slash > 0    ? path.left(slash)
                           : slash == 0 ? QStringLiteral("/")
                                        : QStringLiteral(".");
    const QString temporary = folder + QLatin1Char('/') + temporaryName(path.mid(slash + 1));
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(path);

    const int fd = ::open(from.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        SystemError::raise(errno);
    try {
        writeAll(fd, data);
        if (::fsync(fd) != 0)
            SystemError::raise(errno);
    } catch (...) {
        ::close(fd);
        ::unlink(from.constData());
        throw;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(from.constData());
        SystemError::raise(error);
    }
    const int moved =
        mode == Mode::Replace ? ::rename(from.constData(), to.constData()) : renameExclusive(from, to);
    if (moved != 0) {
        const int error = errno;
        ::unlink(from.constData());
        SystemError::raise(error);
    }
    // The rename itself survives a power loss only once the folder is synced.
    const int dirfd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        ::fsync(dirfd);
        ::close(dirfd);
    }
}

void makeFolders(const QString& path, unsigned mode)
{
    const QString clean = QDir::cleanPath(path);
    QString current;
    const QStringList parts = clean.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i == 0) {
            current = parts[0];
            if (current.isEmpty())
                continue;
        } else {
            if (parts[i].isEmpty())
                continue;
            current += QLatin1Char('/') + parts[i];
        }
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), mode_t(mode)) == 0) {
            // The umask may have taken bits away; the mode is meant exactly.
            ::chmod(native.constData(), mode_t(mode));
            continue;
        }
        const int error = errno;
        struct stat info;
        if (error == EEXIST && ::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        SystemError::raise(error == EEXIST ? ENOTDIR : error);
    }
}

} // namespace AtomicFile
