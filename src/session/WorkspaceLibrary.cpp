/*
 * Keeps the list of projects and chats in step with their JSON records under one base folder, and
 * tracks which project and chat are selected. Loading reads the projects first, because each chat
 * needs its owner, and gives chats without a project one before their sessions are made. New
 * records are written to disk before they enter the lists, so a failed write leaves the lists as
 * they were. Failures end up in one issue text, and the setters signal only real changes.
 * Selecting a project always leads on to a chat: its first one, or a newly created one.
 */
#include "session/WorkspaceLibrary.h"

#include "connect/QuillmarkConnect.h"
#include "foundation/AppIssue.h"
#include "foundation/AtomicFile.h"
#include "foundation/ContractProfile.h"
#include "foundation/FileDescriptor.h"
#include "foundation/FileTree.h"
#include "foundation/InterfaceLanguage.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/RecordID.h"
#include "foundation/SystemError.h"
#include "session/WorkspaceSession.h"
#include "workspace/ProjectWorkflow.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace {

QString openPrefix()
{
    return L10n::text(QStringLiteral("Could not open projects. "),
                      QStringLiteral("Не удалось открыть проекты. "));
}

QString chatPrefix()
{
    return L10n::text(QStringLiteral("Could not read one chat's history. "),
                      QStringLiteral("Не удалось прочитать историю одного из чатов. "));
}

// Every entry of a folder, hidden ones included; throws naming the folder
// when it cannot be listed.
QStringList listFolder(const QString& path)
{
    const auto entries = FileTree::list(path, {.hidden = true, .status = false, .followLink = true});
    // The reason is taken from errno at once, before another call can change it.
    if (!entries)
        SystemError::raise(errno, path);
    QStringList names;
    for (const FileTree::Entry& entry : *entries)
        names << entry.name;
    return names;
}

// The name without its extension when the extension is exactly "json".
std::optional<QString> recordBaseName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || QStringView(name).mid(dot + 1) != u"json")
        return std::nullopt;
    return name.left(dot);
}

// Removes what saves of records that were cut off left in the folder: the
// regular files named as a write of a record names its temporary file.
// Nothing is followed, neither a link in place of the folder nor one inside it.
void removeLeftovers(const QString& folder)
{
    const FileDescriptor directory(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.valid())
        return;
    const auto entries = FileTree::list(folder, {.hidden = true, .status = false});
    if (!entries)
        return;
    for (const FileTree::Entry& entry : *entries) {
        const auto target = AtomicFile::temporaryTarget(entry.name);
        // Two conditions protect other files: the name has to lead back to a ".json" target, and
        // that target's base name has to parse as a record id.
        const auto stem = target ? recordBaseName(*target) : std::nullopt;
        if (!stem || !RecordID::parse(*stem))
            continue;
        const QByteArray name = QFile::encodeName(entry.name);
        struct stat info;
        // The type check and the removal both go through the open directory, so they act on the
        // same folder even if its path is replaced meanwhile. The result of the removal is
        // ignored.
        if (::fstatat(directory.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            ::unlinkat(directory.get(), name.constData(), 0);
    }
}

QByteArray readRecord(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppIssue(file.errorString());
    const QByteArray data = file.readAll();
    // readAll() cannot report a failure itself, so without this check a record cut short by a read
    // error would be passed on for decoding.
    if (file.error() != QFileDevice::NoError)
        throw AppIssue(file.errorString());
    return data;
}

// An unreadable configuration counts as no project, so one damaged folder does not end the load.
bool hasEngineProject(const QString& folder)
{
    try {
        const auto config = ProjectWorkflow(folder).configuration();
        return config && config->project;
    } catch (const std::exception&) {
        return false;
    }
}

// An unreadable configuration gives no name, and loadChat() then falls back to the chat's title.
std::optional<QString> engineProjectName(const QString& folder)
{
    try {
        const auto config = ProjectWorkflow(folder).configuration();
        if (config && config->project)
            return config->project->name;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Looks at the entry itself, so a link whose target is missing still counts as present.
bool entryExists(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

WorkspaceLibrary::WorkspaceLibrary(QString base, QObject* parent)
    : QObject(parent), m_base(QDir::cleanPath(base))
{
    // Runs before anyone can connect to the signals, so what the load leaves behind, an issue
    // included, has to be read after construction.
    load();
}

WorkspaceLibrary::~WorkspaceLibrary() = default;

QString WorkspaceLibrary::selectionKey()
{
    return ContractProfile::key(QStringLiteral("selectedQuillmarkChat"));
}

// The order matters: projects, then chats, then sorting, then the selection, which relies on the
// sorted lists. A failure while preparing the folders or reading a project ends the load with an
// issue, whereas a chat that fails is left out and the others still load.
void WorkspaceLibrary::load()
{
    const QString history = m_base + QStringLiteral("/ChatHistory");
    const QString index = m_base + QStringLiteral("/ProjectIndex");
    QStringList chatFiles;
    try {
        // Created first, since listing a folder that does not exist would throw on the first
        // start.
        AtomicFile::makeFolders(history);
        AtomicFile::makeFolders(index);
        removeLeftovers(history);
        removeLeftovers(index);
        for (const QString& name : listFolder(index)) {
            const auto stem = recordBaseName(name);
            if (!stem)
                continue;
            const WorkspaceProject project =
                WorkspaceProject::decode(readRecord(index + QLatin1Char('/') + name));
            // A record counts only under the name its own id gives. File names are unique within
            // the folder, so no project id can enter the list twice.
            if (*stem == RecordID::text(project.id)) {
                m_projects.append(project);
                emit projectsChanged();
            }
        }
        for (const QString& name : listFolder(history)) {
            if (recordBaseName(name))
                chatFiles << name;
        }
    } catch (const std::exception& error) {
        setIssue(openPrefix() + AppIssue::describe(error));
        return;
    }

    // The one chat folder that holds an engine project: chats that were never
    // used join its project, as they were made beside it.
    QList<QUuid> engineChats;
    for (const QString& name : std::as_const(chatFiles)) {
        const auto id = RecordID::parse(*recordBaseName(name));
        if (id && hasEngineProject(m_base + QStringLiteral("/Sessions/") + RecordID::text(*id)))
            engineChats << *id;
    }
    // With two or more such chats there is no telling which project the unused chats belong to, so
    // none is chosen.
    if (engineChats.size() == 1) {
        m_engineChat = engineChats.first();
        const QString first = RecordID::text(*m_engineChat) + QStringLiteral(".json");
        // Moves the engine's chat to the front and keeps the order of the rest. Its project may be
        // created only while it loads, and the unused chats after it look that project up.
        std::stable_partition(chatFiles.begin(), chatFiles.end(),
                              [&first](const QString& name) { return name == first; });
    }
    for (const QString& name : std::as_const(chatFiles))
        loadChat(history + QLatin1Char('/') + name);

    // Newest first; chats created at the same moment keep the order they were loaded in.
    std::stable_sort(m_chats.begin(), m_chats.end(), [](WorkspaceSession* a, WorkspaceSession* b) {
        return a->chat().created > b->chat().created;
    });
    // The interface language's collation: the C locale of a bare environment
    // would compare code points and lose the numeric order of names.
    QCollator collator(InterfaceLanguages::locale(L10n::language()));
    // Digits compare as numbers, so "Project 2" comes before "Project 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(m_projects.begin(), m_projects.end(),
                     [&collator](const WorkspaceProject& a, const WorkspaceProject& b) {
                         return collator.compare(a.title(), b.title()) < 0;
                     });
    emit chatsChanged();
    emit projectsChanged();

    // A stored id that matches no loaded chat is passed over, and the newest chat is chosen
    // instead.
    const std::optional<QString> stored = Preferences::string(selectionKey());
    for (WorkspaceSession* session : std::as_const(m_chats)) {
        if (stored && RecordID::text(session->id()) == *stored) {
            choose(session->id());
            return;
        }
    }
    if (!m_chats.isEmpty()) {
        choose(m_chats.first()->id());
    } else if (!m_projects.isEmpty()) {
        // Projects without any chat: selecting the first one also creates a chat in it.
        selectProject(m_projects.first().id);
    } else {
        // Nothing was loaded at all, so an unnamed project is made, and selecting it adds its
        // first chat.
        const WorkspaceProject project(QUuid::createUuid(), std::nullopt);
        try {
            saveNew(project);
        } catch (const std::exception& error) {
            setIssue(openPrefix() + AppIssue::describe(error));
            return;
        }
        selectProject(project.id);
    }
}

void WorkspaceLibrary::loadChat(const QString& file)
{
    try {
        WorkspaceConversation chat = WorkspaceConversation::decode(readRecord(file));
        const QString idText = RecordID::text(chat.id);
        // A record under a name other than its id is skipped without an issue. The base name is
        // always present, because load() passes on only names that have one.
        if (*recordBaseName(file.mid(file.lastIndexOf(QLatin1Char('/')) + 1)) != idText)
            return;
        const QString folder = m_base + QStringLiteral("/Sessions/") + idText;

        const WorkspaceProject* owner = nullptr;
        if (chat.projectID) {
            owner = project(*chat.projectID);
            if (!owner)
                throw AppIssue(L10n::text(QStringLiteral("The chat's project is missing."),
                                          QStringLiteral("Проект чата отсутствует.")));
        } else {
            // A chat counts as unused when it has no messages, no pending files, no agent sessions
            // and no "template" entry in its folder.
            const bool empty = chat.messages.isEmpty() &&
                               (!chat.pendingFiles || chat.pendingFiles->isEmpty()) &&
                               chat.sessions.isEmpty() && !entryExists(folder + QStringLiteral("/template"));
            // Finds a project only if one carries the engine chat's id, as the projects made below
            // do; otherwise the search goes on.
            if (empty && m_engineChat)
                owner = project(*m_engineChat);
            if (!owner)
                owner = project(chat.id); // left by an interrupted migration
            if (!owner) {
                // The name comes from the engine's configuration, else from the title of a chat
                // with messages; a chat with neither gets an unnamed project.
                std::optional<QString> name = engineProjectName(folder);
                if (!name && !chat.messages.isEmpty())
                    name = chat.title;
                // The project takes over the chat's id. If the chat's record is then not
                // rewritten, the next load finds this project by that id and does not make a
                // second one.
                saveNew(WorkspaceProject(chat.id, name, chat.id));
                owner = &m_projects.last();
            }
            chat.projectID = owner->id;
            // Saved before the session exists. If the write fails, the chat is not listed and its
            // record still lacks the project.
            AtomicFile::write(file, chat.encode());
        }
        // The library is the parent and so deletes the session; the list only points to it.
        auto* session = new WorkspaceSession(chat, folder, owner->folder(m_base), file, this);
        m_chats.append(session);
    } catch (const std::exception& error) {
        setIssue(chatPrefix() + AppIssue::describe(error));
    }
}

// Throws on failure. The folder comes before the record and the list comes last, so a project is
// never listed without both.
void WorkspaceLibrary::saveNew(const WorkspaceProject& project)
{
    AtomicFile::makeFolders(project.folder(m_base));
    AtomicFile::write(m_base + QStringLiteral("/ProjectIndex/") + RecordID::text(project.id) +
                          QStringLiteral(".json"),
                      project.encode(), AtomicFile::Mode::CreateOnly);
    m_projects.append(project);
    emit projectsChanged();
}

// The pointer leads into the list and holds only until the list changes.
const WorkspaceProject* WorkspaceLibrary::project(const QUuid& id) const
{
    for (const WorkspaceProject& project : m_projects) {
        if (project.id == id)
            return &project;
    }
    return nullptr;
}

// Returns a copy, which stays valid when projects are added later.
std::optional<WorkspaceProject> WorkspaceLibrary::selectedProject() const
{
    if (!m_selectedProjectID)
        return std::nullopt;
    if (const WorkspaceProject* found = project(*m_selectedProjectID))
        return *found;
    return std::nullopt;
}

// Keeps the order of the full list, so the first entry is the one selectProject() opens.
QList<WorkspaceSession*> WorkspaceLibrary::visibleChats() const
{
    QList<WorkspaceSession*> visible;
    for (WorkspaceSession* session : m_chats) {
        if (session->chat().projectID == m_selectedProjectID)
            visible << session;
    }
    return visible;
}

std::optional<QString> WorkspaceLibrary::selectedProjectFolder() const
{
    if (const auto project = selectedProject())
        return project->folder(m_base);
    return std::nullopt;
}

// An unknown id changes nothing. The selection is made before it is stored, so it stands even when
// the preference cannot be written; only the issue tells of that.
void WorkspaceLibrary::choose(const QUuid& chat)
{
    for (WorkspaceSession* session : std::as_const(m_chats)) {
        if (session->id() != chat)
            continue;
        setSelection(chat);
        setSelectedProjectID(session->chat().projectID);
        try {
            Preferences::setValue(selectionKey(), RecordID::text(chat));
        } catch (const AppIssue& error) {
            setIssue(error.message());
        }
        return;
    }
}

void WorkspaceLibrary::selectProject(const QUuid& id)
{
    if (!project(id))
        return;
    setSelectedProjectID(id);
    // Cleared before a chat is looked for, so a failed create() leaves no chat of the former
    // project selected.
    setSelection(std::nullopt);
    const QList<WorkspaceSession*> visible = visibleChats();
    // create() takes its project from the selection, which is why that is set above.
    if (visible.isEmpty())
        create();
    else
        choose(visible.first()->id());
}

void WorkspaceLibrary::createProject(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    const WorkspaceProject project(QUuid::createUuid(), trimmed);
    try {
        saveNew(project);
    } catch (const std::exception& error) {
        setIssue(AppIssue::describe(error));
        return;
    }
    selectProject(project.id);
}

void WorkspaceLibrary::renameProject(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !m_selectedProjectID)
        return;
    for (WorkspaceProject& entry : m_projects) {
        if (entry.id != *m_selectedProjectID)
            continue;
        // The change is made on a copy and written first; the listed project takes the new name
        // only once the record is saved.
        WorkspaceProject renamed = entry;
        renamed.name = trimmed;
        try {
            AtomicFile::write(m_base + QStringLiteral("/ProjectIndex/") + RecordID::text(renamed.id) +
                                  QStringLiteral(".json"),
                              renamed.encode());
        } catch (const std::exception& error) {
            setIssue(AppIssue::describe(error));
            return;
        }
        entry = renamed;
        emit projectsChanged();
        return;
    }
}

void WorkspaceLibrary::create()
{
    const auto project = selectedProject();
    if (!project)
        return;
    WorkspaceConversation chat;
    chat.projectID = project->id;

    const WorkspaceAgent preferred =
        QuillmarkConnect::preferredAgent() == u"claude" ? WorkspaceAgent::Claude : WorkspaceAgent::Codex;
    chat.agent = preferred;
    // When the preferred agent has no executable, the first agent that has one is taken. If none
    // has, the preferred one stays and the chat is still created.
    if (!QuillmarkConnect::executable(preferred.rawValue())) {
        for (const WorkspaceAgent agent : WorkspaceAgent::allCases()) {
            if (QuillmarkConnect::executable(agent.rawValue())) {
                chat.agent = agent;
                break;
            }
        }
    }

    const QString idText = RecordID::text(chat.id);
    const QString folder = m_base + QStringLiteral("/Sessions/") + idText;
    const QString file = m_base + QStringLiteral("/ChatHistory/") + idText + QStringLiteral(".json");
    try {
        // The session folder is prepared before the record is written, so a failure here leaves no
        // record pointing to an unprepared folder.
        QuillmarkConnect::prepareSession(folder);
        AtomicFile::write(file, chat.encode(), AtomicFile::Mode::CreateOnly);
    } catch (const std::exception& error) {
        setIssue(L10n::text(QStringLiteral("Could not create the chat. "),
                            QStringLiteral("Не удалось создать чат. ")) +
                 AppIssue::describe(error));
        return;
    }
    auto* session = new WorkspaceSession(chat, folder, project->folder(m_base), file, this);
    // Put in front to keep the newest-first order without sorting again, and listed before
    // choose(), which searches this list.
    m_chats.prepend(session);
    emit chatsChanged();
    choose(chat.id);
}

// Reporting the same text twice in a row sends no second signal.
void WorkspaceLibrary::setIssue(const QString& issue)
{
    if (issue == m_issue)
        return;
    m_issue = issue;
    emit issueChanged();
}

void WorkspaceLibrary::setSelection(const std::optional<QUuid>& selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

void WorkspaceLibrary::setSelectedProjectID(const std::optional<QUuid>& project)
{
    if (project == m_selectedProjectID)
        return;
    m_selectedProjectID = project;
    emit selectedProjectIDChanged();
}
