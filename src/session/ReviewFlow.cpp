/*
 * Reviews a publication package before it is published and turns feedback on its files into a
 * revision request. ensureReview answers with the stored record while both content and templates
 * still match it; otherwise it prepares the context, has reviewSelected run the reviewer, and
 * stores the result in the chat. Files, templates and chat can change during each wait, so
 * reviewedTemplateProfile is computed again afterwards and a different fingerprint throws. The run
 * sits in m_run between hold() and release(), where stop() can reach it.
 */
#include "session/ReviewFlow.h"

#include "artifacts/ArtifactReviewRun.h"
#include "artifacts/ArtifactTemplates.h"
#include "artifacts/PublicationDestinations.h"
#include "artifacts/PublicationSnapshot.h"
#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/Graphemes.h"
#include "foundation/L10n.h"
#include "session/SessionHost.h"
#include "workspace/ProjectWorkflow.h"
#include "workspace/WorkspaceReferences.h"

#include <QPointer>

namespace {

// The content of a package, wherever it is published.
QString contentDigest(const QList<PublicationItem>& items)
{
    // Empty destinations keep the digest free of where the package goes, so choosing another
    // destination does not call for a new review.
    return PublicationSnapshot::digest(items, PublicationDestinations());
}

QMap<QString, QString> deliverables(const SessionHost& host)
{
    return ReviewCatalog::contents(host.folder(), ReviewCatalog::messageTexts(host.chat().messages),
                                   [](const QString& text, const QString& root) {
                                       return workspaceReferences(text, root, std::nullopt);
                                   });
}

// Several items can come from one file; the set names each file once, in sorted order.
std::set<QString> filesOf(const QList<PublicationItem>& items)
{
    std::set<QString> files;
    for (const PublicationItem& item : items)
        files.insert(item.path);
    return files;
}

AppIssue packageChanged()
{
    return AppIssue::localized("The package or its templates changed. Prepare the publication again.",
                               "Пакет или его шаблоны изменились. Подготовьте публикацию ещё раз.");
}

} // namespace

ReviewFlow::ReviewFlow(SessionHost& host, Send send) : m_host(host), m_send(std::move(send)) {}

ReviewFlow::~ReviewFlow() = default;

// Ownership is shared, so a coroutine still waiting on the run keeps it alive after release() or
// the flow's end.
std::shared_ptr<ArtifactReviewRun> ReviewFlow::hold()
{
    m_run = std::make_shared<ArtifactReviewRun>();
    return m_run;
}

void ReviewFlow::release()
{
    m_run.reset();
}

// False tells the caller that no review was held, so nothing was stopped.
bool ReviewFlow::stop()
{
    if (!m_run)
        return false;
    m_run->stop();
    return true;
}

// Rebuilds the package from the files as they are now and throws if it differs from the given
// items or breaks a template. A returned profile therefore also means that the content is still
// the same.
ReviewFlow::TemplateProfile ReviewFlow::reviewedTemplateProfile(const QList<PublicationItem>& items) const
{
    const std::set<QString> files = filesOf(items);
    const QMap<QString, QString> contents = deliverables(m_host);
    QList<ReviewArtifact> artifacts;
    QList<PublicationItem> current;
    for (const QString& file : files) {
        const auto text = contents.constFind(file);
        // A file that is gone adds no items, which then shows as a digest mismatch below.
        if (text == contents.cend())
            continue;
        artifacts.append(ReviewCatalog::makeArtifact(file, *text));
        current.append(artifacts.last().items);
    }
    // The rebuilt list takes all items of each file, so a package holding only some of them does
    // not match either.
    if (contentDigest(current) != contentDigest(items))
        throw AppIssue::localized("The files changed. Refresh the package before publishing.",
                                  "Файлы изменились. Обновите пакет перед публикацией.");
    const ArtifactTemplates templates =
        ArtifactTemplates::load(m_host.folder(), m_host.projectFolder(), ProjectWorkflow::workspaceFolders);
    if (const QStringList violations = templates.violations(artifacts); !violations.isEmpty())
        throw AppIssue(L10n::changesRequested() + QLatin1Char('\n') + violations.join(QLatin1Char('\n')));
    // A design package among the files brings its verified export and the
    // digest of its texts, so a changed design is a new review too.
    QString workflow = ProjectWorkflow(m_host.projectFolder()).instructions(m_host.folder(), false);
    for (const DesignWork& design : m_host.chat().designPackages.value_or(QList<DesignWork>())) {
        if (std::any_of(design.documents.cbegin(), design.documents.cend(),
                        [&](const QString& path) { return files.contains(path); }))
            workflow += QLatin1Char('\n') + design.reviewContext(m_host.folder());
    }
    // The fingerprint covers the workflow text with its design context, so a change there outdates
    // a stored review just as a changed template does.
    return {templates.fingerprint(artifacts, workflow),
            workflow + QLatin1Char('\n') + templates.instructions()};
}

// Throws for an empty package and while the chat is busy, since the review takes the busy period
// for itself.
QCoro::Task<ArtifactReviewRecord> ReviewFlow::ensureReview(QList<PublicationItem> items)
{
    if (items.isEmpty() || m_host.busy())
        throw AppIssue::localized("Finish the current operation before reviewing this package.",
                                  "Завершите текущую операцию, чтобы проверить этот пакет.");
    const QString digest = contentDigest(items);
    const TemplateProfile profile = reviewedTemplateProfile(items);
    const std::optional<ArtifactReviewRecord>& stored = m_host.chat().artifactReview;
    // Both must match: the digest notices edited content, the fingerprint edited templates,
    // workflow or design.
    if (stored && stored->digest == digest && stored->templateFingerprint == profile.fingerprint)
        co_return *stored;

    QPointer<ReviewFlow> self(this);
    QCoro::Task<QString> preparing = ProjectWorkflow(m_host.projectFolder()).prepareContext(m_host.folder());
    co_await preparing;
    if (!self)
        throw packageChanged();
    // The chat may have started other work, or the package its templates
    // may have changed, while the context was copied.
    if (m_host.busy() || reviewedTemplateProfile(items).fingerprint != profile.fingerprint)
        throw packageChanged();

    // There is no wait between the checks above and setRunning, so no other work of this thread
    // can slip in. The run is held first, so a stop finds it as soon as the chat is busy.
    const std::shared_ptr<ArtifactReviewRun> reviewer = hold();
    m_host.setRunning(true);
    m_host.setActivity(WorkspaceActivity::Reviewing);
    std::optional<ArtifactReviewRecord> record;
    std::exception_ptr failure;
    try {
        QCoro::Task<ArtifactReviewRecord> reviewing = reviewSelected(items, reviewer);
        record = co_await reviewing;
    } catch (...) {
        failure = std::current_exception();
    }
    // Done before the rethrow, so a failed review also leaves the chat idle. If the flow is gone,
    // the host is not touched.
    if (self) {
        release();
        m_host.setRunning(false);
        m_host.setActivity(WorkspaceActivity::Idle);
    }
    if (failure)
        std::rethrow_exception(failure);
    // With no failure caught, the record has been set.
    co_return *record;
}

// Takes items and reviewer by value because both are used across the wait.
QCoro::Task<ArtifactReviewRecord> ReviewFlow::reviewSelected(QList<PublicationItem> items,
                                                             std::shared_ptr<ArtifactReviewRun> reviewer)
{
    const std::set<QString> files = filesOf(items);
    const QString digest = contentDigest(items);
    const TemplateProfile profile = reviewedTemplateProfile(items);
    const WorkspaceConversation& chat = m_host.chat();

    QPointer<ReviewFlow> self(this);
    QCoro::Task<ArtifactReviewRecord> running =
        reviewer->run(chat.agent, m_host.folder(), QStringList(files.cbegin(), files.cend()), digest,
                      requestText(chat.messages), profile.fingerprint, profile.instructions);
    const ArtifactReviewRecord record = co_await running;
    if (!self)
        throw packageChanged();
    // This call throws by itself if the files changed, so the record is stored only when content
    // and templates are both as they were at the start.
    if (reviewedTemplateProfile(items).fingerprint != profile.fingerprint)
        throw AppIssue::localized("The templates changed during review. Review the new version.",
                                  "Во время ревью шаблоны изменились. Проверьте новую версию.");
    m_host.changeChat([&](WorkspaceConversation& stored) { stored.artifactReview = record; });
    m_host.persist();
    co_return record;
}

// False means that nothing was sent. Blank feedback, no paths or a busy chat are refused silently;
// unreadable or missing files also set an issue.
QCoro::Task<bool> ReviewFlow::requestRevision(QStringList paths, QString feedback)
{
    const QString trimmed = feedback.trimmed();
    if (trimmed.isEmpty() || paths.isEmpty() || m_host.busy())
        co_return false;
    QMap<QString, QString> contents;
    try {
        contents = deliverables(m_host);
    } catch (const std::exception& error) {
        m_host.setIssue(AppIssue::describe(error));
        co_return false;
    }
    for (const QString& path : paths) {
        if (!contents.contains(path)) {
            m_host.setIssue(L10n::text(
                QStringLiteral("The selected files changed. Refresh the review and try again."),
                QStringLiteral("Выбранные файлы изменились. Обновите ревью и повторите попытку.")));
            co_return false;
        }
    }
    co_return co_await m_send(revisionRequest(paths, trimmed), WorkspacePersona::Author, false,
                              std::set<QString>(paths.cbegin(), paths.cend()));
}

// Keeps the original request and the latest ones within a fixed size. Of 12 user messages the
// first is taken, 11 remain, and mid(3) leaves messages 5 to 12.
QString ReviewFlow::requestText(const QList<WorkspaceMessage>& messages)
{
    QStringList bodies;
    for (const WorkspaceMessage& message : messages) {
        if (message.author == WorkspaceMessage::userAuthor())
            bodies << message.body;
    }
    const QString first = bodies.isEmpty() ? QString() : Graphemes::first(bodies.takeFirst(), 4000);
    const QStringList latest = bodies.mid(std::max<qsizetype>(0, bodies.size() - 8));
    // The joined text is cut from the front, so the newest messages survive when eight of them
    // exceed 8000 graphemes.
    return first + QLatin1Char('\n') + Graphemes::last(latest.join(QLatin1Char('\n')), 8000);
}

QString ReviewFlow::revisionRequest(const QStringList& paths, const QString& feedback)
{
    QStringList list;
    for (const QString& path : paths)
        list << QStringLiteral("- ") + path;
    return L10n::text(QStringLiteral("Revise these existing deliverables in place and check any affected "
                                     "references.\n"),
                      QStringLiteral("Обновите эти файлы и проверьте связанные ссылки.\n")) +
           list.join(QLatin1Char('\n')) +
           L10n::text(QStringLiteral("\n\nRequested changes\n"),
                      QStringLiteral("\n\nЗапрошенные изменения\n")) +
           feedback;
}
