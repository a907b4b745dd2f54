/*
 * Runs the interactive Atlassian sign-in as one coroutine: it discovers the provider, registers a
 * client, opens the browser, waits for the local callback, trades the code for a token and asks
 * the site catalog which sites that token reaches. The result is handed back as Pending and is not
 * stored here. The browser and window actions come from the Desktop given to setDesktop, which has
 * to be installed before signIn reaches the browser step.
 */
#include "atlassian/RovoCallback.h"
#include "atlassian/RovoCancelled.h"
#include "atlassian/RovoConnection.h"

#include <memory>
#include <mutex>

namespace RovoConnection {

namespace {

std::mutex& desktopGuard()
{
    static std::mutex mutex;
    return mutex;
}

Desktop& installedDesktop()
{
    static Desktop desktop;
    return desktop;
}

Desktop desktop()
{
    // Returns a copy so that the callbacks run after the lock is released; one that called
    // setDesktop under it would deadlock.
    std::scoped_lock lock(desktopGuard());
    return installedDesktop();
}

} // namespace

void setDesktop(Desktop value)
{
    std::scoped_lock lock(desktopGuard());
    installedDesktop() = std::move(value);
}

QCoro::Task<Pending> signIn(SourceService service, QString siteHint, std::stop_token stop)
{
    if (!SourceServices::atlassian(service))
        throw RovoOAuth::invalidMetadata();
    const QString hint = siteHint.trimmed();
    // A blank hint leaves this empty and the catalog is asked for all sites; otherwise only the
    // expected one is wanted.
    std::optional<QUrl> expected;
    if (!hint.isEmpty())
        expected = normalizedSite(hint);
    const QString scope = RovoOAuth::scope(service);
    // One client value for discovery, registration and the exchange.
    const RovoOAuth client(stop);
    auto discovering = client.discover(scope);
    const RovoOAuth::Provider provider = co_await discovering;

    // Opened before the registration: its port is part of the redirect
    // address. It belongs to this sign-in and closes on every way out.
    const auto callback = std::make_unique<RovoCallback>();
    auto registering = client.registerClient(provider, callback->url(), scope);
    const QString clientID = co_await registering;
    const QString state = RovoOAuth::random();
    // The same verifier must go into the authorization address and the exchange, or the provider
    // refuses the code.
    const QString verifier = RovoOAuth::random();
    const QUrl address = RovoOAuth::authorize(provider, clientID, callback->url(), scope, verifier, state);

    const Desktop shell = desktop();
    if (!shell.openBrowser || !shell.openBrowser(address))
        throw AppIssue::localized("Could not open Atlassian sign-in in the browser.",
                                  "Не удалось открыть вход Atlassian в браузере.");
    auto waiting = callback->wait(state, provider.issuer.toString(QUrl::FullyEncoded), 180, stop);
    const QString code = co_await waiting;
    // Looks for a stop that arrived during the wait, before the window is raised and the one-time
    // code is spent.
    RovoCancelled::check(stop);
    if (shell.bringToFront)
        shell.bringToFront();

    // OAuth requires the redirect address here to equal the one sent with the authorization, hence
    // the same callback object.
    auto exchanging = client.exchange(clientID, code, verifier, callback->url());
    const RovoOAuth::Token token = co_await exchanging;
    auto listing = RovoSiteCatalog::installed()->resources(
        service, expected, RovoAuthorization::prototype(token.access, 60'000));
    const QList<RovoSiteCatalog::Site> sites = co_await listing;
    if (sites.isEmpty())
        throw AppIssue::localized("Atlassian returned no sites for this account.",
                                  "Atlassian вернул пустой список сайтов для этого аккаунта.");
    co_return Pending{sites, clientID, token};
}

} // namespace RovoConnection
