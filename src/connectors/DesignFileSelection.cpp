/*
 * Decides which file a link in a chat may open, and opens it. resolve turns the link into an
 * absolute path and returns none unless every check on place, name and file type passes. open goes
 * through resolve first, then reveals a fig file, or loads the text and fills `diagram` or
 * `preview`; an exception on the way ends up in `error`.
 */
#include "connectors/DesignFileSelection.h"

#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/AtomicFile.h"
#include "foundation/FilePaths.h"
#include "foundation/FileTree.h"
#include "foundation/RecordID.h"
#include "foundation/SystemError.h"

#include <cerrno>
#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <sys/stat.h>

namespace {

const QStringList designExtensions{QStringLiteral("svg"), QStringLiteral("fig"), QStringLiteral("mmd")};

QString extensionOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

} // namespace

std::optional<QString> DesignFileSelection::resolve(const QUrl& link, const QString& document,
                                                    const QString& folder)
{
    // Resolved up front, so that the later comparison of the candidate with its own resolved form
    // fails only for links below the chat folder.
    const QString root = FilePaths::resolved(FilePaths::standardized(folder));
    if (!link.host().isEmpty() || link.hasQuery())
        return std::nullopt;
    const bool isFile = link.scheme() == u"file";
    if (!isFile && !link.scheme().isEmpty())
        return std::nullopt;
    // Percent escapes are decoded before the checks, so these see the name used on disk:
    // "a%20b.svg" is checked as "a b.svg".
    const QString path = isFile ? link.toLocalFile() : link.path(QUrl::FullyDecoded);
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return std::nullopt;

    QString candidate;
    if (isFile) {
        candidate = FilePaths::standardized(path);
    } else if (path.startsWith(QStringLiteral("deliverables/"))) {
        candidate = FilePaths::standardized(root + QLatin1Char('/') + path);
    } else if (path.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    } else {
        // Other paths are relative to the document: in "deliverables/x-brd.md" the link
        // "x-flow.mmd" gives "deliverables/x-flow.mmd".
        const QString base = QFileInfo(document).path();
        candidate = FilePaths::standardized(
            root + QLatin1Char('/') + (document.isEmpty() ? QString() : base) + QLatin1Char('/') + path);
    }

    const QString deliverables = root + QStringLiteral("/deliverables");
    // Judged after standardizing, so a path that climbs out with ".." is compared by where it ends
    // up.
    if (!FilePaths::isStrictlyInside(candidate, deliverables) || FilePaths::resolved(candidate) != candidate)
        return std::nullopt;
    const QStringList below = candidate.mid(deliverables.size() + 1).split(QLatin1Char('/'));
    for (const QString& component : below) {
        if (component.startsWith(QLatin1Char('.')))
            return std::nullopt;
    }
    if (!designExtensions.contains(extensionOf(candidate)))
        return std::nullopt;
    struct stat info;
    // lstat does not follow a link in the last component. A missing file, a folder or a device is
    // refused as well.
    if (::lstat(QFile::encodeName(candidate).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return candidate;
}

void DesignFileSelection::open(const QUrl& link, const QString& folder,
                               const std::function<void(const QString&)>& reveal)
{
    const std::optional<QString> file = resolve(link, QString(), folder);
    if (!file)
        return;
    const QString extension = extensionOf(*file);
    if (extension == u"fig") {
        reveal(*file);
        return;
    }
    try {
        const QString root = FilePaths::resolved(FilePaths::standardized(folder));
        // The loader takes a path relative to the chat: with root "/c", "/c/deliverables/a.svg"
        // becomes "deliverables/a.svg".
        const QString text = ReviewCatalog::loadText(file->mid(root.size() + 1), root);
        if (extension == u"mmd") {
            diagram = Diagram{QFileInfo(*file).fileName(), text};
            return;
        }
        // Previews read a copy of their own, so nothing the agent does to the
        // chat folder meanwhile reaches the viewer.
        const QString copyFolder =
            QDir::tempPath() + QStringLiteral("/quillmark-preview-") + RecordID::text(QUuid::createUuid());
        // mkdir fails if the path already exists, so the folder is new, and mode 0700 closes it to
        // other users.
        if (::mkdir(QFile::encodeName(copyFolder).constData(), 0700) != 0)
            SystemError::raise(errno, copyFolder);
        const QString copy = copyFolder + QLatin1Char('/') + QFileInfo(*file).fileName();
        try {
            AtomicFile::write(copy, text.toUtf8(), AtomicFile::Mode::CreateOnly);
        } catch (...) {
            // No one learns the folder's path when the write fails, so it is removed here before
            // the outer handler records the error.
            FileTree::remove(copyFolder);
            throw;
        }
        // Set only once the copy is complete, so `preview` does not name a half-written file.
        preview = copy;
    } catch (const std::exception& failure) {
        error = AppIssue::describe(failure);
    }
}
