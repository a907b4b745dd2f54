// Items of a service signed in through Atlassian go to its MCP target, even
// when a REST client of the same service was prepared too; the target's site
// and container make the identity; a pending item is reconciled through it.
#include "artifacts/PublicationIdentifiers.h"
#include "PublicationFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QTest>

using namespace PublicationFixture;

namespace {

// An in-memory MCP target that records what it was asked.
class StubTarget : public PublicationTarget
{
public:
    // The host is in mixed case, while the identities that the tests compute use the lower-case
    // form.
    QUrl site() const override { return QUrl(QStringLiteral("https://Mcp-Site.atlassian.net")); }
    QString containerID() const override { return QStringLiteral("16"); }

    // Finds items by label alone, through a reverse lookup in the map. The arguments are taken by
    // value because a coroutine keeps its own copies, while a reference could outlive what it
    // refers to.
    QCoro::Task<QStringList> existing(PublicationItem item, QString label) override
    {
        calls.append(QStringLiteral("existing ") + item.id);
        co_return created.keys(label);
    }
    QCoro::Task<QString> create(PublicationItem item, QString label, std::optional<QString>) override
    {
        calls.append(QStringLiteral("create ") + item.id);
        // The key follows the size of the map, so the first item created in an empty target is K1.
        const QString key = QStringLiteral("K%1").arg(created.size() + 1);
        created.insert(key, label);
        co_return key;
    }
    // Accepts whatever key it is given and compares no content. The recovering flag is added to
    // the recorded call, so a test can tell a check after a create from one that reconciles a
    // pending entry.
    QCoro::Task<PublicationReceipt> verify(PublicationItem item, QString key, QString, std::optional<QString>,
                                           bool recovering) override
    {
        calls.append(QStringLiteral("verify ") + item.id +
                     (recovering ? QStringLiteral(" recovering") : QString()));
        co_return PublicationReceipt(item.id, key,
                                     QUrl(QStringLiteral("https://mcp-site.atlassian.net/x/") + key));
    }

    QMap<QString, QString> created; // key -> label
    QStringList calls;
};

QString freshFolder()
{
    const QString folder = TestSupport::home() + QStringLiteral("/routing");
    QDir(folder).removeRecursively();
    return folder;
}

} // namespace

class RoutingTest : public QObject
{
    Q_OBJECT

    FakeWorld world;

    // Adds the Atlassian sign-in to inputs that keep their REST connection, so both routes are
    // available at once. The target is shared with the test, which later reads the calls it
    // recorded.
    ArtifactPublisher::Inputs viaRovo(const std::shared_ptr<StubTarget>& target, const QString& folder)
    {
        ArtifactPublisher::Inputs in = inputs({page()}, folder);
        in.wikiOAuth = RovoAuthorization{QUrl(site), QString(), QStringLiteral("secret-access")};
        // The captured target lives in the closure and not in the coroutine's frame, so the Inputs
        // that hold this function must outlive a running preparation.
        in.rovo = [target](SourceService service, RovoAuthorization, QList<PublicationItem>,
                           PublicationDestinations) -> QCoro::Task<std::shared_ptr<PublicationTarget>> {
            if (service != SourceService::Confluence)
                throw AppIssue(QStringLiteral("wrong service"));
            co_return target;
        };
        return in;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(world.start());
        world.applyToThisProcess();
    }

    void init() { world.reset(); }

    void identityFramesItsFields()
    {
        const PublicationItem item(QStringLiteral("p1"), PublicationKind::Page, QStringLiteral("t"),
                                   QStringLiteral("b"), std::nullopt, QStringLiteral("x.md"));
        // Each field is preceded by its length: 36 for the chat, then 1:h, 4:page, 2:16 and 2:p1.
        // Without the lengths, container 16 with item p1 would read the same as container 1 with
        // item 6p1.
        const QString expected =
            digestHex(QStringLiteral("36:0C7D1A4E-5B2F-4C3A-9E8D-7F6A5B4C3D2E1:h4:page2:162:p1"));
        QCOMPARE(ArtifactPublisher::identity(chat, QStringLiteral("h"), item, QStringLiteral("16")),
                 expected);
        QCOMPARE(ArtifactPublisher::label(expected), QStringLiteral("quillmark-") + expected.left(32));
        // Only the kind changes, and that alone must give another identity.
        PublicationItem issue = item;
        issue.kind = PublicationKind::Task;
        QVERIFY(ArtifactPublisher::identity(chat, QStringLiteral("h"), issue, QStringLiteral("16")) !=
                expected);
    }

    void theMcpTargetWinsOverRest()
    {
        const auto target = std::make_shared<StubTarget>();
        const QString folder = freshFolder();
        const ArtifactPublisher::Inputs in = viaRovo(target, folder);
        QCOMPARE(outcome(in), QStringLiteral("p1 K1 https://mcp-site.atlassian.net/x/K1"));
        // The order matters: the target is searched for the label before the create, and the new
        // item is read back after it, without the recovering mark.
        QCOMPARE(target->calls, (QStringList{QStringLiteral("existing p1"), QStringLiteral("create p1"),
                                             QStringLiteral("verify p1")}));
        // The REST client was prepared, and never asked about the item.
        for (const QJsonValue& request : world.log())
            QVERIFY(
                !request[QStringLiteral("path")].toString().startsWith(QStringLiteral("/wiki/api/v2/pages")));
        // The identity is the target's: its lower-cased host and its space id.
        const QString identity = ArtifactPublisher::identity(chat, QStringLiteral("mcp-site.atlassian.net"),
                                                             page(), QStringLiteral("16"));
        QVERIFY(JournalStore(folder).read().entries.contains(identity));
        // The item was created under the label derived from its identity. That is what lets a
        // later run find it again after a lost answer.
        QCOMPARE(target->created.value(QStringLiteral("K1")), ArtifactPublisher::label(identity));
        // The access token given in viaRovo must not be written to disk.
        QVERIFY(!TestSupport::readFile(JournalStore(folder).journalPath()).contains("secret-access"));
    }

    void pendingIsReconciledThroughTheTarget()
    {
        const auto target = std::make_shared<StubTarget>();
        const QString folder = freshFolder();
        ArtifactPublisher::Inputs in = viaRovo(target, folder);
        const QString identity = ArtifactPublisher::identity(chat, QStringLiteral("mcp-site.atlassian.net"),
                                                             page(), QStringLiteral("16"));
        // The item already exists at the target under the right label, while the entry saved below
        // has a digest but no key, as after a create whose answer was lost.
        target->created.insert(QStringLiteral("K9"), ArtifactPublisher::label(identity));
        PublicationJournal journal;
        journal.entries.insert(identity, {in.approvedDigest, std::nullopt, std::nullopt, std::nullopt});
        QDir().mkpath(folder);
        JournalStore(folder).save(journal);
        QCOMPARE(outcome(in), QStringLiteral("p1 K9 https://mcp-site.atlassian.net/x/K9"));
        // There is no create among the calls: the one match supplies the key K9, and the check is
        // marked as recovering.
        QCOMPARE(target->calls,
                 (QStringList{QStringLiteral("existing p1"), QStringLiteral("verify p1 recovering")}));
        // The key learned from the search is written back, so the entry no longer depends on the
        // label.
        QCOMPARE(JournalStore(folder).read().entries.value(identity).remoteKey, QStringLiteral("K9"));
    }

    void withoutAnMcpPreparationTheDestinationIsUnverified()
    {
        ArtifactPublisher::Inputs in = viaRovo(std::make_shared<StubTarget>(), freshFolder());
        // The sign-in itself is still in the inputs. Without a way to prepare the target and
        // without a REST client, it does not count as a connection.
        in.rovo = nullptr;
        in.wiki.reset();
        QCOMPARE(outcome(in), QStringLiteral("error: A destination has no verified connection."));
    }
};

QTEST_GUILESS_MAIN(RoutingTest)
#include "tst_routing.moc"
