// The publisher killed at every step of the write-ahead order, then run
// again: the journal on disk is always whole, the lock is free, nothing is
// created twice, and the last run returns exactly the saved receipts.
#include "PublicationFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace PublicationFixture;

namespace {

// One value describes a service over one transport, so the tests below can run the same steps four
// ways. Which strings are paths and which are tool names depends on mcp, and held() reads them
// accordingly.
struct Service
{
    QList<PublicationItem> items;
    // Where each step's request goes: REST paths, or MCP tool names.
    QString search;
    QString create;
    QString read;
    bool mcp = false;
};

// The order of items matters to the callers: the task is listed first and the epic second,
// although the epic is published first. That makes index 1 the first published item for Jira.
Service jira(bool mcp)
{
    if (mcp)
        return {{task(), epic()},
                QStringLiteral("searchJiraIssuesUsingJql"),
                QStringLiteral("createJiraIssue"),
                QStringLiteral("getJiraIssue"),
                true};
    // The read entry is only the start of a path, because the number after "ABC-" is not known
    // until the issue exists. It has to be matched as a prefix.
    return {{task(), epic()},
            QStringLiteral("/rest/api/3/search/jql"),
            QStringLiteral("/rest/api/3/issue"),
            QStringLiteral("/rest/api/3/issue/ABC-")};
}

Service wiki(bool mcp)
{
    // The second title holds spaces and a percent sign, which must be escaped in a URL, so a
    // search by title meets them too.
    const QList<PublicationItem> items{page(),
                                       page(QStringLiteral("p2"), QStringLiteral("Second 100% page"))};
    if (mcp)
        return {items, QStringLiteral("searchConfluenceUsingCql"), QStringLiteral("createConfluencePage"),
                QStringLiteral("getConfluenceContent"), true};
    // Search and create share one path here. Only the method in the rule, GET or POST, tells them
    // apart.
    return {items, QStringLiteral("/wiki/api/v2/pages"), QStringLiteral("/wiki/api/v2/pages"),
            QStringLiteral("/wiki/api/v2/pages/")};
}

// A rule that holds the first request of a step, before or after its effect.
QJsonObject held(const Service& service, const QString& method, const QString& where, const QString& when,
                 bool prefix = false)
{
    // The rule applies once, so a later request to the same place is not held again. The name is
    // what awaitHold() and release() use to refer to this hold.
    QJsonObject rule{{QStringLiteral("times"), 1},
                     {QStringLiteral("hold"), when},
                     {QStringLiteral("name"), QStringLiteral("crash")}};
    // Over MCP the tool name alone picks the request; method and prefix are ignored.
    if (service.mcp) {
        rule.insert(QStringLiteral("tool"), where);
    } else {
        rule.insert(QStringLiteral("method"), method);
        rule.insert(prefix ? QStringLiteral("path_prefix") : QStringLiteral("path"), where);
    }
    return rule;
}

// Reduces a journal entry to one word that the data rows can name. The receipt is checked before
// the remote key, so an entry with both counts as verified and "created" means a key without a
// receipt.
QString stateOf(const PublicationJournal& journal, const PublicationItem& item)
{
    const auto entry = journal.entries.constFind(identityOf(item));
    if (entry == journal.entries.cend())
        return QStringLiteral("absent");
    if (entry->receipt)
        return QStringLiteral("verified");
    return entry->remoteKey ? QStringLiteral("created") : QStringLiteral("pending");
}

} // namespace

// The publisher runs as a child process because it has to die without taking the test along. The
// journal, the lock and the saved receipts are then examined from this process, while the fake
// world keeps the remote side across both runs.
class CrashTest : public QObject
{
    Q_OBJECT

    FakeWorld world;

    QString runner() const
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/publication-runner");
    }

    // Writes the package to one fixed path, replacing the previous one. The destinations go in
    // beside the items because the digest covers both, and the test later computes the same digest
    // from the same two values.
    QString packageFile(const QList<PublicationItem>& items)
    {
        QJsonArray array;
        for (const PublicationItem& item : items)
            array.append(item.toJson());
        const QString path = TestSupport::home() + QStringLiteral("/package.json");
        TestSupport::writeFile(
            path, QJsonDocument(QJsonObject{{QStringLiteral("items"), array},
                                            {QStringLiteral("destinations"), destinations().toJson()}})
                      .toJson());
        return path;
    }

    // Remote items that carry the item's label (Jira) or title (Confluence).
    int remoteCopies(const PublicationItem& item)
    {
        // A missing site, space or project reads as an empty array, so an item that was never
        // created simply counts as 0.
        const QJsonObject site =
            world.store()[QStringLiteral("atlassian")][QStringLiteral("sites")][host].toObject();
        int count = 0;
        if (item.kind == PublicationKind::Page) {
            for (const QJsonValue& one : site[QStringLiteral("pages")][QStringLiteral("65537")].toArray())
                count += one[QStringLiteral("title")].toString() == item.title;
        } else {
            for (const QJsonValue& one : site[QStringLiteral("issues")][QStringLiteral("ABC")].toArray())
                count +=
                    one[QStringLiteral("fields")][QStringLiteral("labels")].toArray().contains(labelOf(item));
        }
        return count;
    }

    // Counts create requests sent, where remoteCopies() counts items stored. Checking both also
    // catches a repeated request that left no second item behind.
    int createsOf(const PublicationItem& item)
    {
        int count = 0;
        for (const QJsonValue& request : world.log()) {
            const QString body = request[QStringLiteral("body")].toString();
            const QString path = request[QStringLiteral("path")].toString();
            // REST creates are known by their exact path, MCP ones by the tool name in the body.
            // The quotes around the name keep a longer tool name that begins the same way from
            // matching. POST is required because the Confluence search uses the create path with
            // GET.
            const bool create = request[QStringLiteral("method")].toString() == u"POST" &&
                                (path == u"/rest/api/3/issue" || path == u"/wiki/api/v2/pages" ||
                                 body.contains(QStringLiteral("\"createJiraIssue\"")) ||
                                 body.contains(QStringLiteral("\"createConfluencePage\"")));
            count += create && body.contains(labelOf(item));
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        // The child gets its settings from world.environment(), but folder() and savedReceipts()
        // are called in this process, so the same world has to be applied here as well.
        QVERIFY(world.start());
        world.applyToThisProcess();
    }

    void killedAndRunAgain_data()
    {
        QTest::addColumn<bool>("onJira");
        QTest::addColumn<bool>("viaMcp");
        QTest::addColumn<QString>("point");
        // The first published item's state in the journal right after the kill.
        QTest::addColumn<QString>("state");
        // Four pairs of service and transport with six kill points each make 24 rows.
        for (const auto& [onJira, viaMcp] : {std::pair{true, false}, std::pair{false, false},
                                             std::pair{true, true}, std::pair{false, true}}) {
            const QByteArray service =
                QByteArray(viaMcp ? "MCP " : "REST ") + (onJira ? "Jira" : "Confluence");
            // Fills the first two columns and returns the row, so that each call streams only the
            // kill point and the expected state.
            const auto addRow = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", service.constData(), name) << onJira << viaMcp;
            };
            addRow("after the approval record") << "approval"
                                                << "absent";
            addRow("pending saved, create not sent") << "before create"
                                                     << "pending";
            // The journal says pending here just as in the row above, but the item now exists
            // remotely. The second run has to finish without sending another create.
            addRow("item stored, answer lost") << "after create"
                                               << "pending";
            addRow("remote key saved, before the readback") << "before readback"
                                                            << "created";
            addRow("readback matched, before the receipt") << "before receipt"
                                                           << "created";
            addRow("the next item's first request") << "next item"
                                                    << "verified";
        }
    }

    // Each row kills one run at a chosen point, checks what the journal holds, then runs the same
    // package again and compares its output with the saved receipts. The row "before create" is
    // the one where the second run must refuse.
    void killedAndRunAgain()
    {
        QFETCH(bool, onJira);
        QFETCH(bool, viaMcp);
        QFETCH(QString, point);
        QFETCH(QString, state);
        world.reset();
        offerMcpPublishing(world);
        const Service service = onJira ? jira(viaMcp) : wiki(viaMcp);
        // Pages and epics go first: the epic before the task.
        const PublicationItem first = onJira ? service.items[1] : service.items[0];
        const QString folder = ArtifactPublisher::folder(chat);
        // Every row uses the same chat and therefore the same folder. Entries left by an earlier
        // row would change the state expected after the kill.
        QDir(folder).removeRecursively();
        const JournalStore store(folder);
        // Tells the fake where the journal is, which has to happen before the runner starts. The
        // violations list compared at the end sits under the same "atlassian" key.
        world.mergeStore(QJsonObject{
            {QStringLiteral("atlassian"), QJsonObject{{QStringLiteral("journal"), store.journalPath()}}}});

        // The order of arguments matters: the package, then --mcp if used, then the option to die.
        // The second run keeps only the leading part.
        QStringList arguments{packageFile(service.items)};
        if (viaMcp)
            arguments << QStringLiteral("--mcp");
        if (point == u"approval")
            world.addRule(held(service, QStringLiteral("GET"), service.search, QStringLiteral("before")));
        if (point == u"before create")
            world.addRule(held(service, QStringLiteral("POST"), service.create, QStringLiteral("before")));
        if (point == u"after create")
            world.addRule(held(service, QStringLiteral("POST"), service.create, QStringLiteral("after")));
        // The last argument asks for a prefix match, since the path ends in a key given at
        // creation.
        if (point == u"before readback")
            world.addRule(held(service, QStringLiteral("GET"), service.read, QStringLiteral("before"), true));
        if (point == u"next item") {
            // The second item's search, told apart by its label (Jira) or title.
            const PublicationItem second = onJira ? service.items[0] : service.items[1];
            QJsonObject rule = held(service, QStringLiteral("GET"), service.search, QStringLiteral("before"));
            // Both items are searched for at the same place, and the rule works once. Without this
            // condition it would hold the first item's search, and the journal would show "absent"
            // instead of "verified".
            rule.insert(QStringLiteral("contains"), onJira ? labelOf(second) : second.title);
            world.addRule(rule);
        }
        // This point lies between an answer and a journal save, with no request that could be
        // held, so the runner is told to end itself after the first published item.
        if (point == u"before receipt")
            arguments << QStringLiteral("--die-before-receipt") << first.id;

        QProcess process;
        process.setProcessEnvironment(world.environment());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(runner(), arguments);
        QVERIFY(process.waitForStarted(5000));
        // Waiting for the hold ties the kill to a known request instead of to timing. On Unix
        // kill() sends SIGKILL, so the runner gets no chance to tidy up the journal or the lock.
        if (point != u"before receipt") {
            QVERIFY(world.awaitHold(QStringLiteral("crash")));
            process.kill();
        }
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        // Released only after the process has ended, so no late answer can reach it and move the
        // journal on before it is read.
        world.release(QStringLiteral("crash"), true);

        // The journal is whole and where the kill left it; the lock is free.
        const PublicationJournal journal = store.read();
        // The approval is recorded before the first search goes out, so exactly one exists at
        // every kill point, even where no item has an entry yet.
        QCOMPARE(journal.approvals.size(), 1);
        QCOMPARE(stateOf(journal, first), state);
        {
            // The block gives the lock back before the second run starts, which would otherwise be
            // refused as a publication in progress.
            const JournalLock free = store.lock();
            QVERIFY(free.descriptor() >= 0);
        }

        // Again, with no fault left.
        QProcess again;
        again.setProcessEnvironment(world.environment());
        // Keeps the package and, over MCP, the --mcp option: two arguments or one. This drops
        // --die-before-receipt and its item, which would end this run as well.
        again.start(runner(), arguments.mid(0, viaMcp ? 2 : 1));
        QVERIFY(again.waitForFinished(30000));
        const QString out = QString::fromUtf8(again.readAllStandardOutput()).trimmed();
        const QString err = QString::fromUtf8(again.readAllStandardError()).trimmed();
        const QString digest = PublicationSnapshot::digest(service.items, destinations());
        QStringList saved;
        // Builds lines of ID, key and URL in the form the runner prints, so the two can be
        // compared as text.
        for (const PublicationReceipt& receipt : ArtifactPublisher::savedReceipts(chat, digest))
            saved.append(receipt.id + QLatin1Char(' ') + receipt.key + QLatin1Char(' ') +
                         receipt.url.toString());

        if (point == u"before create") {
            // The create never went out, but nothing can tell that from a
            // lost answer: the run stops instead of risking a duplicate.
            QVERIFY2(err.startsWith(QStringLiteral("error: The previous request for “")), qPrintable(err));
            QCOMPARE(stateOf(store.read(), first), QStringLiteral("pending"));
            QVERIFY(saved.isEmpty());
        } else {
            QVERIFY2(again.exitCode() == 0, qPrintable(err));
            const QStringList lines = out.split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), service.items.size());
            // The output follows the package, not the order of publishing: for Jira the task's
            // line comes first although the epic was published before it. The space after the ID
            // keeps "p1" from matching a longer ID.
            for (qsizetype i = 0; i < lines.size(); ++i)
                QVERIFY(lines[i].startsWith(service.items[i].id + QLatin1Char(' ')));
            QCOMPARE(out, saved.join(QLatin1Char('\n')));
        }
        // At most one rather than exactly one, because the "before create" row ends with items
        // that were never stored.
        for (const PublicationItem& item : service.items) {
            QVERIFY(remoteCopies(item) <= 1);
            QVERIFY(createsOf(item) <= 1);
        }
        QCOMPARE(world.store()[QStringLiteral("atlassian")][QStringLiteral("violations")].toArray(),
                 QJsonArray());
    }

    // Killed before every file-system step of every journal save: the
    // journal always reads, the next holder of the lock leaves only the two
    // files, and a clean run later publishes each item exactly once. A run
    // that is not killed shows each save's order: a new file written and
    // synced, renamed over the journal, then the folder synced.
    void killedInsideEverySave()
    {
        const QList<PublicationItem> items{epic(), page()};
        const QString folder = ArtifactPublisher::folder(chat);
        const JournalStore store(folder);
        const QString events = TestSupport::home() + QStringLiteral("/journal-events");
        // Puts everything back to the same start. The kill points are counted in a full run, so
        // each later run must go through the same steps for a number to mean the same place.
        const auto start = [&] {
            world.reset();
            QDir(folder).removeRecursively();
            QFile::remove(events);
            world.mergeStore(QJsonObject{{QStringLiteral("atlassian"),
                                          QJsonObject{{QStringLiteral("journal"), store.journalPath()}}}});
        };
        // Runs the package to its end with the journal's file steps recorded. A killAt of 0 sets
        // no kill point. The caller owns the process because it still needs the exit status and
        // output afterwards.
        const auto publish = [&](const QStringList& extra, long killAt, QProcess& process) {
            QProcessEnvironment environment = world.environment();
            // LD_PRELOAD puts this library ahead of the C library, so it sees the runner's file
            // calls without any change to the runner.
            environment.insert(QStringLiteral("LD_PRELOAD"),
                               QCoreApplication::applicationDirPath() + QStringLiteral("/journal-kills.so"));
            environment.insert(QStringLiteral("QUILLMARK_JOURNAL_FOLDER"), folder);
            environment.insert(QStringLiteral("QUILLMARK_JOURNAL_EVENTS"), events);
            if (killAt > 0)
                environment.insert(QStringLiteral("QUILLMARK_KILL_AT"), QString::number(killAt));
            process.setProcessEnvironment(environment);
            process.start(runner(), QStringList{packageFile(items)} + extra);
            return process.waitForFinished(30000);
        };

        start();
        QProcess whole;
        QVERIFY(publish({}, 0, whole));
        QCOMPARE(whole.exitCode(), 0);
        const QString order = QString::fromUtf8(TestSupport::readFile(events));
        // Here t is the new file, j the journal and d its folder. A save with one write gives
        // eight lines, and only the write may repeat. Syncing before the rename keeps a
        // half-written file from taking the journal's name; syncing the folder makes the rename
        // itself last. The anchors reject any step outside this pattern.
        static const QRegularExpression save(QRegularExpression::anchoredPattern(
            QStringLiteral("(open t\n(write t\n)+fsync t\nclose t\nrename j\nopen d\nfsync d\nclose d\n)+")));
        QVERIFY2(save.match(order).hasMatch(), qPrintable(order));
        // Each step is one line, so two saves with one write each would give 16 kill points,
        // numbered from 1.
        const long steps = order.count(QLatin1Char('\n'));

        for (long killAt = 1; killAt <= steps; ++killAt) {
            start();
            QProcess killed;
            QVERIFY(publish({}, killAt, killed));
            QVERIFY2(killed.exitStatus() == QProcess::CrashExit, qPrintable(QString::number(killAt)));
            QString unreadable;
            // Only whether read() throws matters here, not what it returns. A kill at step 1 comes
            // before any journal exists, and that has to read without an error too.
            try {
                store.read();
            } catch (const std::exception& error) {
                unreadable = AppIssue::describe(error);
            }
            QVERIFY2(unreadable.isEmpty(),
                     qPrintable(QString::number(killAt) + QLatin1Char(' ') + unreadable));

            QProcess again;
            // A kill just after the rename can leave an entry pending with its create never sent.
            // With --later the run must still finish from there, unlike the "before create" row
            // above.
            QVERIFY(publish({QStringLiteral("--later")}, 0, again));
            const QString err = QString::fromUtf8(again.readAllStandardError()).trimmed();
            QVERIFY2(again.exitCode() == 0, qPrintable(QString::number(killAt) + QLatin1Char(' ') + err));
            QCOMPARE(
                QString::fromUtf8(again.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).size(),
                items.size());
            for (const PublicationItem& item : items) {
                QCOMPARE(remoteCopies(item), 1);
                QCOMPARE(createsOf(item), 1);
            }
            // Hidden and system entries are listed so that a leftover new file cannot go
            // unnoticed. entryList() sorts by name, which fixes the order of the two expected
            // files.
            QCOMPARE(
                QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                (QStringList{QStringLiteral("publication.json"), QStringLiteral("publication.lock")}));
            QCOMPARE(world.store()[QStringLiteral("atlassian")][QStringLiteral("violations")].toArray(),
                     QJsonArray());
        }
    }

    // The child is held at its first create while this process tries to publish for the same chat.
    // The attempt must be refused without touching the journal or sending a request, and the child
    // must then finish normally.
    void secondRunWhileAnotherProcessPublishes()
    {
        world.reset();
        const Service service = wiki(false);
        const QString folder = ArtifactPublisher::folder(chat);
        QDir(folder).removeRecursively();
        world.addRule(held(service, QStringLiteral("POST"), service.create, QStringLiteral("before")));
        QProcess process;
        process.setProcessEnvironment(world.environment());
        process.start(runner(), {packageFile(service.items)});
        QVERIFY(world.awaitHold(QStringLiteral("crash")));
        const JournalStore store(folder);
        // Taken only once the hold is reached: the child then waits for its answer, so any change
        // to the journal or the request log would come from the second attempt.
        const QByteArray before = TestSupport::readFile(store.journalPath());
        const qsizetype requests = world.log().size();
        QCOMPARE(outcome(inputs(service.items, folder)),
                 QStringLiteral("error: This conversation already has a publication in progress."));
        QCOMPARE(TestSupport::readFile(store.journalPath()), before);
        QCOMPARE(world.log().size(), requests);
        world.release(QStringLiteral("crash"));
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(CrashTest)
#include "tst_crash.moc"
