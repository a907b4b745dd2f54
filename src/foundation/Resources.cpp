#include "foundation/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString executableFolder()
{
    // Resolved from /proc so that it works before any Q*Application exists.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace

namespace Resources {

QString folder()
{
    static const QString resolved = [] {
        const QString base = executableFolder();
        for (const QString& candidate :
             {base + QStringLiteral("/../share/quillmark"), base + QStringLiteral("/../resources")}) {
            if (QFileInfo(candidate).isDir())
                return QDir(candidate).canonicalPath();
        }
        return QString();
    }();
    return resolved;
}

QString path(const QString& relative)
{
    const QString root = folder();
    if (root.isEmpty())
        return {};
    const QString candidate = root + QLatin1Char('/') + relative;
    return QFileInfo::exists(candidate) ? candidate : QString();
}

} // namespace Resources
