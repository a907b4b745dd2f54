#include "screens/ArtifactReviewModel.h"

#include "artifacts/PublicationSnapshot.h"
#include "artifacts/ReviewCatalog.h"
#include "connect/SourceService.h"
#include "connectors/SourceAPI.h"
#include "foundation/AppIssue.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "screens/ReviewPublisher.h"
#include "session/WorkspaceSession.h"
#include "setup/SettingsProject.h"
#include "workspace/ProjectWorkflow.h"
#include "workspace/WorkspaceReferences.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace {
QString trimmed(const QString& text)
{
    return text.trimmed();
}

bool sameFiles(const QList<ReviewArtifact>& a, const QList<ReviewArtifact>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].title != b[i].title || a[i].body != b[i].body)
            return false;
    return true;
}

bool sameTargets(const PublicationDestinations& a, const PublicationDestinations& b)
{
    return a.jiraProject == b.jiraProject && a.confluenceSpace == b.confluenceSpace &&
           a.confluenceParent == b.confluenceParent && a.jiraSite == b.jiraSite &&
           a.confluenceSite == b.confluenceSite && a.confluenceSpaceID == b.confluenceSpaceID;
}

QString chatKey(const WorkspaceSession& session, const char* name)
{
    return ContractProfile::key(QStringLiteral("artifactReview.") +
                                session.id().toString(QUuid::WithoutBraces).toUpper() + u'.' +
                                QLatin1String(name));
}
} // namespace

ArtifactReviewModel::ArtifactReviewModel(WorkspaceSession* session, ReviewPublisher* publisher,
                                         QObject* parent)
    : QObject(parent), m_session(session), m_publisher(publisher), m_wasRunning(session->running())
{
    connect(session, &WorkspaceSession::runningChanged, this, &ArtifactReviewModel::runningChanged);
    for (auto signal : {&WorkspaceSession::chatChanged, &WorkspaceSession::importingChanged,
                        &WorkspaceSession::publishingArtifactsChanged, &WorkspaceSession::issueChanged})
        connect(session, signal, this, &ArtifactReviewModel::changed);
}

// Derived values.

const ReviewArtifact* ArtifactReviewModel::selected() const
{
    if (m_artifacts.isEmpty())
        return nullptr;
    if (m_selectedPath)
        for (const ReviewArtifact& artifact : m_artifacts)
            if (artifact.id == *m_selectedPath)
                return &artifact;
    return &m_artifacts.first();
}

std::optional<PublicationItem> ArtifactReviewModel::taskItem() const
{
    const ReviewArtifact* artifact = selected();
    if (!artifact || !m_selectedTask)
        return std::nullopt;
    for (const PublicationItem& item : artifact->items)
        if (item.id == *m_selectedTask)
            return item;
    return std::nullopt;
}

QList<ReviewArtifact> ArtifactReviewModel::package() const
{
    QList<ReviewArtifact> included;
    for (const ReviewArtifact& artifact : m_artifacts)
        if (!m_excluded.count(artifact.id))
            included.append(artifact);
    return included;
}

QList<PublicationItem> ArtifactReviewModel::items() const
{
    QList<PublicationItem> all;
    for (const ReviewArtifact& artifact : package())
        all.append(artifact.items);
    return all;
}

bool ArtifactReviewModel::needsPages() const
{
    const auto all = items();
    return std::any_of(all.cbegin(), all.cend(),
                       [](const auto& item) { return item.kind == PublicationKind::Page; });
}

bool ArtifactReviewModel::needsIssues() const
{
    const auto all = items();
    return std::any_of(all.cbegin(), all.cend(),
                       [](const auto& item) { return item.kind != PublicationKind::Page; });
}

bool ArtifactReviewModel::busy() const
{
    return m_session && (m_session->publishingArtifacts() || m_session->running() || m_session->importing());
}

bool ArtifactReviewModel::working() const
{
    return m_loadingReview || busy();
}

bool ArtifactReviewModel::dismissable() const
{
    return !m_loadingReview && !(m_session && m_session->publishingArtifacts());
}

bool ArtifactReviewModel::validSite(const QString& site)
{
    try {
        const QUrl origin = SourceAPI::origin(site, true);
        return origin.port() == -1 || origin.port() == 443;
    } catch (const std::exception&) {
        return false;
    }
}

bool ArtifactReviewModel::missingTarget() const
{
    if (items().isEmpty())
        return true;
    const auto included = package();
    if (std::any_of(included.cbegin(), included.cend(),
                    [](const auto& a) { return a.formatIssue.has_value(); }))
        return true;
    if (needsPages() &&
        (!SourceServices::enabled(SourceService::Confluence) || !validSite(m_destinations.confluenceSite) ||
         trimmed(m_destinations.confluenceSpaceLabel()).isEmpty()))
        return true;
    if (needsIssues() &&
        (!SourceServices::enabled(SourceService::Jira) || !validSite(m_destinations.jiraSite) ||
         trimmed(m_destinations.jiraProject).isEmpty()))
        return true;
    return false;
}

PublicationDestinations ArtifactReviewModel::publicationTargets() const
{
    PublicationDestinations targets;
    if (needsIssues()) {
        targets.jiraSite = m_destinations.jiraSite;
        targets.jiraProject = trimmed(m_destinations.jiraProject);
    }
    if (needsPages()) {
        targets.confluenceSite = m_destinations.confluenceSite;
        targets.confluenceSpace = trimmed(m_destinations.confluenceSpace);
        targets.confluenceSpaceID = m_destinations.confluenceSpaceID;
        targets.confluenceParent = trimmed(m_destinations.confluenceParent);
    }
    return targets;
}

std::optional<QString> ArtifactReviewModel::packageDigest() const
{
    try {
        return PublicationSnapshot::digest(items(), publicationTargets());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QList<PublicationReceipt> ArtifactReviewModel::visibleReceipts() const
{
    if (m_receipts.isEmpty() || m_receiptDigest.isEmpty())
        return {};
    const auto digest = packageDigest();
    return digest && *digest == m_receiptDigest ? m_receipts : QList<PublicationReceipt>();
}

bool ArtifactReviewModel::complete() const
{
    const auto all = items();
    if (all.isEmpty())
        return false;
    std::set<QString> wanted, shown;
    for (const PublicationItem& item : all)
        wanted.insert(item.id);
    for (const PublicationReceipt& receipt : visibleReceipts())
        shown.insert(receipt.id);
    return wanted == shown;
}

std::optional<QString> ArtifactReviewModel::publicationFeedback() const
{
    if (m_step == Step::Confirmation && m_preparedReview && m_preparedReview->requiresChanges())
        return m_preparedReview->feedback();
    if (m_step == Step::Destinations && m_error.startsWith(L10n::changesRequested()))
        return m_error;
    return std::nullopt;
}

QList<PublicationItem> ArtifactReviewModel::tasks(const ReviewArtifact& artifact)
{
    QList<PublicationItem> found;
    for (const PublicationItem& item : artifact.items)
        if (item.kind == PublicationKind::Task && item.parentID)
            found.append(item);
    return found;
}

QList<ArtifactReviewModel::Scope> ArtifactReviewModel::offeredScopes() const
{
    const qsizetype included = package().size();
    if (included > 0 && included < m_artifacts.size())
        return {Scope::Selected, Scope::Included, Scope::All};
    return {Scope::Selected, Scope::All};
}

QString ArtifactReviewModel::scopeLabel(Scope scope) const
{
    switch (scope) {
    case Scope::Selected:
        if (const auto task = taskItem())
            return task->title;
        if (const ReviewArtifact* artifact = selected())
            return artifact->title;
        return L10n::text(QStringLiteral("Selected artifact"), QStringLiteral("Выбранный артефакт"));
    case Scope::Included:
        return L10n::text(QStringLiteral("Selected publication package"),
                          QStringLiteral("Выбранный пакет для публикации"));
    case Scope::All:
        break;
    }
    return L10n::text(QStringLiteral("All artifacts"), QStringLiteral("Все артефакты"));
}

ArtifactReviewModel::StatusKind ArtifactReviewModel::statusKind() const
{
    if (!m_error.isEmpty())
        return StatusKind::Error;
    return m_session && m_session->running() ? StatusKind::Working : StatusKind::Notice;
}

QString ArtifactReviewModel::statusText() const
{
    switch (statusKind()) {
    case StatusKind::Error:
        return m_error;
    case StatusKind::Working:
        return L10n::text(QStringLiteral("Agent is working…"), QStringLiteral("Агент работает…"));
    case StatusKind::Notice:
        break;
    }
    return m_notice;
}

QString ArtifactReviewModel::publishTitle() const
{
    return complete()
               ? L10n::text(QStringLiteral("View publication…"), QStringLiteral("Посмотреть публикацию…"))
               : L10n::text(QStringLiteral("Publish…"), QStringLiteral("Опубликовать…"));
}

QString ArtifactReviewModel::excludedKey() const
{
    return chatKey(*m_session, "excluded");
}

QString ArtifactReviewModel::targetsKey() const
{
    return chatKey(*m_session, "targets");
}

// Reading the data.

QList<ReviewArtifact> ArtifactReviewModel::loadFiles() const
{
    const QMap<QString, QString> contents =
        ReviewCatalog::contents(m_session->folder(), ReviewCatalog::messageTexts(m_session->chat().messages),
                                [](const QString& text, const QString& root) {
                                    return workspaceReferences(text, root, std::nullopt);
                                });
    QList<ReviewArtifact> files;
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        try {
            files.append(ReviewCatalog::makeArtifact(it.key(), it.value()));
        } catch (const std::exception& error) {
            files.append(ReviewArtifact(it.key(), QFileInfo(it.key()).fileName(), it.value(), {},
                                        AppIssue::describe(error)));
        }
    }
    return files;
}

void ArtifactReviewModel::replaceFiles(QList<ReviewArtifact> files)
{
    m_artifacts = std::move(files);
    const bool known = m_selectedPath && std::any_of(m_artifacts.cbegin(), m_artifacts.cend(),
                                                     [&](const auto& a) { return a.id == *m_selectedPath; });
    if (!known) {
        m_selectedPath =
            m_artifacts.isEmpty() ? std::nullopt : std::optional<QString>(m_artifacts.first().id);
        m_selectedTask.reset();
    }
    if (m_selectedTask && !taskItem())
        m_selectedTask.reset();
}

PublicationDestinations ArtifactReviewModel::configuredTargets() const
{
    const QString& projectFolder = m_session->projectFolder();
    if (const std::optional<SettingsProject> project = SettingsProject::load(projectFolder))
        return project->publication(projectFolder);
    // A project the engine has not configured: the chat's own setting.
    const QVariant stored = Preferences::value(targetsKey());
    if (!stored.isValid())
        return {};
    const auto decoded =
        PublicationDestinations::fromJson(QJsonDocument::fromJson(stored.toByteArray()).object());
    if (!decoded)
        throw AppIssue(L10n::text(QStringLiteral("The stored publication destinations cannot be read."),
                                  QStringLiteral("Не удалось прочитать сохранённые назначения публикации.")));
    return *decoded;
}

void ArtifactReviewModel::resetApproval()
{
    m_step = Step::Destinations;
    m_reviewedDigest.clear();
    m_receipts.clear();
}

void ArtifactReviewModel::requireCurrentFiles()
{
    QList<ReviewArtifact> current = loadFiles();
    QList<ReviewArtifact> included;
    for (const ReviewArtifact& artifact : current)
        if (!m_excluded.count(artifact.id))
            included.append(artifact);
    if (sameFiles(included, package()))
        return;
    replaceFiles(std::move(current));
    resetApproval();
    throw AppIssue(L10n::text(
        QStringLiteral(
            "The selected files changed. Read the updated artifacts before preparing publication again."),
        QStringLiteral(
            "Выбранные файлы изменились. Изучите обновлённые артефакты перед повторной подготовкой "
            "публикации.")));
}

void ArtifactReviewModel::requireCurrentTargets()
{
    const PublicationDestinations configured = configuredTargets();
    const PublicationDestinations before = publicationTargets();
    m_destinations = configured;
    if (sameTargets(before, publicationTargets()))
        return;
    resetApproval();
    throw AppIssue(
        L10n::text(QStringLiteral("The project destinations changed. Review the updated selection."),
                   QStringLiteral("Назначения проекта изменились. Проверьте обновлённый состав "
                                  "публикации.")));
}

// Operations of the sheet.

void ArtifactReviewModel::setError(const QString& error)
{
    m_error = error;
}

void ArtifactReviewModel::appear()
{
    m_reloadAfterRun = m_session->running();
    m_wasRunning = m_session->running();
    m_excluded.clear();
    for (const QString& id : Preferences::value(excludedKey()).toStringList())
        m_excluded.insert(id);
    refresh();
}

void ArtifactReviewModel::refresh()
{
    try {
        m_destinations = configuredTargets();
        replaceFiles(loadFiles());
        m_templates = ArtifactTemplates::load(m_session->folder(), m_session->projectFolder(),
                                              ProjectWorkflow::workspaceFolders);
        m_receipts.clear();
        const QList<PublicationItem> all = items();
        if (!all.isEmpty()) {
            const QString digest = PublicationSnapshot::digest(all, publicationTargets());
            m_receipts = m_publisher->savedReceipts(m_session->id(), digest);
            m_receiptDigest = digest;
        }
        m_error.clear();
    } catch (const std::exception& error) {
        m_error = AppIssue::describe(error);
    }
    emit changed();
}

void ArtifactReviewModel::openPublication()
{
    try {
        requireCurrentFiles();
        m_destinations = configuredTargets();
    } catch (const std::exception& error) {
        m_error = AppIssue::describe(error);
        emit changed();
        return;
    }
    m_error.clear();
    if (complete()) {
        m_step = Step::Results;
    } else {
        m_preparedReview.reset();
        m_reviewedDigest.clear();
        m_step = Step::Destinations;
    }
    m_panel = Panel::Publication;
    emit changed();
}

void ArtifactReviewModel::openRevision()
{
    m_error.clear();
    m_feedback.clear();
    m_revisionScope = Scope::Selected;
    m_panel = Panel::Revision;
    emit changed();
}

void ArtifactReviewModel::openRevisionWithFindings()
{
    const auto findings = publicationFeedback();
    if (!findings || working())
        return;
    m_revisionScope = package().size() == m_artifacts.size() ? Scope::All : Scope::Included;
    m_feedback = *findings;
    m_error.clear();
    m_panel = Panel::Revision;
    emit changed();
}

void ArtifactReviewModel::closePanel()
{
    if (m_panel == Panel::None)
        return;
    m_panel = Panel::None;
    emit changed();
}

void ArtifactReviewModel::chooseArtifact(const QString& id)
{
    m_selectedPath = id;
    m_selectedTask.reset();
    emit changed();
}

void ArtifactReviewModel::chooseTask(const QString& artifact, const QString& task)
{
    m_selectedPath = artifact;
    m_selectedTask = task;
    emit changed();
}

void ArtifactReviewModel::toggleExpanded(const QString& id)
{
    if (!m_expanded.erase(id))
        m_expanded.insert(id);
    emit changed();
}

void ArtifactReviewModel::setIncluded(const QString& id, bool included)
{
    if (included)
        m_excluded.erase(id);
    else
        m_excluded.insert(id);
    emit changed();
}

void ArtifactReviewModel::setRevisionScope(Scope scope)
{
    m_revisionScope = scope;
    emit changed();
}

void ArtifactReviewModel::setFeedback(const QString& feedback)
{
    if (m_feedback == feedback)
        return;
    m_feedback = feedback;
    emit changed();
}

void ArtifactReviewModel::backToDestinations()
{
    m_error.clear();
    m_step = Step::Destinations;
    emit changed();
}

void ArtifactReviewModel::reviewDestinations()
{
    m_error.clear();
    m_step = Step::Destinations;
    refresh();
}

void ArtifactReviewModel::stopReview()
{
    if (m_loadingReview && m_session->running())
        m_session->stop();
}

void ArtifactReviewModel::runningChanged()
{
    const bool running = m_session->running();
    const bool ended = m_wasRunning && !running;
    m_wasRunning = running;
    if (!ended || !m_reloadAfterRun) {
        emit changed();
        return;
    }
    m_reloadAfterRun = false;
    const QList<ReviewArtifact> before = m_artifacts;
    refresh();
    if (sameFiles(before, m_artifacts)) {
        if (!m_session->issue().isEmpty())
            m_error = m_session->issue();
        else
            m_notice = L10n::text(QStringLiteral("The agent finished. See the reply in chat."),
                                  QStringLiteral("Агент завершил работу. Ответ доступен в чате."));
    } else {
        m_notice = L10n::text(QStringLiteral("Updated files are ready for review."),
                              QStringLiteral("Обновлённые файлы готовы к ревью."));
    }
    emit changed();
}

QCoro::Task<> ArtifactReviewModel::requestChanges()
{
    if (working() || !selected())
        co_return;
    const QString text = m_feedback.trimmed();
    if (text.isEmpty())
        co_return;
    QStringList paths;
    switch (m_revisionScope) {
    case Scope::Selected:
        paths = {selected()->id};
        break;
    case Scope::Included:
        for (const ReviewArtifact& artifact : package())
            paths.append(artifact.id);
        break;
    case Scope::All:
        for (const ReviewArtifact& artifact : m_artifacts)
            paths.append(artifact.id);
        break;
    }
    QString prefix;
    if (m_revisionScope == Scope::Selected)
        if (const auto task = taskItem())
            prefix = QStringLiteral("Task \u201C") + task->title + QStringLiteral("\u201D\n");
    m_reloadAfterRun = true;
    QPointer<ArtifactReviewModel> self(this);
    WorkspaceSession* session = m_session;
    const bool started = co_await session->requestArtifactRevision(paths, prefix + text);
    if (!self)
        co_return;
    if (started) {
        m_panel = Panel::None;
        m_feedback.clear();
        m_error.clear();
        m_notice = L10n::text(QStringLiteral("Change request sent to the agent."),
                              QStringLiteral("Запрос на правки отправлен агенту."));
    } else {
        m_reloadAfterRun = false;
        m_error =
            !session->issue().isEmpty()
                ? session->issue()
                : L10n::text(
                      QStringLiteral("The change request could not start. Check the chat and try again."),
                      QStringLiteral("Не удалось запустить правки. Проверьте чат и повторите попытку."));
    }
    emit changed();
}

QCoro::Task<> ArtifactReviewModel::prepare()
{
    if (m_loadingReview || busy() || missingTarget())
        co_return;
    m_loadingReview = true;
    m_error.clear();
    m_preparedReview.reset();
    m_reviewedDigest.clear();
    emit changed();
    QPointer<ArtifactReviewModel> self(this);
    try {
        requireCurrentFiles();
        requireCurrentTargets();
        const QString digest = PublicationSnapshot::digest(items(), publicationTargets());
        QStringList excluded(m_excluded.cbegin(), m_excluded.cend());
        Preferences::setValue(excludedKey(), excluded);
        m_receipts = m_publisher->savedReceipts(m_session->id(), digest);
        m_receiptDigest = digest;
        if (complete()) {
            m_step = Step::Results;
            m_loadingReview = false;
            emit changed();
            co_return;
        }
        ArtifactReviewRecord record = co_await m_session->ensureArtifactReview(items());
        if (!self)
            co_return;
        requireCurrentFiles();
        requireCurrentTargets();
        if (PublicationSnapshot::digest(items(), publicationTargets()) != digest)
            throw AppIssue(L10n::text(
                QStringLiteral(
                    "The publication selection changed. Prepare it again to review the new selection."),
                QStringLiteral("Состав публикации изменился. Подготовьте новый набор артефактов ещё раз.")));
        m_preparedReview = std::move(record);
        m_reviewedDigest = digest;
        m_step = Step::Confirmation;
    } catch (const std::exception& error) {
        if (!self)
            co_return;
        m_step = Step::Destinations;
        m_error = AppIssue::describe(error);
    }
    m_loadingReview = false;
    emit changed();
}

QCoro::Task<> ArtifactReviewModel::publish()
{
    if (m_loadingReview || busy() || !m_preparedReview || m_reviewedDigest.isEmpty() || missingTarget() ||
        m_panel != Panel::Publication || m_step != Step::Confirmation)
        co_return;
    m_error.clear();
    QPointer<ArtifactReviewModel> self(this);
    QPointer<WorkspaceSession> session = m_session;
    bool publishing = false;
    try {
        requireCurrentFiles();
        requireCurrentTargets();
        const PublicationDestinations targets = publicationTargets();
        const QList<PublicationItem> all = items();
        if (PublicationSnapshot::digest(all, targets) != m_reviewedDigest) {
            m_step = Step::Destinations;
            m_reviewedDigest.clear();
            throw AppIssue(L10n::text(
                QStringLiteral("The selected content or destination changed. Prepare publication again."),
                QStringLiteral(
                    "Содержимое или место публикации изменилось. Подготовьте публикацию ещё раз.")));
        }
        const QString content = PublicationSnapshot::digest(all, PublicationDestinations());
        const auto profile = m_session->reviewedTemplateProfile(all);
        const auto& stored = m_session->chat().artifactReview;
        if (!stored || !(*stored == *m_preparedReview) || m_preparedReview->digest != content ||
            m_preparedReview->templateFingerprint != std::optional<QString>(profile.fingerprint)) {
            m_step = Step::Destinations;
            m_reviewedDigest.clear();
            throw AppIssue(
                L10n::text(QStringLiteral("The review changed. Prepare publication again before confirming."),
                           QStringLiteral("Результаты ревью изменились. Подготовьте публикацию ещё раз перед "
                                          "подтверждением.")));
        }
        m_session->setPublishingArtifacts(true);
        publishing = true;
        emit changed();
        const QString approved = m_reviewedDigest;
        const QUuid chat = m_session->id();
        QList<PublicationReceipt> receipts = co_await m_publisher->publish(all, targets, chat, approved);
        if (!self || !session)
            co_return;
        m_receipts = std::move(receipts);
        m_receiptDigest = m_reviewedDigest;
        m_step = Step::Results;
        m_notice = complete() ? L10n::text(QStringLiteral("Publication verified."),
                                           QStringLiteral("Публикация проверена."))
                              : L10n::text(QStringLiteral("Some items still need verification."),
                                           QStringLiteral("Часть элементов ещё требует проверки."));
        m_session->setPublishingArtifacts(false);
    } catch (const std::exception& error) {
        if (publishing && session)
            session->setPublishingArtifacts(false);
        if (!self)
            co_return;
        if (!m_reviewedDigest.isEmpty()) {
            try {
                m_receipts = m_publisher->savedReceipts(m_session->id(), m_reviewedDigest);
                m_receiptDigest = m_reviewedDigest;
                m_step = Step::Results;
            } catch (const std::exception&) {
                m_receipts.clear();
            }
        }
        m_error = AppIssue::describe(error);
    }
    emit changed();
}
