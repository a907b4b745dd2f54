// The publication run against the fake world's REST faces: each row of the
// run's state table for Jira and Confluence, the write-ahead order, the
// faults of a create, and the package checks.
#include "PublicationFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace PublicationFixture;

namespace {

// Keys given to remote items that a test seeds itself, so that expected receipts can be written
// down in advance.
const QString remoteIssueKey = QStringLiteral("ABC-7001");
const QString remotePageID = QStringLiteral("7001");

QString freshFolder(const QString& name)
{
    const QString folder = TestSupport::home() + QStringLiteral("/publication/") + name;
    QDir(folder).removeRecursively();
    return folder;
}

// Names the state that an entry on disk is in. The receipt is tested first because a verified
// entry has a key as well; a key without a receipt is "created", and neither means "pending". The
// journal is held in a local variable, since the iterator points into it.
QString stateOf(const JournalStore& store, const QString& identity)
{
    const PublicationJournal journal = store.read();
    const auto entry = journal.entries.constFind(identity);
    if (entry == journal.entries.cend())
        return QStringLiteral("absent");
    if (entry->receipt)
        return QStringLiteral("verified");
    return entry->remoteKey ? QStringLiteral("created") : QStringLiteral("pending");
}

} // namespace

// The fake world lives as long as the test object and is reset before every test function or data
// row, so rules, logged requests and remote items do not carry over. Journals are on disk, so each
// test clears its own folder.
class RunTest : public QObject
{
    Q_OBJECT

    FakeWorld world;

    // Tells the fake world where the journal lies, so that it can compare the file with the
    // requests it receives. It has to be called before the run that is to be checked; the result
    // is read through violations().
    void watchJournal(const QString& folder)
    {
        world.mergeStore(
            QJsonObject{{QStringLiteral("atlassian"),
                         QJsonObject{{QStringLiteral("journal"), JournalStore(folder).journalPath()}}}});
    }

    // A missing member anywhere along the path reads as an empty array, so having no list and
    // having an empty list look the same.
    QJsonArray violations()
    {
        return world.store()[QStringLiteral("atlassian")][QStringLiteral("violations")].toArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(world.start());
        world.applyToThisProcess();
    }

    // The warning pattern holds only for the test function that is running, so it is set again
    // each time along with the reset.
    void init()
    {
        world.reset();
        // Qt's complaint when a failed reply is aborted again.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
    }

    // The rows pair what the journal knows with what the service holds. The rule behind them is
    // that a create is sent only when both know nothing of the item; in the other rows the run
    // adopts the remote item, checks it again or stops.
    void stateTable_data()
    {
        QTest::addColumn<bool>("onJira");
        QTest::addColumn<QString>("entry"); // none, pending, created, verified, other-pending, other-verified
        QTest::addColumn<QString>("remote");  // none, one, two, edited
        QTest::addColumn<QString>("outcome"); // "ok" or the start of the error
        QTest::addColumn<QString>("after");   // the entry's state afterwards
        QTest::addColumn<int>("createCount");
        const QString differsJira = QStringLiteral("error: Jira readback differs");
        const QString differsWiki = QStringLiteral("error: Confluence readback differs");
        for (const bool jira : {true, false}) {
            const char* service = jira ? "jira" : "confluence";
            const QString differs = jira ? differsJira : differsWiki;
            // Returns the row with its first column already filled in, so the values that follow
            // must be the other five, in the order of the columns above.
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", service, name) << jira;
            };
            row("fresh") << "none"
                         << "none"
                         << "ok"
                         << "verified" << 1;
            // A remote item under the right label is not adopted unless the journal has an entry
            // for it. The run stops and leaves no entry behind.
            row("unknown remote twin") << "none"
                                       << "one"
                                       << "error: An existing item conflicts"
                                       << "absent" << 0;
            // The entry proves that a create may have been sent, so a single match is taken as its
            // result and no second create is made.
            row("pending found once") << "pending"
                                      << "one"
                                      << "ok"
                                      << "verified" << 0;
            // The seeded entry was saved just now, so the service may still list the item late.
            // The run stops instead of creating again; settleTime() covers what happens once
            // enough time has passed.
            row("pending not found") << "pending"
                                     << "none"
                                     << "error: The previous request"
                                     << "pending" << 0;
            // With two matches there is no telling which one the entry stands for, so neither key
            // is recorded.
            row("pending found twice") << "pending"
                                       << "two"
                                       << "error: The previous request"
                                       << "pending" << 0;
            // The only match differs from the approved content, so its key is not taken over and
            // the entry stays pending. The converted text is a temporary that lives until the end
            // of this statement, long enough for the row to copy it.
            row("pending found edited") << "pending"
                                        << "edited" << differs.toUtf8().constData() << "pending" << 0;
            row("created matches") << "created"
                                   << "one"
                                   << "ok"
                                   << "verified" << 0;
            // The key is already known and stays in the journal, but content that differs does not
            // earn a receipt.
            row("created edited") << "created"
                                  << "edited" << differs.toUtf8().constData() << "created" << 0;
            row("verified again") << "verified"
                                  << "one"
                                  << "ok"
                                  << "verified" << 0;
            // An earlier receipt is not taken on its word: the item is read again, and on a
            // difference the receipt goes while the key stays. The entry therefore falls back to
            // "created" and not to "pending".
            row("verified then edited") << "verified"
                                        << "edited" << differs.toUtf8().constData() << "created" << 0;
            // The entry carries the digest of another approval, so this run may not touch it, even
            // though the remote item matches. "other" is not a result of stateOf(); stateTable()
            // compares the journal's bytes instead.
            row("other approval pending") << "other-pending"
                                          << "one"
                                          << "error: “"
                                          << "other" << 0;
            row("other approval verified") << "other-verified"
                                           << "one"
                                           << "error: “"
                                           << "other" << 0;
        }
    }

    void stateTable()
    {
        QFETCH(bool, onJira);
        QFETCH(QString, entry);
        QFETCH(QString, remote);
        QFETCH(QString, outcome);
        QFETCH(QString, after);
        QFETCH(int, createCount);

        const PublicationItem item = onJira ? epic() : page();
        const QString folder = freshFolder(QStringLiteral("table"));
        ArtifactPublisher::Inputs in = inputs({item}, folder);
        // Taken from the item before any edit, so an edited twin still carries the label under
        // which the run searches.
        const QString label = labelOf(item);
        const QString key = onJira ? remoteIssueKey : remotePageID;
        const QString address = onJira ? site + QStringLiteral("/browse/") + key
                                       : site + QStringLiteral("/wiki/spaces/DOC/pages/") + key;

        QJsonArray twins;
        PublicationItem twin = item;
        if (remote == u"edited")
            twin.body += QStringLiteral(" Edited.");
        // Captures the twin by reference and is called after the edit above, so it builds the
        // edited content.
        const auto twinOf = [&](const QString& at) {
            return onJira ? remoteIssue(twin, at, label) : remotePage(twin, at, label);
        };
        if (remote != u"none")
            twins.append(twinOf(key));
        if (remote == u"two") {
            // Confluence finds pages by title, Jira by label; both list the twin.
            twins.append(twinOf(onJira ? QStringLiteral("ABC-7002") : QStringLiteral("7002")));
            if (!onJira) {
                // Titles are unique in a space, so the second twin lies in a lagging copy.
                twins = QJsonArray{twinOf(key), twinOf(QStringLiteral("7002"))};
            }
        }
        if (onJira)
            seedRemote(world, twins, {});
        else
            seedRemote(world, {}, twins);

        const JournalStore store(folder);
        if (entry != u"none") {
            // Starts with all members unset. A digest other than the approved one makes the entry
            // belong to another approval; the rest follows the name of the state.
            PublicationEntry seeded;
            seeded.digest = entry.startsWith(u"other") ? QStringLiteral("0").repeated(64) : in.approvedDigest;
            // A created or verified entry knows its key. A pending one has its time instead,
            // recent enough that the run must not create the item again.
            if (entry != u"pending" && entry != u"other-pending")
                seeded.remoteKey = key;
            else
                seeded.savedAt = savedJustNow();
            // Matches both "verified" and "other-verified".
            if (entry.endsWith(u"verified"))
                seeded.receipt = PublicationReceipt(item.id, key, QUrl(address));
            PublicationJournal journal;
            journal.entries.insert(identityOf(item), seeded);
            QDir().mkpath(folder);
            store.save(journal);
        }
        // Only the rows for another approval compare these bytes, and those rows have always
        // written a journal above.
        const QByteArray before = TestSupport::readFile(store.journalPath());
        watchJournal(folder);

        // The namespace is needed because the fetched column named outcome hides the function.
        const QString result = PublicationFixture::outcome(in);
        if (outcome == u"ok" && remote == u"none") {
            // A new item: its key is the service's.
            const QString newKey = result.section(QLatin1Char(' '), 1, 1);
            QCOMPARE(result, item.id + QLatin1Char(' ') + newKey + QLatin1Char(' ') +
                                 QString(address).replace(key, newKey));
        } else if (outcome == u"ok") {
            QCOMPARE(result, item.id + QLatin1Char(' ') + key + QLatin1Char(' ') + address);
        } else
            QVERIFY2(result.startsWith(outcome), qPrintable(result));
        // The file must be byte for byte what it was, not merely equal in meaning. The message
        // says what stands in the way: the address of the verified item, or a pending operation
        // when no address is known.
        if (after == u"other") {
            QCOMPARE(TestSupport::readFile(store.journalPath()), before);
            QVERIFY(result.contains(
                entry == u"other-verified" ? address : QStringLiteral("a pending provider operation")));
        } else {
            QCOMPARE(stateOf(store, identityOf(item)), after);
        }
        // Counts what the service was asked to create, so a duplicate is noticed even if the run's
        // result looks right.
        QCOMPARE(creates(world), createCount);
        QCOMPARE(violations(), QJsonArray());
        // The token never reaches the journal.
        QVERIFY(!TestSupport::readFile(store.journalPath()).contains("atlassian-api-token"));
    }

    // The same rows through Atlassian's MCP server: the item is published
    // once through it, then its remote twin and its journal entry are put
    // into the row's state.
    void mcpStateTable_data() { stateTable_data(); }

    // Here the starting state comes from a real publication and is then cut back to what the row
    // wants, so labels, keys and stored content have the form that the MCP route gives them.
    void mcpStateTable()
    {
        QFETCH(bool, onJira);
        QFETCH(QString, entry);
        QFETCH(QString, remote);
        QFETCH(QString, outcome);
        QFETCH(QString, after);
        QFETCH(int, createCount);
        offerMcpPublishing(world);
        const PublicationItem item = onJira ? epic() : page();
        const QString folder = freshFolder(QStringLiteral("mcp-table"));
        // Exactly one of the two flags is true, so only the service under test goes through MCP.
        const ArtifactPublisher::Inputs in = viaMcp(inputs({item}, folder), onJira, !onJira);
        const QString first = PublicationFixture::outcome(in);
        QVERIFY2(!first.startsWith(QStringLiteral("error")), qPrintable(first));
        const QString key = first.section(QLatin1Char(' '), 1, 1);
        // The publication above made a create of its own, which is subtracted again before the
        // row's count is checked.
        const int createsBefore = creates(world);

        // The remote twin as the row wants it.
        const QString list = onJira ? QStringLiteral("issues") : QStringLiteral("pages");
        const QString container = onJira ? QStringLiteral("ABC") : QStringLiteral("65537");
        const QJsonObject siteStore =
            world.store()[QStringLiteral("atlassian")][QStringLiteral("sites")][host].toObject();
        QJsonArray rows = siteStore[list][container].toArray();
        QJsonArray kept;
        QJsonObject twin;
        // Splits the stored rows into the item just published and the others. Issues are
        // recognized by their key and pages by their id.
        for (const QJsonValue& row : std::as_const(rows)) {
            if (row[QStringLiteral("key")].toString() == key || row[QStringLiteral("id")].toString() == key)
                twin = row.toObject();
            else
                kept.append(row);
        }
        // Without the item at hand, the rows would go on to test an empty object.
        QVERIFY(!twin.isEmpty());
        if (remote == u"edited") {
            // The words are changed in the serialized text, so they are reached at whatever depth
            // the content is stored. The replacements need no escaping, so the text stays valid
            // JSON.
            const QByteArray changed = QJsonDocument(twin)
                                           .toJson(QJsonDocument::Compact)
                                           .replace("basket", "trolley")
                                           .replace("plus", "minus");
            twin = QJsonDocument::fromJson(changed).object();
        }
        if (remote != u"none")
            kept.append(twin);
        if (remote == u"two") {
            // The copy keeps the label and the content and differs only in what names it, so a
            // search finds two equal matches.
            QJsonObject copy = twin;
            copy.insert(QStringLiteral("id"), QStringLiteral("99999"));
            if (onJira)
                copy.insert(QStringLiteral("key"), QStringLiteral("ABC-99999"));
            kept.append(copy);
        }
        // Puts the adjusted list back under the same site and container. In the rows without a
        // remote item this is what removes it, so the array has to replace the old one and not be
        // added to it.
        world.mergeStore(QJsonObject{
            {QStringLiteral("atlassian"),
             QJsonObject{{QStringLiteral("sites"),
                          QJsonObject{{host, QJsonObject{{list, QJsonObject{{container, kept}}}}}}}}}});

        // The journal entry as the row wants it.
        const JournalStore store(folder);
        // The first run left exactly one entry, so the first key is the item's identity. It is
        // taken from the journal because this route's target supplies the site and container that
        // go into it.
        PublicationJournal journal = store.read();
        const QString identity = journal.entries.firstKey();
        PublicationEntry seeded = journal.entries.first();
        // Read before the receipt may be reset below. The receipt is there because the first run
        // ended without an error.
        const QString address = seeded.receipt->url.toString();
        if (entry.startsWith(u"other"))
            seeded.digest = QStringLiteral("0").repeated(64);
        // Brings a verified entry back to pending: the key goes and a recent time is set, while
        // the receipt is dropped by the next condition. A "created" entry loses only its receipt.
        if (entry == u"pending" || entry == u"other-pending") {
            seeded.remoteKey.reset();
            seeded.savedAt = savedJustNow();
        }
        if (!entry.endsWith(u"verified"))
            seeded.receipt.reset();
        // Only the entries are cleared; the approval saved by the first run remains. A stored
        // approval without an entry must not keep the item from being created.
        if (entry == u"none")
            journal.entries.clear();
        else
            journal.entries.insert(identity, seeded);
        store.save(journal);
        const QByteArray before = TestSupport::readFile(store.journalPath());
        watchJournal(folder);

        const QString result = PublicationFixture::outcome(in);
        if (outcome == u"ok" && remote == u"none") {
            // A new item (the fake may give it the freed key again).
            QVERIFY2(result.startsWith(item.id + QLatin1Char(' ')), qPrintable(result));
        } else if (outcome == u"ok") {
            QCOMPARE(result, item.id + QLatin1Char(' ') + key + QLatin1Char(' ') + address);
        } else {
            // The MCP destination words its own readback differences.
            const QString expected =
                outcome.contains(QStringLiteral("readback differs")) ? QStringLiteral("error: ") : outcome;
            QVERIFY2(result.startsWith(expected), qPrintable(result));
        }
        if (after == u"other") {
            QCOMPARE(TestSupport::readFile(store.journalPath()), before);
            QVERIFY(result.contains(
                entry == u"other-verified" ? address : QStringLiteral("a pending provider operation")));
        } else {
            QCOMPARE(stateOf(store, identity), after);
        }
        QCOMPARE(creates(world) - createsBefore, createCount);
        QCOMPARE(violations(), QJsonArray());
        const QByteArray bytes = TestSupport::readFile(store.journalPath());
        QVERIFY(!bytes.contains("mcp-access-token") && !bytes.contains("atlassian-api-token"));
    }

    void packageInItemOrderOnceAndAgain()
    {
        // The profile's own folder of the chat, which the saved receipts read.
        const QString folder = ArtifactPublisher::folder(chat);
        // This folder lies outside those that freshFolder() clears, so a journal from an earlier
        // run has to be removed here.
        QDir(folder).removeRecursively();
        watchJournal(folder);
        // The task comes first, yet its epic is created before it.
        const ArtifactPublisher::Inputs in = inputs({task(), page(), epic()}, folder);
        const QString first = outcome(in);
        // The result has one line for each item in the order of the package, t1, p1, e1, whatever
        // the order in which they were created.
        const QStringList lines = first.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith(QStringLiteral("t1 ABC-")), qPrintable(first));
        QVERIFY(lines[1].startsWith(QStringLiteral("p1 ")));
        QVERIFY(lines[2].startsWith(QStringLiteral("e1 ABC-")));
        const QString epicKey = lines[2].section(QLatin1Char(' '), 1, 1);
        bool parentSent = false;
        for (const QJsonValue& request : world.log()) {
            const QString body = request[QStringLiteral("body")].toString();
            // The text "Card form" picks out the requests that carry the task. The value is
            // assigned anew at each match, so the last such request decides. It must name the key
            // that the epic was given, which shows that the epic existed by then.
            if (body.contains(QStringLiteral("Card form")))
                parentSent =
                    body.contains(QStringLiteral("\"parent\":{\"key\":\"") + epicKey + QLatin1Char('"'));
        }
        QVERIFY(parentSent);
        QCOMPARE(creates(world), 3);

        // Again: nothing created, no second approval, the same receipts.
        QCOMPARE(outcome(in), first);
        QCOMPARE(creates(world), 3);
        QCOMPARE(JournalStore(folder).read().approvals.size(), 1);
        QCOMPARE(violations(), QJsonArray());
        QStringList saved;
        // Takes only the chat and the digest, with no connection or folder, and gives the receipts
        // in the order of the package.
        for (const PublicationReceipt& receipt : ArtifactPublisher::savedReceipts(chat, in.approvedDigest))
            saved.append(receipt.id + QLatin1Char(' ') + receipt.key + QLatin1Char(' ') +
                         receipt.url.toString());
        QCOMPARE(saved.join(QLatin1Char('\n')), first);
        // A digest that was never approved gives an empty list and not an error.
        QVERIFY(ArtifactPublisher::savedReceipts(chat, QStringLiteral("f").repeated(64)).isEmpty());
    }

    // The faults differ in what they prove. A status of 400 means that nothing was created, so the
    // entry can go; a 500 or a lost answer proves nothing, so the entry stays pending whether or
    // not the item was stored.
    void createFaults_data()
    {
        QTest::addColumn<bool>("onJira");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("after");
        const QJsonObject rejected{{QStringLiteral("status"), 400}, {QStringLiteral("json"), QJsonObject()}};
        const QJsonObject broken{{QStringLiteral("status"), 500}, {QStringLiteral("json"), QJsonObject()}};
        // With "effect" the fake carries out the create and still answers with the fault. From the
        // run's side this row looks the same as the plain 500.
        const QJsonObject storedThen500{{QStringLiteral("effect"), true},
                                        {QStringLiteral("status"), 500},
                                        {QStringLiteral("json"), QJsonObject()}};
        // The item is stored and the connection closes without an answer.
        const QJsonObject storedThenDropped{{QStringLiteral("effect"), true}, {QStringLiteral("drop"), true}};
        for (const bool jira : {true, false}) {
            const char* service = jira ? "jira" : "confluence";
            const QString name = jira ? QStringLiteral("Jira") : QStringLiteral("Confluence");
            QTest::addRow("%s: rejected for good", service)
                << jira << rejected
                << QStringLiteral("error: ") + name + QStringLiteral(" rejected the request (HTTP 400)")
                << "absent";
            QTest::addRow("%s: server error", service)
                << jira << broken << QStringLiteral("error: ") + name + QStringLiteral(" returned HTTP 500.")
                << "pending";
            QTest::addRow("%s: stored, then 500", service)
                << jira << storedThen500
                << QStringLiteral("error: ") + name + QStringLiteral(" returned HTTP 500.") << "pending";
            // Only the start of the error is given, because its wording comes from the broken
            // connection and not from the service.
            QTest::addRow("%s: stored, answer lost", service) << jira << storedThenDropped << "error: "
                                                              << "pending";
        }
    }

    void createFaults()
    {
        QFETCH(bool, onJira);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, error);
        QFETCH(QString, after);
        const PublicationItem item = onJira ? epic() : page();
        const QString folder = freshFolder(QStringLiteral("faults"));
        watchJournal(folder);
        QJsonObject rule = fault;
        rule.insert(QStringLiteral("method"), QStringLiteral("POST"));
        // The fault hits the first POST only, so the second run below meets a service that works
        // again.
        rule.insert(QStringLiteral("times"), 1);
        world.addRule(rule);
        const ArtifactPublisher::Inputs in = inputs({item}, folder);
        const QString result = PublicationFixture::outcome(in);
        QVERIFY2(result.startsWith(error), qPrintable(result));
        const JournalStore store(folder);
        QCOMPARE(stateOf(store, identityOf(item)), after);
        // The next run never makes a second item: it finds the stored one,
        // creates again after a definitive refusal, and otherwise stops
        // rather than risk a duplicate.
        const QString again = outcome(in);
        // Only the faults that store the item have this member, so its presence tells whether
        // there is anything to find.
        const bool stored = fault.contains(QStringLiteral("effect"));
        // The plain 500: no match is found, and the entry is too recent to create again. The count
        // stays at 1, which is the create that failed.
        if (!stored && after == u"pending") {
            QVERIFY2(again.startsWith(QStringLiteral("error: The previous request for “")),
                     qPrintable(again));
            QCOMPARE(stateOf(store, identityOf(item)), QStringLiteral("pending"));
            QCOMPARE(creates(world), 1);
        } else {
            QVERIFY2(!again.startsWith(QStringLiteral("error")), qPrintable(again));
            QCOMPARE(stateOf(store, identityOf(item)), QStringLiteral("verified"));
            // A stored item is found and adopted, so the first create remains the only one. After
            // the 400 the entry was gone and a new create is sent, which makes 2 with the refused
            // one.
            QCOMPARE(creates(world), stored ? 1 : 2);
        }
        QCOMPARE(violations(), QJsonArray());
    }

    // A create with no definitive answer leaves a pending entry. Before the
    // settle time a run that cannot go on says when to try again; after it,
    // the item is created again, under the same approval or a new one; a
    // remote match still reconciles or blocks.
    void settleTime_data()
    {
        // The two expectations are for the same rerun at two moments, one second before the settle
        // time ends and exactly when it ends.
        QTest::addColumn<bool>("onJira");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("change"); // the item edited ("body", "title") and approved anew
        QTest::addColumn<QString>("before"); // the rerun within the settle time
        QTest::addColumn<QString>("after");  // the rerun at the settle time
        QTest::addColumn<int>("createCount");
        const QJsonObject unavailable{{QStringLiteral("status"), 503},
                                      {QStringLiteral("json"), QJsonObject()}};
        const QJsonObject broken{{QStringLiteral("status"), 500}, {QStringLiteral("json"), QJsonObject()}};
        const QJsonObject dropped{{QStringLiteral("drop"), true}};
        const QJsonObject storedThenDropped{{QStringLiteral("effect"), true}, {QStringLiteral("drop"), true}};
        const QString uncertain = QStringLiteral("error: The previous request for");
        const QString otherApproval = QStringLiteral("error: “");
        for (const bool jira : {true, false}) {
            const char* service = jira ? "jira" : "confluence";
            // Nothing was stored. The early rerun stops, the late one creates again, and the
            // failed create and the new one make 2.
            QTest::addRow("%s: 503", service) << jira << unavailable << "" << uncertain << "ok" << 2;
            QTest::addRow("%s: 500", service) << jira << broken << "" << uncertain << "ok" << 2;
            QTest::addRow("%s: dropped", service) << jira << dropped << "" << uncertain << "ok" << 2;
            // The stored item can be found at once, so there is no need to wait, and the late run
            // merely checks it again.
            QTest::addRow("%s: stored, answer lost", service) << jira << storedThenDropped << ""
                                                              << "ok"
                                                              << "ok" << 1;
            // The new body gives a new digest, so the early rerun sees a pending entry of another
            // approval. Once the time has passed with no match found, the new approval may take
            // the entry over.
            QTest::addRow("%s: 503, approved again", service)
                << jira << unavailable << "body" << otherApproval << "ok" << 2;
            // The identity does not depend on the body, so the item stored under the earlier
            // approval carries the same label. It is found and blocks the new approval however
            // late the run is.
            QTest::addRow("%s: stored, answer lost, approved again", service)
                << jira << storedThenDropped << "body" << otherApproval << otherApproval << 1;
            // Found by the title it was sent with, not the new one.
            QTest::addRow("%s: stored, answer lost, retitled", service)
                << jira << storedThenDropped << "title" << otherApproval << otherApproval << 1;
        }
    }

    void settleTime()
    {
        QFETCH(bool, onJira);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, change);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, createCount);
        const PublicationItem item = onJira ? epic() : page();
        const QString folder = freshFolder(QStringLiteral("settle"));
        watchJournal(folder);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        QDateTime now = start;
        // The clock refers to the local variable, so assigning to it moves the time for inputs
        // that were built earlier. That variable must outlive every run that uses them.
        const auto at = [&now](ArtifactPublisher::Inputs in) {
            in.clock = [&now] { return now; };
            return in;
        };
        QJsonObject rule = fault;
        rule.insert(QStringLiteral("method"), QStringLiteral("POST"));
        rule.insert(QStringLiteral("times"), 1);
        world.addRule(rule);
        QVERIFY(outcome(at(inputs({item}, folder))).startsWith(QStringLiteral("error: ")));
        // The fault left the entry pending, with the time of the fixed clock, which is the start
        // that the limits below count from.
        QCOMPARE(stateOf(JournalStore(folder), identityOf(item)), QStringLiteral("pending"));

        // The id stays the same, so the edited item has the same identity and meets the entry of
        // the first run. When nothing is changed the digest stays the same too, and the rerun is
        // under the same approval.
        PublicationItem again = item;
        if (change == u"body")
            again.body += QStringLiteral(" Edited.");
        if (change == u"title")
            again.title += QStringLiteral(" renamed");
        const ArtifactPublisher::Inputs rerun = at(inputs({again}, folder));
        // 9 times 60 plus 59 is 599 seconds, one short of the limit of 600.
        now = start.addSecs(9 * 60 + 59);
        // A success is recognized by the item's id at the start of the result, as the key and
        // address are not known in advance.
        const auto ends = [&item](const QString& result, const QString& expected) {
            return result.startsWith(expected == u"ok" ? item.id + QLatin1Char(' ') : expected);
        };
        // The stated time counts from the first create and not from this rerun, and is given in
        // local time to the minute. A start at 12:00:30 gives 12:10.
        const QString early = outcome(rerun);
        QVERIFY2(ends(early, before), qPrintable(early));
        // Any stop before the settle time says when it ends.
        if (before.startsWith(QStringLiteral("error: ")))
            QVERIFY2(early.endsWith(QStringLiteral(" Try again after ") +
                                    start.addSecs(600).toLocalTime().toString(QStringLiteral("HH:mm")) +
                                    QLatin1Char('.')),
                     qPrintable(early));
        // Exactly 600 seconds after the start the wait is over, so the limit itself already counts
        // as late.
        now = start.addSecs(600);
        const QString late = outcome(rerun);
        QVERIFY2(ends(late, after), qPrintable(late));
        // A create that the service made blocks a new approval for good.
        QVERIFY2(!late.contains(QStringLiteral(" Try again after ")), qPrintable(late));
        QCOMPARE(creates(world), createCount);
        QCOMPARE(violations(), QJsonArray());
        // Nothing more is created by a run after that.
        outcome(rerun);
        // What this last run returns is not checked here, since it differs from row to row; only
        // the number of creates must stay.
        QCOMPARE(creates(world), createCount);
    }

    // An entry written before pending entries kept their time counts from
    // the first run that sees it; two remote matches stop a run whatever
    // the time.
    void settleTimeOfOlderEntries_data()
    {
        QTest::addColumn<int>("twins");
        QTest::addColumn<QString>("after");
        QTest::newRow("no match") << 0 << "ok";
        QTest::newRow("two matches") << 2 << "error: The previous request for";
    }

    // The entry has a digest and nothing else, so the run cannot know how old it is. It has to
    // note a time of its own and wait from there.
    void settleTimeOfOlderEntries()
    {
        QFETCH(int, twins);
        QFETCH(QString, after);
        const QString folder = freshFolder(QStringLiteral("older"));
        watchJournal(folder);
        ArtifactPublisher::Inputs in = inputs({epic()}, folder);
        const QDateTime start = QDateTime::currentDateTimeUtc();
        QDateTime now = start;
        in.clock = [&now] { return now; };
        QJsonArray remote;
        // For two twins this gives ABC-7000 and ABC-7001, both under the label of the epic.
        for (int i = 0; i < twins; ++i)
            remote.append(
                remoteIssue(epic(), QStringLiteral("ABC-700") + QString::number(i), labelOf(epic())));
        seedRemote(world, remote, {});
        const JournalStore store(folder);
        PublicationJournal journal;
        // The key, the receipt and the time are all left unset, which is the older form of a
        // pending entry.
        journal.entries.insert(identityOf(epic()), PublicationEntry{in.approvedDigest, {}, {}, {}});
        QDir().mkpath(folder);
        store.save(journal);

        // Thirty days have passed by the clock, but nothing in the entry says so. The run must
        // stop all the same, because the wait starts with the first run that sees the entry.
        now = start.addDays(30);
        QVERIFY(outcome(in).startsWith(QStringLiteral("error: The previous request for")));
        // The run that stopped has stored its own time in the entry. Without that, each later run
        // would start the wait anew and the item could never be created. The check is left out
        // when there are two matches.
        if (!twins)
            QCOMPARE(store.read().entries.value(identityOf(epic())).savedAt,
                     std::optional<double>(RecordDate::toReferenceSeconds(now)));
        // Counted from the first sighting, this is exactly the end of the wait.
        now = now.addSecs(600);
        // Without a match the item is now created. With two matches the result stays uncertain,
        // because waiting does not tell which of them is the right one.
        const QString late = outcome(in);
        QVERIFY2(late.startsWith(after == u"ok" ? QStringLiteral("e1 ") : after), qPrintable(late));
        QCOMPARE(creates(world), twins ? 0 : 1);
        QCOMPARE(violations(), QJsonArray());
    }

    // A save that fails wins over the error it was saving for, and a failed
    // save of the pending entry keeps the create from being sent.
    void failedSaves_data()
    {
        QTest::addColumn<QString>("failing"); // which save fails
        QTest::newRow("the pending entry") << "pending";
        QTest::newRow("the removal after a definitive refusal") << "removal";
        QTest::newRow("the receipt's removal after a changed readback") << "unverify";
    }

    void failedSaves()
    {
        QFETCH(QString, failing);
        const QString folder = freshFolder(QStringLiteral("saves"));
        ArtifactPublisher::Inputs in = inputs({epic()}, folder);
        const QString identity = identityOf(epic());
        // This rule has no limit on its number of uses, so every create is refused with a 400 and
        // the run goes on to remove its pending entry.
        if (failing == u"removal")
            world.addRule(QJsonObject{{QStringLiteral("method"), QStringLiteral("POST")},
                                      {QStringLiteral("status"), 400},
                                      {QStringLiteral("json"), QJsonObject()}});
        // First publishes the epic properly, so that there is a receipt to take away.
        if (failing == u"unverify") {
            QVERIFY(!outcome(in).startsWith(QStringLiteral("error")));
            // Someone edits the issue afterwards.
            world.addRule(QJsonObject{
                {QStringLiteral("path_prefix"), QStringLiteral("/rest/api/3/issue/ABC-")},
                {QStringLiteral("json"), QJsonObject{{QStringLiteral("key"), QStringLiteral("x")}}}});
        }
        // Taken after the preparation, so the create of the "unverify" case is not counted below.
        const int before = creates(world);
        // Runs with the journal that is about to be written, and throwing makes that save fail.
        // The entry's form tells which step the save belongs to.
        in.beforeSave = [&](const PublicationJournal& journal) {
            const auto entry = journal.entries.constFind(identity);
            // The three forms are an entry without a key, an approval whose entry is gone, and an
            // entry with a key but no receipt.
            const bool pending = entry != journal.entries.cend() && !entry->remoteKey;
            const bool removed = entry == journal.entries.cend() && !journal.approvals.isEmpty();
            const bool unverified = entry != journal.entries.cend() && entry->remoteKey && !entry->receipt;
            // An approval without an entry could also be seen before the create. The removal
            // therefore counts only once a create has been sent.
            if ((failing == u"pending" && pending) ||
                (failing == u"removal" && removed && creates(world) > before) ||
                (failing == u"unverify" && unverified))
                throw AppIssue(QStringLiteral("disk full"));
        };
        // The error of the save is what is reported, in place of the refusal or the changed
        // readback that led to it.
        QCOMPARE(outcome(in), QStringLiteral("error: disk full"));
        // Without a saved pending entry no create may go out, hence 0. The refused create was
        // sent, hence 1. Checking an existing item sends none.
        QCOMPARE(creates(world) - before, failing == u"pending" ? 0 : failing == u"removal" ? 1 : 0);
    }

    void laggingIndexStopsUntilTheItemIsListed()
    {
        const QString folder = freshFolder(QStringLiteral("lag"));
        watchJournal(folder);
        world.mergeStore(
            QJsonObject{{QStringLiteral("atlassian"), QJsonObject{{QStringLiteral("index_lag"), 1}}}});
        // The page is stored but the answer is lost, so the journal holds a pending entry for an
        // item that the search does not list yet.
        world.addRule(QJsonObject{{QStringLiteral("method"), QStringLiteral("POST")},
                                  {QStringLiteral("times"), 1},
                                  {QStringLiteral("effect"), true},
                                  {QStringLiteral("drop"), true}});
        const ArtifactPublisher::Inputs in = inputs({page()}, folder);
        QVERIFY(outcome(in).startsWith(QStringLiteral("error: ")));
        // The second run finds nothing, because the index is behind, and must not take that as
        // proof that nothing was created.
        QVERIFY(outcome(in).startsWith(
            QStringLiteral("error: The previous request for “C++ guide” has an uncertain result.")));
        // By the third run the page is listed and is adopted, so the first create remains the only
        // one.
        QVERIFY(!outcome(in).startsWith(QStringLiteral("error")));
        QCOMPARE(creates(world), 1);
    }

    void busyChatChangesNothing()
    {
        const QString folder = freshFolder(QStringLiteral("busy"));
        const ArtifactPublisher::Inputs in = inputs({page()}, folder);
        // A finished publication first, so that there are a journal and a request count that could
        // change.
        QVERIFY(!outcome(in).startsWith(QStringLiteral("error")));
        const JournalStore store(folder);
        const QByteArray before = TestSupport::readFile(store.journalPath());
        const int requests = world.log().size();
        {
            // Holds the lock as another run would. The run has to give up before its first
            // request, which is why the size of the log is compared below.
            const JournalLock held = store.lock();
            QCOMPARE(outcome(in),
                     QStringLiteral("error: This conversation already has a publication in progress."));
        }
        QCOMPARE(TestSupport::readFile(store.journalPath()), before);
        QCOMPARE(world.log().size(), requests);
        // The lock was released on the way out of every run.
        QVERIFY(!outcome(in).startsWith(QStringLiteral("error")));
    }

    void unreadableJournalStopsBeforeAnyRequest_data()
    {
        QTest::addColumn<QByteArray>("file");
        // Three ways for a journal to be unreadable: cut off in the middle, no bytes at all, and
        // valid JSON that lacks one of the two maps.
        QTest::newRow("torn") << QByteArray("{\"approvals\":{},\"entries\":{\"a\":{\"dig");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no entries") << QByteArray("{\"approvals\":{}}");
    }

    void unreadableJournalStopsBeforeAnyRequest()
    {
        QFETCH(QByteArray, file);
        const QString folder = freshFolder(QStringLiteral("unreadable"));
        QDir().mkpath(folder);
        const JournalStore store(folder);
        TestSupport::writeFile(store.journalPath(), file);
        const ArtifactPublisher::Inputs in = inputs({page()}, folder);
        // Compares only the part of the message before its apostrophe. The run must not go on with
        // an empty journal, since it would then create items that an earlier run may already have
        // published.
        QVERIFY(outcome(in).startsWith(QStringLiteral("error: The data couldn")));
        // The damaged file is kept as it was, so what it still says about earlier items is not
        // lost.
        QCOMPARE(TestSupport::readFile(store.journalPath()), file);
        QCOMPARE(world.log().size(), 0);
        // The lock went with the failed run.
        const JournalLock free = store.lock();
        QVERIFY(free.descriptor() >= 0);
    }

    void refusals_data()
    {
        QTest::addColumn<QList<PublicationItem>>("items");
        QTest::addColumn<QString>("change"); // what is done to the inputs
        QTest::addColumn<QString>("error");
        const QString a = QStringLiteral("error: Each approved item needs a unique ID, a title of up to 255 "
                                         "characters and nonempty content.");
        const QString b =
            QStringLiteral("error: A child issue must reference an epic in the approved package.");
        PublicationItem longTitle = page();
        // Each of the 256 letters is one character but two bytes in UTF-8. The title is one over
        // the limit of 255 characters.
        longTitle.title = QString(256, QChar(0x0416));
        PublicationItem paddedTitle = page();
        // 5 + 250 + 5 is 260. Trimmed, the title would fit, so the refusal shows that the length
        // is counted with the spaces.
        paddedTitle.title =
            QString(5, QLatin1Char(' ')) + QString(250, QLatin1Char('a')) + QString(5, QLatin1Char(' '));
        PublicationItem blankBody = page();
        // Contains only white space, including the Unicode line separator, and so counts as empty.
        blankBody.body = QStringLiteral(" \n\t\u2028");
        PublicationItem orphan = task();
        // The parent is in the package but is a page. It is not enough that the id exists; it must
        // belong to an epic.
        orphan.parentID = QStringLiteral("p1");
        PublicationItem parentedEpic = epic();
        // Names the epic's own id as its parent, which exists in the package and is an epic, and
        // must be refused all the same.
        parentedEpic.parentID = QStringLiteral("e1");
        QTest::newRow("empty") << QList<PublicationItem>{} << "" << a;
        QTest::newRow("twice the same id") << QList<PublicationItem>{page(), page()} << "" << a;
        QTest::newRow("256 letters") << QList<PublicationItem>{longTitle} << "" << a;
        QTest::newRow("padded to 260") << QList<PublicationItem>{paddedTitle} << "" << a;
        QTest::newRow("blank body") << QList<PublicationItem>{blankBody} << "" << a;
        QTest::newRow("task under a page") << QList<PublicationItem>{page(), orphan} << "" << b;
        QTest::newRow("epic with a parent") << QList<PublicationItem>{parentedEpic} << "" << b;
        // The same digest in other letters is not accepted: the comparison is exact.
        QTest::newRow("digest in capitals")
            << QList<PublicationItem>{page()} << "upper"
            << "error: The approved package changed. Review it again before publishing.";
        QTest::newRow("no Confluence connection") << QList<PublicationItem>{page()} << "no wiki"
                                                  << "error: A destination has no verified connection.";
        QTest::newRow("another site")
            << QList<PublicationItem>{page()} << "other site"
            << "error: The approved Confluence site does not match the verified connection.";
    }

    void refusals()
    {
        QFETCH(QList<PublicationItem>, items);
        QFETCH(QString, change);
        QFETCH(QString, error);
        const QString folder = freshFolder(QStringLiteral("refusals"));
        ArtifactPublisher::Inputs in;
        // Building the inputs computes a digest, which can throw for a malformed package before
        // there is anything to run.
        try {
            in = inputs(items, folder);
        } catch (const AppIssue&) {
            // The digest itself refuses some packages; the run checks first.
            in = inputs({}, folder);
            // The approved digest is now that of an empty package and does not match these items.
            // Such a row still expects the error about the items, so they have to be checked
            // before the digest.
            in.items = items;
        }
        if (change == u"upper")
            in.approvedDigest = in.approvedDigest.toUpper();
        if (change == u"no wiki")
            in.wiki.reset();
        if (change == u"other site") {
            in.destinations.confluenceSite = QStringLiteral("https://other.atlassian.net");
            // The destinations are part of the digest, so it is computed again. Otherwise the run
            // would stop at the changed package and never compare the sites.
            in.approvedDigest = PublicationSnapshot::digest(in.items, in.destinations);
        }
        QCOMPARE(outcome(in), error);
        // These refusals come before anything is written, so not even the folder exists. The
        // comparison of the sites is left out of this check, but like the other rows it must leave
        // no journal and send no request.
        if (change != u"other site")
            QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(!QFileInfo::exists(JournalStore(folder).journalPath()));
        QCOMPARE(world.log().size(), 0);
    }
};

QTEST_GUILESS_MAIN(RunTest)
#include "tst_run.moc"
