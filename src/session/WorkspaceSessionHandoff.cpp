// The hand-off of an analyst's or author's request to a designer run.
#include "session/WorkspaceSession.h"

#include "session/SessionRun.h"

void WorkspaceSession::handOffToDesigner(SessionRun ended, std::set<QString> checked, DesignWork design)
{
    editReply([](QString& body) { body = body.remove(DesignWork::handoff()).trimmed(); });
    remember(design, checked, std::nullopt);

    const WorkspaceMessage reply(WorkspaceMessage::agentAuthor(ended.agent, WorkspacePersona::Designer),
                                 QString());
    m_assistantID = reply.id;
    changeChat([&](WorkspaceConversation& chat) { chat.messages.append(reply); });
    persist();
    const qsizetype count = m_chat.messages.size();
    const QString findings = count >= 2 ? m_chat.messages[count - 2].body : QString();

    SessionRun designer;
    designer.agent = ended.agent;
    designer.role = WorkspacePersona::Designer;
    designer.prompt =
        QStringLiteral("You are the product designer in a new, separate session. Use the original "
                       "request, project settings and author's evidence below. Read the documents "
                       "at the cited paths. Keep all files and UI copy in the requested interface "
                       "language.\n") +
        ended.prompt + QStringLiteral("\nAuthor's findings:\n") + findings +
        QStringLiteral("\nDesigner assignment:\n") + design.instructions(ended.agent);
    designer.workflow = ended.workflow;
    designer.write = ended.write;
    designer.design = design;
    // A Stop pressed since the busy period began ends it here (the launch
    // checks first), so the designer never starts after it.
    launchAgent(std::move(designer));
}
