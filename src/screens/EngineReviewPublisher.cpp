/*
 * Forwards both calls and keeps no state of its own; publish() is not a coroutine itself but moves
 * its arguments on and returns the engine's task, so failures reach whoever awaits that task.
 */
#include "screens/EngineReviewPublisher.h"

#include "publication/ArtifactPublisher.h"

QList<PublicationReceipt> EngineReviewPublisher::savedReceipts(const QUuid& sessionID, const QString& digest)
{
    return ArtifactPublisher::savedReceipts(sessionID, digest);
}

QCoro::Task<QList<PublicationReceipt>> EngineReviewPublisher::publish(QList<PublicationItem> items,
                                                                      PublicationDestinations destinations,
                                                                      QUuid sessionID, QString approvedDigest)
{
    return ArtifactPublisher::publish(std::move(items), std::move(destinations), sessionID,
                                      std::move(approvedDigest));
}
