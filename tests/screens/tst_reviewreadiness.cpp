// The review sheet's readiness rules as functions of what they decide on:
// the cutting of the chat's files, the choice kept over a new list, whether
// the files and destinations still hold what the user saw, the configured
// destinations, the fields a package uses, when the user must sign in first,
// and when Prepare and Publish may run.
#include "foundation/AppIssue.h"
#include "screens/ReviewReadiness.h"

#include <QJsonDocument>
#include <QtTest>

using namespace ReviewReadiness;

namespace {
// Both sides of demo() use this address. missingTarget() also keeps it as the fixed Confluence
// site, so the rows there vary only the Jira site.
const QString site = QStringLiteral("https://demo.atlassian.net");

// The id is passed again as the third argument and the other texts stay empty, so two helper items
// differ only by id, kind and parent.
PublicationItem item(const QString& id, PublicationKind kind = PublicationKind::Page,
                     std::optional<QString> parent = std::nullopt)
{
    return PublicationItem(id, kind, id, QString(), std::move(parent), QString());
}

// "path" is a page of the same name; "path:t1,t2" an epic with those tasks;
// "path!" a draft that could not be cut.
ReviewArtifact artifact(const QString& spec, const QString& body = QStringLiteral("text"))
{
    // The mark is tested before the split at the colon. "b!" loses its last character and becomes
    // file "b" with the issue "broken" and no items, the shape of a draft that failed to cut.
    if (spec.endsWith(u'!')) {
        const QString path = spec.chopped(1);
        return ReviewArtifact(path, path, body, {}, QStringLiteral("broken"));
    }
    // "e:t1,t2" splits into "e" and "t1,t2". A spec without a colon gives a single part, which is
    // the page case below, so parts[1] is read only when it exists.
    const QStringList parts = spec.split(u':');
    const QString& path = parts[0];
    if (parts.size() == 1)
        return ReviewArtifact(path, path, body, {item(path)}, std::nullopt);
    // The epic goes in first and each task names it as parent: "e:t1,t2" gives three items, epic
    // e, then t1 and t2, both with parent e.
    QList<PublicationItem> items{item(path, PublicationKind::Epic)};
    for (const QString& task : parts[1].split(u','))
        items.append(item(task, PublicationKind::Task, path));
    return ReviewArtifact(path, path, body, items, std::nullopt);
}

// Files keep the order in which they are written, which the "order differs" row depends on.
// Skipping empty parts turns "" into an empty list; without it "" would yield one page with an
// empty path, and the rows about having no files would test something else.
QList<ReviewArtifact> files(const QString& specs)
{
    QList<ReviewArtifact> all;
    for (const QString& spec : specs.split(u' ', Qt::SkipEmptyParts))
        all.append(artifact(spec));
    return all;
}

// As in files(), "" gives an empty set and not a set that holds an empty path.
std::set<QString> set(const QString& ids)
{
    std::set<QString> all;
    for (const QString& id : ids.split(u' ', Qt::SkipEmptyParts))
        all.insert(id);
    return all;
}

// The data tables carry plain strings, so "" stands for an absent value, both in what a row puts
// in and in what it expects. A value that is present but empty cannot be written in these rows.
std::optional<QString> optional(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The baseline that the rows depart from: project QM, space DOC, no parent page and no space id.
// Tests that need other destinations copy it and change a field, so a difference in the result
// comes from that field alone.
PublicationDestinations demo()
{
    return PublicationDestinations(QStringLiteral("QM"), QStringLiteral("DOC"), QString(), site, site,
                                   std::nullopt);
}
} // namespace

Q_DECLARE_METATYPE(PublicationDestinations)

class ReviewReadinessTest : public QObject
{
    Q_OBJECT

private slots:
    void cutsEveryFile()
    {
        // QMap orders by key, so a.md comes first although b.md is written first. Both cut[0] and
        // contents.first() below therefore mean a.md, the draft whose two tasks share the key X-1.
        const QMap<QString, QString> contents{
            {QStringLiteral("deliverables/b.md"), QStringLiteral("# Glossary\n## Terms\nA word.\n")},
            {QStringLiteral("deliverables/a.md"),
             QStringLiteral("# Epic: B\n## Tasks\n### X-1 — a\n### X-1 — b\n")},
        };
        const QList<ReviewArtifact> cut = artifacts(contents);
        QCOMPARE(cut.size(), 2);
        // A draft that cannot be cut stays, named by its file and holding its text.
        QCOMPARE(cut[0].id, QStringLiteral("deliverables/a.md"));
        // The title falls back to the bare file name while the id keeps its folder. The heading
        // "Epic: B" is not used, although it could be read.
        QCOMPARE(cut[0].title, QStringLiteral("a.md"));
        QCOMPARE(cut[0].body, contents.first());
        // The optional is tested before it is dereferenced, so an absent issue fails the check and
        // is not read. An empty message would fail too, since the user would see no reason.
        QVERIFY(cut[0].formatIssue && !cut[0].formatIssue->isEmpty());
        // A failed draft gives no items at all, not even the first of the two X-1 tasks, so no
        // half-cut epic can get into a package.
        QVERIFY(cut[0].items.isEmpty());
        QCOMPARE(cut[1].id, QStringLiteral("deliverables/b.md"));
        QVERIFY(!cut[1].formatIssue);
        // The page is one item as a whole; its "## Terms" section does not become an item of its
        // own.
        QCOMPARE(cut[1].items.size(), 1);
    }

    void repairsTheChoice_data()
    {
        // The first column is the new list of files, the next two are the old choice, and the last
        // two are what must be left of that choice once it is held against the new list.
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("artifact");
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("keptArtifact");
        QTest::addColumn<QString>("keptTask");
        QTest::newRow("both kept") << "a e:t1,t2"
                                   << "e"
                                   << "t2"
                                   << "e"
                                   << "t2";
        QTest::newRow("task gone") << "a e:t1"
                                   << "e"
                                   << "t2"
                                   << "e"
                                   << "";
        // t2 still exists in the new list, but under a. The chosen file is e, so a task found
        // anywhere else must not keep the choice alive.
        QTest::newRow("task of another file") << "a:t2 e:t1"
                                              << "e"
                                              << "t2"
                                              << "e"
                                              << "";
        // With x gone the choice falls back to the first file, a. The task t1 goes as well
        // although e still has it, because a task is kept only together with its own file.
        QTest::newRow("artifact gone") << "a e:t1"
                                       << "x"
                                       << "t1"
                                       << "a"
                                       << "";
        // The sheet always has a file to show when there is one: an empty choice becomes the first
        // file, and the task stays unset.
        QTest::newRow("nothing chosen") << "a e:t1"
                                        << ""
                                        << ""
                                        << "a"
                                        << "";
        // There is no first file to fall back on, so both halves of the choice must end up absent
        // and the old names e and t1 may not survive.
        QTest::newRow("no files") << ""
                                  << "e"
                                  << "t1"
                                  << ""
                                  << "";
    }
    void repairsTheChoice()
    {
        QFETCH(QString, files);
        QFETCH(QString, artifact);
        QFETCH(QString, task);
        QFETCH(QString, keptArtifact);
        QFETCH(QString, keptTask);
        // The leading colons are needed because the fetched string named files hides the helper
        // function of the same name.
        const Choice kept = repaired(::files(files), {optional(artifact), optional(task)});
        QCOMPARE(kept.artifact, optional(keptArtifact));
        QCOMPARE(kept.task, optional(keptTask));
    }

    void filesStayCurrent_data()
    {
        // "shown" is what the user saw, "current" is what is there now, and "excluded" names files
        // left out of the package. The check holds when the included files are the same on both
        // sides.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("excluded");
        QTest::addColumn<QString>("edit"); // "<file>.body" or "<file>.title" changed on disk
        QTest::addColumn<bool>("holds");
        QTest::newRow("unchanged") << "a b"
                                   << "a b"
                                   << ""
                                   << "" << true;
        // File b has a new body but is excluded, so what would be published is still just a,
        // unchanged.
        QTest::newRow("excluded file edited") << "a"
                                              << "a b"
                                              << "b"
                                              << "b.body" << true;
        QTest::newRow("excluded file added") << "a"
                                             << "a b"
                                             << "b"
                                             << "" << true;
        QTest::newRow("included body edited") << "a b"
                                              << "a b"
                                              << ""
                                              << "b.body" << false;
        QTest::newRow("included title edited") << "a b"
                                               << "a b"
                                               << ""
                                               << "a.title" << false;
        // File a has turned from a page into an epic with task t, yet its id, title and body ("a",
        // "a", "text") are the same. Items are derived from the body, so they take no part in the
        // comparison.
        QTest::newRow("items alone differ") << "a"
                                            << "a:t"
                                            << ""
                                            << "" << true;
        QTest::newRow("file added") << "a"
                                    << "a b"
                                    << ""
                                    << "" << false;
        QTest::newRow("file gone") << "a b"
                                   << "a"
                                   << ""
                                   << "" << false;
        // The same two files in another order do not hold: the comparison goes position by
        // position and not as a set.
        QTest::newRow("order differs") << "a b"
                                       << "b a"
                                       << ""
                                       << "" << false;
    }
    void filesStayCurrent()
    {
        QFETCH(QString, shown);
        QFETCH(QString, current);
        QFETCH(QString, excluded);
        QFETCH(QString, edit);
        QFETCH(bool, holds);
        QList<ReviewArtifact> now = files(current);
        for (ReviewArtifact& file : now) {
            // The helper gives each file its path as id, so "b.body" hits file b alone. An empty
            // edit equals none of these names and leaves the list as it was.
            if (edit == file.id + QStringLiteral(".body"))
                file.body = QStringLiteral("edited");
            if (edit == file.id + QStringLiteral(".title"))
                file.title = QStringLiteral("edited");
        }
        // The shown list goes in already filtered, the current one goes in whole with the
        // exclusions beside it. In "excluded file added" the current list is a and b, so
        // filesCurrent() has to drop b itself before it compares.
        QCOMPARE(filesCurrent(now, set(excluded), included(files(shown), set(excluded))), holds);
    }

    void configuredTargets_data()
    {
        QTest::addColumn<bool>("project");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("jiraProject"); // or "error"
        // The setting is stored as JSON bytes, so the rows can pass damaged bytes in the same
        // form. An invalid QVariant stands for a setting that was not saved.
        const QVariant chat = QJsonDocument(demo().toJson()).toJson();
        QTest::newRow("the project wins") << true << chat << "ENG";
        QTest::newRow("the chat's setting") << false << chat << "QM";
        QTest::newRow("nothing stored") << false << QVariant() << "";
        // Damaged bytes must raise an AppIssue and not pass for "nothing stored", which would show
        // the user empty destinations without a reason.
        QTest::newRow("unreadable setting") << false << QVariant(QByteArray("not json")) << "error";
        // The stored bytes are broken here too, but a configured project decides alone. If the
        // setting were parsed first, this row would throw where ENG is expected.
        QTest::newRow("unreadable setting of a configured project")
            << true << QVariant(QByteArray("{")) << "ENG";
    }
    void configuredTargets()
    {
        QFETCH(bool, project);
        QFETCH(QVariant, stored);
        QFETCH(QString, jiraProject);
        PublicationDestinations engine = demo();
        // The two sources differ in the project only, ENG against the chat's QM, so the resulting
        // project tells which source was taken.
        engine.jiraProject = QStringLiteral("ENG");
        const auto configured = project ? std::optional(engine) : std::nullopt;
        // "error" is a marker and not a project key. It has to be handled before the plain call
        // below, which would let the exception escape from the test.
        if (jiraProject == u"error") {
            // The namespace must be spelled out because this slot has the same name and would hide
            // the free function.
            QVERIFY_THROWS_EXCEPTION(AppIssue, ReviewReadiness::configuredTargets(configured, stored));
            return;
        }
        const PublicationDestinations targets = ReviewReadiness::configuredTargets(configured, stored);
        QCOMPARE(targets.jiraProject, jiraProject);
        // The site is the same in both sources, so it is empty only when neither gave a value.
        // This shows that no default site is filled in.
        QCOMPARE(targets.confluenceSite, jiraProject.isEmpty() ? QString() : site);
    }

    // Only the fields of the services the items use count, trimmed.
    void targetsStayCurrent_data()
    {
        // Each row changes one field of demo() and says whether a package made of these files
        // still goes where it was shown to go.
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("holds");
        QTest::newRow("pages: jira project") << "a"
                                             << "jiraProject"
                                             << "OTHER" << true;
        QTest::newRow("pages: jira site") << "a"
                                          << "jiraSite"
                                          << "https://x.atlassian.net" << true;
        QTest::newRow("pages: space") << "a"
                                      << "confluenceSpace"
                                      << "OTHER" << false;
        // " DOC\n" trims to "DOC", so stray white space around a field does not make the user
        // review the package again.
        QTest::newRow("pages: space padded") << "a"
                                             << "confluenceSpace"
                                             << " DOC\n"
                                             << true;
        QTest::newRow("pages: parent") << "a"
                                       << "confluenceParent"
                                       << "42" << false;
        // The space key DOC is unchanged and only the id appears, from absent to "7". That counts
        // as a move, since an id can name another space.
        QTest::newRow("pages: space id") << "a"
                                         << "confluenceSpaceID"
                                         << "7" << false;
        QTest::newRow("tasks: space") << "e:t"
                                      << "confluenceSpace"
                                      << "OTHER" << true;
        QTest::newRow("tasks: project") << "e:t"
                                        << "jiraProject"
                                        << "OTHER" << false;
        QTest::newRow("tasks: project padded") << "e:t"
                                               << "jiraProject"
                                               << "  QM " << true;
        QTest::newRow("tasks: site") << "e:t"
                                     << "jiraSite"
                                     << "https://x.atlassian.net" << false;
        QTest::newRow("both: space") << "a e:t"
                                     << "confluenceSpace"
                                     << "OTHER" << false;
        // Without items neither service is used, so no field counts and even another project
        // holds.
        QTest::newRow("nothing to publish") << ""
                                            << "jiraProject"
                                            << "OTHER" << true;
    }
    void targetsStayCurrent()
    {
        QFETCH(QString, files);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, holds);
        PublicationDestinations moved = demo();
        // The space id is an optional string while the other fields are plain strings, so it
        // cannot join the conditional below. That chain yields the chosen field itself, which then
        // takes the value; a name it does not list ends up in confluenceParent.
        if (field == u"confluenceSpaceID")
            moved.confluenceSpaceID = value;
        else
            (field == u"jiraProject"       ? moved.jiraProject
             : field == u"jiraSite"        ? moved.jiraSite
             : field == u"confluenceSpace" ? moved.confluenceSpace
                                           : moved.confluenceParent) = value;
        const QList<PublicationItem> all = items(::files(files));
        QCOMPARE(targetsCurrent(demo(), moved, all), holds);
        // What the digest covers is what the check compares.
        QCOMPARE(publicationTargets(demo(), all) == publicationTargets(moved, all), holds);
    }

    void missingTarget_data()
    {
        // The two flags say whether Jira and Confluence are turned on. A target is missing when a
        // service that the items need is off or its address or container is unusable.
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("jiraSite");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("spaceID");
        QTest::addColumn<bool>("jira");
        QTest::addColumn<bool>("confluence");
        QTest::addColumn<bool>("missing");
        QTest::newRow("pages ready") << "a" << site << "DOC"
                                     << "" << true << true << false;
        QTest::newRow("pages need no jira") << "a"
                                            << ""
                                            << "DOC"
                                            << "" << false << true << false;
        QTest::newRow("pages, confluence off") << "a" << site << "DOC"
                                               << "" << true << false << true;
        // The space key is empty but the id "123" names the space, so either of the two is enough.
        QTest::newRow("space id only") << "a" << site << ""
                                       << "123" << true << true << false;
        QTest::newRow("blank space") << "a" << site << " "
                                     << "" << true << true << true;
        QTest::newRow("tasks need no confluence") << "e:t" << site << ""
                                                  << "" << true << false << false;
        QTest::newRow("tasks, jira off") << "e:t" << site << ""
                                         << "" << false << true << true;
        // 443 is the default port of https, so this is the same site as without a port. The next
        // row, with 8443, is another server address and is refused.
        QTest::newRow("port 443") << "e:t"
                                  << "https://demo.atlassian.net:443"
                                  << ""
                                  << "" << true << true << false;
        QTest::newRow("other port") << "e:t"
                                    << "https://demo.atlassian.net:8443"
                                    << ""
                                    << "" << true << true << true;
        QTest::newRow("http") << "e:t"
                              << "http://demo.atlassian.net"
                              << ""
                              << "" << true << true << true;
        // The address has to be the bare site. A path such as "/wiki" makes it unusable even
        // though scheme and host are right.
        QTest::newRow("a path") << "e:t"
                                << "https://demo.atlassian.net/wiki"
                                << ""
                                << "" << true << true << true;
        QTest::newRow("foreign host") << "e:t"
                                      << "https://jira.example.com"
                                      << ""
                                      << "" << true << true << true;
        // File a could be published, but one broken file holds the whole set. Since b has no
        // items, its fault can be seen only in the file list, which is why the function takes
        // files and not items.
        QTest::newRow("a draft that cannot be cut") << "a b!" << site << "DOC"
                                                    << "" << true << true << true;
        // An empty package counts as missing although every address is good. signInNeeded()
        // answers the same case with false, because nothing there needs a service.
        QTest::newRow("nothing to publish") << "" << site << "DOC"
                                            << "" << true << true << true;
    }
    void missingTarget()
    {
        QFETCH(QString, files);
        QFETCH(QString, jiraSite);
        QFETCH(QString, space);
        QFETCH(QString, spaceID);
        QFETCH(bool, jira);
        QFETCH(bool, confluence);
        QFETCH(bool, missing);
        const PublicationDestinations targets(QStringLiteral("QM"), space, QString(), jiraSite, site,
                                              optional(spaceID));
        // The flags are passed by position, Jira first. Both are bool, so swapping them would
        // still compile and only the rows with one service off would notice.
        QCOMPARE(ReviewReadiness::missingTarget(::files(files), targets, {jira, confluence}), missing);
    }

    void signInNeeded_data()
    {
        QTest::addColumn<QString>("files");
        QTest::addColumn<bool>("jira");
        QTest::addColumn<bool>("confluence");
        QTest::addColumn<bool>("needed");
        QTest::newRow("pages, confluence on") << "a" << false << true << false;
        QTest::newRow("pages, confluence off") << "a" << true << false << true;
        QTest::newRow("tasks, jira on") << "e:t" << true << false << false;
        QTest::newRow("tasks, jira off") << "e:t" << false << true << true;
        // One needed service being off is enough, even when the other one is on.
        QTest::newRow("both, jira off") << "a e:t" << false << true << true;
        QTest::newRow("both, both on") << "a e:t" << true << true << false;
        // Both services are off, but with no items neither is needed, so the user is not asked to
        // sign in.
        QTest::newRow("nothing to publish") << "" << false << false << false;
    }
    void signInNeeded()
    {
        QFETCH(QString, files);
        QFETCH(bool, jira);
        QFETCH(bool, confluence);
        QFETCH(bool, needed);
        QList<PublicationItem> all;
        for (const ReviewArtifact& file : ::files(files))
            all.append(file.items);
        QCOMPARE(ReviewReadiness::signInNeeded(all, {jira, confluence}), needed);
    }

    void gates_data()
    {
        // The first five columns are the state in the order in which Moment takes it; the last two
        // are the expected answers of canPrepare() and canPublish().
        QTest::addColumn<bool>("reviewing");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("missingTarget");
        QTest::addColumn<bool>("approved");
        QTest::addColumn<bool>("confirming");
        QTest::addColumn<bool>("prepare");
        QTest::addColumn<bool>("publish");
        QTest::newRow("ready to prepare") << false << false << false << false << false << true << false;
        QTest::newRow("approved, confirming") << false << false << false << true << true << true << true;
        // Approval alone does not open Publish, and in the next row neither does confirming alone.
        // The row above has both and is the one case where Publish may run.
        QTest::newRow("approved, not confirming")
            << false << false << false << true << false << true << false;
        QTest::newRow("confirming unapproved") << false << false << false << false << true << true << false;
        // From here on each row sets one obstacle while approval and confirmation are both given.
        // Any one of the three must close Prepare as well as Publish.
        QTest::newRow("reviewing") << true << false << false << true << true << false << false;
        QTest::newRow("chat busy") << false << true << false << true << true << false << false;
        QTest::newRow("target missing") << false << false << true << true << true << false << false;
    }
    void gates()
    {
        QFETCH(bool, reviewing);
        QFETCH(bool, busy);
        QFETCH(bool, missingTarget);
        QFETCH(bool, approved);
        QFETCH(bool, confirming);
        QFETCH(bool, prepare);
        QFETCH(bool, publish);
        // The fields are filled by position and are all bool, so a reordering of Moment would
        // compile and quietly change what the rows mean.
        const Moment moment{reviewing, busy, missingTarget, approved, confirming};
        QCOMPARE(canPrepare(moment), prepare);
        QCOMPARE(canPublish(moment), publish);
    }
};

// This main makes no GUI application, which is enough for plain functions and values. A test that
// creates a widget does not belong in this file.
QTEST_GUILESS_MAIN(ReviewReadinessTest)
#include "tst_reviewreadiness.moc"
