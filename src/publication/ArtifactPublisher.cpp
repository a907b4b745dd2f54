/*
 * Publishes an approved package of pages and issues so that an interrupted or repeated run can
 * continue without creating an item twice. publish() gathers the connections and calls run(),
 * which checks the package, locks and reads the journal and hands over to Run. There go() prepares
 * the destination, refuses items already submitted under another approval, records this approval
 * and publishes one item at a time. All of it turns on the journal: a pending entry is saved
 * before a create is sent and the new key right after it, so the next run knows whether to verify,
 * search or create.
 */
#include "publication/ArtifactPublisher.h"

#include "artifacts/PublicationIdentifiers.h"
#include "artifacts/PublicationSnapshot.h"
#include "atlassian/RovoConnection.h"
#include "connect/NoRedirect.h"
#include "connect/RovoActiveSite.h"
#include "connect/SourceConnection.h"
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/ContractProfile.h"
#include "foundation/Graphemes.h"
#include "foundation/L10n.h"
#include "foundation/ProviderError.h"
#include "foundation/RecordDate.h"
#include "foundation/VaultTask.h"
#include "publication/Destination.h"
#include "publication/JournalStore.h"
#include "publication/RovoTarget.h"

#include <pwd.h>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <stop_token>
#include <unistd.h>

namespace ArtifactPublisher {

namespace {

// Both texts are copied because replace() works in place. For the title Plan, “<title>” becomes
// “Plan” in whichever language is picked.
AppIssue withTitle(const QString& english, const QString& russian, const QString& title)
{
    QString en = english;
    QString ru = russian;
    return AppIssue(L10n::text(en.replace(QStringLiteral("<title>"), title),
                               ru.replace(QStringLiteral("<title>"), title)));
}

// The package's own checks, before anything is locked, read or sent.
void checkPackage(const Inputs& in)
{
    // A function that makes the exception, so that the three checks below share one wording.
    const auto refuseA = [] {
        return AppIssue::localized(
            "Each approved item needs a unique ID, a title of up to 255 characters and nonempty content.",
            "Каждому материалу нужны уникальный идентификатор, заголовок до 255 символов и непустое "
            "содержимое.");
    };
    if (in.items.isEmpty())
        throw refuseA();
    QSet<QString> ids;
    for (const PublicationItem& item : in.items)
        ids.insert(item.id);
    // The set drops repeats, so a smaller count means a duplicate: the IDs a, b, a give 2 against
    // 3 items.
    if (ids.size() != in.items.size())
        throw refuseA();
    for (const PublicationItem& item : in.items) {
        // The title limit counts graphemes, not bytes or UTF-16 units: 255 pass, 256 are refused.
        // Trimming serves the test alone; the item keeps its text.
        if (item.id.isEmpty() || item.title.trimmed().isEmpty() || Graphemes::count(item.title) > 255 ||
            item.body.trimmed().isEmpty())
            throw refuseA();
    }
    for (const PublicationItem& item : in.items) {
        if (!item.parentID)
            continue;
        // The parent must be an epic of this same package. publishItem relies on that: epics are
        // published before tasks, so the parent's key is known when the child needs it.
        const bool epicParent =
            std::any_of(in.items.cbegin(), in.items.cend(), [&](const PublicationItem& other) {
                return other.id == *item.parentID && other.kind == PublicationKind::Epic;
            });
        if (item.kind != PublicationKind::Task || !epicParent)
            throw AppIssue::localized("A child issue must reference an epic in the approved package.",
                                      "Дочерняя задача должна ссылаться на эпик из утверждённого комплекта.");
    }
    // The digest is computed again over items and destinations, so a change to either after the
    // approval stops the run here.
    if (PublicationSnapshot::digest(in.items, in.destinations) != in.approvedDigest)
        throw AppIssue::localized("The approved package changed. Review it again before publishing.",
                                  "Утверждённый комплект изменился. Повторите ревью перед публикацией.");
    // Either form of connection will do, and a service is required only if the package has items
    // for it.
    const bool wikiMissing = PublicationItems::needsPages(in.items) && !in.wiki && !in.wikiOAuth;
    const bool jiraMissing = PublicationItems::needsIssues(in.items) && !in.jira && !in.jiraOAuth;
    if (wikiMissing || jiraMissing)
        throw AppIssue::localized("A destination has no verified connection.",
                                  "Для места публикации отсутствует проверенное подключение.");
}

// F: an earlier create whose result is not known yet. With the time its
// pending entry was saved, the message says when the item may be created.
// Record dates count seconds.
constexpr double settleSeconds = std::chrono::seconds(settleTime).count();

// When a pending entry saved at `savedAt` settles: " Try again after HH:mm."
// in English and in Russian, or nothing without a time.
std::pair<QString, QString> retryClause(const std::optional<double>& savedAt)
{
    // A stored time outside the range of dates gives an empty clause as well, so the message loses
    // its hint and nothing else.
    const auto settles = savedAt ? RecordDate::fromReferenceSeconds(*savedAt + settleSeconds) : std::nullopt;
    if (!settles)
        return {};
    const QString at = settles->toLocalTime().toString(QStringLiteral("HH:mm"));
    return {QStringLiteral(" Try again after ") + at + QLatin1Char('.'),
            QStringLiteral(" Проверьте снова после ") + at + QLatin1Char('.')};
}

AppIssue uncertain(const PublicationItem& item, const std::optional<double>& savedAt)
{
    const auto [englishRetry, russianRetry] = retryClause(savedAt);
    return withTitle(
        QStringLiteral(
            "The previous request for “<title>” has an uncertain result. Recheck after the provider "
            "finishes indexing; Quillmark will not create a duplicate.") +
            englishRetry,
        QStringLiteral("Результат предыдущей отправки «<title>» ещё не подтверждён. Повторите проверку после "
                       "индексации на стороне сервиса.") +
            russianRetry,
        item.title);
}

QString loginName()
{
    // The account comes from the effective user ID; the environment is asked only when the user
    // database has no entry.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// The length in UTF-8 bytes marks where each field ends. "ab" and "c" give 2:ab1:c while "a" and
// "bc" give 1:a2:bc; plain joining would make both abc and let different items share an identity.
QString framed(const QString& field)
{
    return QString::number(field.toUtf8().size()) + QLatin1Char(':') + field;
}

// Everything one run holds while it publishes.
class Run
{
public:
    // m_unencoded is copied from the member, since the parameter has been moved from by then. This
    // needs m_journal to be declared before it.
    Run(Inputs inputs, const JournalStore& store, PublicationJournal journal)
        : m_in(std::move(inputs)), m_store(store), m_journal(std::move(journal)), m_unencoded(m_journal)
    {
    }

    QCoro::Task<QList<PublicationReceipt>> go(NoRedirect* session, std::stop_token stop);

private:
    // Changes the journal in memory at once and queues the same change for the stored text;
    // nothing reaches the disk before save(). The two must go together, or the file would drift
    // from what the run bases its decisions on. The entry is captured by value, so later edits of
    // the caller's copy stay out of it until the next putEntry.
    void putEntry(const QString& id, const PublicationEntry& entry)
    {
        m_journal.entries.insert(id, entry);
        m_changes.append([id, entry](JournalText& text) { text.setEntry(id, entry); });
    }
    void dropEntry(const QString& id)
    {
        m_journal.entries.remove(id);
        m_changes.append([id](JournalText& text) { text.removeEntry(id); });
    }
    void putApproval(const PublicationApproval& approval)
    {
        m_journal.approvals.insert(m_in.approvedDigest, approval);
        m_changes.append([digest = m_in.approvedDigest, approval](JournalText& text) {
            text.setApproval(digest, approval);
        });
    }
    QCoro::Task<> save();
    // Uses the clock of the inputs when there is one, else the system time, in the seconds that
    // record dates use.
    double now() const
    {
        return RecordDate::toReferenceSeconds(m_in.clock ? m_in.clock() : QDateTime::currentDateTimeUtc());
    }
    QCoro::Task<bool> settled(const QString& id, PublicationEntry& entry);
    // Finds an item as it stood in an earlier approval. The result is empty when the journal lacks
    // that approval or the approval lacks the item.
    std::optional<PublicationItem> approvedItem(const QString& digest, const QString& id) const
    {
        const auto approval = m_journal.approvals.constFind(digest);
        if (approval == m_journal.approvals.cend())
            return std::nullopt;
        for (const PublicationItem& item : approval->items) {
            if (item.id == id)
                return item;
        }
        return std::nullopt;
    }
    QString identityOf(const PublicationItem& item) const;
    QCoro::Task<> publishItem(const PublicationItem& item);

    Inputs m_in;
    // A reference to the local of run(), which is declared before the Run and so outlives it.
    const JournalStore& m_store;
    PublicationJournal m_journal;
    // The stored form, which only the saving thread touches (one save at a
    // time, each awaited); built from the journal as read by the first
    // save, then kept up to date by the changes made since the last one.
    // Shared with the save in flight, which may outlive an abandoned run.
    std::shared_ptr<JournalText> m_text = std::make_shared<JournalText>();
    std::optional<PublicationJournal> m_unencoded;
    // Applied in the order they were queued, which matters when one entry is set, changed and
    // dropped.
    QList<std::function<void(JournalText&)>> m_changes;
    Destination m_destination;
    // Receipts by item ID, filled by publishItem. Children find their parent's key here, and go()
    // builds its result from it.
    QHash<QString, PublicationReceipt> m_receipts;
};

// Whether a pending entry's create has had the settle time to show in the
// service's search. An entry saved without its time counts from the first
// run that sees it, which stamps and saves it.
QCoro::Task<bool> Run::settled(const QString& id, PublicationEntry& entry)
{
    const double current = now();
    if (!entry.savedAt) {
        // The entry is the caller's own, so the new time is also there for the retry message.
        entry.savedAt = current;
        putEntry(id, entry);
        co_await save();
    }
    // For an entry stamped just now the difference is 0, so it does not count as settled while the
    // settle time is above zero.
    co_return current - *entry.savedAt >= settleSeconds;
}

// Every save is awaited before the run goes on, so each one is on disk
// before the next request; the encoding, writing and syncing happen on a
// worker thread, and only the members changed since the last save are
// encoded again.
QCoro::Task<> Run::save()
{
    // The hook sees the journal as it is about to be stored. If it throws, no write is started and
    // the queued changes stay queued.
    if (m_in.beforeSave)
        m_in.beforeSave(m_journal);
    // exchange leaves both members empty, so each change is encoded once. A mere move would leave
    // the optional engaged, and the next save would rebuild the text from whatever the move left
    // behind.
    auto saving = Async::onWorker([store = m_store, text = m_text, unencoded = std::exchange(m_unencoded, {}),
                                   changes = std::exchange(m_changes, {})] {
        // The first save starts from the journal as it was read; the changes queued since then are
        // replayed on top of it.
        if (unencoded)
            *text = JournalText(*unencoded);
        for (const auto& change : changes)
            change(*text);
        store.save(*text);
    });
    co_await saving;
}

// Needs a prepared destination, since host and container come from there. The Rovo target is asked
// first, then the REST client; with neither the host stays empty. Lower case keeps a different
// spelling of the host from producing a new identity.
QString Run::identityOf(const PublicationItem& item) const
{
    const bool page = item.kind == PublicationKind::Page;
    const auto& target = page ? m_destination.rovoWiki : m_destination.rovoJira;
    const auto& client = page ? m_destination.wiki : m_destination.jira;
    QString host;
    if (target && !target->site().host().isEmpty())
        host = target->site().host();
    else if (client && !client->site().host().isEmpty())
        host = client->site().host();
    return identity(m_in.sessionID, host.toLower(), item,
                    page ? m_destination.spaceID : m_destination.projectID);
}

// The conflict check covers the whole package before the first item is published, so one blocked
// item stops the run before any create is sent.
QCoro::Task<QList<PublicationReceipt>> Run::go(NoRedirect* session, std::stop_token stop)
{
    // A REST client is built only where a stored credential was given. Both share the session and
    // the stop token, so one stop request reaches them together.
    std::optional<PublicationAPI> jira;
    std::optional<PublicationAPI> wiki;
    if (m_in.jira)
        jira.emplace(SourceService::Jira, *m_in.jira, m_in.destinations.jiraSite, session, stop);
    if (m_in.wiki)
        wiki.emplace(SourceService::Confluence, *m_in.wiki, m_in.destinations.confluenceSite, session, stop);

    m_destination =
        co_await Destination::prepare(m_in.items, m_in.destinations, std::move(jira), std::move(wiki));
    const auto prepareRovo = [this](SourceService service, const RovoAuthorization& authorization) {
        if (!m_in.rovo)
            throw AppIssue::localized("A destination has no verified connection.",
                                      "Для места публикации отсутствует проверенное подключение.");
        return m_in.rovo(service, authorization, m_in.items, m_in.destinations);
    };
    if (m_in.jiraOAuth) {
        auto preparing = prepareRovo(SourceService::Jira, *m_in.jiraOAuth);
        m_destination.rovoJira = co_await preparing;
        // The container reported by Rovo replaces the one from prepare(), and identityOf() builds
        // the identities of the issues from it.
        m_destination.projectID = m_destination.rovoJira->containerID();
    }
    if (m_in.wikiOAuth) {
        auto preparing = prepareRovo(SourceService::Confluence, *m_in.wikiOAuth);
        m_destination.rovoWiki = co_await preparing;
        m_destination.spaceID = m_destination.rovoWiki->containerID();
    }

    for (const PublicationItem& item : std::as_const(m_in.items)) {
        const QString id = identityOf(item);
        const auto found = m_journal.entries.constFind(id);
        // An item without an entry is new, and an entry of this same approval is resumed by
        // publishItem; neither is a conflict.
        if (found == m_journal.entries.cend() || found->digest == m_in.approvedDigest)
            continue;
        // A copy, because settled() may change the journal and with it the element that found
        // points to.
        PublicationEntry entry = *found;
        // A create of the earlier approval that the service never made
        // blocks nothing once its search has had time to list it. The item
        // is looked for as it was sent: a page is found by its title then.
        const std::optional<PublicationItem> sent = approvedItem(entry.digest, item.id);
        // Until it settles, the block lasts only so long.
        std::pair<QString, QString> retry;
        // Only a pending entry whose sent item is still on record can be cleared; any other entry
        // of an earlier approval blocks the run.
        if (entry.pending() && sent) {
            auto settling = settled(id, entry);
            if (!co_await settling) {
                retry = retryClause(entry.savedAt);
            } else {
                auto looking = m_destination.existing(*sent, label(id));
                if ((co_await looking).isEmpty()) {
                    // The removal is queued here and reaches the disk with the next save.
                    dropEntry(id);
                    continue;
                }
            }
        }
        // With a receipt the message names the address of the earlier item; without one it can
        // only speak of a pending operation.
        const QString revision =
            entry.receipt ? entry.receipt->url.toString(QUrl::FullyEncoded)
                          : L10n::text(QStringLiteral("a pending provider operation"),
                                       QStringLiteral("незавершённая операция на стороне сервиса"));
        throw AppIssue(L10n::text(
            QStringLiteral("“") + item.title +
                QStringLiteral("” was already submitted under another approved revision (") + revision +
                QStringLiteral("). Automatic replacement is unavailable.") + retry.first,
            QStringLiteral("Материал «") + item.title +
                QStringLiteral("» уже отправлен в другой утверждённой версии (") + revision +
                QStringLiteral("). Автоматическая замена недоступна.") + retry.second));
    }
    // Recorded once per digest, so a rerun keeps the first time and account. It is saved before
    // any item goes out, because a later run needs it to look an item up as it was sent.
    if (!m_journal.approvals.contains(m_in.approvedDigest)) {
        PublicationApproval approval;
        approval.timestamp = now();
        approval.localAccount = loginName();
        approval.items = m_in.items;
        approval.destinations = m_in.destinations;
        putApproval(approval);
        co_await save();
    }

    // Pages and epics first, so that a task can name its epic's new key.
    QList<PublicationItem> order;
    for (const PublicationItem& item : std::as_const(m_in.items)) {
        if (item.kind != PublicationKind::Task)
            order.append(item);
    }
    // Task T, page P and epic E thus go out as P, E, T; within each group the order of the package
    // is kept.
    for (const PublicationItem& item : std::as_const(m_in.items)) {
        if (item.kind == PublicationKind::Task)
            order.append(item);
    }
    for (const PublicationItem& item : std::as_const(order)) {
        // One at a time: the next item may need this one's key, and saves must not overlap. An
        // exception ends the run here, with the earlier items already in the journal.
        auto publishing = publishItem(item);
        co_await publishing;
    }

    // The result follows the order of the package, not the order of publishing.
    QList<PublicationReceipt> result;
    for (const PublicationItem& item : std::as_const(m_in.items))
        result.append(m_receipts.value(item.id));
    co_return result;
}

// Takes one of three ways. A known key is verified; an entry without a key is matched by a search;
// an item without an entry is created, provided the search finds nothing in its place. Each way
// ends with a receipt that is stored if it differs from the saved one.
QCoro::Task<> Run::publishItem(const PublicationItem& item)
{
    const QString id = identityOf(item);
    const QString itemLabel = label(id);
    std::optional<QString> parent;
    if (item.parentID)
        parent = m_receipts.value(*item.parentID).key;
    std::optional<PublicationEntry> entry;
    if (const auto found = m_journal.entries.constFind(id); found != m_journal.entries.cend())
        entry = *found;

    std::optional<PublicationReceipt> receipt;
    // A key means that an earlier create is known to have succeeded, so this branch neither
    // searches nor creates.
    if (entry && entry->remoteKey) {
        // The exception is carried out of the handler because co_await is not allowed inside a
        // catch block, and the save below has to be awaited.
        std::exception_ptr failure;
        try {
            receipt = co_await m_destination.verify(item, *entry->remoteKey, itemLabel, parent, false);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A receipt that no longer holds goes; a failed save wins.
            if (entry->receipt) {
                // Only the receipt is dropped. The key stays, so the next run verifies the same
                // item again instead of creating another.
                entry->receipt.reset();
                putEntry(id, *entry);
                co_await save();
            }
            std::rethrow_exception(failure);
        }
    } else {
        // The search also runs for an item without an entry, so that something already there is
        // reported as a conflict and not duplicated.
        const QStringList hits = co_await m_destination.existing(item, itemLabel);
        // Past the settle time, no match means the earlier create never
        // happened: the item is created as if it had no entry.
        if (entry && hits.isEmpty()) {
            auto settling = settled(id, *entry);
            // This clears the local copy; the stored entry is overwritten by the new pending one
            // below.
            if (co_await settling)
                entry.reset();
        }
        if (entry) {
            // Exactly one match can be tied to the entry. The retry time is given only when
            // nothing was found, since waiting does not resolve several matches.
            if (hits.size() != 1)
                throw uncertain(item, hits.isEmpty() ? entry->savedAt : std::nullopt);
            receipt = co_await m_destination.verify(item, hits.first(), itemLabel, parent, true);
            // Set after the verification, so an item that fails it leaves the entry pending.
            entry->remoteKey = hits.first();
            // The time serves entries that still wait for their result; once the key is known it
            // has no use.
            entry->savedAt.reset();
        } else if (!hits.isEmpty()) {
            throw withTitle(
                QStringLiteral("An existing item conflicts with “<title>”. Quillmark will not replace it."),
                QStringLiteral("Уже существует материал, конфликтующий с «<title>». Для продолжения "
                               "разрешите конфликт."),
                item.title);
        } else {
            // The entry holds the digest and the time but no key yet. It must be on disk before
            // the request goes out: if the process ends in between, the next run finds it and
            // searches instead of creating a second item.
            entry = PublicationEntry{m_in.approvedDigest, std::nullopt, std::nullopt, now()};
            putEntry(id, *entry);
            co_await save();
            std::optional<QString> key;
            std::exception_ptr failure;
            try {
                key = co_await m_destination.create(item, itemLabel, parent);
            } catch (const ProviderError& rejection) {
                // A 500, for example, does not tell whether the item was made. The error goes on
                // with the pending entry left in place, and so does any other kind of exception,
                // such as a lost connection.
                if (!rejection.definitiveRejection())
                    throw;
                failure = std::current_exception();
            }
            if (failure) {
                // Refused for good: nothing exists, so the next run may try again.
                dropEntry(id);
                co_await save();
                std::rethrow_exception(failure);
            }
            // The key is saved before the readback, so that if verification fails the next run
            // starts from the key and not from a search.
            entry->remoteKey = *key;
            entry->savedAt.reset();
            putEntry(id, *entry);
            co_await save();
            receipt = co_await m_destination.verify(item, *key, itemLabel, parent, false);
        }
    }
    // A readback that gives the stored receipt again would save the same
    // bytes; a rerun then costs no write per item.
    if (!entry->receipt || entry->receipt->toJson() != receipt->toJson()) {
        entry->receipt = *receipt;
        putEntry(id, *entry);
        co_await save();
    }
    m_receipts.insert(item.id, *receipt);
}

} // namespace

// The identity leaves out title, content and approval digest, so an edited item under a new
// approval meets its old entry and go() can notice it. Epics and tasks both count as issue. The
// order and framing of the fields must stay as they are, or stored entries and labels would no
// longer be found.
QString identity(const QUuid& sessionID, const QString& host, const PublicationItem& item,
                 const QString& container)
{
    const QString chat = sessionID.toString(QUuid::WithoutBraces).toUpper();
    const QString kind =
        item.kind == PublicationKind::Page ? QStringLiteral("page") : QStringLiteral("issue");
    return digestHex(framed(chat) + framed(host) + framed(kind) + framed(container) + framed(item.id));
}

// The label is cut from the identity, so every run derives the same one and can find what an
// earlier run created.
QString label(const QString& identity)
{
    return QStringLiteral("quillmark-") + identity.left(32);
}

QCoro::Task<QList<PublicationReceipt>> run(Inputs inputs)
{
    checkPackage(inputs);
    const JournalStore store(inputs.folder);
    // Released on every way out, after the requests below have been stopped.
    const JournalLock lock = store.lock();
    // Read under the lock, so the journal cannot be one that another run holding the lock is still
    // changing.
    PublicationJournal journal = store.read();
    // One session for the run, which both REST clients share. It goes
    // after the run's requests have been stopped and before the lock; it
    // is deleted from the event loop, since the run may end inside one of
    // its replies' signals.
    const std::unique_ptr<NoRedirect, void (*)(NoRedirect*)> session(
        new NoRedirect, [](NoRedirect* ending) { ending->deleteLater(); });
    std::stop_source stopping;
    // Declared after the lock and the session, so the stop request goes out before either is
    // released.
    const auto cancel = qScopeGuard([&stopping] { stopping.request_stop(); });
    // The inputs are moved away here; the check and the folder had to be used before this line.
    Run publication(std::move(inputs), store, std::move(journal));
    auto going = publication.go(session.get(), stopping.get_token());
    co_return co_await going;
}

namespace {

// Loads the saved REST credential of a service. A service that is not enabled, a keyring that
// cannot be read and a credential that is missing or unreadable each get their own advice.
QCoro::Task<Credential> storedCredential(SourceService service)
{
    const QString name = SourceServices::name(service);
    if (!SourceServices::enabled(service))
        throw AppIssue(L10n::text(QStringLiteral("Connect ") + name + QStringLiteral(" before publishing."),
                                  QStringLiteral("Перед публикацией подключите ") + name + QLatin1Char('.')));
    std::optional<QByteArray> data;
    try {
        // Read with interaction requested, so the keyring may ask the user to unlock it, unless
        // the process has turned that off.
        auto reading = VaultTask::read(SourceServices::vaultName(service), true);
        data = co_await reading;
    } catch (...) {
        // The keyring's own reason may name the item; the user needs only the way out.
        throw AppIssue(L10n::text(QStringLiteral("Allow Quillmark to read the saved ") + name +
                                      QStringLiteral(" connection in the system keyring, then retry."),
                                  QStringLiteral("Разрешите Quillmark прочитать сохранённые данные ") + name +
                                      QStringLiteral(" в системном хранилище ключей и повторите попытку.")));
    }
    // A missing item and data that does not parse lead to the same advice, as saving the
    // connection again mends both.
    const std::optional<Credential> credential = data ? Credential::fromJson(*data) : std::nullopt;
    if (!credential)
        throw AppIssue(L10n::text(QStringLiteral("Verify and save the ") + name +
                                      QStringLiteral(" connection again in Connections before publishing."),
                                  QStringLiteral("Перед публикацией проверьте и сохраните подключение к ") +
                                      name + QStringLiteral(" во вкладке «Подключения».")));
    co_return *credential;
}

} // namespace

// Gathers a connection for each service the package needs and starts the run. An active Rovo site
// takes precedence; the stored credential is read only for a service that got no authorization
// that way.
QCoro::Task<QList<PublicationReceipt>> publish(QList<PublicationItem> items,
                                               PublicationDestinations destinations, QUuid sessionID,
                                               QString approvedDigest)
{
    // Asked before the items are moved into the inputs. A service without items is skipped, so its
    // keyring item is not read.
    const bool needsJira = PublicationItems::needsIssues(items);
    const bool needsWiki = PublicationItems::needsPages(items);
    Inputs inputs;
    if (needsJira && RovoActiveSite::site(SourceService::Jira)) {
        auto authorizing = RovoConnection::authorization(SourceService::Jira, true);
        inputs.jiraOAuth = co_await authorizing;
    }
    if (needsWiki && RovoActiveSite::site(SourceService::Confluence)) {
        auto authorizing = RovoConnection::authorization(SourceService::Confluence, true);
        inputs.wikiOAuth = co_await authorizing;
    }
    if (needsJira && !inputs.jiraOAuth) {
        auto reading = storedCredential(SourceService::Jira);
        inputs.jira = co_await reading;
    }
    if (needsWiki && !inputs.wikiOAuth) {
        auto reading = storedCredential(SourceService::Confluence);
        inputs.wiki = co_await reading;
    }
    inputs.items = std::move(items);
    inputs.destinations = std::move(destinations);
    inputs.sessionID = sessionID;
    inputs.approvedDigest = std::move(approvedDigest);
    inputs.folder = folder(sessionID);
    inputs.rovo = &RovoTarget::prepare;
    auto running = run(std::move(inputs));
    co_return co_await running;
}

QString folder(const QUuid& sessionID)
{
    // No separator is added before Publication, so the directory has to end with a slash. The chat
    // ID is in upper case, as in identity().
    return ContractProfile::directory() + QStringLiteral("Publication/") +
           sessionID.toString(QUuid::WithoutBraces).toUpper();
}

// Reads the journal alone, without taking the lock or contacting a service. An unknown digest
// gives an empty list; an approved item without a receipt is left out, so the list may be shorter
// than the package.
QList<PublicationReceipt> savedReceipts(const QUuid& sessionID, const QString& digest)
{
    const PublicationJournal journal = JournalStore(folder(sessionID)).read();
    const auto approval = journal.approvals.constFind(digest);
    if (approval == journal.approvals.cend())
        return {};
    QList<PublicationReceipt> receipts;
    for (const PublicationEntry& entry : journal.entries) {
        if (entry.digest == digest && entry.receipt)
            receipts.append(*entry.receipt);
    }
    QList<PublicationReceipt> result;
    for (const PublicationItem& item : approval->items) {
        // Entries are keyed by the identity hash, which does not reveal the item, so the match
        // goes through the ID inside the receipt. Walking the approved items restores the order of
        // the package.
        const auto found =
            std::find_if(receipts.cbegin(), receipts.cend(),
                         [&item](const PublicationReceipt& receipt) { return receipt.id == item.id; });
        if (found != receipts.cend())
            result.append(*found);
    }
    return result;
}

} // namespace ArtifactPublisher
