// Request dispatch and prompt assembly of a chat session.
#include "session/WorkspaceSession.h"

#include "session/SessionRun.h"

#include "artifacts/ArtifactTemplates.h"
#include "artifacts/ReviewCatalog.h"
#include "connectors/DesignWork.h"
#include "foundation/AppIssue.h"
#include "session/SessionPrompt.h"
#include "setup/ProjectSetupRun.h"
#include "workspace/ProjectWorkflow.h"
#include "workspace/WorkspaceReferences.h"

#include <QPointer>

QCoro::Task<> WorkspaceSession::requestSend()
{
    if (m_running || m_importing || m_publishingArtifacts)
        co_return;
    const QString text = m_draft.trimmed();
    if (text.isEmpty())
        co_return;
    QPointer<WorkspaceSession> self(this);
    if (co_await handleExportRequest(text))
        co_return;
    if (!self)
        co_return;
    if (ProjectSetupRun::requested(text)) {
        co_await runProjectSetup(text);
        co_return;
    }
    co_await send(text, m_chat.persona, true, {});
}

QCoro::Task<bool> WorkspaceSession::send(QString text, WorkspacePersona role, bool fromComposer,
                                         std::set<QString> revisionPaths)
{
    if (m_running || m_importing || m_publishingArtifacts || text.isEmpty())
        co_return false;

    const QStringList files = fromComposer ? m_chat.pendingFiles.value_or(QStringList()) : QStringList();
    const QString body = SessionPrompt::messageBody(text, files);
    const WorkspaceAgent agent = m_chat.agent;
    const QString replyAuthor = WorkspaceMessage::agentAuthor(agent, role);

    // The tool resumes its own session and already knows the exchange when
    // it wrote the last message itself.
    QString recent;
    const bool resumes = m_chat.sessions.contains(WorkspaceConversation::sessionKey(agent, role)) &&
                         !m_chat.messages.isEmpty() && m_chat.messages.last().author == replyAuthor;
    if (!resumes) {
        QList<std::pair<QString, QString>> lines;
        const qsizetype start =
            std::max<qsizetype>(0, m_chat.messages.size() - SessionPrompt::recentMessages);
        for (qsizetype i = start; i < m_chat.messages.size(); ++i)
            lines.append({m_chat.messages[i].displayAuthor(), m_chat.messages[i].body});
        recent = SessionPrompt::recentConversation(lines);
    }

    QString workflow;
    std::optional<ArtifactTemplates> templates;
    std::optional<WorkspaceArtifactWrite> write;
    try {
        workflow = ProjectWorkflow(m_projectFolder).instructions(m_folder, false);
        templates = ArtifactTemplates::load(m_folder, m_projectFolder, ProjectWorkflow::workspaceFolders);
        if (role != WorkspacePersona::Reviewer) {
            write = WorkspaceArtifactWrite{
                *templates,
                ReviewCatalog::contents(m_folder, ReviewCatalog::messageTexts(m_chat.messages),
                                        [](const QString& text, const QString& root) {
                                            return workspaceReferences(text, root, std::nullopt);
                                        }),
                revisionPaths};
        }
    } catch (const std::exception& error) {
        setIssue(AppIssue::describe(error));
        co_return false;
    }

    // The most recent package the request names by stem or by one of its
    // documents is worked on again.
    std::optional<DesignWork> named;
    const QList<DesignWork> packages = m_chat.designPackages.value_or(QList<DesignWork>());
    for (auto it = packages.crbegin(); it != packages.crend() && !named; ++it) {
        const bool shares = std::any_of(it->documents.cbegin(), it->documents.cend(),
                                        [&](const QString& path) { return revisionPaths.contains(path); });
        if (shares || text.contains(it->stem))
            named = *it;
    }
    const DesignWork design = named.value_or(DesignWork());
    const bool designRequested =
        named || role == WorkspacePersona::Designer || DesignWork::explicitlyRequested(text);
    const QString designText = role == WorkspacePersona::Designer
                                   ? design.instructions(agent)
                                   : SessionPrompt::handoffRule(DesignWork::handoff());

    SessionPrompt::Request pieces;
    pieces.roleTitle = role.title();
    pieces.agentTitle = agent.title();
    pieces.chatID = m_chat.id.toString(QUuid::WithoutBraces).toUpper();
    pieces.roleInstructions = role.instructions();
    pieces.workflow = workflow;
    pieces.templates = templates->instructions();
    pieces.design = designText;
    pieces.recent = recent;
    pieces.body = body;
    const QString prompt = SessionPrompt::request(pieces);

    // The busy period starts here; a Stop from now on holds until it ends.
    m_stopRequested = false;
    setIssue(QString());
    setRunning(true);
    const WorkspaceMessage reply(replyAuthor, QString());
    m_assistantID = reply.id;
    changeChat([&](WorkspaceConversation& chat) {
        chat.interrupted = true;
        if (chat.messages.isEmpty())
            chat.title = SessionPrompt::title(text);
        chat.messages.append(WorkspaceMessage(WorkspaceMessage::userAuthor(), body));
        chat.messages.append(reply);
        if (fromComposer)
            chat.pendingFiles.reset();
        chat.artifactReview.reset();
    });
    setActivity(WorkspaceActivity::starting(agent));
    if (fromComposer)
        setDraft(QString());
    persist();
    if (role == WorkspacePersona::Designer)
        remember(design, revisionPaths, std::nullopt);

    SessionRun run;
    run.agent = agent;
    run.role = role;
    run.prompt = prompt;
    run.workflow = workflow;
    run.write = write;
    if (designRequested)
        run.design = design;
    co_return co_await launchAgent(std::move(run));
}
