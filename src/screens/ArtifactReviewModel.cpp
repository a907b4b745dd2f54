/*
 * Keeps one chat's review sheet in step with its files, from reading the artifacts to publishing
 * them. refresh() fills the selection, destinations and saved receipts; preparing() obtains a
 * review and ties it to a digest; publishing() sends only while that digest still matches. The
 * long operations are coroutines started through detach(), and they test a QPointer to the model
 * after each co_await before touching members. A failed operation leaves its text in m_error, and
 * changed() then tells the widgets to read everything again.
 */
#include "screens/ArtifactReviewModel.h"

#include "artifacts/PublicationSnapshot.h"
#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "screens/ReviewPublisher.h"
#include "setup/SettingsProject.h"
#include "workspace/ProjectWorkflow.h"
#include "workspace/WorkspaceReferences.h"

namespace {
// Gives each chat its own settings entry. For the name "excluded" the text handed to
// ContractProfile::key is artifactReview., the session's UUID in upper case without braces, a dot,
// then excluded. Changing any part orphans the values already stored.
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

bool ArtifactReviewModel::busy() const
{
    // m_session is a QPointer and turns null once the session is destroyed; a missing session
    // counts as idle.
    return m_session && (m_session->publishingArtifacts() || m_session->running() || m_session->importing());
}

bool ArtifactReviewModel::working() const
{
    return m_publication.loadingReview() || busy();
}

bool ArtifactReviewModel::dismissable() const
{
    return !m_publication.loadingReview() && !(m_session && m_session->publishingArtifacts());
}

ReviewReadiness::Moment ArtifactReviewModel::moment() const
{
    // Filled by position, so the order must match the fields of Moment. The last value is true
    // only when the confirmation step is in the open panel, not merely remembered by
    // m_publication.
    return {m_publication.loadingReview(), busy(), m_publication.missingTarget(), m_publication.approved(),
            m_panel == Panel::Publication && m_publication.step() == Step::Confirmation};
}

bool ArtifactReviewModel::canPrepare() const
{
    return ReviewReadiness::canPrepare(moment());
}

bool ArtifactReviewModel::canPublish() const
{
    return ReviewReadiness::canPublish(moment());
}

std::optional<QString> ArtifactReviewModel::publicationFeedback() const
{
    // Findings come from two places: a prepared review that asks for changes, or, at the
    // destinations step, an error that begins with the localized changes-requested text. The
    // second is a plain prefix match, so rewording how that error starts would stop it from being
    // offered as feedback.
    const auto& prepared = m_publication.preparedReview();
    if (m_publication.step() == Step::Confirmation && prepared && prepared->requiresChanges())
        return prepared->feedback();
    if (m_publication.step() == Step::Destinations && m_error.startsWith(L10n::changesRequested()))
        return m_error;
    return std::nullopt;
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
    return m_publication.complete()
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
    return ReviewReadiness::artifacts(
        ReviewCatalog::contents(m_session->folder(), ReviewCatalog::messageTexts(m_session->chat().messages),
                                [](const QString& text, const QString& root) {
                                    return workspaceReferences(text, root, std::nullopt);
                                }));
}

PublicationDestinations ArtifactReviewModel::configuredTargets() const
{
    const QString& projectFolder = m_session->projectFolder();
    std::optional<PublicationDestinations> configured;
    // Project settings win. The chat's stored value is read only when they yield nothing, and an
    // empty QVariant goes along otherwise, so the two sources never mix.
    if (const std::optional<SettingsProject> project = SettingsProject::load(projectFolder))
        configured = project->publication(projectFolder);
    // A project the engine has not configured: the chat's own setting.
    return ReviewReadiness::configuredTargets(configured,
                                              configured ? QVariant() : Preferences::value(targetsKey()));
}

void ArtifactReviewModel::requireCurrentFiles()
{
    QList<ReviewArtifact> current = loadFiles();
    if (ReviewReadiness::filesCurrent(current, m_selection.excluded(), m_selection.package()))
        return;
    // Swapped in before the throw, so the sheet already lists the new files when the message
    // appears and another attempt compares against them.
    m_selection.replaceFiles(std::move(current));
    m_publication.resetApproval();
    throw AppIssue(L10n::text(
        QStringLiteral(
            "The selected files changed. Read the updated artifacts before preparing publication again."),
        QStringLiteral(
            "Выбранные файлы изменились. Изучите обновлённые артефакты перед повторной подготовкой "
            "публикации.")));
}

void ArtifactReviewModel::requireCurrentTargets()
{
    PublicationDestinations configured = configuredTargets();
    // Compared before setDestinations() overwrites the old value. The fresh destinations are kept
    // in either case, and only a mismatch costs the approval.
    const bool current =
        ReviewReadiness::targetsCurrent(m_publication.destinations(), configured, m_selection.items());
    m_publication.setDestinations(std::move(configured));
    if (current)
        return;
    m_publication.resetApproval();
    throw AppIssue(
        L10n::text(QStringLiteral("The project destinations changed. Review the updated selection."),
                   QStringLiteral("Назначения проекта изменились. Проверьте обновлённый состав "
                                  "публикации.")));
}

// Operations of the sheet.

void ArtifactReviewModel::appear()
{
    // A run already under way when the sheet opens gets the same reload at its end as one started
    // here.
    m_reloadAfterRun = m_session->running();
    m_wasRunning = m_session->running();
    std::set<QString> excluded;
    // An absent setting gives an empty list, so nothing is excluded. The exclusions go in before
    // refresh(), which looks up receipts for the selection as it stands.
    for (const QString& id : Preferences::value(excludedKey()).toStringList())
        excluded.insert(id);
    m_selection.setExcluded(std::move(excluded));
    refresh();
}

void ArtifactReviewModel::refresh()
{
    // Two levels of failure: unreadable files or templates abandon the whole refresh, while
    // unreadable destinations are noted and the rest goes on. loadFiles() runs before
    // replaceFiles(), so a failure there leaves the previous list in place.
    try {
        m_selection.replaceFiles(loadFiles());
        m_selection.setTemplates(ArtifactTemplates::load(m_session->folder(), m_session->projectFolder(),
                                                         ProjectWorkflow::workspaceFolders));
        // Files stay readable and revisable when the project's settings are
        // not; with no destinations nothing can be published.
        std::optional<QString> unreadableTargets;
        try {
            m_publication.setDestinations(configuredTargets());
        } catch (const std::exception& error) {
            m_publication.setDestinations({});
            unreadableTargets = AppIssue::describe(error);
        }
        m_publication.clearReceipts();
        if (!m_selection.items().isEmpty()) {
            const QString digest = m_publication.digest();
            m_publication.showReceipts(m_publisher->savedReceipts(m_session->id(), digest), digest);
        }
        m_error = unreadableTargets.value_or(QString());
    } catch (const std::exception& error) {
        m_error = AppIssue::describe(error);
    }
    emit changed();
}

void ArtifactReviewModel::openPublication()
{
    try {
        requireCurrentFiles();
        m_publication.setDestinations(configuredTargets());
    } catch (const std::exception& error) {
        m_error = AppIssue::describe(error);
        emit changed();
        return;
    }
    m_error.clear();
    m_publication.open();
    m_panel = Panel::Publication;
    emit changed();
}

void ArtifactReviewModel::openRevision()
{
    m_error.clear();
    m_revision.begin(Scope::Selected, QString());
    m_panel = Panel::Revision;
    emit changed();
}

void ArtifactReviewModel::openRevisionWithFindings()
{
    // Read before m_error is cleared below, because the findings may be that very error text; the
    // optional holds its own copy.
    const auto findings = publicationFeedback();
    if (!findings || working())
        return;
    // With 5 artifacts and 5 in the package the scope is All; with 4 of 5 it is Included.
    m_revision.begin(m_selection.package().size() == m_selection.artifacts().size() ? Scope::All
                                                                                    : Scope::Included,
                     *findings);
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
    m_selection.chooseArtifact(id);
    emit changed();
}

void ArtifactReviewModel::chooseTask(const QString& artifact, const QString& task)
{
    m_selection.chooseTask(artifact, task);
    emit changed();
}

void ArtifactReviewModel::toggleExpanded(const QString& id)
{
    m_selection.toggleExpanded(id);
    emit changed();
}

void ArtifactReviewModel::setIncluded(const QString& id, bool included)
{
    m_selection.setIncluded(id, included);
    emit changed();
}

void ArtifactReviewModel::setRevisionScope(Scope scope)
{
    m_revision.setScope(scope);
    emit changed();
}

void ArtifactReviewModel::setFeedback(const QString& feedback)
{
    if (m_revision.setFeedback(feedback))
        emit changed();
}

void ArtifactReviewModel::backToDestinations()
{
    m_error.clear();
    m_publication.setStep(Step::Destinations);
    emit changed();
}

void ArtifactReviewModel::reviewDestinations()
{
    m_error.clear();
    m_publication.setStep(Step::Destinations);
    refresh();
}

void ArtifactReviewModel::stopReview()
{
    // Acts only while a review is loading, so a change request or an ordinary chat run is left
    // alone.
    if (m_publication.loadingReview() && m_session->running())
        m_session->stop();
}

void ArtifactReviewModel::runningChanged()
{
    // Looks for the step from running to idle. With m_wasRunning true and running false, ended is
    // true; a run that starts only updates m_wasRunning and signals.
    const bool running = m_session->running();
    const bool ended = m_wasRunning && !running;
    m_wasRunning = running;
    if (!ended || !m_reloadAfterRun) {
        emit changed();
        return;
    }
    m_reloadAfterRun = false;
    const QList<ReviewArtifact> before = m_selection.artifacts();
    refresh();
    if (ReviewReadiness::sameFiles(before, m_selection.artifacts())) {
        // Assigned after refresh(), which rewrites m_error. Unchanged files leave two outcomes to
        // tell apart: an issue in the session or a reply in chat.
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

void ArtifactReviewModel::detach(QCoro::Task<> task)
{
    // requestingChanges() has no catch of its own, so its exceptions surface here; the other two
    // turn theirs into m_error themselves.
    Async::detach(std::move(task), this, [this](std::exception_ptr failure) {
        m_error = AppIssue::describe(failure);
        emit changed();
    });
}

void ArtifactReviewModel::requestChanges()
{
    detach(requestingChanges());
}

void ArtifactReviewModel::prepare()
{
    detach(preparing());
}

void ArtifactReviewModel::publish()
{
    detach(publishing());
}

QCoro::Task<> ArtifactReviewModel::requestingChanges()
{
    if (working() || !m_selection.selected() || m_revision.feedback().trimmed().isEmpty())
        co_return;
    QPointer self(this);
    // Set before the request, so a run that ends while the coroutine is still suspended is not
    // missed. A request that does not start takes it back.
    m_reloadAfterRun = true;
    WorkspaceSession* session = m_session;
    auto requesting = session->requestArtifactRevision(m_revision.paths(), m_revision.request());
    const bool started = co_await requesting;
    if (!self)
        co_return;
    if (started) {
        // The feedback is cleared only after a successful start; on failure panel and text remain
        // for another try.
        m_panel = Panel::None;
        m_revision.clearFeedback();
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

QCoro::Task<> ArtifactReviewModel::preparing()
{
    if (!canPrepare())
        co_return;
    QPointer self(this);
    // Paired with endReview() on each path where the model still exists, including the early
    // return; leaving it open would keep working() true and the sheet undismissable.
    m_publication.beginReview();
    m_error.clear();
    emit changed();
    try {
        requireCurrentFiles();
        requireCurrentTargets();
        const QString digest = m_publication.digest();
        const std::set<QString>& excluded = m_selection.excluded();
        Preferences::setValue(excludedKey(), QStringList(excluded.cbegin(), excluded.cend()));
        m_publication.showReceipts(m_publisher->savedReceipts(m_session->id(), digest), digest);
        if (m_publication.complete()) {
            m_publication.setStep(Step::Results);
            m_publication.endReview();
            emit changed();
            co_return;
        }
        auto reviewing = m_session->ensureArtifactReview(m_selection.items());
        ArtifactReviewRecord record = co_await reviewing;
        if (!self)
            co_return;
        // Files, settings and selection can all change during the wait, so everything is read
        // again before the record is accepted.
        requireCurrentFiles();
        requireCurrentTargets();
        // Compares the outcome as a whole: a digest differing from the one taken before the wait
        // means the record describes another selection.
        if (m_publication.digest() != digest)
            throw AppIssue(L10n::text(
                QStringLiteral(
                    "The publication selection changed. Prepare it again to review the new selection."),
                QStringLiteral("Состав публикации изменился. Подготовьте новый набор артефактов ещё раз.")));
        m_publication.approve(std::move(record), digest);
    } catch (const std::exception& error) {
        // The wait may end in an exception after the model is gone, so self is tested before any
        // member is used.
        if (!self)
            co_return;
        // At this step publicationFeedback() recognises a changes-requested error, which lets
        // openRevisionWithFindings() use it.
        m_publication.setStep(Step::Destinations);
        m_error = AppIssue::describe(error);
    }
    m_publication.endReview();
    emit changed();
}

QCoro::Task<> ArtifactReviewModel::publishing()
{
    if (!canPublish())
        co_return;
    QPointer self(this);
    // Tracked apart from self, as session and model can be destroyed independently during the
    // send.
    QPointer<WorkspaceSession> session = m_session;
    m_error.clear();
    // Tells the catch block whether the session's publishing flag was raised here; a failure in
    // the checks must not lower it.
    bool publishing = false;
    try {
        requireCurrentFiles();
        requireCurrentTargets();
        // Local copies: what was checked is what gets sent, even if the selection changes during
        // the wait.
        const PublicationDestinations targets = m_publication.publicationTargets();
        const QList<PublicationItem> all = m_selection.items();
        if (m_publication.digest() != m_publication.reviewedDigest()) {
            m_publication.withdrawApproval();
            throw AppIssue(L10n::text(
                QStringLiteral("The selected content or destination changed. Prepare publication again."),
                QStringLiteral(
                    "Содержимое или место публикации изменилось. Подготовьте публикацию ещё раз.")));
        }
        // Uses empty destinations because the review record is compared on content alone; the
        // digest above already covered the destinations.
        const QString content = PublicationSnapshot::digest(all, PublicationDestinations());
        const auto profile = m_session->reviewedTemplateProfile(all);
        const auto& stored = m_session->chat().artifactReview;
        const ArtifactReviewRecord& prepared = *m_publication.preparedReview();
        // Four tests in order: the session still holds a record, it equals the one prepared here,
        // its digest matches the content, and its template fingerprint matches the current
        // profile. The first must come first, as the second dereferences it. A record without a
        // fingerprint never passes, because an empty optional differs from one holding a value.
        if (!stored || !(*stored == prepared) || prepared.digest != content ||
            prepared.templateFingerprint != std::optional<QString>(profile.fingerprint)) {
            m_publication.withdrawApproval();
            throw AppIssue(
                L10n::text(QStringLiteral("The review changed. Prepare publication again before confirming."),
                           QStringLiteral("Результаты ревью изменились. Подготовьте публикацию ещё раз перед "
                                          "подтверждением.")));
        }
        m_session->setPublishingArtifacts(true);
        publishing = true;
        emit changed();
        const QString approved = m_publication.reviewedDigest();
        const QUuid chat = m_session->id();
        auto sending = m_publisher->publish(all, targets, chat, approved);
        QList<PublicationReceipt> receipts = co_await sending;
        if (!self || !session)
            co_return;
        m_publication.showResults(std::move(receipts));
        m_notice =
            m_publication.complete()
                ? L10n::text(QStringLiteral("Publication verified."), QStringLiteral("Публикация проверена."))
                : L10n::text(QStringLiteral("Some items still need verification."),
                             QStringLiteral("Часть элементов ещё требует проверки."));
        m_session->setPublishingArtifacts(false);
    } catch (const std::exception& error) {
        // Done through the local pointer and before the self test, since the session can outlive
        // the model and would otherwise stay marked as publishing.
        if (publishing && session)
            session->setPublishingArtifacts(false);
        if (!self)
            co_return;
        // Some items may have gone out before the failure, so saved receipts are shown to reflect
        // them. If reading these fails as well, they are cleared and the original error is still
        // the one reported.
        if (const QString approved = m_publication.reviewedDigest(); !approved.isEmpty()) {
            try {
                m_publication.showResults(m_publisher->savedReceipts(m_session->id(), approved));
            } catch (const std::exception&) {
                m_publication.clearReceipts();
            }
        }
        m_error = AppIssue::describe(error);
    }
    emit changed();
}
