// The publication journal on disk: its lock, its strict reader and its
// byte-stable, durable writer.
#include "foundation/AppIssue.h"
#include "publication/JournalStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <sys/stat.h>

namespace {

// Deletes what an earlier run left and returns the path without creating it, so a test can see
// whether the store makes the folder itself. Tests that place files before the store runs have to
// call mkpath first.
QString freshFolder(const QString& name)
{
    const QString folder = TestSupport::home() + QStringLiteral("/journal/") + name;
    QDir(folder).removeRecursively();
    return folder;
}

// Uses lstat, so a link reports itself and not its target. The mask drops the file type bits and
// keeps the permission, setuid, setgid and sticky bits. A path that cannot be examined gives 0,
// which fails the comparison with 0700 or 0600.
unsigned modeOf(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Turns the outcome into a string that can be compared: the message of an AppIssue, or an empty
// string when nothing was thrown. Other exception types pass through and are not counted as an
// expected failure.
QString failure(const std::function<void()>& work)
{
    try {
        work();
    } catch (const AppIssue& issue) {
        return issue.message();
    }
    return {};
}

// One approval with one verified and one pending entry. i2 is inserted before i1 on purpose, since
// the expected bytes list i1 first and so show that the order of insertion does not matter.
PublicationJournal sample()
{
    PublicationJournal journal;
    PublicationApproval approval;
    // A quarter is exact in binary floating point, so the number is written back with the same
    // digits.
    approval.timestamp = 789.25;
    approval.localAccount = QStringLiteral("analyst");
    approval.items = {PublicationItem(QStringLiteral("p1"), PublicationKind::Page,
                                      QStringLiteral("C++ guide"), QStringLiteral("Body"), std::nullopt,
                                      QStringLiteral("deliverables/a.md"))};
    approval.destinations = PublicationDestinations(
        QStringLiteral("ABC"), QStringLiteral("DOC"), QString(), QStringLiteral("https://acme.atlassian.net"),
        QStringLiteral("https://acme.atlassian.net"), std::nullopt);
    journal.approvals.insert(QStringLiteral("d1"), approval);
    journal.entries.insert(QStringLiteral("i2"),
                           {QStringLiteral("d1"), std::nullopt, std::nullopt, std::nullopt});
    journal.entries.insert(
        QStringLiteral("i1"),
        {QStringLiteral("d1"), QStringLiteral("98306"),
         PublicationReceipt(QStringLiteral("p1"), QStringLiteral("98306"),
                            QUrl(QStringLiteral("https://acme.atlassian.net/wiki/spaces/DOC/pages/98306"))),
         std::nullopt});
    return journal;
}

} // namespace

// Each test works in a folder of its own name under the test home, so that no lock, link or
// leftover of one test can change the result of another.
class JournalTest : public QObject
{
    Q_OBJECT

private slots:
    void firstLockMakesPrivateFiles()
    {
        const QString folder = freshFolder(QStringLiteral("first"));
        // Neither building the store nor reading touches the disk: a missing journal reads as an
        // empty one, and the folder is still absent afterwards.
        const JournalStore store(folder);
        QVERIFY(store.read().entries.isEmpty());
        QVERIFY(!QFileInfo::exists(folder));
        {
            // Taking the lock is what creates the folder and the lock file, both closed to other
            // users. The journal itself appears only with a save.
            const JournalLock lock = store.lock();
            QCOMPARE(modeOf(folder), 0700u);
            QCOMPARE(modeOf(store.lockPath()), 0600u);
            QVERIFY(!QFileInfo::exists(store.journalPath()));
        }
        QCOMPARE(QFileInfo(store.lockPath()).size(), 0);
    }

    void secondLockFailsAtOnceAndLeavesTheFirst()
    {
        const JournalStore store(freshFolder(QStringLiteral("busy")));
        {
            const JournalLock first = store.lock();
            // Both attempts come from the same process, so the lock has to tell two holders within
            // one process apart. It also has to fail rather than wait, since the first holder
            // leaves only at the end of this block and a waiting call would hang the test.
            QCOMPARE(failure([&] { store.lock(); }),
                     QStringLiteral("This conversation already has a publication in progress."));
            // The first holder still holds it.
            QCOMPARE(failure([&] { store.lock(); }),
                     QStringLiteral("This conversation already has a publication in progress."));
        }
        // The end of the block released the first lock. The lock returned here is a temporary and
        // is dropped at once.
        QCOMPARE(failure([&] { store.lock(); }), QString());
    }

    // A save killed half-way leaves its temporary file; the next holder of
    // the lock removes those of the journal and nothing else, and not while
    // another holder may be saving.
    void leftoversOfKilledSavesGoUnderTheLock()
    {
        const QString folder = freshFolder(QStringLiteral("leftovers"));
        const JournalStore store(folder);
        QDir().mkpath(folder);
        // These match the pattern of a journal's temporary file: a leading dot, the journal's
        // name, a hexadecimal part and the suffix.
        const QStringList leftovers{QStringLiteral(".publication.json.1f3a.tmp"),
                                    QStringLiteral(".publication.json.ffffffffffffffff.tmp")};
        // Near misses that must survive: one lacks the hexadecimal part, one belongs to another
        // file name, and one is unrelated.
        const QStringList kept{QStringLiteral(".publication.json.tmp"),
                               QStringLiteral(".other.json.1f3a.tmp"), QStringLiteral("notes.txt")};
        for (const QString& name : leftovers + kept)
            TestSupport::writeFile(folder + QLatin1Char('/') + name, "{");
        {
            const JournalLock first = store.lock();
            // Taking the first lock has already swept the folder, so the leftovers are written
            // again, now standing for a save that the holder has in progress.
            for (const QString& name : leftovers)
                TestSupport::writeFile(folder + QLatin1Char('/') + name, "{");
            // The refused attempt must not sweep. If it removed the files before it knew that it
            // had the lock, it could delete the temporary file of a running save.
            QVERIFY(!failure([&] { store.lock(); }).isEmpty());
            for (const QString& name : leftovers)
                QVERIFY(QFileInfo::exists(folder + QLatin1Char('/') + name));
        }
        {
            const JournalLock second = store.lock();
            for (const QString& name : leftovers)
                QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + name));
            for (const QString& name : kept)
                QVERIFY(QFileInfo::exists(folder + QLatin1Char('/') + name));
        }
    }

    void lockFileThatIsALinkIsRefused()
    {
        const QString folder = freshFolder(QStringLiteral("link"));
        QDir().mkpath(folder);
        const JournalStore store(folder);
        // The link points to a path that does not exist. An ordinary open that creates files would
        // follow it and make the file at the far end, so the lock has to refuse the link itself.
        QVERIFY(QFile::link(folder + QStringLiteral("/elsewhere"), store.lockPath()));
        QCOMPARE(failure([&] { store.lock(); }),
                 QStringLiteral("Cannot open the private publication journal."));
    }

    // A row gives the file's bytes, whether reading accepts them, and the bytes of a save after
    // that. Rows that cannot be read leave the last column empty, because decoding() returns
    // before using it.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QByteArray>("saved"); // what a save of the read journal writes
        // Both maps are required, so an empty object is an error, as is an empty file in the next
        // row. Only a missing file counts as an empty journal.
        QTest::newRow("empty object") << QByteArray("{}") << false << QByteArray();
        QTest::newRow("zero bytes") << QByteArray() << false << QByteArray();
        QTest::newRow("torn") << QByteArray("{\"approvals\":{},\"entr") << false << QByteArray();
        QTest::newRow("array") << QByteArray("[]") << false << QByteArray();
        // The input has entries first and the output has approvals first: a save sorts the keys
        // whatever order was read.
        QTest::newRow("empty maps") << QByteArray("{\"entries\":{},\"approvals\":{}}") << true
                                    << QByteArray("{\"approvals\":{},\"entries\":{}}");
        // A null optional member means the same as an absent one, and unknown members are
        // accepted. Neither survives the save, so x, y and the nulls are gone from the expected
        // bytes.
        QTest::newRow("pending with nulls and extras")
            << QByteArray("{\"approvals\":{},\"x\":1,\"entries\":{\"i\":{\"digest\":\"d\",\"remoteKey\":null,"
                          "\"receipt\":null,\"y\":2}}}")
            << true << QByteArray("{\"approvals\":{},\"entries\":{\"i\":{\"digest\":\"d\"}}}");
        QTest::newRow("pending with its time")
            << QByteArray("{\"approvals\":{},\"entries\":{\"i\":{\"savedAt\":12.5,\"digest\":\"d\"}}}")
            << true
            << QByteArray("{\"approvals\":{},\"entries\":{\"i\":{\"digest\":\"d\",\"savedAt\":12.5}}}");
        // An optional member may be absent, but if it is there its type must be right; the text is
        // not ignored or converted.
        QTest::newRow("pending time as text")
            << QByteArray("{\"approvals\":{},\"entries\":{\"i\":{\"digest\":\"d\",\"savedAt\":\"now\"}}}")
            << false << QByteArray();
        QTest::newRow("entry without digest")
            << QByteArray("{\"approvals\":{},\"entries\":{\"i\":{\"remoteKey\":\"K-1\"}}}") << false
            << QByteArray();
        // A damaged receipt makes the whole journal unreadable. Dropping just the receipt would
        // turn a verified entry into another state without notice.
        QTest::newRow("receipt without url")
            << QByteArray("{\"approvals\":{},\"entries\":{\"i\":{\"digest\":\"d\",\"receipt\":{\"id\":\"a\","
                          "\"key\":\"b\"}}}}")
            << false << QByteArray();
        // The keys are already sorted and compact, so the row for timestamp zero can expect
        // exactly its own input back.
        const QByteArray destinations = "{\"confluenceParent\":\"\",\"confluenceSite\":\"s\","
                                        "\"confluenceSpace\":\"D\",\"jiraProject\":\"A\",\"jiraSite\":\"s\"}";
        // Zero is a real value here: it must not be taken for a missing timestamp, and it is
        // written as a bare 0.
        QTest::newRow("timestamp zero")
            << ("{\"approvals\":{\"d\":{\"destinations\":" + destinations +
                ",\"items\":[],\"localAccount\":\"me\",\"timestamp\":0}},\"entries\":{}}")
            << true
            << ("{\"approvals\":{\"d\":{\"destinations\":" + destinations +
                ",\"items\":[],\"localAccount\":\"me\",\"timestamp\":0}},\"entries\":{}}");
        QTest::newRow("timestamp as text")
            << ("{\"approvals\":{\"d\":{\"destinations\":" + destinations +
                ",\"items\":[],\"localAccount\":\"me\",\"timestamp\":\"2024-01-01\"}},\"entries\":{}}")
            << false << QByteArray();
        QTest::newRow("unknown kind")
            << ("{\"approvals\":{\"d\":{\"destinations\":" + destinations +
                ",\"items\":[{\"body\":\"b\",\"id\":\"x\",\"kind\":\"story\",\"path\":\"p\",\"title\":\"t\"}]"
                ",\"localAccount\":\"me\",\"timestamp\":1}},\"entries\":{}}")
            << false << QByteArray();
    }

    void decoding()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, readable);
        QFETCH(QByteArray, saved);
        const QString folder = freshFolder(QStringLiteral("decoding"));
        QDir().mkpath(folder);
        const JournalStore store(folder);
        TestSupport::writeFile(store.journalPath(), file);
        PublicationJournal journal;
        // If read() throws, the assignment never happens and the journal keeps its empty default,
        // which is not used in that case.
        const QString error = failure([&] { journal = store.read(); });
        QCOMPARE(error.isEmpty(), readable);
        if (!readable) {
            // No repair: the file stays exactly as it was.
            QCOMPARE(TestSupport::readFile(store.journalPath()), file);
            return;
        }
        store.save(journal);
        QCOMPARE(TestSupport::readFile(store.journalPath()), saved);
    }

    void savedBytesAreSortedCompactAndStable()
    {
        const QString folder = freshFolder(QStringLiteral("bytes"));
        QDir().mkpath(folder);
        const JournalStore store(folder);
        store.save(sample());
        const QByteArray bytes = TestSupport::readFile(store.journalPath());
        QCOMPARE(bytes,
                 QByteArray(
                     "{\"approvals\":{\"d1\":{\"destinations\":{\"confluenceParent\":\"\",\"confluenceSite\":"
                     "\"https://"
                     "acme.atlassian.net\",\"confluenceSpace\":\"DOC\",\"jiraProject\":\"ABC\",\"jiraSite\":"
                     "\"https://"
                     "acme.atlassian.net\"},\"items\":[{\"body\":\"Body\",\"id\":\"p1\",\"kind\":\"page\","
                     "\"path\":\"deliverables/a.md\",\"title\":\"C++ guide\"}],\"localAccount\":\"analyst\","
                     "\"timestamp\":789.25}},\"entries\":{\"i1\":{\"digest\":\"d1\",\"receipt\":{\"id\":"
                     "\"p1\",\"key\":"
                     "\"98306\",\"url\":\"https://acme.atlassian.net/wiki/spaces/DOC/pages/98306\"},"
                     "\"remoteKey\":\"98306\"},\"i2\":{\"digest\":\"d1\"}}}"));
        // Read back and saved again: the same bytes, and nothing else in the folder.
        store.save(store.read());
        // Equality after a second round shows that decoding loses nothing that encoding writes,
        // and that the output does not depend on when it is saved.
        QCOMPARE(TestSupport::readFile(store.journalPath()), bytes);
        // Hidden entries are listed too, so a temporary file with its leading dot would show up.
        // No lock was taken in this test, so a lock file is not expected either.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("publication.json")});
    }

    // The stored form kept member by member, changed in any order, gives
    // the bytes of the whole journal encoded at once.
    void textKeptByMembersMatchesTheWholeEncoding()
    {
        PublicationJournal journal;
        PublicationApproval approval;
        approval.timestamp = 12.25;
        approval.localAccount = QStringLiteral("me");
        // The slash in the title and the quotes in the body check that both ways of encoding
        // escape strings alike.
        approval.items = {PublicationItem(QStringLiteral("p1"), PublicationKind::Page, QStringLiteral("T/1"),
                                          QStringLiteral("Body \"quoted\""), std::nullopt,
                                          QStringLiteral("deliverables/a.md"))};
        // Built while the journal is still empty; from here on every change is made to both, and
        // the two must stay equal.
        JournalText text(journal);
        const QString a = QStringLiteral("a").repeated(64), b = QStringLiteral("b").repeated(64);
        const PublicationEntry pending{QStringLiteral("d"), std::nullopt, std::nullopt, 3.5};
        const PublicationEntry verified{
            QStringLiteral("d"), QStringLiteral("7"),
            PublicationReceipt(QStringLiteral("p1"), QStringLiteral("7"),
                               QUrl(QStringLiteral("https://x.atlassian.net/p/7"))),
            std::nullopt};
        // The order covers the different cases: b goes into an empty map, a is then placed before
        // it, and the last step replaces the value of b, which grows from pending to verified.
        for (const auto& [key, entry] :
             {std::pair{b, pending}, std::pair{a, pending}, std::pair{b, verified}}) {
            journal.entries.insert(key, entry);
            text.setEntry(key, entry);
        }
        journal.approvals.insert(a, approval);
        text.setApproval(a, approval);
        QCOMPARE(text.bytes(), journal.encode());
        // a sorts before b, so this removes the first of two members, and the comma between them
        // has to go as well.
        journal.entries.remove(a);
        text.removeEntry(a);
        QCOMPARE(text.bytes(), journal.encode());
        QCOMPARE(PublicationJournal::decode(text.bytes()).encode(), text.bytes());
    }

    // Reading follows the link, but a save puts a regular file in the link's place and leaves the
    // target's bytes alone.
    void linkedJournalIsReadAndReplacedByTheSave()
    {
        const QString folder = freshFolder(QStringLiteral("linked"));
        QDir().mkpath(folder);
        const JournalStore store(folder);
        const QString target = folder + QStringLiteral("-target.json");
        TestSupport::writeFile(target, "{\"approvals\":{},\"entries\":{\"i\":{\"digest\":\"d\"}}}");
        QVERIFY(QFile::link(target, store.journalPath()));
        PublicationJournal journal = store.read();
        QCOMPARE(journal.entries.size(), 1);
        // With the entry cleared, the saved bytes differ from the target's, so a save that wrote
        // through the link would be noticed below.
        journal.entries.clear();
        store.save(journal);
        QVERIFY(!QFileInfo(store.journalPath()).isSymLink());
        QCOMPARE(TestSupport::readFile(target),
                 QByteArray("{\"approvals\":{},\"entries\":{\"i\":{\"digest\":\"d\"}}}"));
    }

    void unreadableJournalIsAnError()
    {
        const QString folder = freshFolder(QStringLiteral("unreadable"));
        const JournalStore store(folder);
        // Something exists at the path but cannot be read as a file. That must not be confused
        // with a missing journal, which would read as empty and hide earlier publications.
        QDir().mkpath(store.journalPath()); // a folder in the journal's place
        QVERIFY(!failure([&] { store.read(); }).isEmpty());
    }
};

QTEST_GUILESS_MAIN(JournalTest)
#include "tst_journal.moc"
