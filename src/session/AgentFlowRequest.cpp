// The prompt of an agent request and the start of its busy period.
#include "session/AgentFlow.h"

#include "artifacts/ArtifactTemplates.h"
#include "artifacts/ReviewCatalog.h"
#include "connectors/DesignWork.h"
#include "foundation/AppIssue.h"
#include "session/DesignExportFlow.h"
#include "session/SessionHost.h"
#include "session/SessionPrompt.h"
#include "workspace/ProjectWorkflow.h"
#include "workspace/WorkspaceReferences.h"

// Everything that can throw while the request is built comes before the chat is changed, so those
// early exits add no messages. A false from launch() is different: by then the request and an
// empty reply are in the chat.
QCoro::Task<bool> AgentFlow::send(QString text, WorkspacePersona role, bool fromComposer,
                                  std::set<QString> revisionPaths)
{
    if (text.isEmpty())
        co_return false;

    // A reference to the live chat, so all that the prompt needs from it is read before
    // changeChat() below adds the new messages.
    const WorkspaceConversation& record = m_host.chat();
    const QStringList files = fromComposer ? record.pendingFiles.value_or(QStringList()) : QStringList();
    const QString body = SessionPrompt::messageBody(text, files);
    const WorkspaceAgent agent = record.agent;
    const QString replyAuthor = WorkspaceMessage::agentAuthor(agent, role);

    // The tool resumes its own session and already knows the exchange when
    // it wrote the last message itself.
    QString recent;
    const bool resumes = record.sessions.contains(WorkspaceConversation::sessionKey(agent, role)) &&
                         !record.messages.isEmpty() && record.messages.last().author == replyAuthor;
    if (!resumes) {
        QList<std::pair<QString, QString>> lines;
        // Takes the tail of the chat. The signed type matters: if recentMessages were 10, a chat
        // of 25 would start at 15, while one of 4 would give -6, which max() lifts to 0.
        const qsizetype start =
            std::max<qsizetype>(0, record.messages.size() - SessionPrompt::recentMessages);
        for (qsizetype i = start; i < record.messages.size(); ++i)
            lines.append({record.messages[i].displayAuthor(), record.messages[i].body});
        recent = SessionPrompt::recentConversation(lines);
    }

    QString workflow;
    std::optional<ArtifactTemplates> templates;
    std::optional<WorkspaceArtifactWrite> write;
    try {
        // The text is also kept in the run: launch() compares it with a fresh prepareContext() and
        // refuses to start when the two differ.
        workflow = ProjectWorkflow(m_host.projectFolder()).instructions(m_host.folder(), false);
        templates = ArtifactTemplates::load(m_host.folder(), m_host.projectFolder(),
                                            ProjectWorkflow::workspaceFolders);
        // The contents are captured before the tool runs, as checkDeliverables() finds changed
        // files by comparing with them. A reviewer gets no `write`, so its end reports that it
        // writes nothing.
        if (role != WorkspacePersona::Reviewer) {
            write = WorkspaceArtifactWrite{
                *templates,
                ReviewCatalog::contents(m_host.folder(), ReviewCatalog::messageTexts(record.messages),
                                        [](const QString& text, const QString& root) {
                                            return workspaceReferences(text, root, std::nullopt);
                                        }),
                revisionPaths};
        }
    } catch (const std::exception& error) {
        m_host.setIssue(AppIssue::describe(error));
        co_return false;
    }

    // The most recent package the request names by stem or by one of its
    // documents is worked on again.
    std::optional<DesignWork> named;
    const QList<DesignWork> packages = record.designPackages.value_or(QList<DesignWork>());
    // Walks from the newest package to the oldest and stops at the first match.
    for (auto it = packages.crbegin(); it != packages.crend() && !named; ++it) {
        const bool shares = std::any_of(it->documents.cbegin(), it->documents.cend(),
                                        [&](const QString& path) { return revisionPaths.contains(path); });
        if (shares || text.contains(it->stem))
            named = *it;
    }
    const DesignWork design = named.value_or(DesignWork());
    const bool designRequested =
        named || role == WorkspacePersona::Designer || DesignWork::explicitlyRequested(text);
    // A designer gets the assignment itself. Any other role gets the rule for asking for one with
    // the marker that ended() searches the reply for.
    const QString designText = role == WorkspacePersona::Designer
                                   ? design.instructions(agent)
                                   : SessionPrompt::handoffRule(DesignWork::handoff());

    SessionPrompt::Request pieces;
    pieces.roleTitle = role.title();
    pieces.agentTitle = agent.title();
    pieces.chatID = record.id.toString(QUuid::WithoutBraces).toUpper();
    pieces.roleInstructions = role.instructions();
    pieces.workflow = workflow;
    pieces.templates = templates->instructions();
    pieces.design = designText;
    pieces.recent = recent;
    pieces.body = body;
    const QString prompt = SessionPrompt::request(pieces);

    // The busy period starts here; a Stop from now on holds until it ends.
    m_host.setIssue(QString());
    m_host.setRunning(true);
    const WorkspaceMessage reply(replyAuthor, QString());
    // The order inside matters: the title is taken only while the chat has no messages, and the
    // empty reply goes in last, because ended() judges the run by the last message.
    m_host.changeChat([&](WorkspaceConversation& chat) {
        chat.interrupted = true;
        if (chat.messages.isEmpty())
            chat.title = SessionPrompt::title(text);
        chat.messages.append(WorkspaceMessage(WorkspaceMessage::userAuthor(), body));
        chat.messages.append(reply);
        if (fromComposer)
            chat.pendingFiles.reset();
        chat.artifactReview.reset();
    });
    m_host.setActivity(WorkspaceActivity::starting(agent));
    if (fromComposer)
        m_host.setDraft(QString());
    // Saves the request and the `interrupted` mark before the tool is launched.
    m_host.persist();
    // Other roles have their package recorded later, in handOff(), when a designer is really
    // called in.
    if (role == WorkspacePersona::Designer)
        DesignExportFlow::remember(m_host, design, revisionPaths, std::nullopt);

    SessionRun run;
    run.agent = agent;
    run.role = role;
    run.prompt = prompt;
    run.workflow = workflow;
    run.write = write;
    // Left unset otherwise, which is how ended() knows that no design was assigned.
    if (designRequested)
        run.design = design;
    co_return co_await launch(std::move(run), reply.id);
}
