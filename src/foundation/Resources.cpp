/*
 * Finds the resource folders relative to the running executable and looks files up in them. Each
 * folder is resolved once per process, so one that appears later goes unnoticed.
 */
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

QString builtFolder()
{
    static const QString resolved = [] {
        const QString candidate = executableFolder() + QStringLiteral("/../resources-built");
        // An absent folder is remembered as an empty string, which path() skips.
        return QFileInfo(candidate).isDir() ? QDir(candidate).canonicalPath() : QString();
    }();
    return resolved;
}

} // namespace

namespace Resources {

QString folder()
{
    static const QString resolved = [] {
        const QString base = executableFolder();
        // The installed location is tried first, so it wins where both folders exist.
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
    for (const QString& root : {folder(), builtFolder()}) {
        // An empty root would turn the relative path into an absolute one at the top of the file
        // system.
        if (root.isEmpty())
            continue;
        const QString candidate = root + QLatin1Char('/') + relative;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

} // namespace Resources
