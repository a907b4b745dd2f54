#include "workspace/ProjectWorkflow.h"

#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/Digest.h"
#include "foundation/L10n.h"
#include "workspace/AtomicFile.h"
#include "workspace/FilePaths.h"
#include "workspace/RecordCodec.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <QUuid>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString dataFolderName = QStringLiteral(".quillmark-dashboard");

struct Engine
{
    QString name;
    QString model;
    QString roleFolder;
};

const QList<Engine>& engineTable()
{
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

[[noreturn]] void failSystem(int error)
{
    throw AppIssue(AtomicFile::reason(error));
}

bool exists(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

QMap<QString, QString> stringMap(const QJsonObject& object)
{
    QMap<QString, QString> map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isString())
            RecordCodec::malformed();
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

// Copies one entry of the snapshot. Symbolic links are recreated as links,
// never followed, so a planted link cannot pull outside files into the chat;
// sockets, pipes and devices are left out.
void copyEntry(const QByteArray& from, const QByteArray& to)
{
    struct stat info;
    if (::lstat(from.constData(), &info) != 0)
        failSystem(errno);
    if (S_ISLNK(info.st_mode)) {
        QByteArray target(info.st_size > 0 ? info.st_size + 1 : 4096, '\0');
        const ssize_t length = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            failSystem(errno);
        target.truncate(length);
        if (::symlink(target.constData(), to.constData()) != 0)
            failSystem(errno);
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        if (::mkdir(to.constData(), 0700) != 0)
            failSystem(errno);
        DIR* folder = ::opendir(from.constData());
        if (!folder)
            failSystem(errno);
        try {
            errno = 0;
            while (const dirent* entry = ::readdir(folder)) {
                const QByteArray name(entry->d_name);
                if (name != "." && name != "..")
                    copyEntry(from + '/' + name, to + '/' + name);
                errno = 0;
            }
            if (errno != 0)
                failSystem(errno);
        } catch (...) {
            ::closedir(folder);
            throw;
        }
        ::closedir(folder);
        // The owner keeps full access, so an old copy can always be removed.
        ::chmod(to.constData(), (info.st_mode & 07777) | 0700);
        return;
    }
    if (!S_ISREG(info.st_mode))
        return;
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        failSystem(errno);
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        failSystem(error);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(in);
            ::close(out);
            failSystem(error);
        }
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                ::close(in);
                ::close(out);
                failSystem(error);
            }
            done += put;
        }
    }
    ::close(in);
    ::fchmod(out, info.st_mode & 0777);
    if (::close(out) != 0)
        failSystem(errno);
}

// Removes a tree without following any symbolic link in it; failures are
// ignored, since a leftover working folder only costs space.
void removeTree(const QString& path)
{
    ::nftw(
        QFile::encodeName(path).constData(),
        [](const char* entry, const struct stat*, int, FTW*) {
            ::remove(entry);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

struct BuildOutcome
{
    QString text;
    std::exception_ptr error;
};

// Exceptions do not cross QtConcurrent unless they derive from QException,
// so the failure travels back as a value.
BuildOutcome buildWithCopies(const ProjectWorkflow& workflow, const QString& chatFolder)
{
    BuildOutcome outcome;
    try {
        outcome.text = workflow.instructions(chatFolder, true);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

} // namespace

ProjectWorkflow::Configuration ProjectWorkflow::Configuration::decode(const QByteArray& json)
{
    using namespace RecordCodec;
    const QJsonObject object = parseObject(json);
    Configuration config;
    if (const auto project = optionalObject(object, u"project")) {
        Project value;
        value.name = optionalString(*project, u"name");
        value.status = optionalString(*project, u"status");
        value.sourceRepo = optionalString(*project, u"source_repo");
        value.sourceRef = optionalString(*project, u"source_ref");
        if (const auto snapshot = optionalObject(*project, u"snapshot")) {
            value.snapshot = Project::Snapshot{requiredString(*snapshot, u"snapshot_path"),
                                               requiredString(*snapshot, u"snapshot_commit"),
                                               requiredString(*snapshot, u"source_head")};
        }
        if (const auto workspaces = optionalObject(*project, u"workspaces"))
            value.workspaces = stringMap(*workspaces);
        config.project = value;
    }
    if (const auto setup = optionalObject(object, u"setup")) {
        QMap<QString, Setup> map;
        for (auto it = setup->constBegin(); it != setup->constEnd(); ++it)
            map.insert(it.key(), Setup{optionalString(RecordCodec::object(it.value()), u"status")});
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

QString ProjectWorkflow::root() const
{
    return FilePaths::resolved(m_projectFolder + QLatin1Char('/') + dataFolderName);
}

QString ProjectWorkflow::state() const
{
    return root() + QStringLiteral("/dashboard-state.json");
}

std::optional<ProjectWorkflow::Configuration> ProjectWorkflow::configuration() const
{
    const QString rootPath = root();
    const QString statePath = rootPath + QStringLiteral("/dashboard-state.json");
    if (!exists(statePath))
        return std::nullopt;
    if (rootPath != FilePaths::resolved(m_projectFolder) + QLatin1Char('/') + dataFolderName)
        throw AppIssue(L10n::text(QStringLiteral("The workflow folder points outside this project."),
                                  QStringLiteral("Папка процессов ссылается за пределы проекта.")));
    if (FilePaths::resolved(statePath) != statePath)
        failState();
    struct stat info;
    if (::lstat(QFile::encodeName(statePath).constData(), &info) != 0)
        failSystem(errno);
    if (!S_ISREG(info.st_mode))
        failState();
    // O_NOFOLLOW keeps a link planted after the check from being read.
    const int fd = ::open(QFile::encodeName(statePath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        failSystem(errno);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw AppIssue(file.errorString());
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppIssue(file.errorString());
    return Configuration::decode(data);
}

QString ProjectWorkflow::checkedFolder(const QString& path) const
{
    const QString standardized = FilePaths::standardized(path);
    const QString resolved = FilePaths::resolved(standardized);
    if (!FilePaths::isStrictlyInside(standardized, root()) || resolved != standardized)
        failPath();
    return resolved;
}

QString ProjectWorkflow::engineFolder(const QString& engine, const std::optional<Configuration>& config) const
{
    if (config && config->project && config->project->workspaces) {
        const auto found = config->project->workspaces->constFind(engine);
        if (found != config->project->workspaces->constEnd())
            return checkedFolder(found.value());
    }
    return checkedFolder(root() + QLatin1Char('/') + engine);
}

QString ProjectWorkflow::engineFolder(const QString& engine) const
{
    return engineFolder(engine, configuration());
}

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
        if (exists(work + QLatin1Char('/') + engine.model)) {
            const QString text = ReviewCatalog::loadText(engine.model, work);
            const QString digest = Digest::sha256(text.toUtf8());
            const QString relative =
                QStringLiteral(".quillmark-model/") + engine.name + QStringLiteral(".json");
            const QString place = FilePaths::resolved(chatFolder) + QLatin1Char('/') + relative;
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
            if (exists(work + QLatin1Char('/') + relative))
                entries << engine.name + QLatin1Char('/') + relative + QLatin1Char('\n') +
                               ReviewCatalog::loadText(relative, work);
        }
    }
    return entries.join(QLatin1Char('\n'));
}

QCoro::Task<QString> ProjectWorkflow::prepareContext(const QString& chatFolder) const
{
    QFuture<BuildOutcome> future = QtConcurrent::run(buildWithCopies, *this, QString(chatFolder));
    const BuildOutcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome.text;
}

QString ProjectWorkflow::sourceCopy(const QString& snapshotFolder, const QString& commit,
                                    const QString& chatFolder, bool materialize) const
{
    static const QRegularExpression revision(QStringLiteral("^(?:[a-fA-F0-9]{40}|[a-fA-F0-9]{64})$"));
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

    const QString working = sourceRoot + QLatin1Char('/') + RecordCodec::uuidText(QUuid::createUuid());
    AtomicFile::makeFolders(working);
    const QByteArray workingPath = QFile::encodeName(working);
    try {
        const QByteArray from = QFile::encodeName(snapshotFolder);
        DIR* folder = ::opendir(from.constData());
        if (!folder)
            failSystem(errno);
        try {
            errno = 0;
            while (const dirent* entry = ::readdir(folder)) {
                const QByteArray name(entry->d_name);
                if (name != "." && name != ".." && name != ".git")
                    copyEntry(from + '/' + name, workingPath + '/' + name);
                errno = 0;
            }
            if (errno != 0)
                failSystem(errno);
        } catch (...) {
            ::closedir(folder);
            throw;
        }
        ::closedir(folder);

        // The new copy appears whole: moved in where there is none, else
        // exchanged with the old one, which then goes with the working name.
        const QByteArray target = QFile::encodeName(destination);
        if (::renameat2(AT_FDCWD, workingPath.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) !=
            0) {
            if (errno != EEXIST || ::renameat2(AT_FDCWD, workingPath.constData(), AT_FDCWD,
                                               target.constData(), RENAME_EXCHANGE) != 0)
                failSystem(errno);
        }
    } catch (...) {
        removeTree(working);
        throw;
    }
    removeTree(working);
    return result;
}
