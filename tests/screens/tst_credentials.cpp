// The credential sheet's state against the fake world and a private
// keyring: what each way of connecting stores, what a failure leaves, the
// Atlassian sign-in with the scripted browser, and disconnecting.
#include "atlassian/RovoConnection.h"
#include "connect/RovoActiveSite.h"
#include "FakeCatalog.h"
#include "FakeWorld.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/Vault.h"
#include "screens/CredentialModel.h"
#include "ScriptedBrowser.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace {

// Written without a trailing slash, because it is compared as text with the active and the
// verified site.
const QString acme = QStringLiteral("https://acme.atlassian.net");

// Dereferences the lookup without a check, so the service column of a table must hold a known id.
SourceService serviceOf(const QString& id)
{
    return *SourceServices::fromRawValue(id);
}

QString enabledKey(SourceService service)
{
    return ContractProfile::key(QStringLiteral("enabled.") + SourceServices::id(service));
}

// The site that a token connection was verified for. An Atlassian sign-in leaves this key empty
// and records an active site instead.
QString verifiedKey(SourceService service)
{
    return ContractProfile::key(QStringLiteral("verifiedSite.") + SourceServices::id(service));
}

// Everything a connection leaves behind: keyring item, flag, verified site,
// Atlassian grant and active site.
QString traces(SourceService service)
{
    // What is absent shows as "-", except the flag, which shows as nothing. A service without any
    // connection therefore reads "item=- enabled= verified=- grant=- active=-".
    const std::optional<QByteArray> item = Vault::read(SourceServices::vaultName(service));
    const std::optional<QByteArray> grant = Vault::read(RovoConnection::grantAccount(service));
    // Of the grant only its presence is told, not its content. All five texts go into one arg()
    // call, so a percent sign inside a stored value is not taken for a placeholder.
    return QStringLiteral("item=%1 enabled=%2 verified=%3 grant=%4 active=%5")
        .arg(item ? QString::fromUtf8(*item) : QStringLiteral("-"),
             Preferences::value(enabledKey(service)).toString(),
             Preferences::string(verifiedKey(service)).value_or(QStringLiteral("-")),
             grant ? QStringLiteral("yes") : QStringLiteral("-"),
             RovoActiveSite::site(service).value_or(QStringLiteral("-")));
}

// The outcome of one operation: the notice it reported, else its message.
QString outcome(CredentialModel& model, const std::function<void()>& operation)
{
    // The spy has to exist before the operation starts, or a notice sent during the call itself
    // would be missed.
    QSignalSpy finished(&model, &CredentialModel::finished);
    operation();
    // Waits for the end of the work and not for the signal, since a failure or a cancelled sign-in
    // sends no notice. The operation must have set working() by the time it returns; otherwise the
    // wait ends at once.
    if (!QTest::qWaitFor([&model] { return !model.working(); }, 30000))
        return QStringLiteral("still working");
    if (!finished.isEmpty()) {
        const auto notice = finished.first().first().value<ConnectionNotice>();
        return QStringLiteral("notice: ") + notice.title + QStringLiteral(" / ") + notice.detail;
    }
    // Empty when the operation ended with nothing to report, as after a cancelled sign-in or when
    // a site is still to be chosen.
    return model.message();
}

} // namespace

// QSignalSpy keeps signal arguments as QVariant, and outcome() takes the notice back out of one.
// Credential is declared for the same reason: it is a column type in fieldAtFault_data().
Q_DECLARE_METATYPE(ConnectionNotice)
Q_DECLARE_METATYPE(Credential)

class CredentialsTest : public QObject
{
    Q_OBJECT

    FakeWorld world;
    // Made anew by init() for each test, so its sites and its count of verifications do not carry
    // over.
    std::shared_ptr<FakeCatalog> catalog;

    // Removes the same five things that traces() reports. A new kind of trace has to be added in
    // both places.
    void forget(SourceService service)
    {
        Vault::remove(SourceServices::vaultName(service));
        Vault::remove(RovoConnection::grantAccount(service));
        Preferences::remove(enabledKey(service));
        Preferences::remove(verifiedKey(service));
        Preferences::remove(RovoActiveSite::key(service));
    }

    // A stored Atlassian sign-in, made the way the sheet makes one.
    void signInStored(SourceService service, ScriptedBrowser& browser)
    {
        // The model lives only in this helper. What remains for the caller is what the sign-in
        // stored: the grant and the active site.
        CredentialModel model(service);
        model.appear();
        // The hook keeps a reference to the caller's browser and stays installed after the return,
        // so the browser has to outlive every sign-in that follows in that test.
        RovoConnection::setDesktop({[&browser](const QUrl& url) { return browser.open(url); }, {}});
        // A failed QVERIFY leaves only this helper, not the test that called it, which is why the
        // caller compares traces() right afterwards.
        QVERIFY(outcome(model, [&] { model.signIn(); }).startsWith("notice: "));
    }

private slots:
    // The notice type is registered before the first spy is made, and English is set because
    // messages are compared word for word.
    void initTestCase()
    {
        qRegisterMetaType<ConnectionNotice>();
        QVERIFY(world.start(TestSupport::home() + QStringLiteral("/world")));
        world.applyToThisProcess();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void init()
    {
        world.reset();
        catalog = std::make_shared<FakeCatalog>();
        catalog->sites = {{QUrl(acme), QStringLiteral("cloud-acme")}};
        RovoSiteCatalog::install(catalog);
        // Drops the hook of the test before, which may refer to a browser that was local to that
        // test and no longer exists.
        RovoConnection::setDesktop({});
        for (const SourceService service : SourceServices::allCases)
            forget(service);
    }

    void tokenConnect_data()
    {
        // In rule, "drop" makes the fake world cut the connection and an empty text adds no rule.
        // In result, "*" stands for any failure message that is not empty. The column stored is
        // compared with traces().
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("stored");
        const QString nothing = QStringLiteral("item=- enabled= verified=- grant=- active=-");
        // The keyring item is compact JSON with its keys in alphabetical order. Fields that were
        // not filled in are written as empty strings and not left out.
        QTest::newRow("github")
            << "github"
            << ""
            << ""
            << "ghp-fake-token"
            << ""
            << "notice: GitHub connected / Account and read access verified."
            << "item={\"cloudID\":\"\",\"site\":\"\",\"token\":\"ghp-fake-token\",\"user\":\"\"} "
               "enabled=true verified=- grant=- active=-";
        QTest::newRow("github, wrong token") << "github"
                                             << ""
                                             << ""
                                             << "wrong"
                                             << ""
                                             << "HTTP 401. The service rejected the token. Check the "
                                                "account, expiration date and token permissions."
                                             << nothing;
        // The token is a good one, so the failure comes from the connection alone. Its wording is
        // not pinned down, but nothing may be stored.
        QTest::newRow("github unreachable") << "github"
                                            << ""
                                            << ""
                                            << "ghp-fake-token"
                                            << "drop"
                                            << "*" << nothing;
        // For Figma the site field holds the address of a design file, and it is saved without a
        // verified site.
        QTest::newRow("figma")
            << "figma"
            << "https://www.figma.com/design/AbC123/Checkout"
            << ""
            << "figd-fake-token"
            << ""
            << "notice: Figma connected / Read access to the design file verified."
            << "item={\"cloudID\":\"\",\"site\":\"https://www.figma.com/design/AbC123/Checkout\","
               "\"token\":\"figd-fake-token\",\"user\":\"\"} enabled=true verified=- grant=- "
               "active=-";
        // The verified site is the accepted address; the item keeps the text as typed.
        QTest::newRow("confluence, site with blanks and a slash")
            << "confluence"
            << " https://acme.atlassian.net/ "
            << "analyst@example.com"
            << "atlassian-api-token"
            << ""
            << "notice: Confluence connected / Read access verified for https://acme.atlassian.net"
            << "item={\"cloudID\":\"\",\"site\":\" https://acme.atlassian.net/ \",\"token\":"
               "\"atlassian-api-token\",\"user\":\"analyst@example.com\"} enabled=true "
               "verified=https://acme.atlassian.net "
               "grant=- active=-";
        // The email and token are the ones that work in the Confluence row; only the address is
        // wrong. The answer has to name the address, and nothing may be stored.
        QTest::newRow("jira, not an Atlassian site")
            << "jira"
            << "https://jira.example.com"
            << "analyst@example.com"
            << "atlassian-api-token"
            << ""
            << "Enter your Atlassian Cloud site, for example https://your-domain.atlassian.net." << nothing;
    }
    // Each row goes from an empty model through one connect(), then compares three things: the
    // reported outcome, the stored traces and what is left in the form.
    void tokenConnect()
    {
        QFETCH(QString, service);
        QFETCH(QString, site);
        QFETCH(QString, user);
        QFETCH(QString, token);
        QFETCH(QString, rule);
        QFETCH(QString, result);
        QFETCH(QString, stored);
        if (rule == u"drop")
            world.addRule({{"drop", true}});
        CredentialModel model(serviceOf(service));
        model.appear();
        // With nothing stored the model opens for editing, and the check stays off until the form
        // is filled in.
        QVERIFY(model.editing());
        QVERIFY(!model.verifyEnabled());
        // The order of the fields is site, user, token and cloud ID.
        model.setForm({site, user, token, QString()});
        QVERIFY(model.verifyEnabled());
        const QString shown = outcome(model, [&] { model.connect(); });
        // Such a row accepts any message, as long as there is one and it does not announce a
        // success.
        if (result == u"*")
            QVERIFY2(!shown.isEmpty() && !shown.startsWith("notice"), qPrintable(shown));
        else
            QCOMPARE(shown, result);
        QCOMPARE(traces(serviceOf(service)), stored);
        // A failure keeps the form; a success forgets the typed token.
        QCOMPARE(model.form().token, shown.startsWith("notice") ? QString() : token);
    }

    // A stored credential is verified from the keyring without writing it
    // again; a missing item sends the user to Change credentials.
    void recheckOfAStoredCredential()
    {
        const SourceService github = SourceService::Github;
        // A stored connection is made by hand from its two parts, the keyring item and the flag.
        Vault::save(FakeWorld::credential(QStringLiteral("github")), SourceServices::vaultName(github));
        Preferences::setValue(enabledKey(github), true);
        CredentialModel model(github);
        model.appear();
        QVERIFY(model.stored() && !model.editing());
        QVERIFY(model.verifyEnabled());
        // The saved token is not copied into the form.
        QCOMPARE(model.form().token, QString());
        // The flag goes away only after appear() has read it. When it is true again below,
        // connect() must have written it.
        Preferences::remove(enabledKey(github));
        QCOMPARE(outcome(model, [&] { model.connect(); }),
                 QStringLiteral("notice: GitHub connected / Account and read access verified."));
        QCOMPARE(Preferences::value(enabledKey(github)).toBool(), true);
        // The item has to be byte for byte what was saved before the check.
        QCOMPARE(*Vault::read(SourceServices::vaultName(github)),
                 FakeWorld::credential(QStringLiteral("github")));

        // Only the item goes; the flag set by the check above is still there. The second model
        // therefore still takes the service for connected and finds the gap when it tries to read.
        Vault::remove(SourceServices::vaultName(github));
        CredentialModel again(github);
        again.appear();
        QCOMPARE(outcome(again, [&] { again.connect(); }),
                 QStringLiteral("The saved credential is missing. Choose Change credentials to reconnect."));
        // Starting over clears the old message and opens an empty form, with nothing of the lost
        // credential in it.
        again.changeCredentials();
        QVERIFY(again.editing());
        QCOMPARE(again.message(), QString());
        QCOMPARE(again.form(), Credential());
    }

    // The saved credential is read off the main thread: with the one thread
    // of the shared pool held, the read waits for it and so finds the keyring
    // as it is once the pool frees, not as it was when the check started.
    void savedCredentialIsReadOffTheMainThread()
    {
        const SourceService github = SourceService::Github;
        Vault::save(FakeWorld::credential(QStringLiteral("github")), SourceServices::vaultName(github));
        Preferences::setValue(enabledKey(github), true);
        CredentialModel model(github);
        model.appear();
        // From here until release() the pool's one thread is busy, so a read queued on it cannot
        // run.
        TestSupport::HeldWorker held;
        // The order of the three calls is the test. connect() asks for the read, the item is then
        // removed, and only after that may the pool go on. A read made inside connect() on the
        // main thread would still find the item, and the outcome would be a connected notice.
        const QString shown = outcome(model, [&] {
            model.connect();
            Vault::remove(SourceServices::vaultName(github));
            held.release();
        });
        QCOMPARE(shown,
                 QStringLiteral("The saved credential is missing. Choose Change credentials to reconnect."));
    }

    // The field a failed check sends the user back to: the one the message
    // names, else the token that the service refused.
    void fieldAtFault_data()
    {
        using Field = CredentialModel::Field;
        // The function judges the service and the form alone, so these rows need neither the fake
        // world nor a stored connection.
        QTest::addColumn<QString>("service");
        QTest::addColumn<Credential>("form");
        QTest::addColumn<Field>("field");
        const QString email = QStringLiteral("analyst@example.com");
        const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        QTest::newRow("github") << "github" << Credential{{}, {}, "wrong", {}} << Field::Token;
        QTest::newRow("jira, no cloud site")
            << "jira" << Credential{"https://jira.example.com", email, "t", {}} << Field::Site;
        // "analyst" has no @ and so does not pass as an email, while the site is fine.
        QTest::newRow("jira, no email") << "jira" << Credential{acme, "analyst", "t", {}} << Field::User;
        // Email and cloud ID are both wrong here; the cloud ID has to be named first.
        QTest::newRow("jira, cloud ID before email")
            << "jira" << Credential{acme, "analyst", "t", "not-a-uuid"} << Field::CloudID;
        // QUuid also reads a UUID in braces, so being readable is not enough: only the bare form
        // is accepted.
        QTest::newRow("jira, cloud ID in braces")
            << "jira" << Credential{acme, email, "t", "{" + uuid + "}"} << Field::CloudID;
        // When nothing in the form looks wrong, what is left is a token that the service refused.
        QTest::newRow("jira, all typed well") << "jira" << Credential{acme, email, "t", uuid} << Field::Token;
        QTest::newRow("gitlab, no https")
            << "gitlab" << Credential{"git.acme.org", {}, "t", {}} << Field::Site;
        QTest::newRow("figma, not a design")
            << "figma" << Credential{"https://example.com/x", {}, "t", {}} << Field::Site;
        // Trello's key is kept in the user field, so a missing key points there.
        QTest::newRow("trello, no key") << "trello" << Credential{{}, {}, "t", {}} << Field::User;
    }
    void fieldAtFault()
    {
        QFETCH(QString, service);
        QFETCH(Credential, form);
        QFETCH(CredentialModel::Field, field);
        QCOMPARE(CredentialModel::fieldAtFault(serviceOf(service), form), field);
    }

    void presetSiteAndLinks_data()
    {
        // An empty typed leaves the form as appear() made it, and an empty tokenLink means that
        // there is no link at all.
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("tokenLink");
        QTest::newRow("gitlab") << "gitlab"
                                << ""
                                << "https://gitlab.com"
                                << "https://gitlab.com/-/user_settings/personal_access_tokens";
        // The typed address ends in a slash, and the link must not get a second one from it.
        QTest::newRow("gitlab, own site") << "gitlab"
                                          << "https://git.acme.org/"
                                          << "https://gitlab.com"
                                          << "https://git.acme.org/-/user_settings/personal_access_tokens";
        QTest::newRow("gitlab, no site") << "gitlab"
                                         << "git.acme.org"
                                         << "https://gitlab.com"
                                         << "https://gitlab.com/-/user_settings/personal_access_tokens";
        QTest::newRow("jira") << "jira"
                              << ""
                              << ""
                              << "https://id.atlassian.com/manage-profile/security/api-tokens";
        QTest::newRow("trello") << "trello"
                                << ""
                                << ""
                                << "https://trello.com/power-ups/admin";
        // Mermaid takes no token, so tokenURL() has no value and the comparison sees an empty
        // address.
        QTest::newRow("mermaid") << "mermaid"
                                 << ""
                                 << ""
                                 << "";
    }
    void presetSiteAndLinks()
    {
        QFETCH(QString, service);
        QFETCH(QString, typed);
        QFETCH(QString, preset);
        QFETCH(QString, tokenLink);
        CredentialModel model(serviceOf(service));
        model.appear();
        // Has to come before setForm(), which would overwrite the preset.
        QCOMPARE(model.form().site, preset);
        if (!typed.isEmpty())
            model.setForm({typed, {}, {}, {}});
        QCOMPARE(model.tokenURL().value_or(QUrl()).toString(), tokenLink);
    }

    void trelloLinkCarriesTheKey()
    {
        CredentialModel model(SourceService::Trello);
        model.appear();
        // The key contains characters with a meaning of their own in a query. Unescaped,
        // "k3y&a=b+c" would fall apart into key=k3y and a=b+c.
        model.setForm({{}, QStringLiteral("k3y&a=b+c"), {}, {}});
        const QUrl link = *model.trelloLink();
        QCOMPARE(link.toString(QUrl::RemoveQuery), QStringLiteral("https://trello.com/1/authorize"));
        const QUrlQuery query(link);
        // Exactly five items: a key that was split at its ampersand would make six.
        QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 5);
        QCOMPARE(query.queryItemValue("key", QUrl::FullyDecoded), QStringLiteral("k3y&a=b+c"));
        QCOMPARE(query.queryItemValue("expiration"), QStringLiteral("30days"));
        QCOMPARE(query.queryItemValue("scope"), QStringLiteral("read"));
        QCOMPARE(query.queryItemValue("response_type"), QStringLiteral("token"));
        QCOMPARE(query.queryItemValue("name"), QStringLiteral("Quillmark"));
    }

    // Signed in with one site named in the field, or with several to choose from.
    void atlassianSignIn_data()
    {
        // The column sites tells how many of the three catalog sites are kept. An empty result
        // means that the sign-in stops to ask, and choices then lists what it offers; empty
        // choices mean that it finishes by itself.
        QTest::addColumn<QString>("hint");
        QTest::addColumn<int>("sites");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("choices");
        // All three sites are available, but the one named in the field settles the matter without
        // a question.
        QTest::newRow("site typed")
            << "https://acme.atlassian.net" << 3
            << "notice: Jira connected / Read access verified for https://acme.atlassian.net"
            << "";
        QTest::newRow("one site")
            << "" << 1 << "notice: Jira connected / Read access verified for https://acme.atlassian.net"
            << "";
        QTest::newRow("three sites") << "" << 3 << ""
                                     << "https://acme.atlassian.net,https://beta.atlassian.net,"
                                        "https://gamma.atlassian.net";
    }
    void atlassianSignIn()
    {
        QFETCH(QString, hint);
        QFETCH(int, sites);
        QFETCH(QString, result);
        QFETCH(QString, choices);
        const SourceService jira = SourceService::Jira;
        catalog->sites = {{QUrl(acme), "cloud-acme"},
                          {QUrl("https://beta.atlassian.net"), "cloud-beta"},
                          {QUrl("https://gamma.atlassian.net"), "cloud-gamma"}};
        // Cuts the list from its end, so with 1 only the acme site is left.
        catalog->sites.resize(sites);
        ScriptedBrowser browser(world);
        RovoConnection::setDesktop({[&browser](const QUrl& url) { return browser.open(url); }, {}});
        CredentialModel model(jira);
        model.appear();
        model.setForm({hint, {}, {}, {}});
        QCOMPARE(model.atlassianRow(), CredentialModel::AtlassianRow::SignIn);
        QCOMPARE(outcome(model, [&] { model.signIn(); }), result);
        // The sign-in must open the browser once, also when it ends with a choice of sites.
        QCOMPARE(browser.opened.size(), 1);
        if (choices.isEmpty()) {
            // A sign-in stores a grant and an active site. It leaves keyring item, flag and
            // verified site alone, unlike a token connection.
            QCOMPARE(traces(jira), "item=- enabled= verified=- grant=yes active=" + acme);
            return;
        }
        // Nothing is stored before a site is chosen.
        QCOMPARE(traces(jira), QStringLiteral("item=- enabled= verified=- grant=- active=-"));
        // The screen now has to offer the pending choices instead of the sign-in button.
        QCOMPARE(model.atlassianRow(), CredentialModel::AtlassianRow::SitePicker);
        QStringList listed;
        for (const auto& choice : model.pending()->choices)
            listed.append(choice.site.toString());
        QCOMPARE(listed.join(QLatin1Char(',')), choices);
        // The first site is chosen beforehand.
        QCOMPARE(model.chosenSite(), acme);
        // Takes the second site, so that a finish which ignored the choice and used the
        // preselected one would be noticed.
        model.setChosenSite(QStringLiteral("https://beta.atlassian.net"));
        // Completes what signIn() left pending. The grant and the active site are stored only by
        // this step.
        QCOMPARE(
            outcome(model, [&] { model.finishSignIn(); }),
            QStringLiteral("notice: Jira connected / Read access verified for https://beta.atlassian.net"));
        QCOMPARE(traces(jira),
                 QStringLiteral("item=- enabled= verified=- grant=yes active=https://beta.atlassian.net"));
    }

    // browserOpens tells how far each attempt gets: an unsuitable address is refused before the
    // browser opens, a declined sign-in fails after it. A cancelled one is no error, so its
    // message is empty.
    void atlassianSignInFailures_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("deny");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("browserOpens");
        QTest::newRow("not an Atlassian site")
            << "https://jira.example.com" << false << false
            << "Enter your Atlassian Cloud site, for example https://your-domain.atlassian.net." << 0;
        QTest::newRow("declined") << "" << true << false
                                  << "Atlassian sign-in was declined or blocked by your organization." << 1;
        QTest::newRow("cancelled") << "" << false << true << "" << 1;
    }
    void atlassianSignInFailures()
    {
        QFETCH(QString, hint);
        QFETCH(bool, deny);
        QFETCH(bool, cancel);
        QFETCH(QString, message);
        QFETCH(int, browserOpens);
        // Tells the fake world whether to refuse the authorization; it is written in every row,
        // also when it is false.
        world.mergeStore({{"oauth", QJsonObject{{"deny", deny}}}});
        ScriptedBrowser browser(world);
        CredentialModel model(SourceService::Confluence);
        // A cancelled sign-in waits in the browser: the redirect never comes.
        RovoConnection::setDesktop({[&browser, &model, cancel](const QUrl& url) {
                                        // The scripted browser is passed over here, so the address
                                        // is added to its list by hand to keep the count of
                                        // openings right.
                                        if (cancel) {
                                            browser.opened.append(url);
                                            // Queued, so the cancel runs from the event loop after
                                            // this hook has returned and signIn() is already
                                            // waiting, not in the middle of the call that opens
                                            // the browser.
                                            QMetaObject::invokeMethod(&model, &CredentialModel::cancelSignIn,
                                                                      Qt::QueuedConnection);
                                            return true;
                                        }
                                        return browser.open(url);
                                    },
                                    {}});
        model.appear();
        model.setForm({hint, {}, {}, {}});
        QCOMPARE(outcome(model, [&] { model.signIn(); }), message);
        QCOMPARE(browser.opened.size(), browserOpens);
        // After every kind of failure the model is back where it began: not busy, offering the
        // sign-in again, with nothing stored.
        QVERIFY(!model.signingIn());
        QCOMPARE(model.atlassianRow(), CredentialModel::AtlassianRow::SignIn);
        QCOMPARE(traces(SourceService::Confluence),
                 QStringLiteral("item=- enabled= verified=- grant=- active=-"));
    }

    // A token connection takes over from a sign-in: the active site goes,
    // the grant stays; disconnecting then removes everything.
    void tokenTakesOverThenDisconnect()
    {
        const SourceService confluence = SourceService::Confluence;
        ScriptedBrowser browser(world);
        // The browser is declared in this function and not in the helper because the installed
        // hook goes on referring to it.
        signInStored(confluence, browser);
        QCOMPARE(traces(confluence), "item=- enabled= verified=- grant=yes active=" + acme);

        CredentialModel model(confluence);
        model.appear();
        // This new model knows of the sign-in only from what was stored, and takes its site from
        // the active site.
        QVERIFY(model.stored() && model.oauthConnected());
        QCOMPARE(model.form().site, acme);
        // Checks the existing sign-in again; no credential has been typed.
        QCOMPARE(outcome(model, [&] { model.connect(); }),
                 "notice: Confluence connected / Read access verified for " + acme);
        // One verification for the sign-in in signInStored() and one for the check just made.
        QCOMPARE(catalog->verifications, 2);
        // Leaves the sign-in behind, so that the next connect() uses the typed token.
        model.changeCredentials();
        model.setForm(
            {acme, QStringLiteral("analyst@example.com"), QStringLiteral("atlassian-api-token"), {}});
        QCOMPARE(outcome(model, [&] { model.connect(); }),
                 "notice: Confluence connected / Read access verified for " + acme);
        // Only the end is compared, since the JSON of the item is covered by tokenConnect(). The
        // grant is still there and the active site is gone.
        QVERIFY(traces(confluence).endsWith("enabled=true verified=" + acme + " grant=yes active=-"));

        CredentialModel removing(confluence);
        removing.appear();
        // The grant alone does not count as signed in: without an active site the service is held
        // to be connected by token.
        QVERIFY(removing.stored() && !removing.oauthConnected());
        QCOMPARE(
            outcome(removing, [&] { removing.disconnect(); }),
            QStringLiteral("notice: Confluence disconnected / This source was removed from the chat agent’s "
                           "tools."));
        // Disconnecting a token connection also takes the grant that was left over from the
        // earlier sign-in.
        QCOMPARE(traces(confluence), QStringLiteral("item=- enabled= verified=- grant=- active=-"));
    }
};

// The model needs an event loop but no widgets, so a QCoreApplication is enough and no display is
// required.
QTEST_GUILESS_MAIN(CredentialsTest)
#include "tst_credentials.moc"
