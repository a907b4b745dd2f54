/*
 * Builds throwaway conversation folders on disk and checks which Markdown files the catalog offers
 * for review, how it splits a file into publication items and which failures it reports. The
 * reader that turns chat text into file paths is passed in as a function, so a test can choose a
 * strict or an unchecked one. initTestCase writes the fixtures that several tests share, and tests
 * with special needs add their own folder beside them. Failures are compared by their full or
 * final text, so the interface language is part of the test state: it starts as English, and a
 * test that changes it has to set it back.
 */
#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using ReviewCatalog::MessageText;

namespace {

// Backtick spans resolved inside the root, links refused: enough of the
// chat's file-reference reader for these fixtures.
QStringList backtickReferences(const QString& text, const QString& root)
{
    // The root must itself be free of links. The canonical path is compared with the plain joined
    // path, so a link anywhere along the way makes the two differ.
    QStringList files;
    // At least one character must stand between the backticks, so an empty pair names nothing. The
    // pattern is static and is compiled once for all calls.
    static const QRegularExpression span("`([^`]+)`");
    for (auto it = span.globalMatch(text); it.hasNext();) {
        const QString name = it.next().captured(1);
        // Cleaning folds "." and ".." parts and doubled slashes, which canonicalFilePath() would
        // resolve as well. Without it "a/./b.md" would be refused although it is no link.
        const QString joined = QDir::cleanPath(root + '/' + name);
        const QFileInfo info(joined);
        // canonicalFilePath() is empty for a missing file, so the comparison turns away missing
        // names as well as links. isFile() then drops folders and pipes.
        if (info.canonicalFilePath() != joined || !info.isFile())
            continue;
        files << joined;
    }
    return files;
}

// Every backtick span as a file of the root, unchecked: what a reply may name.
QStringList namedFiles(const QString& text, const QString& root)
{
    // Pipes and files that are not UTF-8 get through here. That lets a test show how the catalog
    // itself treats them, which backtickReferences would hide for a pipe by refusing it first.
    QStringList files;
    static const QRegularExpression span("`([^`]+)`");
    for (auto it = span.globalMatch(text); it.hasNext();)
        files << root + '/' + it.next().captured(1);
    return files;
}

// Flattens an item to "kind|id|title|parent", with "-" for no parent, so that a whole item list
// compares as a QStringList. The first task of e.md under its epic reads
// "task|deliverables/e.md#task:PAY-1|PAY-1 — Checkout|deliverables/e.md#epic".
QString describe(const PublicationItem& item)
{
    return PublicationKinds::rawValue(item.kind) + '|' + item.id + '|' + item.title + '|' +
           item.parentID.value_or("-");
}

} // namespace

// The test functions share one temporary folder with one subfolder per conversation. A new test
// should pick a subfolder name of its own, because files added to "main" would change the exact
// lists that other tests expect.
class CatalogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Takes raw bytes so that a fixture can hold invalid UTF-8. The file is closed when the helper
    // returns, so its content is on disk before the catalog reads it.
    static void write(const QString& path, const QByteArray& bytes)
    {
        // Parent folders are made on demand, which lets the fixtures below name deep paths without
        // creating folders first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed QVERIFY leaves only this helper. The calling test is marked as failed but goes
        // on to its next line.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Builds the path only. The folder comes into being with the first file written below it.
    QString chat(const QString& name) const { return m_dir.path() + '/' + name; }

private slots:
    // Qt Test runs this once before the other test functions, and a failure here keeps them from
    // running.
    void initTestCase()
    {
        // The expected failure texts are in English, so the language must not depend on the
        // machine's settings.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QVERIFY(m_dir.isValid());
        const QString c = chat("main");
        // These are eligible by place and extension: "md" and "markdown" count in any letter case
        // and at any depth below deliverables. "top.md" lies outside that folder and appears only
        // when an agent's message names it.
        for (const char* listed : {"deliverables/brd.md", "deliverables/README.md", "deliverables/UPPER.MD",
                                   "deliverables/x.Markdown", "deliverables/sub/deep/plan.md", "top.md"})
            write(c + '/' + listed, QByteArray("# ") + listed + "\n");
        // Each of these must stay out of the result for a reason of its own, such as a reserved
        // file name in any letter case, a reserved or hidden folder, a hidden file, another
        // extension or a place outside deliverables.
        for (const char* hidden :
             {"deliverables/AGENTS.md", "deliverables/sub/Claude.md", "deliverables/SKILL.MD",
              "deliverables/inputs/a.md", "deliverables/Templates/b.md", "deliverables/node_modules/c.md",
              "deliverables/.hidden/d.md", "deliverables/.e.md", "deliverables/notes.txt", "inputs/named.md",
              ".git/x.md", "user.md", "evidence/e.md", "outside-link-target/o.md"})
            write(c + '/' + hidden, "# hidden\n");
        // The link targets are readable Markdown, so a link that was followed would show up as an
        // extra entry. The three cases are a linked file, a linked folder and a linked file at the
        // top level.
        QVERIFY(QFile::link(c + "/deliverables/brd.md", c + "/deliverables/link.md"));
        QVERIFY(QFile::link(c + "/outside-link-target", c + "/deliverables/linkdir"));
        QVERIFY(QFile::link(c + "/deliverables/brd.md", c + "/linked-top.md"));

        // Here the deliverables folder itself is the link, which counts as having no deliverables.
        // The conversation folder that is a link, "chatlink" below, is a failure instead.
        write(chat("linkeddeliverables") + "/real/a.md", "# a\n");
        QVERIFY(
            QFile::link(chat("linkeddeliverables") + "/real", chat("linkeddeliverables") + "/deliverables"));
        QVERIFY(QFile::link(chat("main"), chat("chatlink")));
        // The byte E9 announces a longer UTF-8 sequence, but a line feed follows, so bad.md cannot
        // be decoded. ok.md stands beside it to show that one bad file fails the whole call.
        write(chat("badutf8") + "/deliverables/ok.md", "# ok\n");
        write(chat("badutf8") + "/deliverables/bad.md", "caf\xE9\n");
        // Both task headings have the identifier X-1, although their titles differ. a.md sorts
        // first and is valid, so load() gets past one good file before it meets the bad one.
        write(chat("dupes") + "/deliverables/b.md", "# Epic: B\n## Tasks\n### X-1 — a\n### X-1 — b\n");
        write(chat("dupes") + "/deliverables/a.md", "# A\n");
        // This folder exists but has no deliverables in it, which must give an empty result and no
        // failure.
        QDir().mkpath(chat("empty"));
    }

    void contentsListsOnlyDeliverables()
    {
        // The author decides whether a message can add files. user.md is named by "Вы" and by
        // "Codexer · x", which merely begins like an agent's name, and neither brings it in. The
        // names in the Codex message are filtered too: of its five, only top.md passes.
        const QList<MessageText> messages{
            {"Вы", "Look at `user.md`"},
            {"Codex · Аналитик",
             "Wrote `top.md`, `inputs/named.md`, `.git/x.md`, `linked-top.md`, `evidence/e.md`"},
            {"Claude Code · Ревьюер", "Also `deliverables/brd.md`"},
            {"Codexer · x", "`user.md`"}};
        // deliverables/brd.md is found by the folder walk and is also named in a message, yet it
        // must appear once.
        const auto files = ReviewCatalog::contents(chat("main"), messages, backtickReferences);
        // The order is by character code, so capitals come before small letters: README.md and
        // UPPER.MD stand ahead of brd.md.
        QCOMPARE(files.keys(),
                 QStringList({"deliverables/README.md", "deliverables/UPPER.MD", "deliverables/brd.md",
                              "deliverables/sub/deep/plan.md", "deliverables/x.Markdown", "top.md"}));
        // The value stored under a path is the text of the file.
        QCOMPARE(files.value("top.md"), QString("# top.md\n"));
    }

    void contentsWithoutDeliverablesFolder()
    {
        // A file named by an agent is offered even when the conversation has no deliverables
        // folder at all.
        write(chat("nodeliv") + "/top.md", "# t\n");
        QCOMPARE(
            ReviewCatalog::contents(chat("nodeliv"), {{"Codex · Аналитик", "`top.md`"}}, backtickReferences)
                .keys(),
            QStringList({"top.md"}));
        QVERIFY(ReviewCatalog::contents(chat("empty"), {}, backtickReferences).isEmpty());
        // The linked folder holds a valid a.md, so an empty result shows that the link was not
        // followed.
        QVERIFY(ReviewCatalog::contents(chat("linkeddeliverables"), {}, backtickReferences).isEmpty());
    }

    void contentsFailures_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("issue");
        // The link leads to "main", which reads without failure under its own name, so the link
        // alone causes this one.
        QTest::newRow("chat folder is a link") << "chatlink"
                                               << "The conversation folder is a symbolic link.";
        QTest::newRow("one file not utf-8")
            << "badutf8"
            << "Save deliverables/bad.md as UTF-8 Markdown before reviewing it.";
    }
    void contentsFailures()
    {
        QFETCH(QString, folder);
        QFETCH(QString, issue);
        // Both entry points must refuse the folder with the same words: the first pass calls
        // contents(), the second load().
        for (int call = 0; call < 2; ++call) {
            try {
                if (call == 0)
                    ReviewCatalog::contents(chat(folder), {}, backtickReferences);
                else
                    ReviewCatalog::load(chat(folder), {}, backtickReferences);
                // Reached only when the call above did not throw. QFAIL records the failure and
                // returns from the test.
                QFAIL("no failure");
            } catch (const AppIssue& failure) {
                QCOMPARE(failure.message(), issue);
            }
        }
    }

    void unlistableDeliverables()
    {
        // Root can list a folder whatever its mode bits say, so the failure expected here would
        // not occur.
        if (::geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        write(chat("locked") + "/deliverables/a.md", "# a\n");
        // Mode 0 removes the right to list the folder. The mode is set back after the check so
        // that the temporary folder can be deleted at the end.
        QVERIFY(::chmod(QFile::encodeName(chat("locked") + "/deliverables").constData(), 0) == 0);
        try {
            ReviewCatalog::contents(chat("locked"), {}, backtickReferences);
            QFAIL("no failure");
        } catch (const AppIssue& failure) {
            QCOMPARE(failure.message(), QString("Cannot list the deliverables for this conversation."));
        }
        ::chmod(QFile::encodeName(chat("locked") + "/deliverables").constData(), 0700);

        // A folder deeper down is named in the failure.
        write(chat("lockedsub") + "/deliverables/sub/a.md", "# a\n");
        // Kept in a variable because the same encoded path is needed twice, to lock the folder and
        // to unlock it.
        const QByteArray sub = QFile::encodeName(chat("lockedsub") + "/deliverables/sub");
        QVERIFY(::chmod(sub.constData(), 0) == 0);
        try {
            ReviewCatalog::contents(chat("lockedsub"), {}, backtickReferences);
            QFAIL("no failure");
        } catch (const AppIssue& failure) {
            // Only the end of the message is compared. It must carry the path relative to the
            // conversation folder, not the absolute one.
            QVERIFY2(failure.message().endsWith(": deliverables/sub"), qPrintable(failure.message()));
        }
        ::chmod(sub.constData(), 0700);
    }

    // Such names can neither be shown nor opened again through a text path.
    void namesThatAreNotUtf8AreSkipped()
    {
        const QString c = chat("latin1names");
        write(c + "/deliverables/ok.md", "# ok\n");
        QDir().mkpath(c + "/deliverables/sub");
        // The text inside is valid UTF-8, so the file name is the only thing that can keep this
        // entry out. The same holds for the file in "sub" below, whose folder has a readable name.
        TestSupport::makeRawEntry(c + "/deliverables", "caf\xE9.md", false, "# caf\xC3\xA9\n");
        TestSupport::makeRawEntry(c + "/deliverables", "caf\xE9", true);
        TestSupport::makeRawEntry(c + "/deliverables/sub", "r\xE9sum\xE9.md", false, "# caf\xC3\xA9\n");
        const auto artifacts = ReviewCatalog::load(c, {}, backtickReferences);
        // A mismatch returns from the test here, so first() below is not called on an empty list.
        QCOMPARE(artifacts.size(), 1);
        QCOMPARE(artifacts.first().id, QString("deliverables/ok.md"));
    }

    // A reply may name a pipe or a binary file in passing; the same files
    // under deliverables/ are a pipe the walk passes over and a deliverable
    // that must be fixed.
    void namedFilesThatAreNoTextAreSkipped()
    {
        const QString c = chat("named");
        write(c + "/good.md", "# good\n");
        // The same bytes are used twice in this test. At the top level the file is only mentioned
        // in a reply and is skipped, while under deliverables it is a failure.
        write(c + "/latin.md", "caf\xE9\n");
        write(c + "/deliverables/ok.md", "# ok\n");
        // Opening a pipe for reading normally waits for a writer, and there is none here. Code
        // that opened these entries as ordinary files could hang the test.
        QVERIFY(::mkfifo(QFile::encodeName(c + "/pipe.md").constData(), 0600) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(c + "/deliverables/pipe.md").constData(), 0600) == 0);
        const QList<MessageText> reply{
            {"Codex · Аналитик", "Wrote `pipe.md`, `latin.md`, `deliverables/pipe.md` and `good.md`"}};
        // Of the four names in the reply only good.md is added. ok.md comes from the folder walk
        // without being named.
        QCOMPARE(ReviewCatalog::contents(c, reply, namedFiles).keys(),
                 QStringList({"deliverables/ok.md", "good.md"}));

        write(c + "/deliverables/latin.md", "caf\xE9\n");
        try {
            // The reply names the broken deliverable as well. Being mentioned in passing does not
            // soften the failure for a file under deliverables.
            ReviewCatalog::contents(c, {{"Codex · Аналитик", "`deliverables/latin.md`"}}, namedFiles);
            QFAIL("no failure");
        } catch (const AppIssue& failure) {
            QCOMPARE(failure.message(),
                     QString("Save deliverables/latin.md as UTF-8 Markdown before reviewing it."));
        }
    }

    void loadSortsAndStopsAtTheFirstBadFile()
    {
        // No messages are given, so top.md is absent here although contents() lists it in
        // contentsListsOnlyDeliverables.
        const auto artifacts = ReviewCatalog::load(chat("main"), {}, backtickReferences);
        QStringList ids;
        for (const ReviewArtifact& artifact : artifacts)
            ids << artifact.id;
        QCOMPARE(ids, QStringList({"deliverables/README.md", "deliverables/UPPER.MD", "deliverables/brd.md",
                                   "deliverables/sub/deep/plan.md", "deliverables/x.Markdown"}));
        try {
            // a.md is fine, but no partial list comes back: the duplicate heading in b.md ends the
            // whole call with an exception.
            ReviewCatalog::load(chat("dupes"), {}, backtickReferences);
            QFAIL("no failure");
        } catch (const AppIssue& failure) {
            QCOMPARE(failure.message(), QString("Duplicate task heading X-1 in deliverables/b.md. Give each "
                                                "task a distinct identifier."));
        }
    }

    void reviewPath_data()
    {
        // The rows are judged as path text, and no row creates a file.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected"); // "-" for none
        QTest::newRow("deliverable") << "/c/deliverables/a.md"
                                     << "deliverables/a.md";
        QTest::newRow("top level") << "/c/a.markdown"
                                   << "a.markdown";
        QTest::newRow("outside") << "/other/a.md"
                                 << "-";
        // "/c2/a.md" begins with "/c" but not with "/c/", so the comparison has to include the
        // slash.
        QTest::newRow("prefix of a sibling") << "/c2/a.md"
                                             << "-";
        QTest::newRow("other extension") << "/c/deliverables/a.txt"
                                         << "-";
        QTest::newRow("skill in any case") << "/c/deliverables/x/Skill.Md"
                                           << "-";
        QTest::newRow("readme") << "/c/deliverables/README.md"
                                << "deliverables/README.md";
        // Reserved folder names also match in any letter case, here "Config".
        QTest::newRow("config folder") << "/c/deliverables/Config/a.md"
                                       << "-";
        QTest::newRow("top-level secrets folder") << "/c/secrets/a.md"
                                                  << "-";
        QTest::newRow("hidden component") << "/c/deliverables/.x/a.md"
                                          << "-";
        // A name that is reserved for folders does not rule out a file: system.md is accepted,
        // while a Config or secrets folder on the path is not.
        QTest::newRow("excluded name as file name") << "/c/deliverables/system.md"
                                                    << "deliverables/system.md";
    }
    void reviewPath()
    {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        // The root is passed with its final slash, and the result is relative without a leading
        // one. "/c/deliverables/a.md" becomes "deliverables/a.md".
        QCOMPARE(ReviewCatalog::reviewPath(file, "/c/").value_or("-"), expected);
    }

    void makeArtifact_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        // Each entry has the form that describe() produces, in the order in which makeArtifact()
        // returns the items.
        QTest::addColumn<QStringList>("items");
        const QString p = "deliverables/e.md";
        QTest::newRow("page") << "deliverables/brd.md"
                              << "# Business requirements\n\nText\n"
                              << "Business requirements"
                              << QStringList{"page|deliverables/brd.md|Business requirements|-"};
        // Only a level-one heading gives the title, so "## Sub" is passed over. The file name is
        // used without its last extension: "notes.v2.md" becomes "notes.v2".
        QTest::newRow("no heading, file name")
            << "deliverables/notes.v2.md"
            << "plain text\n## Sub\n"
            << "notes.v2" << QStringList{"page|deliverables/notes.v2.md|notes.v2|-"};
        // The artifact keeps the heading as written, while the item title loses the "Epic: "
        // prefix. The epic's id is the path with "#epic" added.
        QTest::newRow("epic prefix") << p << "# Epic: Login flow\n"
                                     << "Epic: Login flow" << QStringList{"epic|" + p + "#epic|Login flow|-"};
        QTest::newRow("cyrillic prefix, em dash")
            << p << QString("# эпик \u2014 Вход\n") << QString("эпик \u2014 Вход")
            << QStringList{"epic|" + p + QString("#epic|Вход|-")};
        // Backticks stay in the artifact title but are removed from the title of the epic.
        QTest::newRow("capitals, hyphen, backticks")
            << p << "# EPIC - `Auth`\n"
            << "EPIC - `Auth`" << QStringList{"epic|" + p + "#epic|Auth|-"};
        // The level-three heading right under "## Epic" names the epic. In the tasks section each
        // "###" heading starts a task, whose identifier is the text before the spaced dash, so
        // "PAY-1 — Checkout" gives PAY-1. "## Risks" ends the section, which is why "### Not a
        // task" yields nothing.
        QTest::newRow("epic and tasks headings")
            << p
            << QString("# Release plan\n## Epic\n### Payments `v2`\nGoal\n## Tasks\n### PAY-1 \u2014 "
                       "Checkout\nBody1\n"
                       "#### Detail\nmore\n### `PAY-2` - Refunds\nBody2\n## Risks\n### Not a task\n")
            << "Release plan"
            << QStringList{"epic|" + p + "#epic|Payments v2|-",
                           "task|" + p + "#task:PAY-1|PAY-1 \u2014 Checkout|" + p + "#epic",
                           "task|" + p + "#task:PAY-2|PAY-2 - Refunds|" + p + "#epic"};
        // No level-three heading follows "## Epic", so the epic takes its name from "# Plan". The
        // Russian tasks heading is recognised with its final colon.
        QTest::newRow("epic heading followed by level 2")
            << p << "# Plan\n## Epic\n## Задачи реализации:\n### A \u2013 one\n"
            << "Plan"
            << QStringList{"epic|" + p + "#epic|Plan|-", "task|" + p + "#task:A|A \u2013 one|" + p + "#epic"};
        QTest::newRow("tasks before epic heading")
            << p << "# Plan\n## tasks\n### T1\n## ЭПИК\n"
            << "Plan"
            << QStringList{"epic|" + p + "#epic|Plan|-", "task|" + p + "#task:T1|T1|" + p + "#epic"};
        // A hyphen separates only with spaces around it. Otherwise QM-7-login would be cut, and
        // different tasks could end up with the same identifier.
        QTest::newRow("dash without spaces is no separator")
            << p << "# Epic: E\n## Tasks\n### QM-7-login\n"
            << "Epic: E"
            << QStringList{"epic|" + p + "#epic|E|-",
                           "task|" + p + "#task:QM-7-login|QM-7-login|" + p + "#epic"};
        // An epic heading without a tasks section does not make the file an epic.
        QTest::newRow("epic heading alone is a page")
            << "deliverables/o.md"
            << "# Overview\n## Epic\ntext\n"
            << "Overview" << QStringList{"page|deliverables/o.md|Overview|-"};
        // A folder called Tasks, in any letter case, turns a file that would be a page into a
        // task. Such a task has the bare path as its id and no parent.
        QTest::newRow("epic heading alone in a tasks folder")
            << "deliverables/Tasks/o.md"
            << "# Overview\n## Epic\n"
            << "Overview" << QStringList{"task|deliverables/Tasks/o.md|Overview|-"};
        QTest::newRow("jira task prefix")
            << "deliverables/t.md"
            << "# Jira task - Fix login\n"
            << "Jira task - Fix login" << QStringList{"task|deliverables/t.md|Fix login|-"};
        QTest::newRow("russian task prefix")
            << "deliverables/t.md"
            << "# Задача: Исправить вход\n"
            << "Задача: Исправить вход" << QStringList{QString("task|deliverables/t.md|Исправить вход|-")};
        // The folder decides the kind here, not a prefix in the heading, and the title is then
        // taken over unchanged, backticks included.
        QTest::newRow("jira-tasks folder keeps backticks")
            << "deliverables/jira-tasks/a.md"
            << "# `Fix` it\n"
            << "`Fix` it" << QStringList{"task|deliverables/jira-tasks/a.md|`Fix` it|-"};
        QTest::newRow("tasks as file name is no folder")
            << "deliverables/tasks.md"
            << "# List\n"
            << "List" << QStringList{"page|deliverables/tasks.md|List|-"};
        // "Epics" starts with "Epic", but no separator follows, so the file remains a page.
        QTest::newRow("prefix needs a separator")
            << "deliverables/t.md"
            << "# Epics overview\n"
            << "Epics overview" << QStringList{"page|deliverables/t.md|Epics overview|-"};
    }
    void makeArtifact()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QStringList, items);
        const ReviewArtifact artifact = ReviewCatalog::makeArtifact(path, text);
        QCOMPARE(artifact.id, path);
        QCOMPARE(artifact.title, title);
        QCOMPARE(artifact.body, text);
        QVERIFY(!artifact.formatIssue);
        QStringList found;
        for (const PublicationItem& item : artifact.items) {
            found << describe(item);
            QCOMPARE(item.path, path);
            // A page, an epic or a task without a parent carries the whole file text. Tasks under
            // an epic carry just their own section, which taskBodies checks.
            if (item.kind != PublicationKind::Task || !item.parentID)
                QCOMPARE(item.body, text);
        }
        QCOMPARE(found, items);
    }

    void taskBodies()
    {
        const QString text = "# Epic: E\nintro\n## Tasks\n### A \u2014 one\nBody A\n#### Detail\nmore\n"
                             "### B \u2014 two\nBody B\n## Risks\nnone\n";
        const ReviewArtifact artifact = ReviewCatalog::makeArtifact("e.md", text);
        QCOMPARE(artifact.items.size(), 3);
        // Item 0 is the epic, so the tasks start at 1. A body starts after its heading line and
        // runs up to the next "###" or "##" heading. Deeper headings such as "####" belong to it,
        // and so does the final line feed.
        QCOMPARE(artifact.items[1].body, QString("Body A\n#### Detail\nmore\n"));
        QCOMPARE(artifact.items[2].body, QString("Body B\n"));
        const ReviewArtifact last = ReviewCatalog::makeArtifact("e.md", "# Epic: E\n## Tasks\n### Z\nend");
        // The last task runs to the end of the text, and no line feed is added when the file has
        // none.
        QCOMPARE(last.items[1].body, QString("end"));
    }

    void duplicateTasks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("identifier");
        // Identifiers are compared, not whole titles: "QM-1 — a" and "QM-1 - b" both reduce to
        // QM-1.
        QTest::newRow("same key") << "# Epic: E\n## Tasks\n### QM-1 \u2014 a\n### QM-1 - b\n"
                                  << "QM-1";
        QTest::newRow("same text") << "# Epic: E\n## Tasks\n### Login\n### Login\n"
                                   << "Login";
        // "`K`" and "K" are the same identifier because the backticks are taken off before the
        // comparison.
        QTest::newRow("backticks removed first") << "# Epic: E\n## Tasks\n### `K`\n### K\n"
                                                 << "K";
    }
    void duplicateTasks()
    {
        QFETCH(QString, text);
        QFETCH(QString, identifier);
        try {
            ReviewCatalog::makeArtifact("deliverables/e.md", text);
            QFAIL("no failure");
        } catch (const AppIssue& failure) {
            QCOMPARE(failure.message(), "Duplicate task heading " + identifier +
                                            " in deliverables/e.md. Give each task a distinct identifier.");
        }
        // The same text is parsed again in Russian, to show that the message follows the language
        // set at that time.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        try {
            ReviewCatalog::makeArtifact("deliverables/e.md", text);
        } catch (const AppIssue& failure) {
            QCOMPARE(failure.message(),
                     "Заголовок задачи " + identifier +
                         " повторяется в deliverables/e.md. Задайте каждой задаче уникальный "
                         "идентификатор.");
        }
        // This function runs once per row, and each row expects English first, so the next row
        // would fail if Russian stayed in force.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }
};

// Generates a main with a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(CatalogTest)
#include "tst_catalog.moc"
