#pragma once

#include "agent/WorkspacePersona.h"
#include "artifacts/ArtifactReviewRecord.h"
#include "artifacts/PublicationItem.h"
#include "workspace/WorkspaceMessage.h"

#include <functional>
#include <memory>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <set>

class ArtifactReviewRun;
class SessionHost;

// The independent review of a chat's package and the change requests sent
// back to the author: the template profile that decides whether a stored
// verdict still applies, the reviewer run, and the author run over the
// chosen files. Holds the reviewer run in progress, so Stop reaches it.
// Main thread only.
class ReviewFlow : public QObject
{
public:
    // The request path of the chat's agent flow.
    using Send = std::function<QCoro::Task<bool>(QString text, WorkspacePersona role, bool fromComposer,
                                                 std::set<QString> revisionPaths)>;

    struct TemplateProfile
    {
        QString fingerprint;
        QString instructions;
    };

    ReviewFlow(SessionHost& host, Send send);
    ~ReviewFlow() override;

    // Throws when the deliverables no longer match the items, when they
    // break their templates, or what reading them throws.
    TemplateProfile reviewedTemplateProfile(const QList<PublicationItem>& items) const;
    // The stored verdict while the package and its templates are unchanged,
    // else a new review, which holds the chat busy while it runs.
    QCoro::Task<ArtifactReviewRecord> ensureReview(QList<PublicationItem> items);
    // Runs the reviewer on the items' files and stores its record in the chat.
    QCoro::Task<ArtifactReviewRecord> reviewSelected(QList<PublicationItem> items,
                                                     std::shared_ptr<ArtifactReviewRun> reviewer);
    // True when the author run over the chosen files started.
    QCoro::Task<bool> requestRevision(QStringList paths, QString feedback);

    // A new reviewer run, held until release().
    std::shared_ptr<ArtifactReviewRun> hold();
    void release();
    // Stops a held reviewer run; false when none is held.
    bool stop();

    // What the reviewer is told of the user's requests: the first one and
    // the latest of the others, each part within its limit.
    static QString requestText(const QList<WorkspaceMessage>& messages);
    // The author's request for the chosen files, in the interface language.
    static QString revisionRequest(const QStringList& paths, const QString& feedback);

private:
    SessionHost& m_host;
    Send m_send;
    std::shared_ptr<ArtifactReviewRun> m_run;
};
