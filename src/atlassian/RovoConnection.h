#pragma once

#include "atlassian/RovoAuthorization.h"
#include "atlassian/RovoOAuth.h"
#include "atlassian/RovoSiteCatalog.h"
#include "connect/SourceService.h"

#include <functional>
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <stop_token>

// The stored OAuth connection of Jira and Confluence: a grant in the system
// keyring and the active site in the settings, kept equal by every writer.
// The lower part (the active site alone) lives in connect; this adds the
// grant, the sign-in and everything that reaches the network or the keyring.
// Writes of the grant and renewals run under the per-service lock file.
namespace RovoConnection {

// The Atlassian MCP server; every authorized request goes there.
inline const QUrl& server()
{
    return RovoOAuth::server();
}

// The stored connection of one service.
struct Grant
{
    QString client;
    // Normalized: https and the lower-cased host.
    QUrl site;
    QString cloudID;
    RovoOAuth::Token token;

    // Compact JSON, "expires" as seconds since 2001-01-01 UTC.
    QByteArray toJson() const;
    // Throws JsonReader::Error unless all four members are there.
    static Grant fromJson(const QByteArray& data);
};

// A browser sign-in that waits for the user's choice of site; never stored.
struct Pending
{
    QList<RovoSiteCatalog::Site> choices;
    QString client;
    RovoOAuth::Token token;
};

// What the sign-in needs of the desktop, set by the window (core libraries
// link no GUI). Without a browser opener the sign-in fails at once with
// "Could not open Atlassian sign-in in the browser."; without bringToFront
// nothing is raised.
struct Desktop
{
    std::function<bool(const QUrl&)> openBrowser;
    std::function<void()> bringToFront;
};
void setDesktop(Desktop desktop);

QString grantAccount(SourceService service);

// https with the lower-cased host of an Atlassian Cloud site address; the
// port may only be 443 and is dropped.
QUrl normalizedSite(const QString& text);

// The whole browser sign-in; stores nothing. A stop ends it with RovoCancelled.
QCoro::Task<Pending> signIn(SourceService service, QString siteHint, std::stop_token stop = {});
// Checks the chosen site's product with the pending token, then stores the
// grant and the active site under the lock.
QCoro::Task<> activate(Pending pending, QUrl site, SourceService service, std::stop_token stop = {});
// Forgets the active site only; the grant stays in the keyring.
void deactivate(SourceService service);
// Proves the stored connection still reaches its site and product.
QCoro::Task<> verify(SourceService service, std::stop_token stop = {});
// Removes the grant and the active site under the lock; nothing is revoked.
QCoro::Task<> disconnect(SourceService service, std::stop_token stop = {});
// The current authorization, renewed under the lock when less than a minute
// is left; another process's renewal made meanwhile is reused.
QCoro::Task<RovoAuthorization> authorization(SourceService service, bool allowInteraction,
                                             std::stop_token stop = {});

} // namespace RovoConnection
