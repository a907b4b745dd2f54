#include "workspace/FilePaths.h"

#include <climits>
#include <cstdlib>
#include <QDir>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows links as the kernel would, down to the part of the path that
// exists. A link whose target is missing is still followed, so that it can
// never pass for a plain folder in a confinement check.
QString resolvedWithin(const QString& clean, int depth)
{
    QString existing = clean;
    QString rest;
    for (;;) {
        char buffer[PATH_MAX];
        const QByteArray native = QFile::encodeName(existing);
        if (::realpath(native.constData(), buffer)) {
            QString result = QFile::decodeName(buffer);
            if (!rest.isEmpty())
                result = (result == QLatin1String("/") ? QString() : result) + rest;
            return result;
        }
        struct stat info;
        if (depth < 40 && ::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = ::readlink(native.constData(), target, sizeof target - 1);
            if (length > 0) {
                QString next = QFile::decodeName(QByteArray(target, length));
                if (!next.startsWith(QLatin1Char('/')))
                    next = resolvedWithin(existing.left(existing.lastIndexOf(QLatin1Char('/'))), depth + 1) +
                           QLatin1Char('/') + next;
                return resolvedWithin(FilePaths::standardized(next + rest), depth + 1);
            }
        }
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            // Nothing but the file-system root exists on the way.
            return clean;
        }
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
}

} // namespace

namespace FilePaths {

QString standardized(const QString& path)
{
    const QString absolute =
        QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    QString clean = QDir::cleanPath(absolute);
    // cleanPath keeps a leading ".." of an absolute path ("/../a"); at the
    // root that climbs nowhere.
    while (clean.startsWith(QLatin1String("/../")))
        clean.remove(0, 3);
    if (clean == QLatin1String("/.."))
        clean = QStringLiteral("/");
    return clean;
}

QString resolved(const QString& path)
{
    return resolvedWithin(standardized(path), 0);
}

bool isStrictlyInside(const QString& path, const QString& root)
{
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.size() > prefix.size() && path.startsWith(prefix);
}

} // namespace FilePaths
