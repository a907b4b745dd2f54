#include "setup/SetupDraft.h"

#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/AtomicFile.h"
#include "foundation/FilePaths.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/SystemError.h"

#include <cerrno>
#include <optional>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUuid>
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

// Existence as the agent and the user see it: a link counts when it leads
// somewhere, and is then refused by the reader.
std::optional<QString> textIfPresent(const QString& relative, const QString& root)
{
    if (!QFileInfo::exists(under(root, relative)))
        return std::nullopt;
    return ReviewCatalog::loadText(relative, root);
}

void requireStructuredJson(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || (!document.isObject() && !document.isArray()))
        JsonReader::malformed();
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
    QString target;
    QByteArray data;
    std::optional<QByteArray> previous;
};

// Puts back what a write replaced, unless the file has been edited since.
void undo(const QList<PendingWrite>& written, const SetupDraft::Writer& write)
{
    for (auto it = written.crbegin(); it != written.crend(); ++it) {
        if (bytesIfReadable(it->target) != it->data)
            continue;
        if (it->previous)
            write(it->target, *it->previous);
        else if (::unlink(QFile::encodeName(it->target).constData()) != 0)
            SystemError::raise(errno, it->target);
    }
}

} // namespace

QString SetupDraft::modelFile(const QString& engine)
{
    return engine == u"analysis" ? QStringLiteral("config/modules.json")
                                 : QStringLiteral("analysis/plan.json");
}

SetupDraft::SetupDraft(const QString& engine, const QString& destination)
    : m_folder(under(FilePaths::resolved(QDir::tempPath()),
                     QStringLiteral("quillmark-setup-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())),
      m_destination(destination), m_model(modelFile(engine))
{
    const QString settings = engine == u"analysis" ? QStringLiteral("config/") : QStringLiteral("system/");
    m_editable = QStringList{m_model, settings + QStringLiteral("personas.json"),
                             settings + QStringLiteral("workflow.json"),
                             settings + QStringLiteral("responsibilities.json")};

    AtomicFile::makeFolders(m_folder, 0700);
    try {
        const QStringList templateFiles = templates(m_destination);
        for (const QString& relative : m_editable + templateFiles + contextFiles) {
            const std::optional<QString> text = textIfPresent(relative, m_destination);
            if (!text)
                continue;
            if (m_editable.contains(relative) || templateFiles.contains(relative))
                m_originals.insert(relative, *text);
            const QString copy = under(m_folder, relative);
            AtomicFile::makeFolders(parentOf(copy));
            AtomicFile::write(copy, text->toUtf8(), AtomicFile::Mode::CreateOnly);
        }
    } catch (...) {
        remove();
        throw;
    }
}

void SetupDraft::remove() const
{
    QDir(m_folder).removeRecursively();
}

QStringList SetupDraft::templates(const QString& root)
{
    const QString base = FilePaths::resolved(root);
    const QString folder = under(base, QStringLiteral("templates"));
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
        if (!S_ISREG(status.st_mode))
            continue;
        const QString resolved = FilePaths::resolved(path);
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
    for (const QString& relative : m_editable + templates(m_folder)) {
        const std::optional<QString> text = textIfPresent(relative, m_folder);
        if (!text)
            continue;
        const std::optional<QString> original =
            m_originals.contains(relative) ? std::optional(m_originals.value(relative)) : std::nullopt;
        if (original == text)
            continue;
        const QString target = under(m_destination, relative);
        if (FilePaths::resolved(target) != FilePaths::standardized(target))
            throw AppIssue::localized("The setup file points outside its project.",
                                      "Файл настройки ссылается за пределы проекта.");
        const std::optional<QString> current = textIfPresent(relative, m_destination);
        if (current != original)
            throw AppIssue(L10n::text(
                QStringLiteral("This file changed during setup. Retry with the updated settings. ") +
                    relative,
                QStringLiteral("Файл изменился во время настройки. Повторите с актуальной версией. ") +
                    relative));
        const QByteArray data = text->toUtf8();
        if (relative.endsWith(QLatin1String(".json")))
            requireStructuredJson(data);
        pending.append({target, data, current ? std::optional(current->toUtf8()) : std::nullopt});
    }

    QList<PendingWrite> written;
    for (const PendingWrite& change : std::as_const(pending)) {
        try {
            AtomicFile::makeFolders(parentOf(change.target));
            write(change.target, change.data);
        } catch (...) {
            undo(written, write);
            throw;
        }
        written.append(change);
    }
}
