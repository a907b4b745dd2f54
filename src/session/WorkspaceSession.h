#pragma once

#include "agent/WorkspaceActivity.h"
#include "setup/ProjectSetupRun.h"
#include "workspace/WorkspaceConversation.h"

#include <functional>
#include <memory>
#include <optional>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QUuid>
#include <set>

class ArtifactReviewRun;
class WorkspaceEvent;
class WorkspaceProcess;
struct SessionRun;

// The live object of one chat: it owns the chat record and writes it back to
// its file, holds the chat's current work (at most one agent process, reviewer
// run, setup run and design export) and publishes what the chat window shows.
// Main thread only; every published field has its own change signal.
class WorkspaceSession : public QObject
{
    Q_OBJECT

public:
    using SetupBackend = std::function<QCoro::Task<ProjectSetupRun::PreviewResult>(
        QString projectFolder, ProjectSetupRun::Operation operation)>;

    // A record saved while a run was in progress is recovered here: its empty
    // messages go, a note says the run was cut off, and it is saved at once.
    WorkspaceSession(WorkspaceConversation chat, QString folder, QString projectFolder, QString metadata,
                     QObject* parent = nullptr);
    ~WorkspaceSession() override;

    // Published.
    const WorkspaceConversation& chat() const { return m_chat; }
    // The chat window's own edits of the record (the agent and the
    // role); the window saves them with persist().
    void setChat(const WorkspaceConversation& chat);
    const QString& draft() const { return m_draft; }
    void setDraft(const QString& draft);
    WorkspaceActivity activity() const { return m_activity; }
    bool running() const { return m_running; }
    bool importing() const { return m_importing; }
    bool publishingArtifacts() const { return m_publishingArtifacts; }
    void setPublishingArtifacts(bool publishing);
    const QString& issue() const { return m_issue; }
    const std::optional<QString>& pendingSetup() const { return m_pendingSetup; }

    // Fixed at creation.
    QUuid id() const { return m_id; }
    const QString& folder() const { return m_folder; }
    const QString& projectFolder() const { return m_projectFolder; }
    const QString& metadata() const { return m_metadata; }

    // Writes the record atomically; a failure becomes `issue` and changes
    // nothing else.
    void persist();
    // Stops the chat's current work: a setup run, else a reviewer run, else
    // the agent run and design export. Only signals; a second call while
    // stopping does nothing.
    void stop();

    // Request dispatch, runs and attachments (WorkspaceSession*.cpp beside this one).
    // The composer's send action: a repeated design export, a setup request or an agent run.
    QCoro::Task<> requestSend();
    // Copies the files into inputs/ in the background and adds them to the pending list.
    void importFiles(const QStringList& files);
    void removeAttachment(const QString& path);
    // Packages whose saved scene exists and whose export is pending, failed or incomplete.
    QList<DesignWork> retryableDesigns() const;
    // The chat view's retry of one package's export.
    QCoro::Task<> retryDesignExport(QString stem);
    // Sends a parked setup request again once the project has a repository
    // and the composer still holds it; the shell calls it when project
    // settings close.
    QCoro::Task<> resumePendingSetup();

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
    friend class WorkspaceSessionTest;

    // Adds a system note, in place of the current run's reply while that is
    // still empty. Neither saves nor touches `issue`.
    void recordIssue(const QString& text);
    // The common end of every run: back to idle, then saved.
    void finish();

    void changeChat(const std::function<void(WorkspaceConversation&)>& change);
    void setActivity(WorkspaceActivity activity);
    void setRunning(bool running);
    void setImporting(bool importing);
    void setIssue(const QString& issue);
    void setPendingSetup(const std::optional<QString>& pendingSetup);

    QCoro::Task<bool> send(QString text, WorkspacePersona role, bool fromComposer,
                           std::set<QString> revisionPaths);
    QCoro::Task<bool> launchAgent(SessionRun run);
    void receive(const QUuid& runID, const QString& key, bool& carriedReply, const WorkspaceEvent& event);
    void editReply(const std::function<void(QString&)>& edit);
    QCoro::Task<> runEnded(SessionRun run, qint32 status, QString tail);
    void startCorrection(SessionRun ended, const std::set<QString>& paths, const QStringList& problems,
                         bool designFailure);
    // Ends the busy period with the stop note when Stop was pressed since it began.
    bool endIfStopped(const std::optional<QString>& correctedReply = std::nullopt);
    void finishDesignerRun(SessionRun run, std::set<QString> checked);
    void handOffToDesigner(SessionRun run, std::set<QString> checked, DesignWork design);
    std::optional<DesignWork> lastFailedExport() const;
    QCoro::Task<bool> handleExportRequest(QString text);
    void remember(const DesignWork& design, const std::set<QString>& documents,
                  std::optional<bool> exportPending);
    QCoro::Task<> runProjectSetup(QString text);
    void exportExistingDesign(const DesignWork& design);
    QCoro::Task<> storeImport(QStringList files);
    void announceChat();

    WorkspaceConversation m_chat;
    QString m_draft;
    WorkspaceActivity m_activity = WorkspaceActivity::Idle;
    bool m_running = false;
    bool m_importing = false;
    bool m_publishingArtifacts = false;
    QString m_issue;
    QString m_folder;
    QString m_projectFolder;
    QString m_metadata;
    std::shared_ptr<WorkspaceProcess> m_active;
    std::shared_ptr<ArtifactReviewRun> m_reviewRun;
    std::shared_ptr<ProjectSetupRun> m_setupRun;
    QPointer<QProcess> m_exportProcess;
    SetupBackend m_setupBackend;
    std::optional<QString> m_pendingSetup;
    std::optional<QUuid> m_runID;
    std::optional<QUuid> m_assistantID;
    bool m_stopRequested = false;
    bool m_confirmed = false;
    QString m_runError;
    QUuid m_id;
    bool m_chatChangePending = false;
};
