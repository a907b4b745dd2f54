// The review sheet's requests, handed to the review flow.
#include "session/WorkspaceSession.h"

ReviewFlow::TemplateProfile
WorkspaceSession::reviewedTemplateProfile(const QList<PublicationItem>& items) const
{
    return m_review->reviewedTemplateProfile(items);
}

// The list is taken by value because this coroutine can outlive the caller's statement; a
// reference could dangle while the review flow is suspended.
QCoro::Task<ArtifactReviewRecord> WorkspaceSession::ensureArtifactReview(QList<PublicationItem> items)
{
    co_return co_await m_review->ensureReview(std::move(items));
}

QCoro::Task<bool> WorkspaceSession::requestArtifactRevision(QStringList paths, QString feedback)
{
    co_return co_await m_review->requestRevision(std::move(paths), std::move(feedback));
}
