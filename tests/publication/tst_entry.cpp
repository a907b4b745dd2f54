// The review sheet's entry: which connection each needed service uses, the
// messages when none is usable, and the saved receipts of an approval.
#include "connect/RovoActiveSite.h"
#include "foundation/ContractProfile.h"
#include "foundation/Preferences.h"
#include "foundation/Vault.h"
#include "PublicationFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QTest>

using namespace PublicationFixture;

namespace {

// Sets the switch for one service under its profile key, so the tests change the same preference
// that publishing reads.
void enable(const QString& service, bool on)
{
    Preferences::setValue(ContractProfile::key(QStringLiteral("enabled.") + service), on);
}

// Saves a credential for the service, or removes it when there is none. Raw bytes are accepted so
// that a test can also store something that is not valid JSON.
void store(const QString& service, const std::optional<QByteArray>& data)
{
    const QString account = ContractProfile::key(QStringLiteral("mcp.") + service);
    if (data)
        Vault::save(*data, account);
    else
        Vault::remove(account);
}

// Publishes the way the sheet does and returns one text, either the receipts or a line starting
// with "error: ", so that each test can compare a plain string.
QString published(const QList<PublicationItem>& items)
{
    QString digest;
    // An invalid package already fails when its digest is computed. The error is dropped and the
    // digest left empty so that publish() runs and its own message is the one tested.
    try {
        digest = PublicationSnapshot::digest(items, destinations());
    } catch (const AppIssue&) {
    }
    return QCoro::waitFor(describe(ArtifactPublisher::publish(items, destinations(), chat, digest)));
}

} // namespace

class EntryTest : public QObject
{
    Q_OBJECT

    FakeWorld world;

private slots:
    void initTestCase()
    {
        QVERIFY(world.start());
        world.applyToThisProcess();
    }

    // Runs before every test and every data row. Both services start switched off, with no
    // credential and no active site, so each test states all it relies on.
    void init()
    {
        world.reset();
        QDir(ArtifactPublisher::folder(chat)).removeRecursively();
        for (const QString& service : {QStringLiteral("jira"), QStringLiteral("confluence")}) {
            enable(service, false);
            store(service, std::nullopt);
            Preferences::setValue(RovoActiveSite::key(*SourceServices::fromRawValue(service)), QVariant());
        }
    }

    void connections_data()
    {
        // The setup is a list of words that connections() looks for, and the result is either the
        // exact message or "ok".
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("result");
        const QString verifyAgain = QStringLiteral(
            "error: Verify and save the Confluence connection again in Connections before publishing.");
        QTest::newRow("switched off") << ""
                                      << "error: Connect Confluence before publishing.";
        QTest::newRow("nothing stored") << "on" << verifyAgain;
        QTest::newRow("stored without cloudID") << "on, no cloudID" << verifyAgain;
        QTest::newRow("not JSON") << "on, garbage" << verifyAgain;
        // The stored credential would be enough by itself, as the next row shows. With an active
        // site chosen, the sign-in error must appear instead of a quiet fall back to that
        // credential.
        QTest::newRow("active Atlassian site wins") << "on, stored, oauth"
                                                    << "error: Sign in with Atlassian again in Connections.";
        QTest::newRow("stored") << "on, stored"
                                << "ok";
    }

    void connections()
    {
        QFETCH(QString, setup);
        QFETCH(QString, result);
        // The words are found as substrings, so a new setup word containing "on" would also switch
        // the service on.
        if (setup.contains(u"on"))
            enable(QStringLiteral("confluence"), true);
        QByteArray credential = FakeWorld::credential(QStringLiteral("confluence"));
        if (setup.contains(u"no cloudID")) {
            // Only one field is taken out of a working credential, so the error can come from
            // nothing but the missing cloudID.
            QJsonObject partial = QJsonDocument::fromJson(credential).object();
            partial.remove(QStringLiteral("cloudID"));
            store(QStringLiteral("confluence"), QJsonDocument(partial).toJson(QJsonDocument::Compact));
        }
        if (setup.contains(u"garbage"))
            store(QStringLiteral("confluence"), "not json");
        if (setup.contains(u"stored"))
            store(QStringLiteral("confluence"), credential);
        if (setup.contains(u"oauth"))
            Preferences::setValue(RovoActiveSite::key(SourceService::Confluence), site);
        // A package of pages reads nothing of Jira, which is switched off.
        const QString text = published({page()});
        // On success only the item's ID at the start is compared, since the key and URL come from
        // the fake. Failures must match in full.
        if (result == u"ok")
            QVERIFY2(text.startsWith(QStringLiteral("p1 ")), qPrintable(text));
        else
            QCOMPARE(text, result);
        QVERIFY(!text.contains(QStringLiteral("atlassian-api-token")));
    }

    // Removes the credential after publishing has begun but before the worker is free. A read made
    // directly in the call would still find it and publish; the expected error shows that the read
    // happened later, on the worker.
    void theKeyringIsReadOffTheMainThread()
    {
        enable(QStringLiteral("confluence"), true);
        store(QStringLiteral("confluence"), FakeWorld::credential(QStringLiteral("confluence")));
        const QList<PublicationItem> items{page()};
        const QString digest = PublicationSnapshot::digest(items, destinations());
        // The read waits behind the one worker thread, held here: what it
        // finds is what the keyring holds once the thread is free.
        TestSupport::HeldWorker held;
        // A QCoro task starts running when it is called, so the read is already queued when the
        // next line removes the credential.
        QCoro::Task<QString> publishing =
            describe(ArtifactPublisher::publish(items, destinations(), chat, digest));
        store(QStringLiteral("confluence"), std::nullopt);
        // The worker must be freed before the wait below, or the queued read could never finish.
        held.release();
        QCOMPARE(
            QCoro::waitFor(std::move(publishing)),
            QStringLiteral("error: Verify and save the Confluence connection again in Connections before "
                           "publishing."));
    }

    void emptyPackageReadsNoConnection()
    {
        QCOMPARE(published({}),
                 QStringLiteral("error: Each approved item needs a unique ID, a title of up to 255 "
                                "characters and nonempty content."));
        // The refusal comes before anything is written, so not even the conversation's folder is
        // created.
        QVERIFY(!QFileInfo::exists(ArtifactPublisher::folder(chat)));
    }

    void savedReceiptsFollowTheApproval()
    {
        enable(QStringLiteral("jira"), true);
        store(QStringLiteral("jira"), FakeWorld::credential(QStringLiteral("jira")));
        enable(QStringLiteral("confluence"), true);
        store(QStringLiteral("confluence"), FakeWorld::credential(QStringLiteral("confluence")));
        // The digest covers the items and destinations, and published() computes the same one from
        // the same list. That is how the receipts are found again afterwards.
        const QString digest = PublicationSnapshot::digest({epic(), page(), task()}, destinations());
        QVERIFY(ArtifactPublisher::savedReceipts(chat, digest).isEmpty());
        const QString receipts = published({epic(), page(), task()});
        QVERIFY2(!receipts.startsWith(QStringLiteral("error")), qPrintable(receipts));
        QStringList saved;
        for (const PublicationReceipt& receipt : ArtifactPublisher::savedReceipts(chat, digest))
            saved.append(receipt.id + QLatin1Char(' ') + receipt.key + QLatin1Char(' ') +
                         receipt.url.toString());
        // The saved receipts must match in order as well as content, since both are joined into
        // one text.
        QCOMPARE(saved.join(QLatin1Char('\n')), receipts);
        // The same chat asked with a different digest gives nothing: receipts belong to the
        // approval, not to the conversation alone.
        QVERIFY(ArtifactPublisher::savedReceipts(chat, QStringLiteral("0").repeated(64)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(EntryTest)
#include "tst_entry.moc"
