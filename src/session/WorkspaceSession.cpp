/*
 * Holds one chat's record and published state in memory and turns changes of them into signals.
 * The flows work on this state through the SessionHost functions: they edit the record with
 * changeChat or editReply, set the activity and the running flag, and close a run with finish().
 * The simple setters emit only when the value differs, so a slot that writes the same value back
 * cannot loop. Editing does not save: the record reaches the disk only through persist(), which
 * finish() calls last.
 */
#include "session/WorkspaceSession.h"

#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/AtomicFile.h"
#include "foundation/L10n.h"
#include "session/AgentFlow.h"
#include "session/ChatNote.h"
#include "session/DesignExportFlow.h"
#include "session/SetupFlow.h"

#include <QMetaObject>
#include <QPointer>

namespace {

const QString interruptedNote = QStringLiteral("Прошлый запуск прервался до получения результата.");

} // namespace

// Members are initialised in the order the header declares them, so m_id reads the id from m_chat,
// which already holds the record, and not from the moved-from parameter.
WorkspaceSession::WorkspaceSession(WorkspaceConversation chat, QString folder, QString projectFolder,
                                   QString metadata, QObject* parent)
    : QObject(parent), m_chat(std::move(chat)), m_folder(std::move(folder)),
      m_projectFolder(std::move(projectFolder)), m_metadata(std::move(metadata)), m_id(m_chat.id),
      m_review(std::make_unique<ReviewFlow>(
          static_cast<SessionHost&>(*this),
          [this](QString text, WorkspacePersona role, bool fromComposer, std::set<QString> revisionPaths) {
              // m_agent is read when the callback runs, not when it is created. The review flow is
              // built before the agent flow, so it must not call this from its own constructor.
              return m_agent->send(std::move(text), role, fromComposer, std::move(revisionPaths));
          })),
      m_designExport(std::make_unique<DesignExportFlow>(static_cast<SessionHost&>(*this))),
      m_agent(std::make_unique<AgentFlow>(static_cast<SessionHost&>(*this), *m_review, *m_designExport)),
      m_setup(std::make_unique<SetupFlow>(static_cast<SessionHost&>(*this)))
{
    if (!m_chat.interrupted)
        return;
    // The application ended during a run: its reply placeholder is dropped and
    // the chat says once that the run was cut off.
    m_chat.messages.removeIf([](const WorkspaceMessage& message) { return message.body.isEmpty(); });
    // The record is edited directly, without changeChat, because nobody can be connected to
    // chatChanged during construction.
    m_chat.messages.append(WorkspaceMessage(WorkspaceMessage::systemAuthor(), interruptedNote));
    // Cleared before the save; otherwise the next load would add the note a second time.
    m_chat.interrupted = false;
    persist();
}

// Defined here because the unique_ptr members need the complete flow types, which the header only
// declares. Members go in reverse order, so the agent flow is destroyed before the two flows it
// refers to.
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
        // Encoding is inside the try as well, so its exceptions also become the issue. A
        // successful save does not clear an older issue.
        AtomicFile::write(m_metadata, m_chat.encode());
    } catch (const std::exception& error) {
        setIssue(L10n::text(QStringLiteral("Could not save this chat. "),
                            QStringLiteral("Не удалось сохранить чат на диске. ")) +
                 AppIssue::describe(error));
    }
}

void WorkspaceSession::stop()
{
    // A flow that returns true has taken the request, and the ones after it are not asked.
    if (m_setup->stop())
        return;
    if (m_review->stop())
        return;
    if (!m_running || m_stopRequested)
        return;
    // Set before the flows are told, so stopRequested() already answers true if they ask while
    // stopping. The run itself stays marked as running until finish().
    m_stopRequested = true;
    setActivity(WorkspaceActivity::Stopping);
    m_agent->stop();
    m_designExport->stop();
}

void WorkspaceSession::detach(QCoro::Task<> task)
{
    Async::detach(std::move(task), this,
                  [this](std::exception_ptr failure) { setIssue(AppIssue::describe(failure)); });
}

void WorkspaceSession::recordIssue(const QString& text, const std::optional<QUuid>& emptyReply)
{
    // The text becomes part of the chat record, unlike setIssue, and is saved only by a later
    // persist().
    changeChat([&](WorkspaceConversation& chat) { ChatNote::add(chat, text, emptyReply); });
}

void WorkspaceSession::finish()
{
    setRunning(false);
    // The mark must be gone before persist() below, or the next load would take a completed run
    // for one that was cut off.
    if (m_chat.interrupted)
        changeChat([](WorkspaceConversation& chat) { chat.interrupted = false; });
    setActivity(WorkspaceActivity::Idle);
    persist();
}

void WorkspaceSession::setChat(const WorkspaceConversation& chat)
{
    // Replaces the whole record, messages included, so the caller must start from a current copy:
    // whatever was added since that copy was taken is lost.
    changeChat([&chat](WorkspaceConversation& record) { record = chat; });
}

void WorkspaceSession::changeChat(const std::function<void(WorkspaceConversation&)>& change)
{
    change(m_chat);
    emit chatChanged();
}

void WorkspaceSession::editReply(const QUuid& reply, const std::function<void(QString&)>& edit)
{
    // Searched from the end, where the reply being written normally stands. An unknown id changes
    // nothing and emits nothing.
    for (qsizetype i = m_chat.messages.size() - 1; i >= 0; --i) {
        if (m_chat.messages[i].id == reply) {
            edit(m_chat.messages[i].body);
            emit replyChanged(reply);
            announceChat();
            return;
        }
    }
}

void WorkspaceSession::announceChat()
{
    // Streaming edits arrive one per output line; the chat is announced once
    // for all edits queued so far, so observers of the whole chat do not redo
    // their work for every piece of a long reply.
    if (m_chatChangePending)
        return;
    // With ten edits before the event loop runs again, the first queues the call, the other nine
    // return above, and chatChanged is emitted once.
    m_chatChangePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so an edit made by a slot queues a new announcement
            // instead of being swallowed.
            m_chatChangePending = false;
            emit chatChanged();
        },
        Qt::QueuedConnection);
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
    // Reset only when a run starts, so after a stopped run stopRequested() stays true until the
    // next one.
    if (running)
        m_stopRequested = false;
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
