#include "setup/SetupFiles.h"

#include "foundation/FilePaths.h"

#include <QStringList>

namespace {

// The part of a file name after its last dot; a name that only begins with
// a dot has none.
QString extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// Whether a file at any depth below the folder of an engine folder is a
// setup file; extensions compare exactly.
bool decidesSetupFile(const QString& folder, const QString& name)
{
    if (folder == u"templates")
        return extension(name) == u"md";
    if (folder == u"config" || folder == u"system")
        return extension(name) == u"json";
    if (folder == u"analysis")
        return name == u"plan.json" || name == u"inventory.json";
    if (folder == u"knowledge")
        return name == u"inventory.json";
    if (folder == u".quillmark") {
        static const QStringList files{"system-plan.json", "preview.html", "setup-job.json", "artifacts.json",
                                       "project.json"};
        return files.contains(name);
    }
    return false;
}

bool isEngine(const QString& name)
{
    return name == u"analysis" || name == u"documentation";
}

} // namespace

namespace SetupFiles {

bool isSetupFile(const QString& file, const QString& project)
{
    const QString path = FilePaths::resolved(file);
    const QString root = FilePaths::resolved(project + QStringLiteral("/.quillmark-dashboard"));
    if (!FilePaths::isStrictlyInside(path, root))
        return false;
    const QStringList parts = path.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // An engine folder lies in the data root or in source-setups/<name>/.
    const qsizetype engine = parts.value(0) == u"source-setups" ? 2 : 0;
    if (parts.size() <= engine + 2 || !isEngine(parts[engine]))
        return false;
    return decidesSetupFile(parts[engine + 1], parts.last());
}

} // namespace SetupFiles
