// The stored Atlassian connection: the site form, the lock, the grant and
// its renewal, activation, checks, removal, and the whole browser sign-in
// against the fake world with a scripted browser.
#include "atlassian/RovoConnection.h"
#include "atlassian/RovoLock.h"
#include "connect/RovoActiveSite.h"
#include "FakeWorld.h"
#include "foundation/ContractProfile.h"
#include "foundation/Digest.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/RecordDate.h"
#include "foundation/Vault.h"
#include "Outcome.h"
#include "ScriptedBrowser.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {

// The grants and the fake site list share this cloud ID. In the verify rows, a listing with
// another ID for the same site does not count as the saved one.
const QString cloud = QStringLiteral("3f8e1c2a-5b6d-4e7f-8a9b-0c1d2e3f4a5b");
const QString acme = QStringLiteral("https://acme.atlassian.net");
const QString unverified =
    QStringLiteral("error: Could not verify the official Atlassian authorization server.");
const QString signInAgain = QStringLiteral("error: Sign in with Atlassian again in Connections.");
const QString busy =
    QStringLiteral("error: Another Atlassian sign-in is still in progress. Try again shortly.");
constexpr SourceService jira = SourceService::Jira;

QString bearerOf(const QNetworkRequest& request)
{
    // Returns the whole header, scheme included. Callers keep 10 characters: "Bearer " is 7 and
    // "at-" is 3, which shows the kind of token and drops the part that varies.
    return QString::fromUtf8(request.rawHeader("Authorization"));
}

// Stands in for the MCP client's site list and product check.
class FakeCatalog : public RovoSiteCatalog
{
public:
    // One matching site by default. Tests replace or clear the list before they call into the
    // connection.
    QList<Site> sites{{QUrl(acme), cloud}};
    // While set, verify() throws an AppIssue with this text.
    std::optional<QString> verifyFailure;
    // One line per request, in order, so a test can check both what was asked and that nothing was
    // asked.
    QStringList calls;

    QCoro::Task<QList<Site>> resources(SourceService service, std::optional<QUrl> expected,
                                       QNetworkRequest prototype) override
    {
        // The expected site appears as "-" when absent. The timeout is part of the line, so a
        // sign-in that passes on a request without its 60000 ms limit fails the comparison.
        calls.append(QStringLiteral("resources %1 %2 %3 %4")
                         .arg(SourceServices::id(service),
                              expected ? expected->toString() : QStringLiteral("-"),
                              bearerOf(prototype).left(10), QString::number(prototype.transferTimeout())));
        QList<Site> found;
        for (const Site& site : sites) {
            // Exact URL comparison, so the caller must pass a normalized site to find anything.
            if (!expected || site.site == *expected)
                found.append(site);
        }
        co_return found;
    }

    QCoro::Task<> verify(SourceService service, QNetworkRequest prototype, QString cloudID) override
    {
        // Recorded before the failure is thrown, so a refused check also leaves an entry.
        calls.append(QStringLiteral("verify %1 %2 %3")
                         .arg(SourceServices::id(service), cloudID, bearerOf(prototype).left(10)));
        if (verifyFailure)
            throw AppIssue(*verifyFailure);
        co_return;
    }
};

// The lifetime counts from now, and a negative value gives a token that has already expired.
// Client "c1" and refresh token "rt-1" are the pair seedClient() registers, so this grant can be
// renewed after that call.
RovoConnection::Grant grant(qint64 msecsLeft, std::optional<QString> refresh = QStringLiteral("rt-1"),
                            const QString& site = acme)
{
    return {QStringLiteral("c1"), QUrl(site), cloud,
            RovoOAuth::Token{QStringLiteral("at-stored"), refresh,
                             QDateTime::currentDateTimeUtc().addMSecs(msecsLeft)}};
}

// Writes the two halves of a connection: the grant in the vault and the active site in the
// preferences. Passing nullopt removes the preference, so no site from an earlier store() remains.
void store(const RovoConnection::Grant& stored, const std::optional<QString>& activeSite = acme)
{
    Vault::save(stored.toJson(), RovoConnection::grantAccount(jira));
    if (activeSite)
        Preferences::setValue(RovoActiveSite::key(jira), *activeSite);
    else
        Preferences::remove(RovoActiveSite::key(jira));
}

std::optional<RovoConnection::Grant> storedGrant()
{
    const std::optional<QByteArray> data = Vault::read(RovoConnection::grantAccount(jira));
    if (!data)
        return std::nullopt;
    return RovoConnection::Grant::fromJson(*data);
}

// Gives "at-" for any access token, stored or renewed, or the error text. Tests that must tell the
// two apart also look at storedGrant() or refreshRequests().
QString authorize()
{
    return Outcome::wait(RovoConnection::authorization(jira, true),
                         [](const RovoAuthorization& value) { return value.access.left(3); });
}

// The visitor only looks at the lock and does not keep it, so the lock is free again afterwards.
// Tests that need to go on holding it move it out instead.
QString lockOutcome(std::stop_token stop = {})
{
    return Outcome::wait(RovoLock::take(jira, stop), [](const RovoLock&) { return QStringLiteral("held"); });
}

QString pendingOf(const RovoConnection::Pending& pending)
{
    QStringList sites;
    for (const RovoSiteCatalog::Site& choice : pending.choices)
        sites.append(choice.site.toString() + QLatin1Char('=') + choice.cloudID);
    return sites.join(QLatin1Char(',')) + QLatin1Char(' ') + pending.client.left(3) + QLatin1Char(' ') +
           pending.token.access.left(3) + QLatin1Char(' ') + (pending.token.refresh ? "refresh" : "-");
}

} // namespace

// Runs the stored connection against a local fake server, a fake site catalog and, for sign-in, a
// scripted browser. The vault, the preferences, the lock patience, the desktop hooks and the
// catalog are shared by the whole process, so init() puts them back before each test and each data
// row. Most checks reduce a coroutine's result to a short string and then compare what was stored
// and which requests reached the fake server.
class ConnectionTest : public QObject
{
    Q_OBJECT

    FakeWorld world;
    // Shared with the installed catalog, so a test can change its answers and read its calls while
    // the connection uses it.
    std::shared_ptr<FakeCatalog> catalog;

    int refreshRequests()
    {
        // The path alone is not enough: the code exchange at sign-in also posts to /oauth/token
        // and must not be counted as a renewal.
        int count = 0;
        for (const QJsonValue& entry : world.log()) {
            if (entry[QStringLiteral("path")].toString() == u"/oauth/token" &&
                entry[QStringLiteral("body")].toString().contains(QStringLiteral("grant_type=refresh_token")))
                ++count;
        }
        return count;
    }

    void seedClient()
    {
        // Makes the server know client "c1" and tie "rt-1" to it. A refresh token outside this
        // table, such as "rt-revoked", is answered with invalid_grant.
        world.mergeStore(
            {{"oauth", QJsonObject{{"clients",
                                    QJsonObject{{"c1", QJsonObject{{"redirect_uri", "x"}, {"scope", "s"}}}}},
                                   {"refresh_tokens", QJsonObject{{"rt-1", "c1"}}}}}});
    }

private slots:
    void initTestCase()
    {
        // The server has to run before its settings are applied to this process. The language is
        // fixed because the tests compare English messages.
        QVERIFY(world.start());
        world.applyToThisProcess();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void init()
    {
        // Qt Test calls init() before every data row as well, so request counts and stored grants
        // start fresh for each row.
        world.reset();
        catalog = std::make_shared<FakeCatalog>();
        RovoSiteCatalog::install(catalog);
        // Undoes the short patience some tests set, which would otherwise make later lock waits
        // give up early.
        RovoLock::setPatience({});
        // Drops a hook that refers to a ScriptedBrowser local to an earlier test. The "no browser"
        // row also relies on there being none.
        RovoConnection::setDesktop({});
        Vault::remove(RovoConnection::grantAccount(jira));
        Preferences::remove(RovoActiveSite::key(jira));
    }

    void normalizedSite_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("site");
        const QString cloudHint = QStringLiteral("error: Enter your Atlassian Cloud site, for example "
                                                 "https://your-domain.atlassian.net.");
        // Port 443 is the https default and disappears from the result, as do the blanks, the
        // capitals and the slash.
        QTest::newRow("blanks, capitals, port 443, slash") << "  https://ACME.atlassian.net:443/ \n" << acme;
        QTest::newRow("plain") << "https://acme.atlassian.net" << acme;
        // Another port gets its own error: the host is a cloud site, but the address is refused as
        // unverified instead of with the hint about the form.
        QTest::newRow("port 8443") << "https://acme.atlassian.net:8443" << unverified;
        QTest::newRow("http") << "http://acme.atlassian.net" << cloudHint;
        QTest::newRow("not a cloud site") << "https://acme.example.com" << cloudHint;
        QTest::newRow("with a path") << "https://acme.atlassian.net/wiki" << cloudHint;
    }
    void normalizedSite()
    {
        QFETCH(QString, text);
        QFETCH(QString, site);
        QString outcome;
        // normalizedSite() is a plain call that throws, so the exception is turned here into the
        // same "error: " form the other tests compare.
        try {
            outcome = RovoConnection::normalizedSite(text).toString(QUrl::FullyEncoded);
        } catch (const AppIssue& issue) {
            outcome = QStringLiteral("error: ") + issue.message();
        }
        QCOMPARE(outcome, site);
    }

    void lockFileIsPrivate()
    {
        // Taking the lock first makes sure the file exists before its place and permissions are
        // examined.
        QCOMPARE(lockOutcome(), QStringLiteral("held"));
        const QFileInfo file(RovoLock::path(jira));
        QCOMPARE(file.absolutePath(), ContractProfile::directory() + QStringLiteral("OAuth"));
        // The mask keeps read, write and execute for owner, user, group and others. Only 0x6600
        // may remain, so a single group or other bit fails the test. Qt reports the owner's rights
        // a second time as those of the current user.
        QCOMPARE(int(file.permissions() & 0x7777),
                 int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
        // A service other than Jira gets an error here instead of a lock.
        QCOMPARE(
            Outcome::wait(RovoLock::take(SourceService::Github), [](const RovoLock&) { return QString(); }),
            unverified);
    }

    // Two holders in one process exclude each other; the second gets the
    // lock once the first lets go within its patience. A wrong errno value
    // for "held elsewhere" would make it give up at the first try.
    void waiterGetsTheLockOnceReleased()
    {
        // The timer below holds its own reference to this slot, so it stays valid even if a failed
        // comparison leaves the test early. The optional inside allows the lock to be released on
        // demand.
        auto first = std::make_shared<std::optional<RovoLock>>();
        QCOMPARE(Outcome::wait(RovoLock::take(jira),
                               [&first](RovoLock&& lock) {
                                   first->emplace(std::move(lock));
                                   return QStringLiteral("held");
                               }),
                 QStringLiteral("held"));
        // The first lock is still held, so 300 ms pass without success and the wait ends as busy.
        RovoLock::setPatience({10ms, 300ms});
        QCOMPARE(lockOutcome(), busy);
        RovoLock::setPatience({10ms, 20s});
        // The release comes after 200 ms, while the next call is already waiting. It works only
        // because that wait keeps the event loop running.
        QTimer::singleShot(200, [first] { first->reset(); });
        QCOMPARE(lockOutcome(), QStringLiteral("held"));
    }

    void stopEndsTheLockWait()
    {
        // Keeps the lock until the test returns, so only the stop request can end the second wait.
        std::optional<RovoLock> held;
        QCOMPARE(Outcome::wait(RovoLock::take(jira),
                               [&held](RovoLock&& lock) {
                                   held.emplace(std::move(lock));
                                   return QString();
                               }),
                 QString());
        std::stop_source stop;
        QTimer::singleShot(100, [&stop] { stop.request_stop(); });
        // A stop is reported as "cancelled", not as the busy error that running out of patience
        // gives.
        QCOMPARE(lockOutcome(stop.get_token()), QStringLiteral("cancelled"));
    }

    void lockHeldByAnotherProcessRunsOutOfPatience()
    {
        QProcess holder;
        // Drops the last two parts of the binary's path to reach the build root:
        // "/b/app/quillmark" becomes "/b", and the helper is then "/b/tests/rovo-authorizer".
        holder.start(TestSupport::quillmarkBinary().section(QLatin1Char('/'), 0, -3) +
                         QStringLiteral("/tests/rovo-authorizer"),
                     {QStringLiteral("hold"), QStringLiteral("jira")});
        // The helper prints "held" once it has the lock. Without waiting for that line, this
        // process could take the lock first.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
        RovoLock::setPatience({20ms, 300ms});
        QCOMPARE(lockOutcome(), busy);
        // End of input tells the helper to finish. Once it has exited, the lock must be free
        // again.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(lockOutcome(), QStringLiteral("held"));
    }

    void authorizationStates_data()
    {
        // An empty activeSite or refresh stands for "none". Where grantStored is false, only the
        // active site is written.
        QTest::addColumn<bool>("grantStored");
        QTest::addColumn<QString>("grantSite");
        QTest::addColumn<QString>("activeSite");
        QTest::addColumn<qint64>("msecsLeft");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("refreshes");
        const QString expired =
            QStringLiteral("error: The Atlassian session expired. Sign in again in Connections.");
        // Renewal starts at under one minute left. 61 s stays above that with a second to spare
        // for the test itself, and 59.9 s in the next row falls just below it.
        QTest::newRow("fresh") << true << acme << acme << qint64(61'000) << "rt-1"
                               << "at-" << 0;
        QTest::newRow("under a minute left renews") << true << acme << acme << qint64(59'900) << "rt-1"
                                                    << "at-" << 1;
        QTest::newRow("expired renews") << true << acme << acme << qint64(-5000) << "rt-1"
                                        << "at-" << 1;
        // Without a refresh token there is nothing to renew with, so the session counts as expired
        // and no request is sent.
        QTest::newRow("expired without refresh")
            << true << acme << acme << qint64(-5000) << "" << expired << 0;
        QTest::newRow("no active site") << true << acme << "" << qint64(61'000) << "rt-1" << signInAgain << 0;
        QTest::newRow("no grant") << false << acme << acme << qint64(61'000) << "rt-1" << signInAgain << 0;
        // A valid token is not used when its grant belongs to a site other than the active one.
        QTest::newRow("grant of another site")
            << true << "https://other.atlassian.net" << acme << qint64(61'000) << "rt-1" << signInAgain << 0;
        QTest::newRow("active site with a slash")
            << true << acme << acme + QLatin1Char('/') << qint64(61'000) << "rt-1" << signInAgain << 0;
    }
    void authorizationStates()
    {
        QFETCH(bool, grantStored);
        QFETCH(QString, grantSite);
        QFETCH(QString, activeSite);
        QFETCH(qint64, msecsLeft);
        QFETCH(QString, refresh);
        QFETCH(QString, outcome);
        QFETCH(int, refreshes);
        seedClient();
        const RovoConnection::Grant stored =
            grant(msecsLeft, refresh.isEmpty() ? std::nullopt : std::optional<QString>(refresh), grantSite);
        // Without a grant the active site is still set, so the error comes from the missing grant
        // and not from a missing site.
        if (grantStored)
            store(stored, activeSite.isEmpty() ? std::nullopt : std::optional<QString>(activeSite));
        else
            Preferences::setValue(RovoActiveSite::key(jira), activeSite);
        const QString result = authorize();
        QCOMPARE(result, refreshes ? QStringLiteral("at-") : outcome);
        QCOMPARE(refreshRequests(), refreshes);
        if (refreshes) {
            // The renewed token replaced the stored one, the rest unchanged.
            const RovoConnection::Grant renewed = *storedGrant();
            QVERIFY(renewed.token.access != stored.token.access);
            // Shows that the new lifetime was stored along with the new token, since all rows
            // start with about a minute or less.
            QVERIFY(QDateTime::currentDateTimeUtc().secsTo(renewed.token.expires) > 3000);
            QCOMPARE(renewed.client, stored.client);
            QCOMPARE(renewed.site, stored.site);
            // The second call finds the renewed token fresh and uses it, so the count stays at 1.
            QCOMPARE(authorize(), QStringLiteral("at-"));
            QCOMPARE(refreshRequests(), 1);
        } else if (grantStored) {
            // Neither a plain use nor a refused one may rewrite the stored grant.
            QCOMPARE(storedGrant()->toJson(), stored.toJson());
        }
    }

    void unreadableGrantMeansSignInAgain()
    {
        // Valid JSON that lacks the site, the cloud ID and the token. It is treated like a missing
        // grant, so the user can recover by signing in.
        Vault::save("{\"client\":\"c1\"}", RovoConnection::grantAccount(jira));
        Preferences::setValue(RovoActiveSite::key(jira), acme);
        QCOMPARE(authorize(), signInAgain);
    }

    void rejectedRenewalKeepsTheGrant()
    {
        // One second left forces a renewal, and the server does not know this refresh token.
        store(grant(1000, QStringLiteral("rt-revoked")));
        seedClient();
        QCOMPARE(authorize(), QStringLiteral("error: Atlassian sign-in returned HTTP 400 (invalid_grant)."));
        // A failed renewal must not erase or replace what is stored.
        QCOMPARE(storedGrant()->token.refresh, std::optional<QString>(QStringLiteral("rt-revoked")));
    }

    void grantJsonHasTheStoredForm()
    {
        const RovoConnection::Grant stored = grant(61'000, std::nullopt);
        const QJsonObject json = QJsonDocument::fromJson(stored.toJson()).object();
        // keys() returns the names sorted, so the expected lists are alphabetical. The grant has
        // no refresh token, and its key is then left out rather than written as null.
        QCOMPARE(json.keys(), (QStringList{"client", "cloudID", "site", "token"}));
        QCOMPARE(json[QStringLiteral("site")].toString(), acme);
        QCOMPARE(json[QStringLiteral("token")].toObject().keys(), (QStringList{"access", "expires"}));
        // The expiry is stored as a number in the RecordDate form, not as date text.
        QCOMPARE(json[QStringLiteral("token")][QStringLiteral("expires")].toDouble(),
                 RecordDate::toReferenceSeconds(stored.token.expires));
    }

    void deactivateKeepsTheGrantDisconnectRemovesIt()
    {
        store(grant(61'000));
        // Only the active site goes. That alone is enough to refuse authorization, although the
        // grant is still in the vault.
        RovoConnection::deactivate(jira);
        QCOMPARE(RovoActiveSite::site(jira), std::nullopt);
        QCOMPARE(authorize(), signInAgain);
        QVERIFY(storedGrant());
        // Puts the active site back, so that disconnect() has both halves to remove.
        store(grant(61'000));
        QCOMPARE(Outcome::wait(RovoConnection::disconnect(jira)), QString());
        QCOMPARE(RovoActiveSite::site(jira), std::nullopt);
        QVERIFY(!storedGrant());
    }

    void activateChecksThenStores()
    {
        const RovoConnection::Pending pending{{{QUrl(acme), cloud}},
                                              QStringLiteral("c9"),
                                              {QStringLiteral("at-new"), QStringLiteral("rt-new"),
                                               QDateTime::currentDateTimeUtc().addSecs(3600)}};
        // The chosen site has to be one of the pending choices, and the service has to fit. Both
        // are refused before the catalog is asked, as the empty call list shows.
        QCOMPARE(Outcome::wait(RovoConnection::activate(pending, QUrl("https://other.atlassian.net"), jira)),
                 unverified);
        QCOMPARE(Outcome::wait(RovoConnection::activate(pending, QUrl(acme), SourceService::Github)),
                 unverified);
        QVERIFY(catalog->calls.isEmpty());

        // The product check comes before any storing, so its failure leaves neither a grant nor an
        // active site.
        catalog->verifyFailure = QStringLiteral("no product");
        QCOMPARE(Outcome::wait(RovoConnection::activate(pending, QUrl(acme), jira)),
                 QStringLiteral("error: no product"));
        QVERIFY(!storedGrant());
        QCOMPARE(RovoActiveSite::site(jira), std::nullopt);

        catalog->verifyFailure.reset();
        // The failed check was recorded too and would otherwise appear in the comparison below.
        catalog->calls.clear();
        QCOMPARE(Outcome::wait(RovoConnection::activate(pending, QUrl(acme), jira)), QString());
        QCOMPARE(catalog->calls,
                 QStringList{QStringLiteral("verify jira ") + cloud + QStringLiteral(" Bearer at-")});
        QCOMPARE(RovoActiveSite::site(jira), std::optional<QString>(acme));
        // The stored grant joins the pending client and token with the site and cloud ID of the
        // chosen entry.
        QCOMPARE(storedGrant()->toJson(),
                 (RovoConnection::Grant{QStringLiteral("c9"), QUrl(acme), cloud, pending.token}.toJson()));
        QCOMPARE(authorize(), QStringLiteral("at-"));
    }

    // A settings file that cannot be written fails the activation, and the
    // keyring keeps what it held before: nothing shows "connected", neither
    // now nor after a later write of another setting.
    void activateLeavesNothingWhenTheSiteCannotBeStored()
    {
        const RovoConnection::Pending pending{
            {{QUrl(acme), cloud}},
            QStringLiteral("c9"),
            {QStringLiteral("at-new"), std::nullopt, QDateTime::currentDateTimeUtc().addSecs(3600)}};
        // Used only to learn the path of the settings file, nothing is written through this
        // object.
        const QString settings = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                           QStringLiteral("Quillmark"), QStringLiteral("Quillmark"))
                                     .fileName();
        // The file must already exist, which the language setting written in initTestCase()
        // provides. A directory in its place then makes every write to that path fail.
        QVERIFY(QFile::remove(settings));
        QVERIFY(QDir().mkpath(settings));
        // Results are collected first and compared later. A failed comparison returns at once and
        // would leave the directory in the way of the following tests.
        const QString outcome = Outcome::wait(RovoConnection::activate(pending, QUrl(acme), jira));
        const bool stored = storedGrant().has_value();
        const std::optional<QString> shown = RovoActiveSite::site(jira);
        QVERIFY(QDir(settings).removeRecursively());
        // Restores the language lost with the file. It is also the later write that would carry an
        // active site to disk if one were still waiting in memory.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(outcome, QStringLiteral("error: Could not save the settings of Quillmark."));
        QVERIFY(!stored);
        QCOMPARE(shown, std::nullopt);
        QCOMPARE(RovoActiveSite::site(jira), std::nullopt);
        QFile written(settings);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Reads the raw file, so a value that reached the disk is found whatever the preferences
        // report.
        QVERIFY(!written.readAll().contains("activeSite"));
    }

    void verifyNeedsTheSavedSiteAndCloud_data()
    {
        QTest::addColumn<QString>("listedSite");
        QTest::addColumn<QString>("listedCloud");
        QTest::addColumn<QString>("outcome");
        const QString unavailable =
            QStringLiteral("error: The saved Atlassian site is unavailable to this account.");
        QTest::newRow("listed") << acme << cloud << "";
        // The listed address is normalized before it is compared, so capitals make no difference.
        QTest::newRow("listed in capitals") << "https://ACME.atlassian.net" << cloud << "";
        QTest::newRow("another cloud") << acme << "other-cloud" << unavailable;
        // A listed address that is no cloud site is passed over. The user sees that the saved site
        // is unavailable, not the hint about the form of an address.
        QTest::newRow("not a cloud site") << "https://acme.example.com" << cloud << unavailable;
    }
    void verifyNeedsTheSavedSiteAndCloud()
    {
        QFETCH(QString, listedSite);
        QFETCH(QString, listedCloud);
        QFETCH(QString, outcome);
        store(grant(61'000));
        // The fake narrows by the expected site, so every row lists without one.
        struct Unfiltered : FakeCatalog
        {
            QCoro::Task<QList<Site>> resources(SourceService, std::optional<QUrl>, QNetworkRequest) override
            {
                // Does not record the call, so the count at the end covers product checks only.
                co_return sites;
            }
        };
        auto unfiltered = std::make_shared<Unfiltered>();
        unfiltered->sites = {{QUrl(listedSite), listedCloud}};
        RovoSiteCatalog::install(unfiltered);
        QCOMPARE(Outcome::wait(RovoConnection::verify(jira)), outcome);
        // The product check runs once when site and cloud ID both match, and not at all otherwise.
        QCOMPARE(unfiltered->calls.size(), outcome.isEmpty() ? 1 : 0);
    }

    void signInReturnsThePendingResult_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("listing");
        QTest::newRow("no hint") << "" << acme + QLatin1Char('=') + cloud + " qm- at- refresh"
                                 << "resources jira - Bearer at- 60000";
        // A hint of blanks counts as no hint: the catalog is asked without an expected site.
        QTest::newRow("blank hint") << " \n " << acme + QLatin1Char('=') + cloud + " qm- at- refresh"
                                    << "resources jira - Bearer at- 60000";
        // The hint is normalized before it reaches the catalog, which compares it exactly.
        QTest::newRow("hint") << " https://ACME.atlassian.net/ "
                              << acme + QLatin1Char('=') + cloud + " qm- at- refresh"
                              << "resources jira https://acme.atlassian.net Bearer at- 60000";
    }
    void signInReturnsThePendingResult()
    {
        QFETCH(QString, hint);
        QFETCH(QString, pending);
        QFETCH(QString, listing);
        ScriptedBrowser browser(world);
        RovoConnection::setDesktop({[&browser](const QUrl& url) { return browser.open(url); }, {}});
        std::optional<RovoConnection::Pending> result;
        QCOMPARE(Outcome::wait(RovoConnection::signIn(jira, hint),
                               [&result](const RovoConnection::Pending& value) {
                                   // Kept in full, because activation below needs the real client
                                   // and token and the compared string holds only their first
                                   // characters.
                                   result = value;
                                   return pendingOf(value);
                               }),
                 pending);
        QCOMPARE(catalog->calls, QStringList{listing});
        QCOMPARE(browser.listenerStatus, 200);
        // The listener is gone with the sign-in.
        QTcpSocket probe;
        // A configured proxy could answer in place of the closed port, so the probe connects
        // directly.
        probe.setProxy(QNetworkProxy::NoProxy);
        probe.connectToHost(QStringLiteral("127.0.0.1"),
                            quint16(QUrlQuery(browser.opened.first())
                                        .queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                                        .section(QLatin1Char(':'), 2)
                                        .section(QLatin1Char('/'), 0, 0)
                                        .toUShort()));
        QVERIFY(!probe.waitForConnected(2000));

        // Activating stores it; a later authorization renews an expiring token.
        QCOMPARE(Outcome::wait(RovoConnection::activate(*result, QUrl(acme), jira)), QString());
        RovoConnection::Grant stored = *storedGrant();
        QCOMPARE(stored.token.access, result->token.access);
        // 30 seconds is under the one-minute limit, so the next authorization has to renew. The
        // refresh token is the one the server issued during this sign-in, so seedClient() is not
        // needed.
        stored.token.expires = QDateTime::currentDateTimeUtc().addSecs(30);
        Vault::save(stored.toJson(), RovoConnection::grantAccount(jira));
        QCOMPARE(authorize(), QStringLiteral("at-"));
        // The sign-in's own code exchange went to the same path but is not a refresh, hence 1 and
        // not 2.
        QCOMPARE(refreshRequests(), 1);
        QVERIFY(storedGrant()->token.access != stored.token.access);
    }

    void signInFailures_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("browserOpens");
        QTest::addColumn<bool>("deny");
        QTest::addColumn<bool>("noSites");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("requests");
        // A bad hint is refused before anything is sent, so the request count is 0.
        QTest::newRow("hint with another port")
            << "https://acme.atlassian.net:8443" << true << false << false << unverified << 0;
        // Two discovery requests and the registration happen before the browser is needed, which
        // makes 3. A declined sign-in adds the authorize request for 4.
        QTest::newRow("no browser") << "" << false << false << false
                                    << "error: Could not open Atlassian sign-in in the browser." << 3;
        QTest::newRow("declined") << "" << true << true << false
                                  << "error: Atlassian sign-in was declined or blocked by your organization."
                                  << 4;
        // The token exchange makes 5. The site list comes from the fake catalog and therefore
        // never shows up in the server's log.
        QTest::newRow("no sites") << "" << true << false << true
                                  << "error: Atlassian returned no sites for this account." << 5;
    }
    void signInFailures()
    {
        QFETCH(QString, hint);
        QFETCH(bool, browserOpens);
        QFETCH(bool, deny);
        QFETCH(bool, noSites);
        QFETCH(QString, outcome);
        QFETCH(int, requests);
        ScriptedBrowser browser(world);
        // Otherwise the empty desktop from init() stays, and the sign-in finds no browser to open.
        if (browserOpens)
            RovoConnection::setDesktop({[&browser](const QUrl& url) { return browser.open(url); }, {}});
        world.mergeStore({{"oauth", QJsonObject{{"deny", deny}}}});
        if (noSites)
            catalog->sites.clear();
        QCOMPARE(Outcome::wait(RovoConnection::signIn(jira, hint), pendingOf), outcome);
        // Discovery (2), registration, authorize, exchange: as far as each got.
        QCOMPARE(world.log().size(), requests);
        // Holds for the last row too, where a token had already been issued: only activation
        // stores a connection.
        QVERIFY(!storedGrant());
        QCOMPARE(RovoActiveSite::site(jira), std::nullopt);
    }

    // A redirect with the wrong state is refused and the wait goes on;
    // stopping the sign-in then ends it without any token exchange.
    void stoppedSignInExchangesNothing()
    {
        ScriptedBrowser browser(world);
        // Replaces the state on the way back to the listener, so the redirect no longer belongs to
        // this sign-in.
        browser.edit = [](QUrlQuery& query) {
            query.removeAllQueryItems(QStringLiteral("state"));
            query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged"));
        };
        std::stop_source stop;
        RovoConnection::setDesktop({[&browser](const QUrl& url) { return browser.open(url); }, {}});
        QTimer poll;
        // Stops only after the listener has answered 400. The cancellation therefore proves that
        // the sign-in was still waiting after the bad redirect and had not ended by itself.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (browser.listenerStatus == 400)
                stop.request_stop();
        });
        poll.start(20);
        QCOMPARE(Outcome::wait(RovoConnection::signIn(jira, QString(), stop.get_token()), pendingOf),
                 QStringLiteral("cancelled"));
        QCOMPARE(browser.listenerStatus, 400);
        // No exchange may happen, neither for the forged redirect nor after the stop.
        for (const QJsonValue& entry : world.log())
            QVERIFY(entry[QStringLiteral("path")].toString() != u"/oauth/token");
    }

    // Two processes that need a renewal at once make one refresh request;
    // the second reuses what the first stored.
    void twoProcessesRenewOnce()
    {
        seedClient();
        // The delayed token answer keeps the first renewal open for a while, so the other process
        // really has to wait for its result.
        world.mergeStore({{"oauth", QJsonObject{{"token_delay_ms", 300}}}});
        store(grant(10'000));
        // Holding the lock here stops both helpers before either can renew, so neither finishes
        // before the other has started.
        std::optional<RovoLock> held;
        QCOMPARE(Outcome::wait(RovoLock::take(jira),
                               [&held](RovoLock&& lock) {
                                   held.emplace(std::move(lock));
                                   return QString();
                               }),
                 QString());
        const QString helper = TestSupport::quillmarkBinary().section(QLatin1Char('/'), 0, -3) +
                               QStringLiteral("/tests/rovo-authorizer");
        QProcess first;
        QProcess second;
        for (QProcess* process : {&first, &second})
            process->start(helper, {QStringLiteral("authorize"), QStringLiteral("jira")});
        // Both have read the expiring grant once each holds the lock file open.
        const QString lockPath = QFileInfo(RovoLock::path(jira)).canonicalFilePath();
        const auto waitsForLock = [&lockPath](const QProcess& process) {
            // Linux lists a process's open files here as links, which shows from outside that the
            // helper has reached the lock.
            const QDir fds(QStringLiteral("/proc/%1/fd").arg(process.processId()));
            for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
                if (fd.symLinkTarget() == lockPath)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(waitsForLock(first) && waitsForLock(second), 15000);
        // From here on the two helpers compete. The one that gets the lock second has to read the
        // grant again, since its own copy still holds the expiring token.
        held.reset();
        QVERIFY(first.waitForFinished(20000));
        QVERIFY(second.waitForFinished(20000));
        const QByteArray one = first.readAllStandardOutput().trimmed();
        const QByteArray two = second.readAllStandardOutput().trimmed();
        QVERIFY2(!one.startsWith("error"), one.constData());
        // Equal output means both ended up with the same token.
        QCOMPARE(one, two);
        QCOMPARE(refreshRequests(), 1);
        // The helper prints a digest instead of the token. Matching it with the vault shows that
        // the token both use is the stored one.
        QCOMPARE(one, Digest::sha256(storedGrant()->token.access.toUtf8()).toUtf8());
    }
};

// No display is needed: the browser is scripted, and a core application already provides the event
// loop for timers and sockets.
QTEST_GUILESS_MAIN(ConnectionTest)
#include "tst_connection.moc"
