/*
 * Checks the service registry, the enabled and verified-site state kept in preferences, and the
 * JSON form of credentials. The tests share one Preferences store, so init() brings each service
 * back to a disabled state without a site before a test function or data row runs. The static
 * helpers write the preferences directly, which lets a test arrange state and then ask
 * SourceServices what it makes of it. Table-driven tests take their rows from the function of the
 * same name ending in _data; the others carry their cases inline.
 */
#include "connect/Credential.h"
#include "connect/RovoActiveSite.h"
#include "connect/SourceConnection.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <QTest>

class ServicesTest : public QObject
{
    Q_OBJECT

    static void enable(SourceService service, bool on)
    {
        Preferences::setValue(ContractProfile::key("enabled." + SourceServices::id(service)), on);
    }
    static void setOAuthSite(SourceService service, const std::optional<QString>& site)
    {
        const QString key = RovoActiveSite::key(service);
        // No site means the key is removed, not stored as an empty text.
        site ? Preferences::setValue(key, *site) : Preferences::remove(key);
    }

private slots:
    void init()
    {
        for (SourceService service : SourceServices::allCases) {
            enable(service, false);
            setOAuthSite(service, std::nullopt);
            // enabledAndVerifiedSite() writes this key only for rows that have a stored site.
            // Without the removal, the row "token without site" would still find the address left
            // by "token site" just before it.
            Preferences::remove(ContractProfile::key("verifiedSite." + SourceServices::id(service)));
        }
        // textsFollowTheLanguage() ends in Russian and does not switch back, so the language has
        // to be set anew here.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void registryOrderAndRawValues()
    {
        QStringList ids;
        for (SourceService service : SourceServices::allCases)
            ids << SourceServices::id(service);
        // The comparison is ordered, so adding, removing or moving a service in allCases means
        // changing this list too.
        QCOMPARE(ids, QStringList({"confluence", "asana", "jira", "gitlab", "github", "trello", "figma", "mermaid"}));
        for (SourceService service : SourceServices::allCases) {
            QCOMPARE(SourceServices::fromRawValue(SourceServices::id(service)), service);
            QVERIFY(!SourceServices::detail(service).isEmpty());
            QVERIFY(!SourceServices::guide(service).isEmpty());
            QCOMPARE(SourceServices::vaultName(service),
                     ContractProfile::key("mcp." + SourceServices::id(service)));
            const auto page = SourceServices::tokenPage(service);
            // Mermaid is the one service that must have no token page.
            QCOMPARE(page.has_value(), service != SourceService::Mermaid);
            if (page)
                QCOMPARE(page->scheme(), QStringLiteral("https"));
        }
        // The lookup is case-sensitive: "jira" resolves in the loop above, "Jira" does not.
        QVERIFY(!SourceServices::fromRawValue(u"Jira"));
        QVERIFY(!SourceServices::fromRawValue(u""));
        QCOMPARE(SourceServices::name(SourceService::Gitlab), QStringLiteral("GitLab"));
        QCOMPARE(SourceServices::tokenPage(SourceService::Github)->path(),
                 QStringLiteral("/settings/personal-access-tokens/new"));
    }

    void textsFollowTheLanguage()
    {
        QCOMPARE(SourceServices::detail(SourceService::Trello), QStringLiteral("Boards and cards"));
        // The texts must follow a change made between two calls, with no reload step. The service
        // name stays the same in both languages.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        QCOMPARE(SourceServices::detail(SourceService::Trello), QStringLiteral("Доски и карточки"));
        QCOMPARE(SourceServices::name(SourceService::Trello), QStringLiteral("Trello"));
    }

    void enabledAndVerifiedSite_data()
    {
        QTest::addColumn<int>("service");
        QTest::addColumn<bool>("token");
        QTest::addColumn<QString>("oauth");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("verified");
        const int jira = int(SourceService::Jira);
        const int gitlab = int(SourceService::Gitlab);
        // A stored address alone counts for nothing: without the flag or an OAuth site the service
        // is off and reports no site.
        QTest::newRow("nothing") << jira << false << "" << "https://a.atlassian.net" << false << "";
        QTest::newRow("oauth only") << jira << false << "https://o.atlassian.net" << "" << true
                                    << "https://o.atlassian.net";
        QTest::newRow("oauth beats token site") << jira << true << "https://o.atlassian.net"
                                                << "https://t.atlassian.net" << true << "https://o.atlassian.net";
        QTest::newRow("token site") << jira << true << "" << "https://t.atlassian.net" << true
                                    << "https://t.atlassian.net";
        // Enabled does not imply a site; the flag alone turns the service on.
        QTest::newRow("token without site") << jira << true << "" << "" << true << "";
        QTest::newRow("gitlab has none") << gitlab << true << "" << "https://gitlab.example" << true << "";
        QTest::newRow("gitlab ignores oauth") << gitlab << false << "https://o.atlassian.net" << "" << false << "";
    }
    void enabledAndVerifiedSite()
    {
        QFETCH(int, service);
        QFETCH(bool, token);
        QFETCH(QString, oauth);
        QFETCH(QString, stored);
        QFETCH(bool, enabled);
        QFETCH(QString, verified);
        const auto s = SourceService(service);
        enable(s, token);
        // The tables use an empty text for "no value", so it is turned into nullopt here and the
        // key is removed.
        setOAuthSite(s, oauth.isEmpty() ? std::nullopt : std::optional(oauth));
        if (!stored.isEmpty())
            Preferences::setValue(ContractProfile::key("verifiedSite." + SourceServices::id(s)), stored);
        QCOMPARE(SourceServices::enabled(s), enabled);
        QCOMPARE(SourceServices::verifiedSite(s).value_or(QString()), verified);
    }

    void setVerifiedSiteTrimsSlashesAndIgnoresOthers()
    {
        enable(SourceService::Confluence, true);
        // The service was enabled first because verifiedSite() reports nothing for a disabled one.
        // Both slashes at the end must go, not just one.
        SourceServices::setVerifiedSite(SourceService::Confluence, QUrl("https://team.atlassian.net//"));
        QCOMPARE(SourceServices::verifiedSite(SourceService::Confluence), QStringLiteral("https://team.atlassian.net"));
        SourceServices::setVerifiedSite(SourceService::Confluence, std::nullopt);
        QCOMPARE(SourceServices::verifiedSite(SourceService::Confluence), std::nullopt);

        SourceServices::setVerifiedSite(SourceService::Gitlab, QUrl("https://gitlab.example/"));
        // Reads the preference itself: verifiedSite() gives nothing for GitLab even when an
        // address is stored, so it could not show that the call wrote nothing.
        QVERIFY(!Preferences::value(ContractProfile::key("verifiedSite.gitlab")).isValid());
    }

    void credentialJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("complete") << QByteArray(R"({"site":"s","user":"u","token":"t","cloudID":"c"})") << true;
        QTest::newRow("extra member, empty cloud id")
            << QByteArray(R"({"site":"s","user":"u","token":"t","cloudID":"","more":1})") << true;
        // An empty cloudID decodes, as the row above shows, but leaving the member out makes the
        // whole credential fail.
        QTest::newRow("missing cloudID") << QByteArray(R"({"site":"s","user":"u","token":"t"})") << false;
        QTest::newRow("number token") << QByteArray(R"({"site":"s","user":"u","token":5,"cloudID":""})") << false;
        QTest::newRow("not an object") << QByteArray(R"(["s"])") << false;
        QTest::newRow("not json") << QByteArray("token=abc") << false;
    }
    void credentialJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const auto credential = Credential::fromJson(json);
        QCOMPARE(credential.has_value(), decodes);
        // Compares the decoded values, not the bytes, because extra members and the order of the
        // input are not kept.
        if (credential)
            QCOMPARE(Credential::fromJson(credential->toJson()), credential);
    }

    void credentialWritesAllFourMembers()
    {
        const Credential empty;
        // Empty members are still written out. Leaving out cloudID would give text that fromJson()
        // refuses.
        QCOMPARE(empty.toJson(), QByteArray(R"({"cloudID":"","site":"","token":"","user":""})"));
    }
};

QTEST_GUILESS_MAIN(ServicesTest)
#include "tst_services.moc"
