/*
 * Scans a message for file names and narrows them step by step: pattern match, clean-up,
 * resolution, containment check, file check, duplicate check. A name that fails a step is skipped,
 * and the scan goes on with the next one.
 */
#include "workspace/WorkspaceReferences.h"

#include "workspace/FilePaths.h"

#include <QFile>
#include <QRegularExpression>
#include <sys/stat.h>

QStringList workspaceReferences(const QString& text, const QString& folder, std::optional<int> limit,
                                bool allowSymbolicLinks)
{
    // Group 1 is inline code, group 2 a link target with or without angle brackets.
    const QRegularExpression pattern(QStringLiteral("`([^`\\n]+)`|\\[[^\\]\\n]+\\]\\(<?([^)>\\n]+)>?\\)"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpression lineSuffix(QStringLiteral("(:\\d+(-\\d+)?|#L\\d+(-L?\\d+)?)$"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    // No limit means no cap, while a limit of zero or less gives an empty list.
    if (!pattern.isValid() || !lineSuffix.isValid() || (limit && *limit <= 0))
        return {};

    const QString root = FilePaths::resolved(folder);
    QStringList result;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QString candidate = match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(2);
        candidate = candidate.trimmed();
        // Drops a line reference: "a.cpp:12-20" and "a.cpp#L5-L9" both become "a.cpp".
        candidate.replace(lineSuffix, QString());
        if (candidate.isEmpty() || candidate.contains(QLatin1String("://")) ||
            candidate.contains(QChar(u'\0')) || candidate.size() > 4095)
            continue;
        // Relative names are taken from the resolved root, so a folder that is
        // itself reached through a link still finds what lies inside it.
        const QString absolute =
            candidate.startsWith(QLatin1Char('/')) ? candidate : root + QLatin1Char('/') + candidate;
        const QString standardized = FilePaths::standardized(absolute);
        const QString resolved = FilePaths::resolved(standardized);
        if (!allowSymbolicLinks && standardized != resolved)
            continue;
        // The resolved path is tested, so a link inside the folder that leads out of it is refused
        // even when links are allowed.
        if (!FilePaths::isStrictlyInside(resolved, root))
            continue;
        struct stat info;
        if (::stat(QFile::encodeName(resolved).constData(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        // Comparing resolved paths keeps a second spelling of a file from using up the limit.
        if (result.contains(resolved))
            continue;
        result << resolved;
        if (limit && result.size() >= *limit)
            return result;
    }
    return result;
}
