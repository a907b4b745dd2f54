#include "session/WorkspaceSession.h"

#include "agent/WorkspaceProcess.h"
#include "artifacts/ArtifactReviewRun.h"
#include "foundation/AtomicFile.h"
#include "foundation/L10n.h"
#include "workspace/RecordCodec.h"

namespace {

const QString interruptedNote = QStringLiteral("Прошлый запуск прервался до получения результата.");

} // namespace

WorkspaceSession::WorkspaceSession(WorkspaceConversation chat, QString folder, QString projectFolder,
                                   QString metadata, QObject* parent)
    : QObject(parent), m_chat(std::move(chat)), m_folder(std::move(folder)),
      m_projectFolder(std::move(projectFolder)), m_metadata(std::move(metadata)),
      m_setupBackend(&ProjectSetupRun::perform), m_id(m_chat.id)
{
    if (!m_chat.interrupted)
        return;
    // The application ended during a run: its reply placeholder is dropped and
    // the chat says once that the run was cut off.
    m_chat.messages.removeIf([](const WorkspaceMessage& message) { return message.body.isEmpty(); });
    m_chat.messages.append(WorkspaceMessage(WorkspaceMessage::systemAuthor(), interruptedNote));
    m_chat.interrupted = false;
    persist();
}

WorkspaceSession::~WorkspaceSession() = default;

void WorkspaceSession::setDraft(const QString& draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    emit draftChanged();
}

void WorkspaceSession::setPublishingArtifacts(bool publishing)
{
    if (publishing == m_publishingArtifacts)
        return;
    m_publishingArtifacts = publishing;
    emit publishingArtifactsChanged();
}

void WorkspaceSession::persist()
{
    try {
        AtomicFile::write(m_metadata, m_chat.encode());
    } catch (const std::exception& error) {
        setIssue(L10n::text(QStringLiteral("Could not save this chat. "),
                            QStringLiteral("Не удалось сохранить чат на диске. ")) +
                 RecordCodec::describe(error));
    }
}

void WorkspaceSession::stop()
{
    if (m_setupRun) {
        m_setupRun->stop();
        return;
    }
    if (m_reviewRun) {
        m_reviewRun->stop();
        return;
    }
    if (!m_running || m_stopRequested)
        return;
    m_stopRequested = true;
    setActivity(WorkspaceActivity::Stopping);
    if (m_active)
        m_active->stop();
    if (m_exportProcess && m_exportProcess->state() != QProcess::NotRunning)
        m_exportProcess->terminate();
}

void WorkspaceSession::recordIssue(const QString& text)
{
    changeChat([&](WorkspaceConversation& chat) {
        const std::optional<QUuid> last =
            chat.messages.isEmpty() ? std::nullopt : std::optional<QUuid>(chat.messages.last().id);
        if (last == m_assistantID && !chat.messages.isEmpty() && chat.messages.last().body.isEmpty())
            chat.messages.removeLast();
        chat.messages.append(WorkspaceMessage(WorkspaceMessage::systemAuthor(), text));
    });
}

void WorkspaceSession::finish()
{
    setRunning(false);
    if (m_chat.interrupted)
        changeChat([](WorkspaceConversation& chat) { chat.interrupted = false; });
    setActivity(WorkspaceActivity::Idle);
    m_active.reset();
    m_runID.reset();
    persist();
}

void WorkspaceSession::setChat(const WorkspaceConversation& chat)
{
    changeChat([&chat](WorkspaceConversation& record) { record = chat; });
}

void WorkspaceSession::changeChat(const std::function<void(WorkspaceConversation&)>& change)
{
    change(m_chat);
    emit chatChanged();
}

void WorkspaceSession::setActivity(WorkspaceActivity activity)
{
    // Compared by kind and agent alike, so a change of agent is announced too.
    if (activity.kind() == m_activity.kind() && activity.agent() == m_activity.agent())
        return;
    m_activity = activity;
    emit activityChanged();
}

void WorkspaceSession::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    emit runningChanged();
}

void WorkspaceSession::setImporting(bool importing)
{
    if (importing == m_importing)
        return;
    m_importing = importing;
    emit importingChanged();
}

void WorkspaceSession::setIssue(const QString& issue)
{
    if (issue == m_issue)
        return;
    m_issue = issue;
    emit issueChanged();
}

void WorkspaceSession::setPendingSetup(const std::optional<QString>& pendingSetup)
{
    if (pendingSetup == m_pendingSetup)
        return;
    m_pendingSetup = pendingSetup;
    emit pendingSetupChanged();
}
