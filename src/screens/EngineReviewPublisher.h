#pragma once

#include "screens/ReviewPublisher.h"

// The review sheet's way to the publication engine: each call goes to
// ArtifactPublisher, which keeps every piece of state in the chat's journal.
class EngineReviewPublisher : public ReviewPublisher
{
public:
    QList<PublicationReceipt> savedReceipts(const QUuid& sessionID, const QString& digest) override;
    QCoro::Task<QList<PublicationReceipt>> publish(QList<PublicationItem> items,
                                                   PublicationDestinations destinations, QUuid sessionID,
                                                   QString approvedDigest) override;
};
