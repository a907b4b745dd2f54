#pragma once

#include "foundation/AppIssue.h"
#include "screens/ReviewPublisher.h"

#include <QMap>

// A publication engine without a network: it "publishes" every item with a
// receipt, or only the first `verifyOnly` items and then fails, and keeps
// what it verified per digest as the journal would.
class FakePublisher : public ReviewPublisher
{
public:
    QMap<QString, QList<PublicationReceipt>> journal;
    int publishCalls = 0;
    int verifyOnly = -1;
    QList<PublicationItem> lastItems;
    PublicationDestinations lastTargets;
    QString lastDigest;

    QList<PublicationReceipt> savedReceipts(const QUuid&, const QString& digest) override
    {
        return journal.value(digest);
    }

    QCoro::Task<QList<PublicationReceipt>>
    publish(QList<PublicationItem> items, PublicationDestinations targets, QUuid, QString digest) override
    {
        ++publishCalls;
        lastItems = items;
        lastTargets = targets;
        lastDigest = digest;
        QList<PublicationReceipt> receipts;
        for (const PublicationItem& item : items) {
            if (verifyOnly >= 0 && receipts.size() == verifyOnly) {
                journal[digest] = receipts;
                throw AppIssue(QStringLiteral("Jira refused the request."));
            }
            receipts.append(PublicationReceipt(
                item.id, QStringLiteral("QM-%1").arg(receipts.size() + 1),
                QUrl(QStringLiteral("https://demo.atlassian.net/browse/QM-%1").arg(receipts.size() + 1))));
        }
        journal[digest] = receipts;
        co_return receipts;
    }
};
