/*
 * Drives the project settings window: it keeps the form, the loaded engine state, the open file
 * and the editor and preview state, and emits changed() for the view to reread. User actions that
 * call the engine pass through run() and perform(), which allow one at a time under m_busy;
 * detach()'s handler puts their failures in m_problem. Actions that change the engine's data go on
 * to reload() and store(), which refills the form and lets m_polling follow the status. An engaged
 * m_editStages means the stage editor is open, and blocks actions that would replace the file or
 * page under it.
 */
#include "setup/ProjectSettingsModel.h"

#include "connect/RovoActiveSite.h"
#include "connect/SourceConnection.h"
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/FilePaths.h"
#include "foundation/L10n.h"
#include "setup/WorkflowStages.h"

#include <array>
#include <pwd.h>
#include <QPointer>
#include <unistd.h>

namespace {

// The full-name field of the password entry may hold more after a comma: "Full Name,Room 4" gives
// "Full Name". A blank one falls back to the login name, and a missing entry to USER.
QString systemUserName()
{
    if (const passwd* entry = getpwuid(getuid())) {
        const QString full =
            QString::fromLocal8Bit(entry->pw_gecos ? entry->pw_gecos : "").section(u',', 0, 0);
        if (!full.trimmed().isEmpty())
            return full;
        return QString::fromLocal8Bit(entry->pw_name);
    }
    return qEnvironmentVariable("USER");
}

// The file an engine page opens when the open one is not listed, in order.
constexpr std::array<const char*, 3> firstFiles{".quillmark/system-plan.json", "analysis/plan.json",
                                                "config/modules.json"};

} // namespace

QString ProjectSettingsOptions::connectedWikiSite()
{
    if (const std::optional<QString> site = RovoActiveSite::site(SourceService::Confluence))
        return *site;
    return SourceServices::verifiedSite(SourceService::Confluence).value_or(QString());
}

// Members are initialised in the order of their declaration, so m_target has to be declared before
// m_engine, which takes its address.
ProjectSettingsModel::ProjectSettingsModel(ProjectSettingsTarget target, ProjectSettingsOptions options,
                                           QObject* parent)
    : QObject(parent), m_target(std::move(target)), m_defaultWikiSite(std::move(options.defaultWikiSite)),
      m_engine(m_target.address), m_polling(options.pollInterval, [this] { return m_engine.readState(); })
{
    form.operatorName = systemUserName();
    // A polled state goes the same way as a loaded one. While it still says "installing", follow()
    // sees no new status and the running poll goes on; any other status ends it.
    connect(&m_polling, &InstallationPolling::polled, this, &ProjectSettingsModel::store);
    connect(&m_polling, &InstallationPolling::failed, this, [this](const QString& problem) {
        m_problem = problem;
        emit changed();
    });
}

QString ProjectSettingsModel::statusName(const QString& status)
{
    if (status == u"installing")
        return L10n::text(QString::fromUtf8("Installing…"), QString::fromUtf8("Устанавливается…"));
    if (status == u"needs-analysis")
        return L10n::text(QString::fromUtf8("Awaiting source analysis"),
                          QString::fromUtf8("Ожидает исследования источников"));
    if (status == u"needs-confirmation" || status == u"ready-for-user-confirmation")
        return L10n::text(QString::fromUtf8("Ready for setup review"),
                          QString::fromUtf8("Готово к проверке настройки"));
    if (status == u"approved")
        return L10n::text(QString::fromUtf8("Setup approved"), QString::fromUtf8("Настройка принята"));
    if (status == u"failed")
        return L10n::text(QString::fromUtf8("Setup failed"), QString::fromUtf8("Ошибка настройки"));
    return status;
}

std::optional<QString> ProjectSettingsModel::projectStatus() const
{
    if (state() && state()->project)
        return state()->project->status;
    return std::nullopt;
}

bool ProjectSettingsModel::installing() const
{
    return projectStatus() == std::optional<QString>(QString::fromUtf8("installing"));
}

std::optional<QString> ProjectSettingsModel::projectName() const
{
    if (state() && state()->project)
        return state()->project->name;
    return m_target.projectName;
}

bool ProjectSettingsModel::canCreate() const
{
    return !m_busy && form.isComplete();
}

bool ProjectSettingsModel::formsEnabled() const
{
    return !m_busy && !installing();
}

bool ProjectSettingsModel::showsConnectionCheck() const
{
    return state() && state()->project && state()->project->board.platform != u"local";
}

bool ProjectSettingsModel::canPreview() const
{
    return !m_busy && !m_editStages && !installing();
}

bool ProjectSettingsModel::showsApproval() const
{
    // m_reviewed is filled by preview(), so approval needs a preview first, and a digest for
    // approve() to send back.
    return m_reviewed && m_reviewed->status == u"ready-for-user-confirmation" && m_reviewed->digest;
}

bool ProjectSettingsModel::canApprove() const
{
    return !m_busy && !m_editStages && !form.operatorName.trimmed().isEmpty();
}

bool ProjectSettingsModel::canSwitchQueue() const
{
    return !m_busy && !m_editStages;
}

bool ProjectSettingsModel::showsStageButton() const
{
    return m_file && WorkflowStages::isWorkflowFile(m_file->path) && !m_editStages;
}

void ProjectSettingsModel::store(SetupState state)
{
    // Stored first, because restoreFields() and projectStatus() read the new state through
    // state().
    m_engine.store(std::move(state));
    restoreFields();
    if (std::optional<QCoro::Task<>> polling = m_polling.follow(projectStatus()))
        detach(std::move(*polling));
    emit changed();
}

// Catches the error of unreadable publication destinations so that store() still goes on to
// polling and changed(). With a project loaded, edits not yet saved are overwritten.
void ProjectSettingsModel::restoreFields()
{
    const QString defaultSite = m_defaultWikiSite ? m_defaultWikiSite() : QString();
    const std::optional<SettingsProject> noProject;
    try {
        form.restore(state() ? state()->project : noProject, m_target.folder, defaultSite);
    } catch (const std::exception& error) {
        m_problem = AppIssue::describe(error);
    }
}

QCoro::Task<> ProjectSettingsModel::reload()
{
    // The model may be destroyed while a call is awaited, so self is tested before members are
    // used again; the other coroutines here keep the same rule.
    QPointer self(this);
    SetupState state = co_await m_engine.readState();
    if (!self)
        co_return;
    store(std::move(state));
}

void ProjectSettingsModel::run(Operation operation)
{
    // A request made while another runs is dropped, not queued.
    if (m_busy)
        return;
    detach(perform(std::move(operation)));
}

void ProjectSettingsModel::detach(QCoro::Task<> task)
{
    // A task that throws leaves perform() before its own reset, so m_busy is cleared here;
    // otherwise the window would stay locked.
    Async::detach(std::move(task), this, [this](std::exception_ptr failure) {
        m_problem = AppIssue::describe(failure);
        m_busy = false;
        emit changed();
    });
}

// operation must stay a value: a coroutine lambda's captures live in the lambda object, not in its
// coroutine, and this frame keeps that object alive until the awaited task ends. m_busy is tested
// again because firstLoad() comes here without run().
QCoro::Task<> ProjectSettingsModel::perform(Operation operation)
{
    if (m_busy)
        co_return;
    QPointer self(this);
    m_busy = true;
    m_problem.clear();
    m_notice.clear();
    emit changed();
    // A failure ends the task, and detach's handler shows it.
    co_await operation();
    if (!self)
        co_return;
    m_busy = false;
    emit changed();
}

void ProjectSettingsModel::start()
{
    form.name = m_target.projectName.value_or(QString());
    detach(firstLoad());
}

QCoro::Task<> ProjectSettingsModel::firstLoad()
{
    if (m_busy)
        co_return;
    co_await perform([this]() -> QCoro::Task<> {
        QPointer self(this);
        co_await reload();
        if (self && m_target.file && state()->project)
            co_await openTargetFile();
    });
}

QCoro::Task<> ProjectSettingsModel::openTargetFile()
{
    const QString path = FilePaths::resolved(*m_target.file);
    // Used only up to the first co_await: a state stored during the wait may replace the project
    // it refers to. path and root are copies.
    const SettingsProject& project = *state()->project;
    for (const SettingsPage page : {SettingsPage::analysis, SettingsPage::documentation}) {
        const QString engine = SettingsPages::rawValue(page);
        if (!project.workspaces.contains(engine))
            continue;
        // The closing slash keeps "/w/docs" from matching "/w/docs2/a.json", and makes the rest
        // after root relative: "/w/docs/config/a.json" gives "config/a.json".
        const QString root = FilePaths::resolved(project.workspaces.value(engine)) + QLatin1Char('/');
        if (!path.startsWith(root))
            continue;
        m_page = page;
        emit changed();
        QPointer self(this);
        co_await listFiles();
        if (self)
            co_await openFile(path.mid(root.size()));
        co_return;
    }
    throw AppIssue::localized("This file belongs to an earlier setup.",
                              "Этот файл относится к прежней настройке.");
}

void ProjectSettingsModel::select(SettingsPage page)
{
    if (m_editStages)
        return;
    m_page = page;
    m_file.reset();
    m_reviewed.reset();
    m_paths.clear();
    m_problem.clear();
    m_notice.clear();
    restoreFields();
    emit changed();
    if (SettingsPages::isEngine(page))
        run([this] { return listFiles(); });
}

void ProjectSettingsModel::setShowsQueue(bool shows)
{
    if (m_editStages)
        return;
    m_showsQueue = shows;
    emit changed();
}

void ProjectSettingsModel::refresh()
{
    if (m_editStages)
        return;
    run([this]() -> QCoro::Task<> {
        QPointer self(this);
        co_await reload();
        if (self && SettingsPages::isEngine(m_page))
            co_await listFiles();
    });
}

void ProjectSettingsModel::create()
{
    run([this]() -> QCoro::Task<> {
        QPointer self(this);
        // The reload after it picks up the new project's status, and an "installing" one starts
        // the polling through store().
        co_await m_engine.init(form.setupBody());
        if (self)
            co_await reload();
    });
}

QCoro::Task<> ProjectSettingsModel::saveConfig(QJsonObject body)
{
    QPointer self(this);
    co_await m_engine.saveConfig(std::move(body));
    if (self)
        co_await reload();
}

void ProjectSettingsModel::saveRepository()
{
    run([this]() -> QCoro::Task<> {
        QPointer self(this);
        co_await saveConfig(form.repositoryBody());
        // No changed() is needed for the notice: perform() emits it once the operation returns.
        if (self)
            m_notice = L10n::text(QString::fromUtf8("Repository saved."),
                                  QString::fromUtf8("Репозиторий сохранён."));
    });
}

void ProjectSettingsModel::saveDestinations()
{
    run([this]() -> QCoro::Task<> {
        QPointer self(this);
        co_await saveConfig(form.destinationBody());
        if (self)
            m_notice = L10n::text(QString::fromUtf8("Destinations saved."),
                                  QString::fromUtf8("Назначения сохранены."));
    });
}

void ProjectSettingsModel::checkConnection()
{
    if (!showsConnectionCheck())
        return;
    // The saved board, not the picker.
    run([this, platform = state()->project->board.platform]() -> QCoro::Task<> {
        QPointer self(this);
        const QString message = co_await m_engine.check(platform);
        if (self)
            m_notice = message;
    });
}

QCoro::Task<> ProjectSettingsModel::listFiles()
{
    QPointer self(this);
    const QStringList paths = co_await m_engine.files(engine());
    if (!self)
        co_return;
    m_paths = paths;
    emit changed();
    // The open file is read again, so a refresh shows its present content. When it is no longer
    // listed, the first name of firstFiles that is listed is opened; with only
    // "config/modules.json" there, that one. With none, m_file stays as it is.
    if (m_file && m_paths.contains(m_file->path)) {
        co_await openFile(m_file->path);
        co_return;
    }
    for (const char* first : firstFiles) {
        if (m_paths.contains(QLatin1String(first))) {
            co_await openFile(QString::fromLatin1(first));
            co_return;
        }
    }
}

QCoro::Task<> ProjectSettingsModel::openFile(QString path)
{
    QPointer self(this);
    SetupFile file = co_await m_engine.file(engine(), std::move(path));
    if (!self)
        co_return;
    // Replaced only after a successful read; a failed one leaves the earlier file open.
    m_file = std::move(file);
    emit changed();
}

void ProjectSettingsModel::open(const QString& path)
{
    // The editor saves against the digest of the file it was opened from.
    if (m_editStages)
        return;
    run([this, path] { return openFile(path); });
}

QCoro::Task<> ProjectSettingsModel::preview()
{
    QPointer self(this);
    // held reaches m_reviewed only after the steps below have succeeded, so a failed reload or
    // read does not offer this result for approval.
    const SetupState::Setup held = co_await m_engine.preview(engine());
    if (!self)
        co_return;
    co_await reload();
    if (!self)
        co_return;
    co_await listFiles();
    if (!self)
        co_return;
    // Comes after listFiles(), which may open another file and would otherwise replace the
    // preview.
    co_await openFile(QString::fromUtf8(".quillmark/preview.html"));
    if (!self)
        co_return;
    m_reviewed = held;
    m_zoomPercent = 100;
    m_previewExpanded = true;
    emit changed();
}

void ProjectSettingsModel::runPreview()
{
    if (canPreview())
        run([this] { return preview(); });
}

void ProjectSettingsModel::approve()
{
    if (!showsApproval() || !canApprove())
        return;
    run([this]() -> QCoro::Task<> {
        QPointer self(this);
        co_await m_engine.approve(engine(), form.operatorName, m_reviewed->digest.value_or(QString()));
        if (!self)
            co_return;
        // Cleared before the reload, so the approval is not offered again even if the reload
        // fails.
        m_reviewed.reset();
        co_await reload();
    });
}

void ProjectSettingsModel::expandPreview()
{
    if (m_busy || !m_file || m_editStages)
        return;
    m_zoomPercent = 100;
    m_previewExpanded = true;
    emit changed();
}

void ProjectSettingsModel::closePreview()
{
    m_previewExpanded = false;
    emit changed();
}

void ProjectSettingsModel::zoomIn()
{
    // Steps of 25 from the 100 that preview() and expandPreview() set: two steps in give 150.
    m_zoomPercent += 25;
    emit changed();
}

void ProjectSettingsModel::zoomOut()
{
    m_zoomPercent -= 25;
    emit changed();
}

void ProjectSettingsModel::openStageEditor()
{
    if (!showsStageButton())
        return;
    // Nothing is awaited here; run() is used so that an exception from editorText() ends up in
    // m_problem and old messages are cleared.
    run([this]() -> QCoro::Task<> {
        if (m_file && !m_editStages) {
            m_editStages = WorkflowStages::editorText(m_file->text);
            emit changed();
        }
        co_return;
    });
}

void ProjectSettingsModel::setStagesText(const QString& text)
{
    if (m_editStages)
        *m_editStages = text;
}

void ProjectSettingsModel::cancelStageEditor()
{
    if (m_busy || !m_editStages)
        return;
    m_editStages.reset();
    emit changed();
}

void ProjectSettingsModel::saveStageEditor()
{
    if (!m_file || !m_editStages)
        return;
    // The copy pins the digest to the file as it was when saving was asked for.
    run([this, file = *m_file] { return saveStages(file); });
}

QCoro::Task<> ProjectSettingsModel::saveStages(SetupFile file)
{
    if (!m_editStages || !state() || !state()->project)
        co_return;
    // Without the engine's workspace there is nothing to save into.
    if (!state()->project->workspaces.contains(engine()))
        co_return;
    const QString workspace = state()->project->workspaces.value(engine());
    // If this throws on text it cannot parse, nothing has been sent and the editor stays open with
    // that text.
    const QJsonDocument stages = WorkflowStages::parse(*m_editStages);
    QPointer self(this);
    SetupFile saved = co_await m_engine.saveStages(engine(), workspace, file.sha256, stages);
    if (!self)
        co_return;
    m_file = std::move(saved);
    // Only a successful save closes the editor. The reviewed result belonged to the earlier
    // version, so a new preview is needed before approval.
    m_editStages.reset();
    m_reviewed.reset();
    emit changed();
    co_await reload();
    if (self)
        m_notice = L10n::text(QString::fromUtf8("Workflow saved. Preview the new version."),
                              QString::fromUtf8("Процесс сохранён. Просмотрите новую версию."));
}
