/*
 * Builds the template library from folders on disk. load() calls readLibrary() for one source
 * after another on the same object, and since entries are inserted by id, a later source replaces
 * an earlier one. For project sources readLibrary() then runs readPlan() and readCases(), which
 * may name only template files of that same source and which bind file paths to template ids.
 * Malformed data or a missing template throws, which ends the whole load.
 */
#include "artifacts/ArtifactTemplates.h"

#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/FilePaths.h"
#include "foundation/FileTree.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/Resources.h"
#include "foundation/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <sys/stat.h>

namespace {

// Compared with the lower-case name up to its last dot, so "README.md" is skipped but
// "readme.ru.md" is taken as a template.
const QStringList ignoredNames{"readme", "agents", "claude", "skill", "automation-worker"};

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

// Every acceptable template file below the folder, as paths relative to it.
// `shown` is the folder as failures name it.
void walkTemplates(const QString& folder, const QString& shown, const QString& relative, QStringList& files)
{
    const auto entries = FileTree::list(folder);
    // The error number belongs to the listing just attempted, so it has to be raised before
    // anything else can change it.
    if (!entries)
        SystemError::raise(errno, shown);
    for (const FileTree::Entry& entry : *entries) {
        const QString rel = relative.isEmpty() ? entry.name : relative + QLatin1Char('/') + entry.name;
        if (S_ISDIR(entry.status.st_mode)) {
            walkTemplates(folder + QLatin1Char('/') + entry.name, shown + QLatin1Char('/') + entry.name, rel,
                          files);
        } else if (S_ISREG(entry.status.st_mode)) {
            const QFileInfo info(entry.name);
            const QString extension = info.suffix().toLower();
            if ((extension == u"md" || extension == u"markdown") &&
                !ignoredNames.contains(info.completeBaseName().toLower()))
                files << rel;
        }
    }
}

QString withoutExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // The dot must come after the first character of the file name. A dot in a folder name, as in
    // "v1.2/guide", or at the start of a name is therefore not taken for an extension.
    return dot > slash + 1 ? path.left(dot) : path;
}

AppIssue formatIssue(const QString& path)
{
    return AppIssue(
        L10n::text(QStringLiteral("The data in ") + path + QStringLiteral(" isn't in the correct format."),
                   QStringLiteral("Данные в ") + path + QStringLiteral(" имеют неверный формат.")));
}

// A library file's decode failure names the file that holds it.
template <typename Decode> auto decodeIn(const QString& path, Decode&& decode)
{
    // Only decoding errors are given the file's name; other exceptions pass through unchanged.
    try {
        return decode();
    } catch (const JsonReader::Error&) {
        throw formatIssue(path);
    }
}

JsonReader readJson(const QString& path, const QString& root)
{
    const QString text = ReviewCatalog::loadText(path, root);
    return decodeIn(path, [&] { return JsonReader::parse(text.toUtf8()); });
}

// Absent or null is an empty list; every element must be an object.
QList<JsonReader> optionalObjects(const JsonReader& json, QStringView key)
{
    QList<JsonReader> objects;
    for (const QJsonValue& entry : json.optionalArray(key).value_or(QJsonArray()))
        objects.append(JsonReader::of(entry));
    return objects;
}

// "r" followed by at least three digits; ordered by the number, then by name.
bool revisionLess(const QString& a, const QString& b)
{
    // Leading zeros are dropped but at least one digit stays, so "r000" counts as 0. The results
    // are views into the names being compared, which avoids copies.
    auto digits = [](const QString& name) {
        QStringView number = QStringView(name).mid(1);
        while (number.size() > 1 && number.front() == u'0')
            number = number.mid(1);
        return number;
    };
    const QStringView da = digits(a), db = digits(b);
    // Without leading zeros the longer number is the larger one, so numbers of any length can be
    // compared without conversion or overflow. "r099" comes before "r100" because two digits are
    // fewer than three.
    if (da.size() != db.size())
        return da.size() < db.size();
    if (da != db)
        return da < db;
    // Equal numbers written differently, such as "r0100" and "r100", still need a fixed order, and
    // here "r100" comes last.
    return a < b;
}

} // namespace

std::optional<QString> ArtifactTemplates::defaultEngine()
{
    const QString folder = Resources::folder();
    if (folder.isEmpty())
        return std::nullopt;
    return folder + QStringLiteral("/engine");
}

ArtifactTemplates ArtifactTemplates::load(const QString& folder, const std::optional<QString>& projectFolder,
                                          const WorkspaceFolders& workspaces,
                                          const std::optional<QString>& engine)
{
    ArtifactTemplates library;
    if (engine) {
        // Each Russian overlay is read right after its base library, so a translated template
        // replaces the base one with the same id, and types without a translation keep the base
        // text.
        const bool russian = L10n::language() == InterfaceLanguage::Russian;
        library.readLibrary(*engine, QStringLiteral("analysis-system"), false);
        if (russian)
            library.readLibrary(*engine, QStringLiteral("analysis-system/locales/ru"), false);
        library.readLibrary(*engine, QStringLiteral("documentation-system"), false);
        if (russian)
            library.readLibrary(*engine, QStringLiteral("documentation-system/locales/ru"), false);
    }

    const QString projectRoot = projectFolder.value_or(folder);
    // The chat folder is read separately only if it differs from the project root; otherwise it
    // would be read twice, as the root is read at the end anyway. Being last, the root has the
    // final word.
    if (projectFolder && QDir::cleanPath(*projectFolder) != QDir::cleanPath(folder))
        library.readLibrary(folder, QString(), true);

    // The bases are confined by the workflow view; readLibrary refuses a
    // templates folder whose path does not survive resolution unchanged.
    if (workspaces) {
        for (const QString& base : workspaces(projectRoot))
            library.readLibrary(projectRoot, base, true);
    }
    library.readLibrary(projectRoot, QString(), true);
    return library;
}

void ArtifactTemplates::readLibrary(const QString& rootFolder, const QString& base, bool project)
{
    // The root is resolved first, so the comparison below reacts only to links in the part under
    // it.
    const QString root = FilePaths::resolved(rootFolder);
    const QString prefix = base.isEmpty() ? QString() : base + QLatin1Char('/');
    const QString templatesRelative = prefix + QStringLiteral("templates");
    const QString folder = root + QLatin1Char('/') + templatesRelative;
    // A source without a templates folder is simply skipped, and its plan and cases are then not
    // read either.
    if (!exists(folder))
        return;
    if (FilePaths::resolved(folder) != folder)
        throw AppIssue(
            L10n::text(QStringLiteral("The template directory must be inside its workspace: "),
                       QStringLiteral("Папка шаблонов должна находиться внутри рабочего пространства: ")) +
            templatesRelative);

    QStringList files;
    // Listing the top folder here gives an unreadable library its own message; failures deeper
    // down are raised by walkTemplates() with the subfolder's name.
    if (!FileTree::list(folder))
        throw AppIssue(L10n::text(QStringLiteral("Cannot read the template library at "),
                                  QStringLiteral("Не удалось прочитать библиотеку шаблонов по пути ")) +
                       templatesRelative);
    walkTemplates(folder, templatesRelative, QString(), files);
    // Sorting makes the result independent of the listing order. "a-b.md" and "a/b.md" both get
    // the id "a-b", and the one sorted last, "a/b.md", keeps it.
    std::sort(files.begin(), files.end());

    // Keyed by file path rather than id, so both files of such a pair can still be found by the
    // plan and the cases.
    QMap<QString, Template> byFile;
    for (const QString& file : std::as_const(files)) {
        // Files with a path piece that starts with a dot are passed over without an error.
        if (!relative(file))
            continue;
        const QString libraryPath = templatesRelative + QLatin1Char('/') + file;
        const QString text = ReviewCatalog::loadText(libraryPath, root);
        if (text.trimmed().isEmpty())
            throw AppIssue(L10n::text(QStringLiteral("Empty artifact template: "),
                                      QStringLiteral("Пустой шаблон артефакта: ")) +
                           libraryPath);
        Template entry;
        // Folders become part of the id: "requirements/release-spec.md" gives
        // "requirements-release-spec".
        entry.id = slug(withoutExtension(file));
        entry.name =
            (project ? QStringLiteral("Project \u00B7 ") : QStringLiteral("Bundled \u00B7 ")) + libraryPath;
        entry.body = text;
        for (const ReviewCatalog::Heading& heading : ReviewCatalog::headings(text)) {
            // The title heading is not required of an item, nor is a heading with a field, since
            // its text changes once the field is filled and could not be matched literally.
            if (heading.level > 1 && !heading.label.contains(QStringLiteral("{{")))
                entry.sections.append({heading.level, heading.label});
        }
        templates.insert(entry.id, entry);
        byFile.insert(file, entry);
    }
    // Cases are read after the plan so that their path bindings replace those of the plan for the
    // same file.
    if (project) {
        readPlan(root, prefix, byFile);
        readCases(root, prefix, byFile);
    }
}

void ArtifactTemplates::readPlan(const QString& root, const QString& prefix,
                                 const QMap<QString, Template>& byFile)
{
    const QString planPath = prefix + QStringLiteral("analysis/plan.json");
    if (!exists(root + QLatin1Char('/') + planPath))
        return;
    const JsonReader plan = readJson(planPath, root);
    struct TypeEntry
    {
        QString id, templateFile;
        std::optional<QStringList> required;
    };
    // Decode the whole plan before using any of it: a bad entry fails the load.
    QList<TypeEntry> types;
    QList<std::pair<std::optional<QString>, std::optional<QString>>> pages;
    decodeIn(planPath, [&] {
        for (const JsonReader& entry : optionalObjects(plan, u"article_types")) {
            TypeEntry type{entry.string(u"id"), entry.string(u"template"), {}};
            if (const auto required = entry.optionalArray(u"required_sections"))
                type.required = JsonReader::strings(*required);
            types.append(type);
        }
        for (const JsonReader& entry : optionalObjects(plan, u"pages"))
            pages.append({entry.optionalString(u"path"), entry.optionalString(u"type")});
    });

    for (const TypeEntry& type : std::as_const(types)) {
        // Checking that the file exists matters for the lookup below too: on a const map,
        // operator[] returns an empty template for an unknown key.
        if (!relative(type.templateFile) || !byFile.contains(type.templateFile))
            throw AppIssue(
                L10n::text(QStringLiteral("The article plan refers to a missing local template: "),
                           QStringLiteral("План статьи ссылается на отсутствующий локальный шаблон: ")) +
                type.templateFile);
        const Template& file = byFile[type.templateFile];
        // An article type becomes a template of its own under the type's id, with the name and
        // text of its file. It replaces an earlier template with that id.
        Template derived{slug(type.id), file.name, file.body, file.sections};
        // A given list replaces the sections read from the file, and an empty list therefore
        // requires none. Without a list the file's own sections stay.
        if (type.required) {
            derived.sections.clear();
            for (const QString& title : *type.required) {
                const auto same = std::find_if(file.sections.begin(), file.sections.end(),
                                               [&](const Section& s) { return s.title == title; });
                // A required title takes its level from the template's heading of the same name.
                // If the template has "### Risks", the section is required at level 3; a title the
                // template lacks is required at level 2.
                derived.sections.append({same != file.sections.end() ? same->level : 2, title});
            }
        }
        templates.insert(derived.id, derived);
    }
    for (const auto& [path, type] : std::as_const(pages)) {
        // An incomplete or unusable page entry is skipped, whereas an article type with an unknown
        // template stops the load.
        if (!path || !type || !relative(*path))
            continue;
        const QString id = slug(*type);
        if (id.isEmpty())
            continue;
        // One page is bound in three places. With the prefix "documentation/", "guide.md" is bound
        // as "documentation/docs/guide.md", "documentation/drafts/guide.md" and
        // "deliverables/guide.md". The last has no prefix, so the workspaces share it and a later
        // source can rebind it. Ids are stored instead of templates, so a template overridden
        // later applies to these paths as well, and select() checks that the id exists.
        paths.insert(prefix + QStringLiteral("docs/") + *path, id);
        paths.insert(prefix + QStringLiteral("drafts/") + *path, id);
        paths.insert(QStringLiteral("deliverables/") + *path, id);
    }
}

void ArtifactTemplates::readCases(const QString& root, const QString& prefix,
                                  const QMap<QString, Template>& byFile)
{
    const QString casesRelative = prefix + QStringLiteral("cases");
    const QString folder = root + QLatin1Char('/') + casesRelative;
    // A cases folder reached through a link is ignored, unlike a templates folder, which is
    // refused with an error.
    if (!exists(folder) || FilePaths::resolved(folder) != folder)
        return;
    const auto cases = FileTree::list(folder);
    if (!cases)
        SystemError::raise(errno, casesRelative);

    static const QRegularExpression revisionName(QStringLiteral("^r[0-9]{3,}$"));
    // Gathers, over all cases of this source, the template ids claimed for each deliverable; they
    // are judged after the loop.
    QMap<QString, QSet<QString>> candidates;
    QMap<QString, QString> kinds;
    for (const FileTree::Entry& entry : *cases) {
        if (!S_ISDIR(entry.status.st_mode))
            continue;
        const auto revisions = FileTree::list(folder + QLatin1Char('/') + entry.name);
        if (!revisions) {
            // The error number is saved first because building the path string may change it.
            const int error = errno;
            SystemError::raise(error, casesRelative + QLatin1Char('/') + entry.name);
        }
        QStringList names;
        for (const FileTree::Entry& revision : *revisions) {
            if (revisionName.match(revision.name).hasMatch())
                names << revision.name;
        }
        if (names.isEmpty())
            continue;
        // Only the highest revision of a case counts. If it has no case file, the case is skipped
        // and no older revision is consulted.
        std::sort(names.begin(), names.end(), revisionLess);
        const QString casePath = casesRelative + QLatin1Char('/') + entry.name + QLatin1Char('/') +
                                 names.last() + QStringLiteral("/case.json");
        if (!exists(root + QLatin1Char('/') + casePath))
            continue;
        const JsonReader model = readJson(casePath, root);
        struct Artifact
        {
            std::optional<QString> filename, kind, templateFile;
        };
        QList<Artifact> artifacts;
        decodeIn(casePath, [&] {
            for (const JsonReader& artifact : optionalObjects(model, u"artifacts"))
                artifacts.append({artifact.optionalString(u"filename"), artifact.optionalString(u"kind"),
                                  artifact.optionalString(u"template")});
        });
        for (const Artifact& artifact : std::as_const(artifacts)) {
            // An artifact that lacks one of the three values is left out, but a complete one with
            // a bad path or an unknown template stops the load.
            if (!artifact.filename || !artifact.kind || !artifact.templateFile)
                continue;
            if (!relative(*artifact.filename) || !relative(*artifact.templateFile) ||
                !byFile.contains(*artifact.templateFile))
                throw AppIssue(
                    L10n::text(
                        QStringLiteral(
                            "The analysis case refers to a missing or invalid artifact template: "),
                        QStringLiteral(
                            "В аналитическом проекте указан отсутствующий или некорректный шаблон: ")) +
                    *artifact.templateFile);
            // The id comes from the template file itself, not from an article type that the plan
            // derived from that file.
            const QString id = byFile[*artifact.templateFile].id;
            const QString key = prefix + QStringLiteral("artifacts/") + *artifact.filename;
            paths.insert(key, id);
            // Remembering the kind lets select() accept this binding even if the template's id
            // doesn't end in a word for that kind.
            caseKinds.insert(key, *artifact.kind);
            const QString deliverable = QStringLiteral("deliverables/") + *artifact.filename;
            candidates[deliverable].insert(id);
            kinds.insert(deliverable, *artifact.kind);
        }
    }
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        // Cases share the deliverables folder, so a file name is bound there only if all cases
        // that use it agree. If one case names "epic" and another "jira-epic" for "scope.md",
        // neither is bound from here, and a binding made earlier, for example by the plan, stays
        // in force.
        if (it.value().size() != 1)
            continue;
        paths.insert(it.key(), *it.value().begin());
        caseKinds.insert(it.key(), kinds.value(it.key()));
    }
}
