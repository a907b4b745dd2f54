#pragma once

#include "artifacts/ArtifactReviewRecord.h"
#include "artifacts/ArtifactTemplates.h"
#include "artifacts/PublicationDestinations.h"
#include "artifacts/PublicationReceipt.h"
#include "artifacts/ReviewArtifact.h"

#include <optional>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <set>

class ReviewPublisher;
#include "session/WorkspaceSession.h"

// The state of one chat's review sheet: what it lists and shows, the two
// panels (change request and publication) and every operation of theirs.
// The sheet's widgets only show it and call it, so tests drive it alone.
class ArtifactReviewModel : public QObject
{
    Q_OBJECT
public:
    enum class Panel { None, Revision, Publication };
    enum class Step { Destinations, Confirmation, Results };
    enum class Scope { Selected, Included, All };
    enum class StatusKind { Error, Working, Notice };

    ArtifactReviewModel(WorkspaceSession* session, ReviewPublisher* publisher, QObject* parent = nullptr);

    WorkspaceSession* session() const { return m_session; }

    // State.
    const QList<ReviewArtifact>& artifacts() const { return m_artifacts; }
    const std::optional<ArtifactTemplates>& templates() const { return m_templates; }
    const std::optional<QString>& selectedPath() const { return m_selectedPath; }
    const std::optional<QString>& selectedTask() const { return m_selectedTask; }
    const std::set<QString>& expanded() const { return m_expanded; }
    const std::set<QString>& excluded() const { return m_excluded; }
    const PublicationDestinations& destinations() const { return m_destinations; }
    Panel panel() const { return m_panel; }
    Step step() const { return m_step; }
    Scope revisionScope() const { return m_revisionScope; }
    const QString& feedback() const { return m_feedback; }
    const QString& notice() const { return m_notice; }
    const QString& error() const { return m_error; }
    bool loadingReview() const { return m_loadingReview; }
    bool reloadAfterRun() const { return m_reloadAfterRun; }
    const std::optional<ArtifactReviewRecord>& preparedReview() const { return m_preparedReview; }
    const QString& reviewedDigest() const { return m_reviewedDigest; }
    const QList<PublicationReceipt>& receipts() const { return m_receipts; }
    const QString& receiptDigest() const { return m_receiptDigest; }

    // Derived values, computed on every read.
    const ReviewArtifact* selected() const;
    std::optional<PublicationItem> taskItem() const;
    QList<ReviewArtifact> package() const;
    QList<PublicationItem> items() const;
    bool needsPages() const;
    bool needsIssues() const;
    bool busy() const;
    bool working() const;
    // The sheet and the publication panel stay while this is false.
    bool dismissable() const;
    bool missingTarget() const;
    static bool validSite(const QString& site);
    PublicationDestinations publicationTargets() const;
    QList<PublicationReceipt> visibleReceipts() const;
    bool complete() const;
    std::optional<QString> publicationFeedback() const;
    static QList<PublicationItem> tasks(const ReviewArtifact& artifact);
    QList<Scope> offeredScopes() const;
    QString scopeLabel(Scope scope) const;
    StatusKind statusKind() const;
    QString statusText() const;
    QString publishTitle() const;
    // The per-chat settings keys.
    QString excludedKey() const;
    QString targetsKey() const;

    // Operations of the sheet.
    void appear();
    void refresh();
    void openPublication();
    void openRevision();
    void openRevisionWithFindings();
    void closePanel();
    void chooseArtifact(const QString& id);
    void chooseTask(const QString& artifact, const QString& task);
    void toggleExpanded(const QString& id);
    void setIncluded(const QString& id, bool included);
    void setRevisionScope(Scope scope);
    void setFeedback(const QString& feedback);
    void backToDestinations();
    void reviewDestinations();
    void stopReview();
    QCoro::Task<> requestChanges();
    QCoro::Task<> prepare();
    QCoro::Task<> publish();

    // The readiness checks, public for the panel's tests.
    QList<ReviewArtifact> loadFiles() const;
    void replaceFiles(QList<ReviewArtifact> files);
    PublicationDestinations configuredTargets() const;
    void requireCurrentFiles();
    void requireCurrentTargets();

signals:
    void changed();

private:
    void runningChanged();
    void setError(const QString& error);
    void resetApproval();
    std::optional<QString> packageDigest() const;

    QPointer<WorkspaceSession> m_session;
    ReviewPublisher* m_publisher;
    bool m_wasRunning = false;

    QList<ReviewArtifact> m_artifacts;
    std::optional<ArtifactTemplates> m_templates;
    std::optional<QString> m_selectedPath;
    std::optional<QString> m_selectedTask;
    std::set<QString> m_expanded;
    std::set<QString> m_excluded;
    PublicationDestinations m_destinations;
    Panel m_panel = Panel::None;
    Step m_step = Step::Destinations;
    Scope m_revisionScope = Scope::Selected;
    QString m_feedback;
    QString m_notice;
    QString m_error;
    bool m_loadingReview = false;
    bool m_reloadAfterRun = false;
    std::optional<ArtifactReviewRecord> m_preparedReview;
    QString m_reviewedDigest;
    QList<PublicationReceipt> m_receipts;
    QString m_receiptDigest;
};
