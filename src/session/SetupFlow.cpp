/*
 * Runs a project setup on behalf of a chat. A request without a configured project is parked with
 * the host; otherwise it becomes a user message, progress is appended as it arrives, and the end
 * leaves a system note. The run is shared between this object and the waiting coroutine, so either
 * may go first. After the wait nothing of this object may be touched until it is known to exist.
 */
#include "session/SetupFlow.h"

#include "foundation/AppIssue.h"
#include "foundation/Graphemes.h"
#include "foundation/L10n.h"
#include "session/SessionHost.h"
#include "session/SessionPrompt.h"
#include "workspace/ProjectWorkflow.h"

#include <QPointer>

SetupFlow::SetupFlow(SessionHost& host) : m_host(host), m_backend(&ProjectSetupRun::perform) {}

SetupFlow::~SetupFlow()
{
    if (m_run)
        m_run->stop();
}

bool SetupFlow::stop()
{
    if (!m_run)
        return false;
    m_run->stop();
    return true;
}

// A configuration that cannot be read counts as not ready here, while run() reports the same
// failure as an issue.
bool SetupFlow::ready() const
{
    try {
        const auto configuration = ProjectWorkflow(m_host.projectFolder()).configuration();
        return configuration && configuration->project;
    } catch (const std::exception&) {
        return false;
    }
}

// The text is taken by value, since the coroutine still uses it after its caller has moved on.
QCoro::Task<> SetupFlow::run(QString text)
{
    const ProjectWorkflow workflow(m_host.projectFolder());
    std::optional<ProjectWorkflow::Configuration> configuration;
    try {
        configuration = workflow.configuration();
    } catch (const std::exception& error) {
        m_host.setIssue(AppIssue::describe(error));
        co_return;
    }
    if (!configuration || !configuration->project) {
        // Only the parked text and the issue are set: the message is not posted, and the draft and
        // pending files stay as they are.
        m_host.setPendingSetup(text);
        m_host.setIssue(
            L10n::text(QStringLiteral("Choose the project's repository to continue setup."),
                       QStringLiteral("Для продолжения настройки выберите репозиторий проекта.")));
        co_return;
    }

    // Held here so that Stop reaches it, and by this task so that it outlives
    // a session dropped meanwhile.
    const auto setup = std::make_shared<ProjectSetupRun>();
    m_run = setup;
    m_host.setRunning(true);
    // Set before the save below, so the stored record already reads as interrupted while the setup
    // is in progress.
    m_host.changeChat([](WorkspaceConversation& chat) { chat.interrupted = true; });
    m_host.setActivity(WorkspaceActivity::InspectingProject);
    m_host.setIssue(QString());
    // Copied before the edit below clears the pending files, because the run still needs them.
    const QStringList attachments = m_host.chat().pendingFiles.value_or(QStringList());
    m_host.changeChat([&](WorkspaceConversation& chat) {
        if (chat.messages.isEmpty())
            chat.title = Graphemes::first(text, SessionPrompt::titleCharacters);
        chat.messages.append(WorkspaceMessage(WorkspaceMessage::userAuthor(), text));
        chat.pendingFiles.reset();
        chat.artifactReview.reset();
    });
    m_host.setDraft(QString());
    m_host.persist();

    const WorkspaceAgent agent = m_host.chat().agent;
    const QString author = WorkspaceMessage::agentAuthor(agent, WorkspacePersona::Analyst);
    // Becomes null when this object is destroyed, which both the progress reports and the code
    // after the wait check.
    QPointer<SetupFlow> self(this);
    const ProjectSetupRun::Report report = [self, author](const QString& progress) {
        if (!self)
            return;
        self->m_host.changeChat(
            [&](WorkspaceConversation& chat) { chat.messages.append(WorkspaceMessage(author, progress)); });
        self->m_host.persist();
    };

    std::optional<QString> note;
    bool failed = false;
    try {
        auto running = setup->run(workflow, m_host.folder(), agent, text, attachments, m_backend, report);
        co_await running;
    } catch (const ProjectSetupRun::Cancelled&) {
        note = QStringLiteral("Остановлено пользователем.");
    } catch (const std::exception& error) {
        note = AppIssue::describe(error);
        failed = true;
    }
    // Comes before any use of m_host or m_run, which are gone with the object.
    if (!self)
        co_return;
    if (!note) {
        m_host.changeChat([](WorkspaceConversation& chat) {
            chat.messages.append(WorkspaceMessage(
                WorkspaceMessage::systemAuthor(),
                L10n::text(QStringLiteral("Review the setup files in Project settings. You can confirm each "
                                          "engine after validation."),
                           QStringLiteral("Просмотрите файлы в настройках проекта. Каждую систему можно "
                                          "подтвердить после проверки."))));
        });
    } else {
        // A stop by the user leaves only the note; a failure is shown as the issue too, which
        // recordIssue() does not set.
        if (failed)
            m_host.setIssue(*note);
        m_host.recordIssue(*note);
    }
    // Cleared first, so stop() already answers false when finish() takes the session back to idle.
    m_run.reset();
    m_host.finish();
}
