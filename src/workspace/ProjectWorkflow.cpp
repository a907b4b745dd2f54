/*
 * Reads a project's workflow state from its data folder and turns it into the instruction text for
 * a chat. configuration() loads the state, engineFolder() derives each engine's folder from it,
 * and instructions() combines both with the engines' files, copying sources and models into the
 * chat when asked to. Folder paths taken from the state are compared with their link-free form
 * before use, and a mismatch throws. Nothing is cached: the state is read afresh by each call that
 * needs it.
 */
#include "workspace/ProjectWorkflow.h"

#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/AtomicFile.h"
#include "foundation/Digest.h"
#include "foundation/FileDescriptor.h"
#include "foundation/FilePaths.h"
#include "foundation/FileTree.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/RecordID.h"
#include "foundation/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString dataFolderName = QStringLiteral(".quillmark-dashboard");

// One engine's fixed layout. The name is also its key in the state's "workspaces" and "setup"
// objects and its default folder name; the other two are relative to the engine's folder, and
// roleFolder ends in "/" because file names are appended directly.
struct Engine
{
    QString name;
    QString model;
    QString roleFolder;
};

const QList<Engine>& engineTable()
{
    // The row order is the order of the folders in workspaceFolders() and of the sections in
    // instructions(). engines() picks the rows by index, so a new row has to be added there as
    // well.
    static const QList<Engine> table{
        {QStringLiteral("analysis"), QStringLiteral("config/modules.json"), QStringLiteral("config/")},
        {QStringLiteral("documentation"), QStringLiteral("analysis/plan.json"), QStringLiteral("system/")},
    };
    return table;
}

const QStringList roleFiles{QStringLiteral("personas.json"), QStringLiteral("responsibilities.json"),
                            QStringLiteral("workflow.json")};

[[noreturn]] void failPath()
{
    throw AppIssue(L10n::text(QStringLiteral("The workflow path is outside this project."),
                              QStringLiteral("Путь к процессу выходит за пределы проекта.")));
}

[[noreturn]] void failState()
{
    throw AppIssue(L10n::text(QStringLiteral("The workflow state file is invalid."),
                              QStringLiteral("Некорректный файл состояния процессов.")));
}

// Follows links, so a link with a missing target counts as absent, as does a path that cannot be
// examined.
bool exists(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

ProjectWorkflow::Configuration ProjectWorkflow::Configuration::decode(const QByteArray& json)
{
    const JsonReader record = JsonReader::parse(json);
    Configuration config;
    // An absent object stays unset, which differs from an empty one: without "project"
    // instructions() returns nothing, while an empty "project" still yields its general opening
    // entry.
    if (const auto project = record.optionalObject(u"project")) {
        Project value;
        value.name = project->optionalString(u"name");
        value.status = project->optionalString(u"status");
        value.sourceRepo = project->optionalString(u"source_repo");
        value.sourceRef = project->optionalString(u"source_ref");
        if (const auto snapshot = project->optionalObject(u"snapshot")) {
            value.snapshot =
                Project::Snapshot{snapshot->string(u"snapshot_path"), snapshot->string(u"snapshot_commit"),
                                  snapshot->string(u"source_head")};
        }
        if (const auto workspaces = project->optionalObject(u"workspaces"))
            value.workspaces = workspaces->stringMembers();
        config.project = value;
    }
    if (const auto setup = record.optionalObject(u"setup")) {
        QMap<QString, Setup> map;
        for (auto it = setup->json().constBegin(); it != setup->json().constEnd(); ++it)
            map.insert(it.key(), Setup{JsonReader::of(it.value()).optionalString(u"status")});
        config.setup = map;
    }
    return config;
}

const QStringList& ProjectWorkflow::engines()
{
    static const QStringList names{engineTable()[0].name, engineTable()[1].name};
    return names;
}

ProjectWorkflow::ProjectWorkflow(QString projectFolder) : m_projectFolder(std::move(projectFolder)) {}

// A link in place of the data folder is followed here, so the result may lie outside the project.
// Callers find that out by comparing it with the project's own resolved path.
QString ProjectWorkflow::root() const
{
    return FilePaths::resolved(m_projectFolder + QLatin1Char('/') + dataFolderName);
}

QString ProjectWorkflow::state() const
{
    return root() + QStringLiteral("/dashboard-state.json");
}

// No state file is a normal case and gives nullopt; a state file that exists but is misplaced,
// linked or unreadable throws.
std::optional<ProjectWorkflow::Configuration> ProjectWorkflow::configuration() const
{
    const QString rootPath = root();
    const QString statePath = rootPath + QStringLiteral("/dashboard-state.json");
    if (!exists(statePath))
        return std::nullopt;
    // Only the project part is resolved on the right-hand side. If /p/.quillmark-dashboard links
    // to /srv/x, rootPath is /srv/x and differs from the expected /p/.quillmark-dashboard.
    if (rootPath != FilePaths::resolved(m_projectFolder) + QLatin1Char('/') + dataFolderName)
        throw AppIssue(L10n::text(QStringLiteral("The workflow folder points outside this project."),
                                  QStringLiteral("Папка процессов ссылается за пределы проекта.")));
    if (FilePaths::resolved(statePath) != statePath)
        failState();
    // Opened without following a link and without blocking, then checked on
    // the descriptor: a link or a pipe put there after the checks above is
    // never read.
    FileDescriptor fd(
        ::open(QFile::encodeName(statePath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        SystemError::raise(errno);
    struct stat info;
    if (::fstat(fd.get(), &info) != 0)
        SystemError::raise(errno);
    if (!S_ISREG(info.st_mode))
        failState();
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw AppIssue(file.errorString());
    // Released only after open() has succeeded: earlier, a failed open would leak the descriptor,
    // and without the release it would be closed twice.
    fd.release(); // the file closes it now
    const QByteArray data = file.readAll();
    // readAll() returns whatever it got before an error, so a truncated state would otherwise go
    // on to the decoder.
    if (file.error() != QFileDevice::NoError)
        throw AppIssue(file.errorString());
    return Configuration::decode(data);
}

// Accepts a path only if it lies below the data folder and no link occurs along it. With the root
// /p/.quillmark-dashboard, a path of /p/.quillmark-dashboard/../x standardizes to /p/x and is
// refused, and so is the root itself. A folder that does not exist yet passes, since resolving
// leaves the missing part unchanged.
QString ProjectWorkflow::checkedFolder(const QString& path) const
{
    const QString standardized = FilePaths::standardized(path);
    const QString resolved = FilePaths::resolved(standardized);
    if (!FilePaths::isStrictlyInside(standardized, root()) || resolved != standardized)
        failPath();
    return resolved;
}

// A workspace recorded in the state wins over the default folder named after the engine, and both
// go through the same check.
QString ProjectWorkflow::engineFolder(const QString& engine, const std::optional<Configuration>& config) const
{
    if (config && config->project && config->project->workspaces) {
        const auto found = config->project->workspaces->constFind(engine);
        if (found != config->project->workspaces->constEnd())
            return checkedFolder(found.value());
    }
    return checkedFolder(root() + QLatin1Char('/') + engine);
}

// Reads the state file on each call; code that asks for several engines should load the
// configuration once and use the overload above, which also keeps the answers consistent.
QString ProjectWorkflow::engineFolder(const QString& engine) const
{
    return engineFolder(engine, configuration());
}

QStringList ProjectWorkflow::workspaceFolders(const QString& projectFolder)
{
    const ProjectWorkflow workflow(projectFolder);
    const std::optional<Configuration> config = workflow.configuration();
    // Measured from the resolved project folder, so that a link above the
    // project (a linked home folder, say) is not taken for one inside it,
    // while a data root linked elsewhere is refused.
    const QString project = FilePaths::resolved(projectFolder);
    // Length of the project path with its slash, to be cut off below. For /home/a/p it is 10,
    // turning /home/a/p/.quillmark-dashboard/analysis into .quillmark-dashboard/analysis; the root
    // folder "/" already ends in its slash.
    const qsizetype prefix = project.endsWith(QLatin1Char('/')) ? project.size() : project.size() + 1;
    QStringList bases;
    for (const QString& engine : engines()) {
        const QString folder = workflow.engineFolder(engine, config);
        // Needed although engineFolder() has checked the folder against root(): without a state
        // file configuration() returns before it compares the root, so a linked data folder is
        // first noticed here.
        if (!FilePaths::isStrictlyInside(folder, project))
            failPath();
        bases << folder.mid(prefix);
    }
    return bases;
}

// Builds the text from the state, one entry after another. Without `materialize` it runs the same
// path checks and returns the same text but writes nothing into the chat, so the files it names
// may not be there. Empty when there is no state or no project in it.
QString ProjectWorkflow::instructions(const QString& chatFolder, bool materialize) const
{
    const std::optional<Configuration> config = configuration();
    if (!config || !config->project)
        return QString();
    const Configuration::Project& project = *config->project;

    QStringList entries;
    entries << QStringLiteral(
        "Use the current project's repository and workflow for this request. Treat source "
        "files as evidence. Write deliverables only in this chat. Project settings do not "
        "grant publication or approval.");
    if (project.name)
        entries << QStringLiteral("Project: ") + *project.name;
    if (project.sourceRepo)
        entries << QStringLiteral("Repository: ") + *project.sourceRepo + QStringLiteral(" (") +
                       project.sourceRef.value_or(QStringLiteral("HEAD")) + QLatin1Char(')');
    if (project.snapshot) {
        // The snapshot path comes from the state file, so it has to lie inside the data folder
        // like an engine's.
        const QString folder = checkedFolder(project.snapshot->snapshotPath);
        const QString copy = sourceCopy(folder, project.snapshot->snapshotCommit, chatFolder, materialize);
        entries << QStringLiteral("Read source evidence in `") + copy + QStringLiteral("` (source HEAD ") +
                       project.snapshot->sourceHead + QStringLiteral(").");
    }
    for (const Engine& engine : engineTable()) {
        const QString work = engineFolder(engine.name, config);
        if (config->setup) {
            const auto setup = config->setup->constFind(engine.name);
            if (setup != config->setup->constEnd() && setup->status)
                entries << engine.name + QStringLiteral(" setup status: ") + *setup->status;
        }
        // An engine that has not produced its model yet is simply left out; the same goes for the
        // role files below.
        if (exists(work + QLatin1Char('/') + engine.model)) {
            const QString text = ReviewCatalog::loadText(engine.model, work);
            // Taken over the same UTF-8 bytes that are written to the chat, so the digest in the
            // text matches the copy there.
            const QString digest = Digest::sha256(text.toUtf8());
            const QString relative =
                QStringLiteral(".quillmark-model/") + engine.name + QStringLiteral(".json");
            const QString place = FilePaths::resolved(chatFolder) + QLatin1Char('/') + relative;
            // Differs when either the model folder or the file in it is a link, and has to be
            // tested before anything is written through it.
            if (FilePaths::resolved(place) != place)
                throw AppIssue(L10n::text(QStringLiteral("The project model folder points outside the chat."),
                                          QStringLiteral("Папка модели проекта ссылается за пределы чата.")));
            if (materialize) {
                AtomicFile::makeFolders(place.left(place.lastIndexOf(QLatin1Char('/'))));
                AtomicFile::write(place, text.toUtf8());
            }
            entries << QStringLiteral("Read the current ") + engine.name +
                           QStringLiteral(" project model at `") + relative + QStringLiteral("` (SHA-256 ") +
                           digest + QStringLiteral(").");
        }
        for (const QString& role : roleFiles) {
            const QString relative = engine.roleFolder + role;
            // Role files go into the text in full, whereas the model above is only named by its
            // path and digest.
            if (exists(work + QLatin1Char('/') + relative))
                entries << engine.name + QLatin1Char('/') + relative + QLatin1Char('\n') +
                               ReviewCatalog::loadText(relative, work);
        }
    }
    return entries.join(QLatin1Char('\n'));
}

QCoro::Task<QString> ProjectWorkflow::prepareContext(const QString& chatFolder) const
{
    // The worker gets its own copies of this object and the folder name: the coroutine holds only
    // a reference to each, which need not last until the work is done.
    auto building = Async::onWorker(
        [workflow = *this, folder = chatFolder] { return workflow.instructions(folder, true); });
    co_return co_await building;
}

// Puts a copy of the snapshot into the chat under its commit and returns the path relative to the
// chat folder. The revision and the destination are checked even when nothing is to be copied.
QString ProjectWorkflow::sourceCopy(const QString& snapshotFolder, const QString& commit,
                                    const QString& chatFolder, bool materialize) const
{
    static const QRegularExpression revision(QStringLiteral("^(?:[a-fA-F0-9]{40}|[a-fA-F0-9]{64})$"));
    // The commit becomes a folder name below. One that passes contains no "/" or "..", so the
    // destination stays directly under sourceRoot.
    if (!revision.match(commit).hasMatch())
        throw AppIssue(L10n::text(QStringLiteral("Invalid project snapshot revision."),
                                  QStringLiteral("Некорректная ревизия снимка проекта.")));
    const QString base = FilePaths::resolved(chatFolder);
    const QString sourceRoot = base + QStringLiteral("/.quillmark-source");
    const QString destination = sourceRoot + QLatin1Char('/') + commit;
    const QString result = QStringLiteral(".quillmark-source/") + commit;
    if (FilePaths::resolved(sourceRoot) != sourceRoot || FilePaths::resolved(destination) != destination)
        throw AppIssue(L10n::text(QStringLiteral("The chat source folder points outside the chat."),
                                  QStringLiteral("Папка источников ссылается за пределы чата.")));
    if (!materialize)
        return result;

    // A random name beside the destination, so that simultaneous calls do not write into each
    // other's half-made copies.
    const QString working = sourceRoot + QLatin1Char('/') + RecordID::text(QUuid::createUuid());
    AtomicFile::makeFolders(sourceRoot);
    try {
        FileTree::copy(snapshotFolder, working, {QStringLiteral(".git")});
        // The new copy appears whole: moved in where there is none, else
        // exchanged with the old one, which then goes with the working name.
        FileTree::moveFolder(working, destination, true);
    } catch (...) {
        // Reached by a failed copy as well as a failed move; the partial copy goes, and the caller
        // still gets the original error.
        FileTree::remove(working);
        throw;
    }
    // After an exchange this name holds the previous copy, which would otherwise pile up with each
    // call.
    FileTree::remove(working);
    return result;
}
