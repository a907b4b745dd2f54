/*
 * Copies an engine's setup files into a private temporary folder, lets them be edited there, and
 * writes the changed ones back to the project. The constructor keeps the text of each editable
 * file as it was copied; apply() compares the draft and the project with that text to find changes
 * and conflicts, and undoes its finished writes if a later one fails. Each draft folder is held by
 * a file lock registered in live(), which lets removeLeftovers() in another process tell a draft
 * in use from one left by a crash.
 */
#include "setup/SetupDraft.h"

#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/AtomicFile.h"
#include "foundation/FileDescriptor.h"
#include "foundation/FilePaths.h"
#include "foundation/L10n.h"
#include "foundation/SystemError.h"
#include "setup/JsonSyntax.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Read for the agent's orientation, never applied back.
const QStringList contextFiles{"AGENTS.md",
                               "README.md",
                               ".quillmark/setup-job.json",
                               ".quillmark/artifacts.json",
                               "knowledge/inventory.json",
                               "analysis/inventory.json",
                               "analysis/sources.json"};

QString under(const QString& root, const QString& relative)
{
    return root + QLatin1Char('/') + relative;
}

QString parentOf(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

// The size the shared text reader takes at most.
constexpr qint64 sizeLimit = 10 * 1024 * 1024;

AppIssue setupIssue(const QString& english, const QString& russian, const QString& relative)
{
    return AppIssue(L10n::text(english.arg(relative), russian.arg(relative)));
}

// A setup file's text by the shared reader's rules (no link anywhere on the
// way, a regular file of at most 10 MB, strict UTF-8), refused with a text
// about setup that names the file.
QString setupText(const QString& relative, const QString& root)
{
    const auto unreadable = [&] {
        return setupIssue(QStringLiteral("Cannot read the setup file %1: setup reads regular files only, not "
                                         "links."),
                          QStringLiteral("Не удалось прочитать файл настройки %1: настройка читает только "
                                         "обычные файлы, не ссылки."),
                          relative);
    };
    struct stat status;
    // lstat does not follow a link, so a link fails the regular-file test just as a folder does.
    if (::lstat(QFile::encodeName(under(root, relative)).constData(), &status) != 0 ||
        !S_ISREG(status.st_mode))
        throw unreadable();
    // Checked before reading so that an oversized file gets its own message; a file of exactly
    // 10,485,760 bytes still passes.
    if (status.st_size > sizeLimit)
        throw setupIssue(QStringLiteral("The setup file %1 is larger than 10 MB."),
                         QStringLiteral("Файл настройки %1 больше 10 МБ."), relative);
    std::optional<QString> text;
    try {
        text = ReviewCatalog::loadReviewableText(relative, root);
    } catch (const AppIssue&) {
        throw unreadable();
    }
    if (!text)
        throw setupIssue(QStringLiteral("The setup file %1 is not UTF-8 text."),
                         QStringLiteral("Файл настройки %1 не в кодировке UTF-8."), relative);
    return *text;
}

// Existence as the agent and the user see it: a link counts when it leads
// somewhere, and is then refused by the reader.
std::optional<QString> textIfPresent(const QString& relative, const QString& root)
{
    // exists() follows links, so a link that leads nowhere counts as an absent file and is
    // skipped, not refused.
    if (!QFileInfo::exists(under(root, relative)))
        return std::nullopt;
    return setupText(relative, root);
}

void requireStructuredJson(const QByteArray& data, const QString& relative)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Qt's parser also reports an error for a document that is just a value, such as 42. That case
    // is let through here, so it gets the object-or-array message below instead of a position.
    if (error.error != QJsonParseError::NoError && !JsonSyntax::isBareValue(data)) {
        const JsonSyntax::Place place = JsonSyntax::place(data, error);
        throw AppIssue(
            L10n::text(QStringLiteral("The setup file %1 is not valid JSON at line %2, column %3.")
                           .arg(relative)
                           .arg(place.line)
                           .arg(place.column),
                       QStringLiteral("Файл настройки %1 содержит недопустимый JSON в строке %2, позиции %3.")
                           .arg(relative)
                           .arg(place.line)
                           .arg(place.column)));
    }
    if (!document.isObject() && !document.isArray())
        throw setupIssue(QStringLiteral("The setup file %1 must hold a JSON object or array."),
                         QStringLiteral("Файл настройки %1 должен содержать объект или массив JSON."),
                         relative);
}

std::optional<QByteArray> bytesIfReadable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

struct PendingWrite
{
    QString relative;
    QString target;
    QByteArray data;
    // Nothing here means the project had no such file before; undo() then deletes the new one
    // instead of restoring a text.
    std::optional<QByteArray> previous;
};

// A failed file step of apply(), named by the setup file it was for; the
// system's reason follows in brackets.
template <typename Step>
void naming(const QString& english, const QString& russian, const QString& relative, Step step)
{
    try {
        step();
    } catch (const std::exception& error) {
        const QString reason = AppIssue::describe(error);
        // Both values are passed in one arg() call, which replaces the markers in a single pass.
        // Chained calls would also replace a "%2" that happens to stand in a file's name.
        throw AppIssue(L10n::text(english.arg(relative, reason), russian.arg(relative, reason)));
    }
}

// Puts back what a write replaced, unless the file has been edited since.
void undo(const QList<PendingWrite>& written, const SetupDraft::Writer& write)
{
    // Newest first, the reverse of the order in which the files were written.
    for (auto it = written.crbegin(); it != written.crend(); ++it) {
        // The file must still hold exactly the bytes that were written. One that has since been
        // edited, deleted or become unreadable differs and is left alone.
        if (bytesIfReadable(it->target) != it->data)
            continue;
        naming(QStringLiteral("Could not put back the setup file %1 (%2) after a failed write."),
               QStringLiteral("Не удалось восстановить файл настройки %1 (%2) после ошибки записи."),
               it->relative, [&] {
                   // Restoring goes through the caller's writer as well. Folders made for a new
                   // file stay behind when the file is unlinked.
                   if (it->previous)
                       write(it->target, *it->previous);
                   else if (::unlink(QFile::encodeName(it->target).constData()) != 0)
                       SystemError::raise(errno);
               });
    }
}

// The pattern in removeLeftovers() repeats this prefix and accepts only upper-case hex digits,
// which is why the constructor upper-cases the UUID. Change them together, or crashed drafts are
// no longer found.
const QString draftPrefix = QStringLiteral("quillmark-setup-");

// The drafts this process has made and not removed, each with the
// descriptor that holds the lock on its folder.
std::map<QString, FileDescriptor>& live()
{
    static std::map<QString, FileDescriptor> drafts;
    return drafts;
}

// How long a draft folder may take to be made.
constexpr std::time_t stagingSeconds = 60;

// A new draft folder, 0700 and locked before it takes its name: no other
// process's sweep takes it for a leftover.
QString makeLockedFolder(const QString& temp, const QString& name)
{
    AtomicFile::makeFolders(temp);
    // The leading dot marks a folder that may not be locked yet. Both names lie in the same
    // parent, so the rename is a single step, and the lock stays with the open folder whatever its
    // name.
    const QString staging = temp + QStringLiteral("/.") + name;
    const QString folder = under(temp, name);
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0)
        SystemError::raise(errno, staging);
    // O_CLOEXEC closes the descriptor in any program this process starts; an inherited one would
    // keep the folder locked after this process had let it go.
    FileDescriptor lock(
        ::open(QFile::encodeName(staging).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::rename(QFile::encodeName(staging).constData(), QFile::encodeName(folder).constData()) != 0) {
        // Saved first, because rmdir may overwrite errno and hide the real reason.
        const int error = errno;
        ::rmdir(QFile::encodeName(staging).constData());
        SystemError::raise(error, staging);
    }
    live().emplace(folder, std::move(lock));
    return folder;
}

} // namespace

QString SetupDraft::modelFile(const QString& engine)
{
    return engine == u"analysis" ? QStringLiteral("config/modules.json")
                                 : QStringLiteral("analysis/plan.json");
}

SetupDraft::SetupDraft(const QString& engine, const QString& destination)
    : m_destination(destination), m_model(modelFile(engine))
{
    // Any engine other than "analysis" uses "system/": the personas file is config/personas.json
    // for analysis and system/personas.json otherwise.
    const QString settings = engine == u"analysis" ? QStringLiteral("config/") : QStringLiteral("system/");
    m_editable = QStringList{m_model, settings + QStringLiteral("personas.json"),
                             settings + QStringLiteral("workflow.json"),
                             settings + QStringLiteral("responsibilities.json")};

    m_folder = makeLockedFolder(FilePaths::resolved(QDir::tempPath()),
                                draftPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    try {
        const QStringList templateFiles = templates(m_destination);
        for (const QString& relative : m_editable + templateFiles + contextFiles) {
            const std::optional<QString> text = textIfPresent(relative, m_destination);
            if (!text)
                continue;
            // Context files get a copy but no original, and apply() does not go through them, so
            // edits to them stay in the draft.
            if (m_editable.contains(relative) || templateFiles.contains(relative))
                m_originals.insert(relative, *text);
            const QString copy = under(m_folder, relative);
            AtomicFile::makeFolders(parentOf(copy));
            AtomicFile::write(copy, text->toUtf8(), AtomicFile::Mode::CreateOnly);
        }
    } catch (...) {
        // A constructor that throws leaves the caller no object to call remove() on, so the folder
        // and its lock are given up here.
        remove();
        throw;
    }
}

void SetupDraft::remove() const
{
    QDir(m_folder).removeRecursively();
    // Unlocked only once it is gone.
    live().erase(m_folder);
}

void SetupDraft::removeLive()
{
    // The map is left alone during the loop, since remove() would erase the entry being visited.
    // The locks are released together once the folders have been dealt with.
    for (const auto& [folder, lock] : live())
        QDir(folder).removeRecursively();
    live().clear();
}

void SetupDraft::removeLeftovers()
{
    static const QRegularExpression leftover(
        QStringLiteral("^\\.?quillmark-setup-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString temp = FilePaths::resolved(QDir::tempPath());
    // Hidden is needed to list the dotted names of folders whose making was interrupted.
    const QStringList names = QDir(temp).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!leftover.match(name).hasMatch())
            continue;
        const QString folder = under(temp, name);
        // Never through a link, only our own, and only when no running
        // process holds its lock.
        const FileDescriptor lock(
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        // Owner and lock are tested on the opened folder, not on its path, so both concern the
        // same folder. LOCK_NB makes a held lock fail at once instead of waiting. This process's
        // own live drafts are skipped as well, because flock treats a second open of the same
        // folder as another holder.
        if (!lock.valid() || ::fstat(lock.get(), &status) != 0 || status.st_uid != ::geteuid() ||
            ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // A hidden one is being made until it is locked and renamed, a
        // moment later: only an old one was left by a crash.
        if (name.startsWith(u'.') && status.st_mtime > std::time(nullptr) - stagingSeconds)
            continue;
        QDir(folder).removeRecursively();
    }
}

QStringList SetupDraft::templates(const QString& root)
{
    const QString base = FilePaths::resolved(root);
    const QString folder = under(base, QStringLiteral("templates"));
    // A templates folder that is itself a link gives no templates at all, rather than files from
    // elsewhere.
    if (FilePaths::resolved(folder) != folder)
        return {};
    QStringList found;
    // Hidden entries are left out and linked folders are not entered.
    QDirIterator entries(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (entries.fileInfo().suffix().toLower() != u"md")
            continue;
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            SystemError::raise(errno, path);
        // The iterator also reports links to files; they are left out here without an error,
        // unlike a linked editable file, which the reader refuses.
        if (!S_ISREG(status.st_mode))
            continue;
        const QString resolved = FilePaths::resolved(path);
        // The result keeps the "templates/" part: with the base "/tmp/d", 6 characters long, the
        // cut at 7 turns "/tmp/d/templates/a.md" into "templates/a.md".
        if (FilePaths::isStrictlyInside(resolved, folder))
            found.append(resolved.mid(base.size() + 1));
    }
    return found;
}

void SetupDraft::apply(const Writer& writer) const
{
    const Writer write =
        writer ? writer
               : Writer([](const QString& path, const QByteArray& data) { AtomicFile::write(path, data); });

    // Every check before any write, so a refused file leaves nothing half-applied.
    QList<PendingWrite> pending;
    // Templates are listed from the draft, so ones the agent added are included.
    for (const QString& relative : m_editable + templates(m_folder)) {
        const std::optional<QString> text = textIfPresent(relative, m_folder);
        // A file deleted in the draft is skipped, so the project keeps its own; deletions are not
        // carried over.
        if (!text)
            continue;
        const std::optional<QString> original =
            m_originals.contains(relative) ? std::optional(m_originals.value(relative)) : std::nullopt;
        // Files the draft left unchanged drop out before the conflict check, so an edit made to
        // them in the project meanwhile does not stop the run. A file without an original always
        // differs and counts as new.
        if (original == text)
            continue;
        const QString target = under(m_destination, relative);
        if (FilePaths::resolved(target) != FilePaths::standardized(target))
            throw AppIssue::localized("The setup file points outside its project.",
                                      "Файл настройки ссылается за пределы проекта.");
        const std::optional<QString> current = textIfPresent(relative, m_destination);
        // Compares presence as well as text: a new template also conflicts when a file of that
        // name has appeared in the project since the copy, and so does an original that has been
        // deleted there.
        if (current != original)
            throw AppIssue(L10n::text(
                QStringLiteral("This file changed during setup. Retry with the updated settings. ") +
                    relative,
                QStringLiteral("Файл изменился во время настройки. Повторите с актуальной версией. ") +
                    relative));
        const QByteArray data = text->toUtf8();
        if (relative.endsWith(QLatin1String(".json")))
            requireStructuredJson(data, relative);
        pending.append({relative, target, data, current ? std::optional(current->toUtf8()) : std::nullopt});
    }

    QList<PendingWrite> written;
    for (const PendingWrite& change : std::as_const(pending)) {
        try {
            naming(QStringLiteral("Could not write the setup file %1 (%2). The setup files written before it "
                                  "were put back."),
                   QStringLiteral("Не удалось записать файл настройки %1 (%2). Записанные до него файлы "
                                  "настройки восстановлены."),
                   change.relative, [&] {
                       // A new template may lie in a subfolder that the project does not have yet.
                       AtomicFile::makeFolders(parentOf(change.target));
                       write(change.target, change.data);
                   });
        } catch (...) {
            // Runs before the rethrow, so the message that earlier files were put back holds when
            // the caller sees it. If undo() itself throws, its error goes out instead.
            undo(written, write);
            throw;
        }
        // Added only after the write has succeeded, so undo() deals with the files before the
        // failing one and not with that one.
        written.append(change);
    }
}
