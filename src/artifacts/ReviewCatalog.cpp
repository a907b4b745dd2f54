/*
 * Turns a chat folder into review artifacts in two stages. The first gathers paths from a walk of
 * the deliverables folder and from the files that agent replies mention, passes both through the
 * same path filter and reads the texts relative to the resolved chat folder. The second scans each
 * text for headings and uses their offsets to cut it into an epic with tasks, a single task or a
 * page. Paths are chat-relative from the filter onwards, and they become the stem of the item ids,
 * so a change to the filter's result also changes the ids.
 */
#include "artifacts/ReviewCatalog.h"

#include "artifacts/UnicodeText.h"
#include "foundation/AppIssue.h"
#include "foundation/FilePaths.h"
#include "foundation/FileTree.h"
#include "foundation/L10n.h"
#include "foundation/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <sys/stat.h>

namespace {

// Joined to a prefix that already ends in "/", so it carries no slash of its own.
const QString deliverablesFolder = QStringLiteral("deliverables");
// Compared with Heading::normalized(), so entries must be in lower case and without a colon at
// either end.
const QStringList epicLabels{"epic", "эпик"};
// Compared with lower-cased folder names of a path; a file below such a folder becomes a task even
// when its title does not say so.
const QStringList taskFolders{"tasks", "jira-tasks"};
// The titles of the agent kinds, each followed by " · ": how an agent's reply is signed.
const QStringList agentAuthorPrefixes{QStringLiteral("Codex \u00B7 "), QStringLiteral("Claude Code \u00B7 ")};

// Selects an expression by number: 0 is the epic prefix, 1 the task prefix, and other values give
// the separator. The expressions are function-local statics, so each is compiled once, on the
// first call.
const QRegularExpression& pattern(int which)
{
    constexpr auto options =
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    // The mark after the word is required: "Epic: Billing" matches its first 6 characters and
    // leaves "Billing", while "Epic Billing" does not match at all.
    static const QRegularExpression epicPrefix(QStringLiteral("^(?:epic|эпик)\\s*[:\u2014\u2013-]\\s*"),
                                               options);
    static const QRegularExpression taskPrefix(
        QStringLiteral("^(?:jira\\s+)?(?:task|задача)\\s*[:\u2014\u2013-]\\s*"), options);
    // White space is required on both sides of the dash, so a hyphen inside an identifier does not
    // split it: "API-12 — Add login" is cut after "API-12".
    static const QRegularExpression separator(QStringLiteral("\\s+[\u2014\u2013-]\\s+"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    return which == 0 ? epicPrefix : which == 1 ? taskPrefix : separator;
}

// Lowers the name first because the list holds lower-case names; "Config" and "config" are both
// excluded.
bool excludedDirectory(const QString& name)
{
    return ReviewCatalog::excludedDirectories.contains(name.toLower());
}

// A folder of the walk that could not be listed, named chat-relative.
struct WalkError
{
    // The errno value, kept so that contents() can raise it after the recursion has unwound.
    int error = 0;
    QString path;
};

// Walks the deliverables folder without following symbolic links, skipping
// hidden entries and the excluded folders. A failure to read an entry's
// status fails at once; a folder that cannot be listed is remembered.
void walk(const QString& folder, const QString& prefix, QSet<QString>& paths,
          std::optional<WalkError>& walkError, bool top)
{
    // The folder passed in must begin with the prefix, since both the error path and reviewPath()
    // cut the prefix off by its length.
    const auto entries = FileTree::list(folder);
    if (!entries) {
        // A failure on the deliverables folder itself ends the load with a general message; one in
        // a subfolder goes back to the caller with its path.
        if (top)
            throw AppIssue(L10n::text(QStringLiteral("Cannot list the deliverables for this conversation."),
                                      QStringLiteral("Не удалось получить список артефактов чата.")));
        // Braced initialisers are evaluated left to right, so errno is read before mid() runs and
        // could change it.
        walkError = WalkError{errno, folder.mid(prefix.size())};
        return;
    }
    // Subfolders wait here until the files of this folder have been handled.
    QStringList folders;
    for (const FileTree::Entry& entry : *entries) {
        const QString full = folder + QLatin1Char('/') + entry.name;
        // An entry that is neither a directory nor a regular file falls through both branches and
        // is left out without an error.
        if (S_ISDIR(entry.status.st_mode)) {
            if (!excludedDirectory(entry.name))
                folders << full;
        } else if (S_ISREG(entry.status.st_mode)) {
            if (const auto path = ReviewCatalog::reviewPath(full, prefix))
                paths.insert(*path);
        }
    }
    // The first subfolder that cannot be listed stops the walk at every level. The paths found so
    // far stay in the set, but contents() raises the error before it uses them.
    for (const QString& sub : std::as_const(folders)) {
        walk(sub, prefix, paths, walkError, false);
        if (walkError)
            return;
    }
}

QString withoutBackticks(QString text)
{
    return text.remove(QLatin1Char('`'));
}

} // namespace

namespace ReviewCatalog {

// Cuts at the last dot only, so "deliverables/plan.v2.md" gives "plan.v2". This is the title used
// for a text without a level-1 heading.
QString fileStem(const QString& path)
{
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// Works on the strings alone and does not touch the disk, so the caller must pass a resolved file
// and a prefix ending in "/". Without that slash, "/chat" would also accept files under "/chat2".
std::optional<QString> reviewPath(const QString& file, const QString& prefix)
{
    if (!file.startsWith(prefix))
        return std::nullopt;
    const QFileInfo info(file);
    const QString extension = info.suffix().toLower();
    if (extension != u"md" && extension != u"markdown")
        return std::nullopt;
    // The base name runs up to the last dot, so "CLAUDE.md" is refused while "claude.notes.md" is
    // not.
    if (excludedNames.contains(info.completeBaseName().toLower()))
        return std::nullopt;
    const QString relative = file.mid(prefix.size());
    const QStringList components = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return std::nullopt;
    // A leading dot refuses the path at any level, the file name included; this also covers "."
    // and "..".
    for (const QString& component : components) {
        if (component.startsWith(QLatin1Char('.')))
            return std::nullopt;
    }
    if (components.size() == 1)
        return relative;
    // Stops before the last component, because the excluded folder names apply to folders and not
    // to the file.
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        if (excludedDirectory(components[i]))
            return std::nullopt;
    }
    return relative;
}

// The order matters: the folder is checked and resolved first, then the walk fills the strict set,
// then mentions are added. An empty reference finder is accepted and leaves only the walked files.
QMap<QString, QString> contents(const QString& folder, const QList<MessageText>& messages,
                                const ReferenceFinder& references)
{
    struct stat status;
    // lstat() reports on the link itself; stat() would follow it, and the test for a symbolic link
    // below could never succeed.
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        SystemError::raise(errno, folder);
    if (S_ISLNK(status.st_mode))
        throw AppIssue(L10n::text(QStringLiteral("The conversation folder is a symbolic link."),
                                  QStringLiteral("Папка чата является символической ссылкой.")));
    const QString root = FilePaths::resolved(folder);
    // A result that is not absolute is treated as a failed resolution and raised as ELOOP.
    if (!root.startsWith(QLatin1Char('/')))
        SystemError::raise(ELOOP, folder);
    // Keeps the prefix at exactly one trailing slash, also when the root is "/" itself.
    const QString prefix = root == u"/" ? root : root + QLatin1Char('/');

    QSet<QString> paths;
    const QString deliverables = prefix + deliverablesFolder;
    struct stat deliverablesStatus;
    if (::lstat(QFile::encodeName(deliverables).constData(), &deliverablesStatus) == 0) {
        // Something other than a directory under this name, a symbolic link included, is passed
        // over and only mentioned files remain.
        if (S_ISDIR(deliverablesStatus.st_mode)) {
            std::optional<WalkError> walkError;
            walk(deliverables, prefix, paths, walkError, true);
            if (walkError)
                SystemError::raise(walkError->error, walkError->path);
        }
    } else if (errno != ENOENT) {
        // A chat without a deliverables folder is normal, so ENOENT passes; any other status
        // failure is raised.
        SystemError::raise(errno, deliverablesFolder);
    }

    // A reply may mention any file of the chat: one that is no Markdown text
    // (a pipe, a binary file) is passed over, as the walk passes over it.
    QSet<QString> mentioned;
    for (const MessageText& message : messages) {
        const bool agentReply = std::any_of(agentAuthorPrefixes.begin(), agentAuthorPrefixes.end(),
                                            [&](const QString& p) { return message.author.startsWith(p); });
        // Only replies signed with an agent prefix are searched; file names in other messages do
        // not bring a file into the review.
        if (!agentReply || !references)
            continue;
        for (const QString& file : references(message.body, root)) {
            // A path already found by the walk stays out of this set, so it keeps the strict
            // reader even when a reply also names it. A mentioned file may lie anywhere in the
            // chat that the filter allows.
            if (const auto path = reviewPath(file, prefix); path && !paths.contains(*path))
                mentioned.insert(*path);
        }
    }

    // A deliverable that cannot be read fails the whole call. A mentioned file is skipped only if
    // it is not regular or not UTF-8; a missing or oversized one still throws.
    QMap<QString, QString> result;
    for (const QString& path : std::as_const(paths))
        result.insert(path, loadText(path, root));
    for (const QString& path : std::as_const(mentioned)) {
        if (const auto text = loadReviewableText(path, root))
            result.insert(path, *text);
    }
    return result;
}

QList<ReviewArtifact> load(const QString& folder, const QList<MessageText>& messages,
                           const ReferenceFinder& references)
{
    const QMap<QString, QString> files = contents(folder, messages, references);
    QList<QString> paths = files.keys();
    // QMap orders its keys by UTF-16 code units, so the paths are sorted again with the order that
    // UnicodeText::less defines.
    std::sort(paths.begin(), paths.end(), UnicodeText::less);
    QList<ReviewArtifact> artifacts;
    artifacts.reserve(paths.size());
    for (const QString& path : std::as_const(paths))
        artifacts.append(makeArtifact(path, files.value(path)));
    return artifacts;
}

// Picks the shape from the headings: an epic prefix in the title, or both an epic and a tasks
// section, makes an epic; otherwise the file becomes one item. A tasks section alone is not
// enough.
ReviewArtifact makeArtifact(const QString& path, const QString& text)
{
    const QList<Heading> found = headings(text);
    const auto firstTitle =
        std::find_if(found.begin(), found.end(), [](const Heading& h) { return h.level == 1; });
    const QString title = firstTitle != found.end() ? firstTitle->label : fileStem(path);

    const QRegularExpressionMatch epicPrefix = pattern(0).match(title);
    // Returns the first level-2 heading with one of the labels, or found.end(). The iterators stay
    // valid because the list is const.
    auto firstLevel2 = [&](const QStringList& labels) {
        return std::find_if(found.begin(), found.end(), [&](const Heading& h) {
            return h.level == 2 && labels.contains(h.normalized());
        });
    };
    const auto epicHeading = firstLevel2(epicLabels);
    const auto tasksHeading = firstLevel2(taskLabels);
    const bool hasEpic = epicHeading != found.end();
    const bool hasTasks = tasksHeading != found.end();

    QList<PublicationItem> items;
    // With a title prefix but no tasks section, the result is an epic without tasks.
    if (epicPrefix.hasMatch() || (hasEpic && hasTasks)) {
        QString epicTitle = epicPrefix.hasMatch() ? title.mid(epicPrefix.capturedEnd()) : title;
        if (hasEpic) {
            // The heading directly after the epic section's own may name the epic: "## Epic"
            // followed by "### Billing" gives "Billing" in place of the document title. If a
            // heading of another level comes next, the title stays.
            const auto next = std::find_if(found.begin(), found.end(),
                                           [&](const Heading& h) { return h.start >= epicHeading->after; });
            if (next != found.end() && next->level == 3)
                epicTitle = next->label;
        }
        // Also stored as the parent of each task below, so both must use the same string.
        const QString epicID = path + QStringLiteral("#epic");
        items.append(PublicationItem(epicID, PublicationKind::Epic, withoutBackticks(epicTitle), text,
                                     std::nullopt, path));

        if (hasTasks) {
            const qsizetype sectionStart = tasksHeading->after;
            // The section runs to the next heading of level 1 or 2, or to the end of the text if
            // there is none.
            qsizetype sectionEnd = text.size();
            for (auto h = tasksHeading + 1; h != found.end(); ++h) {
                if (h->level <= 2) {
                    sectionEnd = h->start;
                    break;
                }
            }
            // Points into the heading list, which must not change while these pointers are in use.
            QList<const Heading*> tasks;
            for (auto h = tasksHeading + 1; h != found.end() && h->start < sectionEnd; ++h) {
                if (h->level == 3 && h->start >= sectionStart)
                    tasks.append(&*h);
            }
            QSet<QString> seen;
            for (qsizetype i = 0; i < tasks.size(); ++i) {
                // Backticks go before the split, so "`API-1` — Login" and "API-1 — Login" give the
                // same identifier, "API-1".
                const QString label = withoutBackticks(tasks[i]->label);
                const QRegularExpressionMatch separator = pattern(2).match(label);
                const QString identifier =
                    separator.hasMatch() ? label.left(separator.capturedStart()) : label;
                // Built from the identifier alone, so rewording the part after the dash keeps the
                // id. Without a separator the whole label is the identifier.
                const QString id = path + QStringLiteral("#task:") + identifier;
                // Compared in the form composed() returns, while the item keeps its id as written.
                if (seen.contains(UnicodeText::composed(id)))
                    throw AppIssue(L10n::text(
                        QStringLiteral("Duplicate task heading ") + identifier + QStringLiteral(" in ") +
                            path + QStringLiteral(". Give each task a distinct identifier."),
                        QStringLiteral("Заголовок задачи ") + identifier + QStringLiteral(" повторяется в ") +
                            path + QStringLiteral(". Задайте каждой задаче уникальный идентификатор.")));
                seen.insert(UnicodeText::composed(id));
                const qsizetype bodyStart = tasks[i]->after;
                // Ends at the next level-3 heading, so deeper headings stay in the task. With
                // after = 120 and the next start = 200, the body is the 80 units from 120, without
                // the task's own heading.
                const qsizetype bodyEnd = i + 1 < tasks.size() ? tasks[i + 1]->start : sectionEnd;
                items.append(PublicationItem(id, PublicationKind::Task, label,
                                             text.mid(bodyStart, std::max<qsizetype>(0, bodyEnd - bodyStart)),
                                             epicID, path));
            }
        }
    } else {
        const QRegularExpressionMatch taskPrefix = pattern(1).match(title);
        PublicationKind kind = PublicationKind::Page;
        QString itemTitle = title;
        if (taskPrefix.hasMatch()) {
            kind = PublicationKind::Task;
            itemTitle = title.mid(taskPrefix.capturedEnd());
        } else {
            QStringList folders = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (!folders.isEmpty())
                folders.removeLast();
            // Only reached when the title has no task prefix. One matching folder at any depth is
            // enough: "deliverables/Tasks/login.md" is a task.
            for (const QString& component : std::as_const(folders)) {
                if (taskFolders.contains(component.toLower()))
                    kind = PublicationKind::Task;
            }
        }
        // A single item uses the plain path as its id, has no parent and keeps the whole text, its
        // title heading included.
        items.append(PublicationItem(path, kind, itemTitle, text, std::nullopt, path));
    }
    return ReviewArtifact(path, title, text, items, std::nullopt);
}

} // namespace ReviewCatalog
