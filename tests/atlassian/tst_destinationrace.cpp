// The real fifteen-second bound on confirming a page's parent: a search
// that the server holds longer ends the readback with the parent message.
#include "Destinations.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QTest>

using namespace Destinations;
using namespace McpSession;

// Runs a real verify call against a fake server that already holds the page, so the wait passes in
// real time. The world object is shared state: it must be started and applied to the process
// before the test scripts its search and seeds its store. Verification then reads that page back,
// and its result or failure comes out as one text.
class DestinationRaceTest : public QObject
{
    Q_OBJECT

    FakeWorld world;

private slots:
    void initTestCase()
    {
        QVERIFY(world.start());
        world.applyToThisProcess();
        // The expected message is compared in English, so the language is fixed first.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void parentSearchOutlastsTheLimit()
    {
        // A hold of 17000 ms passes the limit by two seconds, so the answer cannot come in time.
        knobs(world, {{"publishing", true},
                      {"script",
                       QJsonArray{QJsonObject{{"tool", "searchConfluenceUsingCql"}, {"hold_ms", 17000}}}}});
        // Title and text match the planned item and "_parent" equals the approved 98305, so the
        // delay alone should cause the failure.
        const QJsonObject page{{"id", "30001"},
                               {"title", "Plan"},
                               {"spaceId", "65537"},
                               {"status", "current"},
                               {"_parent", "98305"},
                               {"body", QJsonObject{{"markdown", QJsonObject{{"representation", "markdown"},
                                                                             {"value", "Text."}}}}}};
        world.mergeStore(
            {{"atlassian",
              QJsonObject{
                  {"sites",
                   QJsonObject{{"acme.atlassian.net",
                                QJsonObject{{"pages", QJsonObject{{"65537", QJsonArray{page}}}}}}}}}}});
        const PublicationItem planned = item(PublicationKind::Page, "Plan", "Text.");
        // Success would return the page key; a failure arrives as text with an "error: " prefix.
        const QString outcome = on(confluence("98305"), [=](RovoDestination& d) -> QCoro::Task<QString> {
            auto verifying = d.verify(planned, "30001", label, std::nullopt, false);
            co_return (co_await verifying).key;
        });
        QCOMPARE(outcome,
                 "error: Confluence could not confirm the approved parent for “Plan”. Retry publication "
                 "to verify the existing page (parentId, CQL).");
    }
};

QTEST_GUILESS_MAIN(DestinationRaceTest)
#include "tst_destinationrace.moc"
