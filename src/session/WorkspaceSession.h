#pragma once

#include "agent/WorkspaceActivity.h"
#include "artifacts/ArtifactReviewRecord.h"
#include "artifacts/PublicationItem.h"
#include "session/ReviewFlow.h"
#include "session/SessionHost.h"
#include "setup/ProjectSetupRun.h"
#include "workspace/WorkspaceConversation.h"

#include <memory>
#include <optional>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QUuid>

class AgentFlow;
class DesignExportFlow;
class SetupFlow;

// The live object of one chat: it owns the chat record and writes it back to
// its file, publishes what the chat window shows and dispatches a send to the
// flow that handles it (an agent request, a design export, a setup request),
// each of which holds its own current work. Main thread only; every published
// field has its own change signal.
class WorkspaceSession : public QObject, private SessionHost
{
    Q_OBJECT

public:
    // A record saved while a run was in progress is recovered here: its empty
    // messages go, a note says the run was cut off, and it is saved at once.
    WorkspaceSession(WorkspaceConversation chat, QString folder, QString projectFolder, QString metadata,
                     QObject* parent = nullptr);
    ~WorkspaceSession() override;

    // Published.
    const WorkspaceConversation& chat() const override { return m_chat; }
    // The chat window's own edits of the record (the agent and the
    // role); the window saves them with persist().
    void setChat(const WorkspaceConversation& chat);
    const QString& draft() const { return m_draft; }
    void setDraft(const QString& draft) override;
    WorkspaceActivity activity() const { return m_activity; }
    bool running() const { return m_running; }
    bool importing() const { return m_importing; }
    bool publishingArtifacts() const { return m_publishingArtifacts; }
    void setPublishingArtifacts(bool publishing);
    const QString& issue() const { return m_issue; }
    const std::optional<QString>& pendingSetup() const { return m_pendingSetup; }

    // Fixed at creation.
    QUuid id() const { return m_id; }
    const QString& folder() const override { return m_folder; }
    const QString& projectFolder() const override { return m_projectFolder; }
    const QString& metadata() const { return m_metadata; }

    // Writes the record atomically; a failure becomes `issue` and changes
    // nothing else.
    void persist() override;
    // Stops the chat's current work: a setup run, else a reviewer run, else
    // the agent run and design export. Only signals; a second call while
    // stopping does nothing.
    void stop();

    // Request dispatch, runs and attachments (WorkspaceSession*.cpp beside this one).
    // The operations that start work return at once; the work goes on in the
    // background and a failure of it becomes `issue`.
    // The composer's send action: a repeated design export, a setup request or an agent run.
    void requestSend();
    // Copies the files into inputs/ in the background and adds them to the pending list.
    void importFiles(const QStringList& files);
    void removeAttachment(const QString& path);
    // Packages whose saved scene exists and whose export is pending, failed or incomplete.
    QList<DesignWork> retryableDesigns() const;
    // The chat view's retry of one package's export.
    void retryDesignExport(const QString& stem);
    // Sends a parked setup request again once the project has a repository
    // and the composer still holds it; the shell calls it when project
    // settings close.
    void resumePendingSetup();
    // The engine operations that setup runs of this chat use; the engine's
    // own (ProjectSetupRun::perform) unless replaced.
    void setSetupBackend(ProjectSetupRun::Backend backend);

    // The review sheet's independent review (WorkspaceSessionReview.cpp).
    // The fingerprint of what decides a review and the reviewer's template
    // instructions; throws when the files no longer match the items or break
    // their templates.
    ReviewFlow::TemplateProfile reviewedTemplateProfile(const QList<PublicationItem>& items) const;
    // The stored verdict while the package and its templates are unchanged,
    // else a new reviewer run whose record is stored in the chat.
    QCoro::Task<ArtifactReviewRecord> ensureArtifactReview(QList<PublicationItem> items);
    // An author run over exactly the chosen files; true when it started.
    QCoro::Task<bool> requestArtifactRevision(QStringList paths, QString feedback);

signals:
    void chatChanged();
    void draftChanged();
    void activityChanged();
    void runningChanged();
    void importingChanged();
    void publishingArtifactsChanged();
    void issueChanged();
    void pendingSetupChanged();
    // The text of one reply changed while it streams in; `chatChanged` follows
    // once the pending edits are done, not for every piece.
    void replyChanged(const QUuid& message);

private:
    // SessionHost, for the flows.
    void changeChat(const std::function<void(WorkspaceConversation&)>& change) override;
    void editReply(const QUuid& reply, const std::function<void(QString&)>& edit) override;
    void recordIssue(const QString& text, const std::optional<QUuid>& emptyReply) override;
    void setIssue(const QString& issue) override;
    void setActivity(WorkspaceActivity activity) override;
    void setRunning(bool running) override;
    void setPendingSetup(const std::optional<QString>& pendingSetup) override;
    bool busy() const override { return m_running || m_importing || m_publishingArtifacts; }
    bool stopRequested() const override { return m_stopRequested; }
    void finish() override;
    void detach(QCoro::Task<> task) override;

    QCoro::Task<> dispatchSend();
    void setImporting(bool importing);
    QCoro::Task<> storeImport(QStringList files);
    void announceChat();

    WorkspaceConversation m_chat;
    QString m_draft;
    WorkspaceActivity m_activity = WorkspaceActivity::Idle;
    bool m_running = false;
    bool m_importing = false;
    bool m_publishingArtifacts = false;
    QString m_issue;
    std::optional<QString> m_pendingSetup;
    bool m_stopRequested = false;
    bool m_chatChangePending = false;
    QString m_folder;
    QString m_projectFolder;
    QString m_metadata;
    QUuid m_id;
    // Before the agent flow, which exports and reviews a designer's package
    // through them.
    std::unique_ptr<ReviewFlow> m_review;
    std::unique_ptr<DesignExportFlow> m_designExport;
    std::unique_ptr<AgentFlow> m_agent;
    std::unique_ptr<SetupFlow> m_setup;
};
