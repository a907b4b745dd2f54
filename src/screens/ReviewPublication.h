#pragma once

#include "artifacts/ArtifactReviewRecord.h"
#include "artifacts/PublicationDestinations.h"
#include "artifacts/PublicationReceipt.h"

#include <optional>
#include <QList>
#include <QString>

class ReviewSelection;

// The publication of the sheet's package: where it goes, the panel's three
// steps, the review that approved it under a digest of items and targets,
// and the receipts of what was published under which digest.
class ReviewPublication
{
public:
    enum class Step { Destinations, Confirmation, Results };

    explicit ReviewPublication(const ReviewSelection& selection) : m_selection(selection) {}
    ReviewPublication(const ReviewPublication&) = delete;
    ReviewPublication& operator=(const ReviewPublication&) = delete;

    const PublicationDestinations& destinations() const { return m_destinations; }
    Step step() const { return m_step; }
    bool loadingReview() const { return m_loadingReview; }
    const std::optional<ArtifactReviewRecord>& preparedReview() const { return m_preparedReview; }
    const QString& reviewedDigest() const { return m_reviewedDigest; }
    const QList<PublicationReceipt>& receipts() const { return m_receipts; }

    // Computed on every read, from the selection and the enabled services.
    bool missingTarget() const;
    bool signInNeeded() const;
    PublicationDestinations publicationTargets() const;
    // The digest of the package's items and targets; throws when the
    // package cannot have one.
    QString digest() const;
    // The receipts saved under the current package's digest, else none.
    QList<PublicationReceipt> visibleReceipts() const;
    bool complete() const;
    // A prepared review and the digest it approved.
    bool approved() const { return m_preparedReview && !m_reviewedDigest.isEmpty(); }

    void setDestinations(PublicationDestinations destinations);
    void setStep(Step step);
    // The panel opens at its results when all is published, else afresh.
    void open();
    // Back to the destinations without the approval, and with no receipts
    // either when the package itself changed.
    void withdrawApproval();
    void resetApproval();
    void beginReview();
    void endReview();
    void approve(ArtifactReviewRecord review, QString digest);
    void showReceipts(QList<PublicationReceipt> receipts, QString digest);
    // What the approved digest published, at the results step.
    void showResults(QList<PublicationReceipt> receipts);
    void clearReceipts();

private:
    std::optional<QString> packageDigest() const;

    const ReviewSelection& m_selection;
    PublicationDestinations m_destinations;
    Step m_step = Step::Destinations;
    bool m_loadingReview = false;
    std::optional<ArtifactReviewRecord> m_preparedReview;
    QString m_reviewedDigest;
    QList<PublicationReceipt> m_receipts;
    QString m_receiptDigest;
};
