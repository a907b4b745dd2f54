#pragma once

#include "artifacts/PublicationDestinations.h"
#include "artifacts/PublicationItem.h"
#include "artifacts/PublicationReceipt.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QUuid>

// What the review sheet needs of the publication engine: the receipts saved
// for a package digest, and publishing an approved package exactly once.
class ReviewPublisher
{
public:
    virtual ~ReviewPublisher() = default;
    // Throws AppIssue when the chat's journal cannot be read.
    virtual QList<PublicationReceipt> savedReceipts(const QUuid& sessionID, const QString& digest) = 0;
    // Throws AppIssue; what was verified before a failure is in the journal.
    virtual QCoro::Task<QList<PublicationReceipt>> publish(QList<PublicationItem> items,
                                                           PublicationDestinations destinations,
                                                           QUuid sessionID, QString approvedDigest) = 0;
};
