#include "setup/ProjectSettingsModel.h"

#include "connect/RovoActiveSite.h"
#include "connect/SourceService.h"
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/FilePaths.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "setup/JsonSyntax.h"

#include <chrono>
#include <pwd.h>
#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <unistd.h>

namespace SettingsPages {

QString rawValue(SettingsPage page)
{
    switch (page) {
    case SettingsPage::source:
        return QString::fromUtf8("source");
    case SettingsPage::destinations:
        return QString::fromUtf8("destinations");
    case SettingsPage::analysis:
        return QString::fromUtf8("analysis");
    case SettingsPage::documentation:
        return QString::fromUtf8("documentation");
    }
    return {};
}

QString title(SettingsPage page)
{
    switch (page) {
    case SettingsPage::source:
        return L10n::text(QString::fromUtf8("Repository"), QString::fromUtf8("Репозиторий"));
    case SettingsPage::destinations:
        return L10n::text(QString::fromUtf8("Publication"), QString::fromUtf8("Публикация"));
    case SettingsPage::analysis:
        return L10n::text(QString::fromUtf8("Requirements and tasks"),
                          QString::fromUtf8("Требования и задачи"));
    case SettingsPage::documentation:
        return L10n::text(QString::fromUtf8("Documentation"), QString::fromUtf8("Документация"));
    }
    return {};
}

bool isEngine(SettingsPage page)
{
    return page == SettingsPage::analysis || page == SettingsPage::documentation;
}

} // namespace SettingsPages

namespace {

QString defaultConfluenceSite()
{
    if (const std::optional<QString> site = RovoActiveSite::site(SourceService::Confluence))
        return *site;
    return SourceServices::verifiedSite(SourceService::Confluence).value_or(QString());
}

// The stage editor's one reader, for the file and for the edited text alike:
// the top level must be an object or an array, as the engine takes nothing
// else.
QJsonDocument strictJson(const QString& text)
{
    const QByteArray data = text.toUtf8();
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parsed);
    if (parsed.error == QJsonParseError::NoError)
        return document;
    // Name the rule, not Qt's "illegal value".
    if (JsonSyntax::isBareValue(data))
        throw AppIssue::localized("The JSON text must be an object or an array.",
                                  "Текст JSON должен быть объектом или массивом.");
    const JsonSyntax::Place place = JsonSyntax::place(data, parsed);
    const QString line = QString::number(place.line);
    const QString column = QString::number(place.column);
    throw AppIssue(L10n::text(QStringLiteral("The JSON text is not valid at line %1, column %2: %3.")
                                  .arg(line, column, parsed.errorString()),
                              QStringLiteral("Текст JSON недопустим в строке %1, позиции %2: %3.")
                                  .arg(line, column, parsed.errorString())));
}

} // namespace

ProjectSettingsModel::ProjectSettingsModel(ProjectSettingsTarget target, QObject* parent)
    : QObject(parent), defaultWikiSite(defaultConfluenceSite), m_target(std::move(target)),
      m_client(m_target.address)
{
    form.operatorName = systemUserName();
}

QString ProjectSettingsModel::systemUserName()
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
    if (m_state && m_state->project)
        return m_state->project->status;
    return std::nullopt;
}

bool ProjectSettingsModel::installing() const
{
    return projectStatus() == std::optional<QString>(QString::fromUtf8("installing"));
}

std::optional<QString> ProjectSettingsModel::projectName() const
{
    if (m_state && m_state->project)
        return m_state->project->name;
    return m_target.projectName;
}

QString ProjectSettingsModel::sourceRef() const
{
    return SettingsClient::sourceRef(form.source, form.branch);
}

QJsonObject ProjectSettingsModel::destinationBody() const
{
    return SettingsClient::destinationBody({form.platform, form.boardURL, form.boardName, form.wikiEnabled,
                                            form.wikiSite, form.space, form.spaceUsesID, form.parent,
                                            form.key});
}

bool ProjectSettingsModel::canCreate() const
{
    return !m_busy && !form.source.isEmpty() && !form.key.isEmpty() && !form.name.isEmpty() &&
           !form.operatorName.isEmpty();
}

bool ProjectSettingsModel::formsEnabled() const
{
    return !m_busy && !installing();
}

bool ProjectSettingsModel::showsConnectionCheck() const
{
    return m_state && m_state->project && m_state->project->board.platform != u"local";
}

bool ProjectSettingsModel::canPreview() const
{
    return !m_busy && !m_editStages && !installing();
}

bool ProjectSettingsModel::showsApproval() const
{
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
    return m_file && isWorkflowFile(m_file->path) && !m_editStages;
}

bool ProjectSettingsModel::isWorkflowFile(const QString& path)
{
    return path == u"system/workflow.json" || path == u"config/workflow.json";
}

QString ProjectSettingsModel::stagesText(const QString& fileText)
{
    const QJsonDocument document = strictJson(fileText);
    const QString key = QString::fromUtf8("stages");
    const QJsonValue stages =
        document.isObject() && document.object().contains(key) ? document.object().value(key) : QJsonArray();
    // Qt's objects keep their keys sorted and its writer leaves "/" as it is.
    if (stages.isArray())
        return QString::fromUtf8(QJsonDocument(stages.toArray()).toJson(QJsonDocument::Indented));
    if (stages.isObject())
        return QString::fromUtf8(QJsonDocument(stages.toObject()).toJson(QJsonDocument::Indented));
    throw AppIssue::localized(
        "The workflow's \"stages\" value is neither a JSON array nor an object, so it cannot be edited here.",
        "Значение \"stages\" в файле процесса не является ни массивом, ни объектом JSON, поэтому его нельзя "
        "изменить здесь.");
}

QCoro::Task<QByteArray> ProjectSettingsModel::send(QString path, std::optional<QJsonObject> body,
                                                   SettingsClient::Query query)
{
    // A copy, so that an answer arriving after the window closed touches
    // nothing of it.
    const SettingsClient client = m_client;
    co_return co_await client.request(std::move(path), std::move(body), std::move(query));
}

QJsonObject ProjectSettingsModel::engineBody() const
{
    QJsonObject body;
    body.insert(QString::fromUtf8("engine"), engine());
    return body;
}

void ProjectSettingsModel::store(SetupState state)
{
    m_client.setToken(state.csrf_token);
    m_state = std::move(state);
    restoreFields();
    restartPolling();
    emit changed();
}

QCoro::Task<> ProjectSettingsModel::reload()
{
    QPointer self(this);
    const QByteArray answer = co_await send(QString::fromUtf8("/api/state"));
    if (!self)
        co_return;
    store(SetupState::decode(answer));
}

void ProjectSettingsModel::run(Operation operation)
{
    if (m_busy)
        return;
    detach(perform(std::move(operation)));
}

void ProjectSettingsModel::detach(QCoro::Task<> task)
{
    Async::detach(std::move(task), this, [this](std::exception_ptr failure) {
        m_problem = AppIssue::describe(failure);
        m_busy = false;
        emit changed();
    });
}

QCoro::Task<> ProjectSettingsModel::perform(Operation operation)
{
    if (m_busy)
        co_return;
    QPointer self(this);
    m_busy = true;
    m_problem.clear();
    m_notice.clear();
    emit changed();
    QString failure;
    try {
        co_await operation();
    } catch (const std::exception& error) {
        failure = AppIssue::describe(error);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        m_problem = failure;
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
        if (self && m_target.file && m_state->project)
            co_await openTargetFile();
    });
}

QCoro::Task<> ProjectSettingsModel::openTargetFile()
{
    const QString path = FilePaths::resolved(*m_target.file);
    const SettingsProject& project = *m_state->project;
    for (const SettingsPage page : {SettingsPage::analysis, SettingsPage::documentation}) {
        const QString engine = SettingsPages::rawValue(page);
        if (!project.workspaces.contains(engine))
            continue;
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

void ProjectSettingsModel::restartPolling()
{
    const std::optional<QString> status = projectStatus();
    if (m_polledStatus && *m_polledStatus == status)
        return;
    m_polledStatus = status;
    const quint64 generation = ++m_pollGeneration;
    if (installing())
        detach(poll(generation));
}

QCoro::Task<> ProjectSettingsModel::poll(quint64 generation)
{
    QPointer self(this);
    while (self && generation == m_pollGeneration && installing()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(pollIntervalMs));
        if (!self || generation != m_pollGeneration)
            co_return;
        QString failure;
        try {
            const QByteArray answer = co_await send(QString::fromUtf8("/api/state"));
            if (!self || generation != m_pollGeneration)
                co_return;
            store(SetupState::decode(answer));
        } catch (const std::exception& error) {
            failure = AppIssue::describe(error);
        }
        if (!self)
            co_return;
        if (!failure.isEmpty()) {
            m_problem = failure;
            emit changed();
            co_return;
        }
    }
}

void ProjectSettingsModel::restoreFields()
{
    const QString fallbackSite = defaultWikiSite ? defaultWikiSite() : QString();
    if (!m_state || !m_state->project) {
        if (form.wikiSite.isEmpty())
            form.wikiSite = fallbackSite;
        return;
    }
    const SettingsProject& project = *m_state->project;
    form.source = project.source_repo;
    form.branch = project.source_ref && *project.source_ref != u"HEAD" ? *project.source_ref : QString();
    form.key = project.project_key;
    form.operatorName = project.operatorName;
    form.platform = project.board.platform;
    form.boardURL = project.board.url.value_or(QString());
    form.boardName = project.board.name.value_or(QString());
    try {
        const PublicationDestinations destinations = project.publication(m_target.folder);
        form.wikiEnabled =
            destinations.confluenceSpaceID.has_value() || !destinations.confluenceSpace.isEmpty();
        form.wikiSite = destinations.confluenceSite.isEmpty() ? fallbackSite : destinations.confluenceSite;
        form.spaceUsesID = destinations.confluenceSpaceID.has_value();
        form.space = destinations.confluenceSpaceID.value_or(destinations.confluenceSpace);
        form.parent = destinations.confluenceParent;
    } catch (const std::exception& error) {
        m_problem = AppIssue::describe(error);
    }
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
        QJsonObject body = destinationBody();
        body.insert(QString::fromUtf8("name"), form.name);
        body.insert(QString::fromUtf8("operator"), form.operatorName);
        body.insert(QString::fromUtf8("source_repo"), form.source);
        body.insert(QString::fromUtf8("source_ref"), sourceRef());
        body.insert(QString::fromUtf8("language"), InterfaceLanguages::rawValue(L10n::language()));
        QPointer self(this);
        co_await send(QString::fromUtf8("/api/setup/init"), body);
        if (self)
            co_await reload();
    });
}

void ProjectSettingsModel::saveRepository()
{
    run([this]() -> QCoro::Task<> {
        QJsonObject body;
        body.insert(QString::fromUtf8("source_repo"), form.source);
        body.insert(QString::fromUtf8("source_ref"), sourceRef());
        QPointer self(this);
        co_await send(QString::fromUtf8("/api/config"), body);
        if (!self)
            co_return;
        co_await reload();
        if (self)
            m_notice = L10n::text(QString::fromUtf8("Repository saved."),
                                  QString::fromUtf8("Репозиторий сохранён."));
    });
}

void ProjectSettingsModel::saveDestinations()
{
    run([this]() -> QCoro::Task<> {
        QPointer self(this);
        co_await send(QString::fromUtf8("/api/config"), destinationBody());
        if (!self)
            co_return;
        co_await reload();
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
    const QString platform = m_state->project->board.platform;
    run([this, platform] { return check(platform); });
}

QCoro::Task<> ProjectSettingsModel::check(QString platform)
{
    QPointer self(this);
    QJsonObject body;
    body.insert(QString::fromUtf8("platform"), platform);
    const QByteArray answer = co_await send(QString::fromUtf8("/api/connections/check"), body);
    if (!self)
        co_return;
    const QJsonValue message = QJsonDocument::fromJson(answer).object().value(QString::fromUtf8("message"));
    if (!message.isString())
        throw JsonReader::Error(JsonReader::Error::Kind::Malformed, QString::fromUtf8("message"));
    m_notice = message.toString();
}

QCoro::Task<> ProjectSettingsModel::listFiles()
{
    QPointer self(this);
    const QByteArray answer = co_await send(QString::fromUtf8("/api/setup/%1/files").arg(engine()));
    if (!self)
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    const QJsonValue files = document.object().value(QString::fromUtf8("files"));
    QStringList paths;
    bool valid = document.isObject() && files.isArray();
    for (const QJsonValue& entry : files.toArray()) {
        valid = valid && entry.isString();
        paths << entry.toString();
    }
    if (!valid)
        throw JsonReader::Error(JsonReader::Error::Kind::Malformed, QString::fromUtf8("files"));
    m_paths = paths;
    emit changed();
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
    SettingsClient::Query query;
    query.append(std::pair(QString::fromUtf8("path"), path));
    QPointer self(this);
    const QByteArray answer =
        co_await send(QString::fromUtf8("/api/setup/%1/file").arg(engine()), std::nullopt, query);
    if (!self)
        co_return;
    m_file = SetupFile::decode(answer);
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
    const QByteArray answer = co_await send(QString::fromUtf8("/api/setup/preview"), engineBody());
    if (!self)
        co_return;
    const SetupState::Setup held = SetupState::Setup::decode(answer);
    co_await reload();
    if (!self)
        co_return;
    co_await listFiles();
    if (!self)
        co_return;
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
        QJsonObject body = engineBody();
        body.insert(QString::fromUtf8("operator"), form.operatorName);
        body.insert(QString::fromUtf8("digest"), m_reviewed->digest.value_or(QString()));
        co_await send(QString::fromUtf8("/api/setup/approve"), body);
        if (!self)
            co_return;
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
    run([this]() -> QCoro::Task<> {
        if (m_file && !m_editStages) {
            m_editStages = stagesText(m_file->text);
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
    run([this, file = *m_file] { return saveStages(file); });
}

QCoro::Task<> ProjectSettingsModel::saveStages(SetupFile file)
{
    if (!m_editStages || !m_state || !m_state->project)
        co_return;
    // Without the engine's workspace there is nothing to save into.
    if (!m_state->project->workspaces.contains(engine()))
        co_return;
    const QString workspace = m_state->project->workspaces.value(engine());
    const QJsonDocument stages = strictJson(*m_editStages);
    QJsonObject body = engineBody();
    body.insert(QString::fromUtf8("workspace"), workspace);
    body.insert(QString::fromUtf8("sha256"), file.sha256);
    body.insert(QString::fromUtf8("stages"),
                stages.isArray() ? QJsonValue(stages.array()) : QJsonValue(stages.object()));
    QPointer self(this);
    const QByteArray answer = co_await send(QString::fromUtf8("/api/settings/stages"), body);
    if (!self)
        co_return;
    m_file = SetupFile::decode(answer);
    m_editStages.reset();
    m_reviewed.reset();
    emit changed();
    co_await reload();
    if (self)
        m_notice = L10n::text(QString::fromUtf8("Workflow saved. Preview the new version."),
                              QString::fromUtf8("Процесс сохранён. Просмотрите новую версию."));
}
