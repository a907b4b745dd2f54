#pragma once

#include "agent/WorkspaceActivity.h"
#include "workspace/WorkspaceConversation.h"

#include <functional>
#include <optional>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

// What a flow of a chat (an agent request, a design export, a setup request)
// needs of the session that owns it: the record and its edits, the published
// state and the common end of a busy period. Main thread only.
class SessionHost
{
public:
    virtual const WorkspaceConversation& chat() const = 0;
    virtual const QString& folder() const = 0;
    virtual const QString& projectFolder() const = 0;

    virtual void changeChat(const std::function<void(WorkspaceConversation&)>& change) = 0;
    // Edits the text of one reply while it streams in.
    virtual void editReply(const QUuid& reply, const std::function<void(QString&)>& edit) = 0;
    // Adds a system note, in place of `emptyReply` when that is the last
    // message and still empty. Neither saves nor touches `issue`.
    virtual void recordIssue(const QString& text, const std::optional<QUuid>& emptyReply = std::nullopt) = 0;
    virtual void setIssue(const QString& issue) = 0;
    virtual void setActivity(WorkspaceActivity activity) = 0;
    // Running from false to true begins a busy period, which clears a
    // Stop pressed in the one before.
    virtual void setRunning(bool running) = 0;
    virtual void setDraft(const QString& draft) = 0;
    virtual void setPendingSetup(const std::optional<QString>& pendingSetup) = 0;
    // A run, an import or a publication is in progress.
    virtual bool busy() const = 0;
    // Whether Stop was pressed since the busy period began.
    virtual bool stopRequested() const = 0;
    virtual void persist() = 0;
    // The common end of every run: back to idle, then saved.
    virtual void finish() = 0;
    // Runs a task to its end without awaiting it; its failure becomes `issue`.
    virtual void detach(QCoro::Task<> task) = 0;

protected:
    ~SessionHost() = default;
};
