/*
 * Keeps a service's OAuth grant in the keyring beside its active site in the settings; the grant
 * is usable only while both hold the same site text. `activate` writes the pair, `disconnect`
 * removes it, and `current` reads it back and compares. `authorization` builds on `current` and
 * replaces a token about to expire, and `verify` builds on `authorization`. A second
 * `RovoLock::take` for the same service waits on the first even within one process, so code
 * holding the lock must not call `authorization`, which may take it again.
 */
#include "atlassian/RovoConnection.h"

#include "atlassian/RovoCancelled.h"
#include "atlassian/RovoLock.h"
#include "connect/RovoActiveSite.h"
#include "connectors/SourceAPI.h"
#include "foundation/ContractProfile.h"
#include "foundation/JsonReader.h"
#include "foundation/Preferences.h"
#include "foundation/VaultTask.h"

#include <QJsonDocument>

namespace RovoConnection {

namespace {

constexpr qint64 renewalMarginMs = 60'000;

AppIssue signInAgain()
{
    return AppIssue::localized("Sign in with Atlassian again in Connections.",
                               "Войдите в Atlassian заново через «Подключения».");
}

QString siteText(const QUrl& site)
{
    return site.toString(QUrl::FullyEncoded);
}

// A token with exactly 60,000 ms left still counts as fresh, one with 59,999 ms left does not. An
// expiry in the past gives a negative difference, so it is never fresh.
bool fresh(const Grant& grant)
{
    return QDateTime::currentDateTimeUtc().msecsTo(grant.token.expires) >= renewalMarginMs;
}

RovoAuthorization authorizationOf(const Grant& grant)
{
    return {grant.site, grant.cloudID, grant.token.access};
}

// The stored grant, readable only when it belongs to the active site exactly
// as written; a keyring failure passes on as the keyring words it.
QCoro::Task<Grant> current(SourceService service, bool allowInteraction)
{
    const std::optional<QString> active = RovoActiveSite::site(service);
    if (!active)
        throw signInAgain();
    auto reading = VaultTask::read(grantAccount(service), allowInteraction);
    const std::optional<QByteArray> data = co_await reading;
    if (!data)
        throw signInAgain();
    std::optional<Grant> grant = JsonReader::attempt([&data] { return Grant::fromJson(*data); });
    // An unreadable grant and one for another site both end in a new sign-in. Comparing text works
    // because `activate` writes both sides through `siteText`.
    if (!grant || siteText(grant->site) != *active)
        throw signInAgain();
    co_return std::move(*grant);
}

} // namespace

QByteArray Grant::toJson() const
{
    const QJsonObject object{{QStringLiteral("client"), client},
                             {QStringLiteral("site"), siteText(site)},
                             {QStringLiteral("cloudID"), cloudID},
                             {QStringLiteral("token"), token.toJson()}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Grant Grant::fromJson(const QByteArray& data)
{
    const JsonReader reader = JsonReader::parse(data);
    const QUrl site(reader.string(u"site"), QUrl::StrictMode);
    if (!site.isValid())
        JsonReader::malformed(u"site");
    return {reader.string(u"client"), site, reader.string(u"cloudID"),
            RovoOAuth::Token::fromJson(reader.object(u"token"))};
}

QString grantAccount(SourceService service)
{
    return ContractProfile::key(QStringLiteral("rovo.oauth.") + SourceServices::id(service));
}

QUrl normalizedSite(const QString& text)
{
    const QUrl origin = SourceAPI::origin(text, true);
    const QString host = origin.host().toLower();
    // QUrl answers -1 for an address without a port. That and 443 give the same result, while 8443
    // is refused rather than silently dropped.
    if (host.isEmpty() || (origin.port() != -1 && origin.port() != 443))
        throw RovoOAuth::invalidMetadata();
    const QUrl site(QStringLiteral("https://") + host, QUrl::StrictMode);
    if (!site.isValid())
        throw RovoOAuth::invalidMetadata();
    return site;
}

// The product check on the network comes before the lock, so nobody queues behind it. Under the
// lock the keyring is written before the setting, so a failed save leaves the setting untouched.
QCoro::Task<> activate(Pending pending, QUrl site, SourceService service, std::stop_token stop)
{
    if (!SourceServices::atlassian(service))
        throw RovoOAuth::invalidMetadata();
    // The site has to be one of the offered choices, and the cloud ID is taken from that same
    // entry, so the stored pair belongs together.
    const auto chosen =
        std::find_if(pending.choices.cbegin(), pending.choices.cend(),
                     [&site](const RovoSiteCatalog::Site& choice) { return choice.site == site; });
    if (chosen == pending.choices.cend())
        throw RovoOAuth::invalidMetadata();
    const RovoSiteCatalog::Site choice = *chosen;
    auto checking = RovoSiteCatalog::installed()->verify(
        service, RovoAuthorization::prototype(pending.token.access), choice.cloudID);
    co_await checking;
    RovoCancelled::check(stop);

    auto taking = RovoLock::take(service, stop);
    const RovoLock lock = co_await taking;
    const QString account = grantAccount(service);
    // Kept so that a failed settings write leaves the keyring as it was:
    // the user must never see "connected" over a site that was not stored.
    auto readingEarlier = VaultTask::read(account, true);
    const std::optional<QByteArray> earlier = co_await readingEarlier;
    const Grant grant{pending.client, choice.site, choice.cloudID, pending.token};
    auto saving = VaultTask::save(grant.toJson(), account, true);
    co_await saving;
    // C++ forbids `co_await` inside a catch handler, so the exception is kept here and the
    // restoring runs after the handler has ended.
    std::exception_ptr failure;
    try {
        Preferences::setValue(RovoActiveSite::key(service), siteText(choice.site));
        co_return;
    } catch (const AppIssue&) {
        failure = std::current_exception();
    }
    try {
        // Without an earlier grant, the state to return to is no entry at all, hence the removal.
        auto restoring = earlier ? VaultTask::save(*earlier, account, true) : VaultTask::remove(account);
        co_await restoring;
    } catch (const AppIssue&) {
        // The settings failure is the one the user needs to read.
    }
    std::rethrow_exception(failure);
}

// With the setting gone, `current` stops at its first check and does not reach the keyring.
void deactivate(SourceService service)
{
    Preferences::remove(RovoActiveSite::key(service));
}

QCoro::Task<> verify(SourceService service, std::stop_token stop)
{
    auto authorizing = authorization(service, true, stop);
    const RovoAuthorization authorized = co_await authorizing;
    const std::shared_ptr<RovoSiteCatalog> catalog = RovoSiteCatalog::installed();
    auto listing = catalog->resources(service, authorized.site, authorized.request());
    const QList<RovoSiteCatalog::Site> sites = co_await listing;
    // Site and cloud ID must match within one entry. The listed address is normalized first
    // because `authorized.site` holds the normalized form.
    const bool reachable =
        std::any_of(sites.cbegin(), sites.cend(), [&authorized](const RovoSiteCatalog::Site& entry) {
            // An entry whose site cannot be normalized matches nothing.
            try {
                return normalizedSite(siteText(entry.site)) == authorized.site &&
                       entry.cloudID == authorized.cloudID;
            } catch (const AppIssue&) {
                return false;
            }
        });
    if (!reachable)
        throw AppIssue::localized("The saved Atlassian site is unavailable to this account.",
                                  "Сохранённый сайт Atlassian недоступен этому аккаунту.");
    auto checking = catalog->verify(service, authorized.request(), authorized.cloudID);
    co_await checking;
}

QCoro::Task<> disconnect(SourceService service, std::stop_token stop)
{
    auto taking = RovoLock::take(service, stop);
    const RovoLock lock = co_await taking;
    const QString account = grantAccount(service);
    // The keyring goes first: if the removal throws, the setting stays in place and the call can
    // be repeated.
    auto removing = VaultTask::remove(account);
    co_await removing;
    Preferences::remove(RovoActiveSite::key(service));
}

// A fresh token is returned without the lock; only a stale one costs the wait for it. `lock` then
// lives until the coroutine ends, so callers queued behind it find the saved token on their second
// read.
QCoro::Task<RovoAuthorization> authorization(SourceService service, bool allowInteraction,
                                             std::stop_token stop)
{
    auto reading = current(service, allowInteraction);
    const Grant stored = co_await reading;
    if (fresh(stored))
        co_return authorizationOf(stored);

    auto taking = RovoLock::take(service, stop);
    const RovoLock lock = co_await taking;
    // Another process may have renewed it while this one waited.
    auto rereading = current(service, allowInteraction);
    const Grant grant = co_await rereading;
    if (fresh(grant))
        co_return authorizationOf(grant);
    if (!grant.token.refresh || grant.token.refresh->isEmpty())
        throw AppIssue::localized("The Atlassian session expired. Sign in again in Connections.",
                                  "Сессия Atlassian истекла. Войдите заново через «Подключения».");
    const RovoOAuth client(stop);
    auto renewing = client.renew(grant.client, *grant.token.refresh);
    const RovoOAuth::Token renewed = co_await renewing;
    // Only the token changes. The site is carried over, so the grant still matches the active
    // site.
    const Grant updated{grant.client, grant.site, grant.cloudID, renewed};
    // Saved under the lock and before anything is returned: when the save throws, the caller gets
    // the error and not a token that the keyring lacks.
    auto saving = VaultTask::save(updated.toJson(), grantAccount(service), allowInteraction);
    co_await saving;
    co_return authorizationOf(updated);
}

} // namespace RovoConnection
