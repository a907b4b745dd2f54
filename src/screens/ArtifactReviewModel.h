#pragma once

#include "screens/ReviewPublication.h"
#include "screens/ReviewReadiness.h"
#include "screens/ReviewRevision.h"
#include "screens/ReviewSelection.h"
#include "session/WorkspaceSession.h"

#include <optional>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class ReviewPublisher;

// The state of one chat's review sheet, made of its parts: the selection
// it lists and reads, the change request and the publication. This object
// keeps what the whole sheet shares (the open panel, its notice and error,
// the reload after an agent run) and runs every operation over the parts.
// The sheet's widgets only show it and call it, so tests drive it alone.
class ArtifactReviewModel : public QObject
{
    Q_OBJECT
public:
    enum class Panel { None, Revision, Publication };
    using Step = ReviewPublication::Step;
    using Scope = ReviewRevision::Scope;
    enum class StatusKind { Error, Working, Notice };

    ArtifactReviewModel(WorkspaceSession* session, ReviewPublisher* publisher, QObject* parent = nullptr);

    WorkspaceSession* session() const { return m_session; }
    const ReviewSelection& selection() const { return m_selection; }
    const ReviewRevision& revision() const { return m_revision; }
    const ReviewPublication& publication() const { return m_publication; }

    Panel panel() const { return m_panel; }
    const QString& notice() const { return m_notice; }
    const QString& error() const { return m_error; }
    bool reloadAfterRun() const { return m_reloadAfterRun; }

    // Derived values, computed on every read.
    bool busy() const;
    bool working() const;
    // The sheet and the publication panel stay while this is false.
    bool dismissable() const;
    bool canPrepare() const;
    bool canPublish() const;
    std::optional<QString> publicationFeedback() const;
    StatusKind statusKind() const;
    QString statusText() const;
    QString publishTitle() const;
    // The per-chat settings keys.
    QString excludedKey() const;
    QString targetsKey() const;

    // Operations of the sheet. The last three run on after they return;
    // a failure of theirs becomes the sheet's error.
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
    void requestChanges();
    void prepare();
    void publish();

signals:
    void changed();

private:
    void detach(QCoro::Task<> task);
    QCoro::Task<> requestingChanges();
    QCoro::Task<> preparing();
    QCoro::Task<> publishing();
    void runningChanged();
    ReviewReadiness::Moment moment() const;

    // Reading the chat's files and the project's destinations.
    QList<ReviewArtifact> loadFiles() const;
    PublicationDestinations configuredTargets() const;
    // Each fails, after resetting the approval, when what the user saw changed.
    void requireCurrentFiles();
    void requireCurrentTargets();

    QPointer<WorkspaceSession> m_session;
    ReviewPublisher* m_publisher;
    bool m_wasRunning = false;

    ReviewSelection m_selection;
    ReviewRevision m_revision{m_selection};
    ReviewPublication m_publication{m_selection};
    Panel m_panel = Panel::None;
    QString m_notice;
    QString m_error;
    bool m_reloadAfterRun = false;
};
