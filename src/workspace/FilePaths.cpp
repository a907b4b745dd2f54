#include "workspace/FilePaths.h"

#include <climits>
#include <cstdlib>
#include <QDir>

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
    const QString clean = standardized(path);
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
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            // Nothing but the file-system root exists on the way.
            return clean;
        }
        rest = existing.mid(slash) + rest;
        existing.truncate(slash);
    }
}

bool isStrictlyInside(const QString& path, const QString& root)
{
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.size() > prefix.size() && path.startsWith(prefix);
}

} // namespace FilePaths
