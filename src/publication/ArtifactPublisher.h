#pragma once

#include "artifacts/PublicationDestinations.h"
#include "artifacts/PublicationItem.h"
#include "artifacts/PublicationReceipt.h"
#include "atlassian/RovoAuthorization.h"
#include "connect/Credential.h"
#include "connect/SourceService.h"
#include "publication/PublicationJournal.h"
#include "publication/PublicationTarget.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

// Publishing an approved package exactly once: checks of the package, the
// chat's journal under its lock, the destinations confirmed, then each item
// found again, created only when nothing knows it, read back and compared,
// and its receipt stored; every journal change is saved before the next
// request goes out.
namespace ArtifactPublisher {

// How long a service's search may take to list an item it created. A
// pending entry older than this with no remote match was never created.
inline constexpr std::chrono::minutes settleTime{10};

// Prepares the Atlassian MCP target of a service signed in with OAuth.
using RovoPreparer = std::function<QCoro::Task<std::shared_ptr<PublicationTarget>>(
    SourceService service, RovoAuthorization authorization, QList<PublicationItem> items,
    PublicationDestinations choice)>;

struct Inputs
{
    QList<PublicationItem> items; // in the approved order; receipts follow it
    PublicationDestinations destinations;
    QUuid sessionID;
    QString approvedDigest;
    // At most one of the pair per service; both empty for an unneeded one.
    std::optional<Credential> jira;
    std::optional<Credential> wiki;
    std::optional<RovoAuthorization> jiraOAuth;
    std::optional<RovoAuthorization> wikiOAuth;
    QString folder; // the chat's journal folder
    // Needed when an OAuth authorization is given; the entry passes
    // RovoTarget::prepare.
    RovoPreparer rovo;
    // Sees every journal just before it is saved; lets a test stop the
    // process at an exact point of the write-ahead order.
    std::function<void(const PublicationJournal&)> beforeSave;
    // The wall clock, for the approval's time and the settle time of
    // pending entries; the system's unless a test gives one.
    std::function<QDateTime()> clock;
};

// One receipt per item, in the order of the items.
QCoro::Task<QList<PublicationReceipt>> run(Inputs inputs);

// The item's identity: SHA-256 over the framed chat, lower-cased site host,
// kind class ("page" or "issue"), container id and item id.
QString identity(const QUuid& sessionID, const QString& host, const PublicationItem& item,
                 const QString& container);
// "quillmark-" and the first 32 digits of the identity.
QString label(const QString& identity);

// The review sheet's entry: each needed service through its Atlassian
// sign-in when one is active, else its stored credential; then the run.
QCoro::Task<QList<PublicationReceipt>> publish(QList<PublicationItem> items,
                                               PublicationDestinations destinations, QUuid sessionID,
                                               QString approvedDigest);
// The verified receipts saved under an approval, in the approval's item
// order; read without the lock.
QList<PublicationReceipt> savedReceipts(const QUuid& sessionID, const QString& digest);
// ContractProfile::directory() + "Publication/<UPPER-CASE UUID>".
QString folder(const QUuid& sessionID);

} // namespace ArtifactPublisher
