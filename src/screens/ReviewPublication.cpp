/*
 * Tracks one package from its destinations through approval to its receipts. Targets and digest
 * are recomputed from the selection on each read, so a change to the items or targets hides
 * receipts saved under another digest without an explicit reset. The usual path is beginReview(),
 * approve(), endReview() and showResults(). The selection is held by reference and must outlive
 * this object.
 */
#include "screens/ReviewPublication.h"

#include "artifacts/PublicationSnapshot.h"
#include "connect/SourceConnection.h"
#include "screens/ReviewReadiness.h"
#include "screens/ReviewSelection.h"

#include <set>

namespace {
ReviewReadiness::Services enabledServices()
{
    return {SourceServices::enabled(SourceService::Jira), SourceServices::enabled(SourceService::Confluence)};
}
} // namespace

bool ReviewPublication::missingTarget() const
{
    return ReviewReadiness::missingTarget(m_selection.package(), m_destinations, enabledServices());
}

bool ReviewPublication::signInNeeded() const
{
    return ReviewReadiness::signInNeeded(m_selection.items(), enabledServices());
}

PublicationDestinations ReviewPublication::publicationTargets() const
{
    return ReviewReadiness::publicationTargets(m_destinations, m_selection.items());
}

QString ReviewPublication::digest() const
{
    return PublicationSnapshot::digest(m_selection.items(), publicationTargets());
}

// A package that cannot have a digest yields nothing here, so reading the receipts for display
// does not throw.
std::optional<QString> ReviewPublication::packageDigest() const
{
    try {
        return digest();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QList<PublicationReceipt> ReviewPublication::visibleReceipts() const
{
    if (m_receipts.isEmpty() || m_receiptDigest.isEmpty())
        return {};
    const auto current = packageDigest();
    return current && *current == m_receiptDigest ? m_receipts : QList<PublicationReceipt>();
}

bool ReviewPublication::complete() const
{
    const auto all = m_selection.items();
    // Without this an empty package would equal its empty receipts and count as published.
    if (all.isEmpty())
        return false;
    std::set<QString> wanted, shown;
    for (const PublicationItem& item : all)
        wanted.insert(item.id);
    for (const PublicationReceipt& receipt : visibleReceipts())
        shown.insert(receipt.id);
    // Compares sets of ids, so order and duplicates do not matter: items a and b with a receipt
    // for a alone are incomplete.
    return wanted == shown;
}

void ReviewPublication::setDestinations(PublicationDestinations destinations)
{
    m_destinations = std::move(destinations);
}

void ReviewPublication::setStep(Step step)
{
    m_step = step;
}

void ReviewPublication::open()
{
    if (complete()) {
        m_step = Step::Results;
        return;
    }
    m_preparedReview.reset();
    m_reviewedDigest.clear();
    m_step = Step::Destinations;
}

void ReviewPublication::withdrawApproval()
{
    m_step = Step::Destinations;
    // The prepared review stays, but approved() needs the digest as well and turns false.
    m_reviewedDigest.clear();
}

void ReviewPublication::resetApproval()
{
    withdrawApproval();
    m_receipts.clear();
}

void ReviewPublication::beginReview()
{
    m_loadingReview = true;
    m_preparedReview.reset();
    m_reviewedDigest.clear();
}

void ReviewPublication::endReview()
{
    m_loadingReview = false;
}

void ReviewPublication::approve(ArtifactReviewRecord review, QString digest)
{
    m_preparedReview = std::move(review);
    m_reviewedDigest = std::move(digest);
    m_step = Step::Confirmation;
}

void ReviewPublication::showReceipts(QList<PublicationReceipt> receipts, QString digest)
{
    m_receipts = std::move(receipts);
    m_receiptDigest = std::move(digest);
}

void ReviewPublication::showResults(QList<PublicationReceipt> receipts)
{
    // The receipts are filed under the approved digest, so this has to run before the approval is
    // withdrawn.
    showReceipts(std::move(receipts), m_reviewedDigest);
    m_step = Step::Results;
}

void ReviewPublication::clearReceipts()
{
    // The digest may stay, as visibleReceipts() returns none for an empty list.
    m_receipts.clear();
}
