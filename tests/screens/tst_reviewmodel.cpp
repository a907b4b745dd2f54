// The review sheet's state without a window: loading and selection, the
// readiness values, change-request scopes, and the preparation and
// publication orders against a fake publication engine and the fake agents.
#include "artifacts/PublicationSnapshot.h"
#include "FakeAgents.h"
#include "FakePublisher.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "screens/ArtifactReviewModel.h"
#include "session/WorkspaceSession.h"
#include "TestSupport.h"
#include "workspace/WorkspaceProject.h"

#include <functional>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using Model = ArtifactReviewModel;

namespace {
// Tests pick artifacts by position, and the loaded list follows these paths in order: broken,
// glossary, login. With all three files present login is at index 2; without broken.md it is at
// index 1. Renaming a path can silently shift those indexes.
const QString glossary = QStringLiteral("deliverables/glossary.md");
const QString epic = QStringLiteral("deliverables/login.md");
const QString broken = QStringLiteral("deliverables/broken.md");
const QString site = QStringLiteral("https://demo.atlassian.net");
const QString sessionA = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// The fixture builds its file and folder names from this spelling, without braces and in upper
// case. On a case-sensitive file system a lower-case id would name a different file.
QString id(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// Builds a one-step scenario for the fake agent. The verdict and session are inserted after the
// extra keys, so they win over equal names in extra. For example, verdictRun("approved", {{"hold",
// "reviewed"}}) gives one step with hold, review and session.
QJsonObject verdictRun(const QString& verdict, const QJsonObject& extra = {})
{
    QJsonObject step = extra;
    step.insert("review", verdict);
    step.insert("session", sessionA);
    return {{"steps", QJsonArray{step}}};
}

// Switches a service through the stored preferences, so enable("jira", false) writes the profile's
// key for "enabled.jira". The readiness test calls this before appear(), so that the first load
// already sees the value.
void enable(const char* service, bool on)
{
    Preferences::setValue(ContractProfile::key(QStringLiteral("enabled.") + QLatin1String(service)), on);
}
} // namespace

// Each test, and each data row, runs between init() and cleanup() with its own store folder,
// session and model. The helpers start a model operation and then spin the event loop until it has
// ended, so a test body reads as a plain sequence. Preferences outlive a single test, which is why
// init() writes the language, the service switches and the destinations again.
class ReviewModelTest : public QObject
{
    Q_OBJECT

    QString m_base;
    // The model is given plain pointers to the session and the publisher. It is declared after
    // both, so it is destroyed before them even where cleanup() has not run.
    std::unique_ptr<WorkspaceSession> m_session;
    FakePublisher m_publisher;
    std::unique_ptr<Model> m_model;

    // Takes a path relative to the session folder, the same string that serves as the artifact's
    // id in the model.
    void write(const QString& path, const QByteArray& text)
    {
        TestSupport::writeFile(m_session->folder() + "/" + path, text);
    }

    // Stores the destinations as JSON text under a key that the model supplies, so the model must
    // exist before this is called. Writing the preference does not itself refresh the model.
    void setTargets(const PublicationDestinations& targets)
    {
        Preferences::setValue(m_model->targetsKey(), QJsonDocument(targets.toJson()).toJson());
    }

    // Waits, change by change, until the model meets the condition: the
    // model's operations end with a change.
    void until(const std::function<bool()>& condition)
    {
        // The loop is also the context object of the connection, so the connection ends when the
        // loop is destroyed. The lambda refers to this stack frame, and a later change must not
        // reach it.
        QEventLoop loop;
        connect(m_model.get(), &Model::changed, &loop, [&] {
            if (condition())
                loop.quit();
        });
        // An operation may have finished before the wait begins. No further change would then
        // arrive to end the loop, so the condition is tested before entering it. The wait has no
        // time limit of its own.
        if (!condition())
            loop.exec();
    }

    // Returns when the review is no longer loading, whether it ended in an approval, requested
    // changes or an error. The caller checks the step and the error. If nothing had to be loaded,
    // it returns at once.
    void prepare()
    {
        m_model->prepare();
        until([this] { return !m_model->publication().loadingReview(); });
    }

    // The condition reads the session's flag, but the wait wakes on the model's signal, so the
    // flag has to be down by the time of the model's last change. A refusal that leaves the flag
    // down returns here too.
    void publish()
    {
        m_model->publish();
        until([this] { return !m_session->publishingArtifacts(); });
    }

    // Sends the change request and waits for its outcome.
    void requestChanges()
    {
        m_model->requestChanges();
        // There are two ways out. A refused request leaves the panel on Revision with no reload
        // pending, while an accepted one leaves the panel with the reload still pending. Returning
        // therefore means the request was answered, not that the agent's run has finished.
        until([this] { return !m_model->reloadAfterRun() || m_model->panel() != Model::Panel::Revision; });
    }

    // Sets Jira project QM and Confluence space DOC, with both services on one site, no parent
    // page and no space id. Tests that need other destinations copy this and change one field.
    static PublicationDestinations demoTargets()
    {
        return PublicationDestinations(QStringLiteral("QM"), QStringLiteral("DOC"), QString(), site, site,
                                       std::nullopt);
    }

private slots:
    // Runs once before all tests. PATH is replaced rather than extended, so programs are looked up
    // in these three folders alone, with the home folder's .local/bin first.
    void initTestCase()
    {
        FakeAgents::install();
        qputenv("PATH", QDir::homePath().toUtf8() + "/.local/bin:/usr/bin:/bin");
    }

    // Runs before each test and each data row. The new UUID in the base path keeps files written
    // by one row out of the next.
    void init()
    {
        m_base = TestSupport::home() + "/store-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Expected errors, notices and titles are compared as English text, so the language must
        // not depend on the machine.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        const WorkspaceProject project(QUuid::createUuid(), QStringLiteral("Demo"));
        TestSupport::writeFile(m_base + "/ProjectIndex/" + id(project.id) + ".json", project.encode());
        WorkspaceConversation chat(WorkspaceAgent::Codex, project.id);
        const QString folder = m_base + "/Sessions/" + id(chat.id);
        const QString projectFolder = m_base + "/Projects/" + id(project.id);
        QDir().mkpath(m_base + "/ChatHistory");
        QDir().mkpath(folder);
        // The template has the same two headings as the glossary and notes files that the tests
        // write.
        TestSupport::writeFile(projectFolder + "/templates/glossary.md", "# Glossary\n## Terms\n");
        m_session = std::make_unique<WorkspaceSession>(chat, folder, projectFolder,
                                                       m_base + "/ChatHistory/" + id(chat.id) + ".json");
        // Assigning a new value clears the journal, the call count and the settings left by the
        // previous test. The object's address stays the same, which is the one the model receives
        // below.
        m_publisher = FakePublisher();
        m_model = std::make_unique<Model>(m_session.get(), &m_publisher);
        write(glossary, "# Glossary\n## Terms\nA word.\n");
        enable("jira", true);
        enable("confluence", true);
        // This has to follow the creation of the model, because the preference key comes from it.
        setTargets(demoTargets());
    }

    // Qt Test calls this after a failed test as well. The model goes first because it points to
    // the session.
    void cleanup()
    {
        m_model.reset();
        m_session.reset();
    }

    // Loads three files, then takes away the chosen task and after that its whole file, checking
    // after each refresh what the selection falls back to.
    void loadsAndRepairsSelection()
    {
        write(epic, "# Epic: Login\n## Tasks\n### QM-1 — Sign in\nForm.\n### QM-2 — Sign out\nButton.\n");
        // The task key X-1 occurs twice. The artifact is still listed and can be selected, but it
        // carries a format issue and yields no items.
        write(broken, "# Epic: B\n## Tasks\n### X-1 — a\n### X-1 — b\n");
        m_model->appear();
        QCOMPARE(m_model->error(), QString());
        QCOMPARE(m_model->selection().artifacts().size(), 3);
        QCOMPARE(m_model->selection().artifacts()[0].id, broken);
        QVERIFY(m_model->selection().artifacts()[0].formatIssue);
        QVERIFY(m_model->selection().artifacts()[0].items.isEmpty());
        QCOMPARE(m_model->selection().selected()->id, broken);

        const ReviewArtifact login = m_model->selection().artifacts()[2];
        const auto tasks = ReviewSelection::tasks(login);
        QCOMPARE(tasks.size(), 2);
        // Choosing the second task also sets the label of the Selected scope in the revision
        // state, so a change request would then name the task and not the whole file.
        m_model->chooseTask(login.id, tasks[1].id);
        QCOMPARE(m_model->selection().taskItem()->title, tasks[1].title);
        QCOMPARE(m_model->revision().scopeLabel(Model::Scope::Selected), tasks[1].title);
        // Expansion is kept by artifact id, apart from the loaded list. That is how it can outlast
        // the file's removal at the end of this test.
        m_model->toggleExpanded(login.id);
        QVERIFY(m_model->selection().expanded().count(login.id));

        // The task vanishes from the file: the artifact stays chosen, the task not.
        write(epic, "# Epic: Login\n## Tasks\n### QM-1 — Sign in\nForm.\n");
        m_model->refresh();
        QCOMPARE(m_model->selection().selectedPath(), std::optional<QString>(login.id));
        QVERIFY(!m_model->selection().selectedTask());
        // The file vanishes: the first artifact is chosen; expansion stays.
        QFile::remove(m_session->folder() + "/" + epic);
        m_model->refresh();
        QCOMPARE(m_model->selection().selectedPath(), std::optional<QString>(broken));
        QVERIFY(m_model->selection().expanded().count(login.id));
    }

    // The files column names the package: "page" keeps the glossary from init(), "task" puts an
    // epic in its place, "broken" a file with a format issue, and "none" leaves the folder without
    // artifacts. The last column is the expected missingTarget().
    void readiness_data()
    {
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("jiraSite");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("spaceID");
        QTest::addColumn<bool>("jira");
        QTest::addColumn<bool>("confluence");
        QTest::addColumn<bool>("missing");
        const QString s = site;
        QTest::newRow("pages ready") << "page" << s << "QM"
                                     << "DOC"
                                     << "" << true << true << false;
        // A package of pages ignores Jira altogether: its site and project are blank and the
        // service is off, yet nothing is missing.
        QTest::newRow("pages need no jira") << "page"
                                            << ""
                                            << ""
                                            << "DOC"
                                            << "" << false << true << false;
        QTest::newRow("pages without confluence") << "page" << s << "QM"
                                                  << "DOC"
                                                  << "" << true << false << true;
        // A space id stands in for a blank space key.
        QTest::newRow("space id only") << "page" << s << "QM"
                                       << ""
                                       << "123" << true << true << false;
        // A key of one blank counts as empty, and there is no id to replace it.
        QTest::newRow("no space") << "page" << s << "QM"
                                  << " "
                                  << "" << true << true << true;
        QTest::newRow("tasks need no confluence") << "task" << s << "QM"
                                                  << ""
                                                  << "" << true << false << false;
        QTest::newRow("blank project") << "task" << s << "  "
                                       << ""
                                       << "" << true << true << true;
        QTest::newRow("tasks without jira") << "task" << s << "QM"
                                            << ""
                                            << "" << false << true << true;
        // Port 443 is the default for https, so this address means the same origin as the one
        // without a port. The next row shows that 8443 does not pass.
        QTest::newRow("port 443") << "task"
                                  << "https://demo.atlassian.net:443"
                                  << "QM"
                                  << ""
                                  << "" << true << true << false;
        QTest::newRow("other port") << "task"
                                    << "https://demo.atlassian.net:8443"
                                    << "QM"
                                    << ""
                                    << "" << true << true << true;
        QTest::newRow("http") << "task"
                              << "http://demo.atlassian.net"
                              << "QM"
                              << ""
                              << "" << true << true << true;
        // The site has to be a bare origin, so a path after the host makes it count as missing
        // even though the host is accepted.
        QTest::newRow("path") << "task"
                              << "https://demo.atlassian.net/wiki"
                              << "QM"
                              << ""
                              << "" << true << true << true;
        // This address has the right form, with https and no port or path, so the row fails on the
        // host alone.
        QTest::newRow("foreign host") << "task"
                                      << "https://jira.example.com"
                                      << "QM"
                                      << ""
                                      << "" << true << true << true;
        // All destinations are filled in here and in the next row. What keeps the package from
        // being ready is that it has no items to publish.
        QTest::newRow("format issue") << "broken" << s << "QM"
                                      << "DOC"
                                      << "" << true << true << true;
        QTest::newRow("nothing included") << "none" << s << "QM"
                                          << "DOC"
                                          << "" << true << true << true;
    }
    void readiness()
    {
        QFETCH(QString, files);
        QFETCH(QString, jiraSite);
        QFETCH(QString, project);
        QFETCH(QString, space);
        QFETCH(QString, spaceID);
        QFETCH(bool, jira);
        QFETCH(bool, confluence);
        QFETCH(bool, missing);
        // init() has already written the glossary, so each package other than "page" must remove
        // it first. Otherwise a page would stay in the package and Confluence would be needed as
        // well.
        if (files != "page")
            QFile::remove(m_session->folder() + "/" + glossary);
        if (files == "task")
            write(epic, "# Epic: Login\n## Tasks\n### QM-1 — Sign in\nForm.\n");
        if (files == "broken")
            write(broken, "# Epic: B\n## Tasks\n### X-1 — a\n### X-1 — b\n");
        enable("jira", jira);
        enable("confluence", confluence);
        // The parent is padded with blanks to show the trimming checked below. An empty space id
        // column becomes nullopt, because the test column holds a plain string.
        setTargets(
            PublicationDestinations(project, space, QStringLiteral(" 42 "), jiraSite, site,
                                    spaceID.isEmpty() ? std::nullopt : std::optional<QString>(spaceID)));
        m_model->appear();
        QCOMPARE(m_model->publication().missingTarget(), missing);

        // Only the fields the package uses reach the digest, trimmed.
        const PublicationDestinations targets = m_model->publication().publicationTargets();
        // The Jira project is dropped for a package without issues. In "pages ready" QM is
        // configured but must come back empty; in "blank project" issues are needed, but two
        // blanks trim to nothing.
        QCOMPARE(targets.jiraProject.isEmpty(),
                 !m_model->selection().needsIssues() || project.trimmed().isEmpty());
        // The Confluence site follows the same rule: a package of tasks gets an empty one,
        // although a site is configured in each row.
        QCOMPARE(targets.confluenceSite.isEmpty(), !m_model->selection().needsPages());
        if (m_model->selection().needsPages())
            QCOMPARE(targets.confluenceParent, QStringLiteral("42"));
    }

    // Receipts are filed under a digest of the items and the destinations. Changing what is
    // included changes the digest, so receipts vanish from view and come back with the old
    // selection.
    void receiptsBelongToTheirDigest()
    {
        write(QStringLiteral("deliverables/notes.md"), "# Glossary\n## Terms\nMore.\n");
        m_model->appear();
        const QList<PublicationItem> items = m_model->selection().items();
        QCOMPARE(items.size(), 2);
        // The digest must be computed from the reduced, trimmed destinations the model reports.
        // With the raw preferences it would differ, since this package has no issues and its Jira
        // project is left out.
        const QString digest =
            PublicationSnapshot::digest(items, m_model->publication().publicationTargets());
        // Both items get a receipt, so that the publication counts as complete.
        for (const PublicationItem& item : items)
            m_publisher.journal[digest].append(
                PublicationReceipt(item.id, "1", QUrl("https://demo.atlassian.net/wiki/1")));
        m_model->refresh();
        QVERIFY(m_model->publication().complete());
        QCOMPARE(m_model->publishTitle(), QStringLiteral("View publication…"));
        // Another selection: the same receipts are not shown.
        m_model->setIncluded(QStringLiteral("deliverables/notes.md"), false);
        QVERIFY(m_model->publication().visibleReceipts().isEmpty());
        QVERIFY(!m_model->publication().complete());
        m_model->setIncluded(QStringLiteral("deliverables/notes.md"), true);
        QVERIFY(m_model->publication().complete());
        // Already published: the panel opens at its results, and preparing
        // again needs no reviewer.
        m_model->openPublication();
        QCOMPARE(m_model->publication().step(), Model::Step::Results);
        prepare();
        QCOMPARE(m_model->publication().step(), Model::Step::Results);
        QCOMPARE(FakeAgents::runCount(), 0);
        // Excluding a file and including it again leaves no trace in the stored list of
        // exclusions.
        QCOMPARE(Preferences::value(m_model->excludedKey()).toStringList(), QStringList());
    }

    void scopes()
    {
        write(QStringLiteral("deliverables/notes.md"), "# Glossary\n## Terms\nMore.\n");
        m_model->appear();
        // The Included scope is offered when it differs from All and is not empty. With two of two
        // files included it is absent, with one of two it appears, and with none it is absent
        // again.
        QCOMPARE(m_model->revision().offeredScopes(),
                 (QList<Model::Scope>{Model::Scope::Selected, Model::Scope::All}));
        m_model->setIncluded(glossary, false);
        QCOMPARE(m_model->revision().offeredScopes(),
                 (QList<Model::Scope>{Model::Scope::Selected, Model::Scope::Included, Model::Scope::All}));
        m_model->setIncluded(QStringLiteral("deliverables/notes.md"), false);
        QCOMPARE(m_model->revision().offeredScopes(),
                 (QList<Model::Scope>{Model::Scope::Selected, Model::Scope::All}));

        // Blank text: nothing is sent.
        m_model->openRevision();
        m_model->setFeedback(QStringLiteral(" \n\t"));
        m_model->requestChanges();
        QCOMPARE(m_model->panel(), Model::Panel::Revision);
        QVERIFY(!m_model->reloadAfterRun());
        // A file gone since loading: the session's reason shows in the panel.
        QFile::remove(m_session->folder() + "/" + glossary);
        m_model->setFeedback(QStringLiteral("Fix the terms."));
        requestChanges();
        QCOMPARE(m_model->panel(), Model::Panel::Revision);
        QCOMPARE(m_model->error(),
                 QStringLiteral("The selected files changed. Refresh the review and try again."));
        // A refused request keeps the typed text, so the user can refresh and send it again.
        QCOMPARE(m_model->revision().feedback(), QStringLiteral("Fix the terms."));
        QVERIFY(!m_model->reloadAfterRun());
    }

    // Follows a change request for one task from the panel to the prompt the agent received, then
    // through the end of the run and the reload that comes after it.
    void taskRequestAndReload()
    {
        write(epic, "# Epic: Login\n## Tasks\n### QM-1 — Sign in\nForm.\n### QM-2 — Sign out\nButton.\n");
        FakeAgents::setScenario(
            {{"steps", QJsonArray{QJsonObject{{"reply", "Revised."}, {"session", sessionA}}}}});
        m_model->appear();
        // No broken.md exists here, so the epic follows the glossary at index 1.
        const ReviewArtifact login = m_model->selection().artifacts()[1];
        m_model->chooseTask(login.id, ReviewSelection::tasks(login)[0].id);
        m_model->openRevision();
        m_model->setFeedback(QStringLiteral("  Add a field.\n"));
        requestChanges();
        QCOMPARE(m_model->error(), QString());
        QCOMPARE(m_model->panel(), Model::Panel::None);
        QCOMPARE(m_model->notice(), QStringLiteral("Change request sent to the agent."));
        QVERIFY(m_model->reloadAfterRun());
        // requestChanges() returned as soon as the request was sent. The pending flag falls later,
        // when the agent's run is over, and that needs a wait of its own.
        QTRY_VERIFY_WITH_TIMEOUT(!m_model->reloadAfterRun(), 20000);
        const QByteArray prompt = FakeAgents::input(1);
        QVERIFY2(prompt.contains(login.id.toUtf8()), prompt);
        // The scope is one task, so the prompt must not mention the other included file.
        QVERIFY2(!prompt.contains(glossary.toUtf8()), prompt);
        // The prompt puts the task's title in curly quotes, followed by a line break and the
        // feedback. The feedback was typed with blanks around it and must arrive trimmed.
        QVERIFY2(QString::fromUtf8(prompt).contains(QStringLiteral("Task \u201C") +
                                                    ReviewSelection::tasks(login)[0].title +
                                                    QStringLiteral("\u201D\nAdd a field.")),
                 prompt);
        // The files did not change and the run ended on the template check:
        // its reason is the sheet's error, not the "finished" notice.
        QVERIFY(!m_session->issue().isEmpty());
        QCOMPARE(m_model->error(), m_session->issue());
        QVERIFY(!m_model->reloadAfterRun());
    }

    // A verifyOnly of -1 lets the whole package be verified. With 1, a single receipt out of two
    // items is produced and the publication ends with an error.
    void prepareAndPublish_data()
    {
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<int>("verifyOnly");
        QTest::newRow("approved") << "approved" << -1;
        QTest::newRow("changes requested") << "changes_requested" << -1;
        QTest::newRow("partial failure") << "approved" << 1;
    }
    // Walks the whole order: destinations, review, confirmation, publication, results. The two
    // files are both pages, so one review covers a package without Jira issues.
    void prepareAndPublish()
    {
        QFETCH(QString, verdict);
        QFETCH(int, verifyOnly);
        write(QStringLiteral("deliverables/notes.md"), "# Glossary\n## Terms\nMore.\n");
        FakeAgents::setScenario(verdictRun(verdict));
        m_publisher.verifyOnly = verifyOnly;
        m_model->appear();
        m_model->openPublication();
        QCOMPARE(m_model->panel(), Model::Panel::Publication);
        QCOMPARE(m_model->publication().step(), Model::Step::Destinations);
        prepare();
        QCOMPARE(m_model->error(), QString());
        QCOMPARE(m_model->publication().step(), Model::Step::Confirmation);
        QVERIFY(m_model->publication().preparedReview());
        // A verdict asking for changes still leads to the confirmation step. It differs in that
        // the review has feedback to offer, and it does not block publish() below.
        const bool changes = verdict == "changes_requested";
        QCOMPARE(m_model->publication().preparedReview()->requiresChanges(), changes);
        QCOMPARE(m_model->publicationFeedback().has_value(), changes);
        if (changes) {
            m_model->openRevisionWithFindings();
            QCOMPARE(m_model->panel(), Model::Panel::Revision);
            // Findings concern the whole reviewed package, so the revision opens with scope All
            // and the reviewer's feedback already filled in.
            QCOMPARE(m_model->revision().scope(), Model::Scope::All);
            QCOMPARE(m_model->revision().feedback(), m_model->publication().preparedReview()->feedback());
            m_model->closePanel();
            m_model->openPublication();
            prepare();
            QCOMPARE(m_model->publication().step(), Model::Step::Confirmation);
            QCOMPARE(FakeAgents::runCount(), 1); // the stored verdict still fits
        }
        publish();
        QCOMPARE(m_publisher.publishCalls, 1);
        // What is published must carry the digest that was reviewed, which ties the approval to
        // this exact content.
        QCOMPARE(m_publisher.lastDigest, m_model->publication().reviewedDigest());
        QCOMPARE(m_publisher.lastTargets.jiraProject, QString()); // pages only
        QVERIFY(!m_session->publishingArtifacts());
        QCOMPARE(m_model->publication().step(), Model::Step::Results);
        if (verifyOnly < 0) {
            QVERIFY(m_model->publication().complete());
            QCOMPARE(m_model->notice(), QStringLiteral("Publication verified."));
            QCOMPARE(m_model->error(), QString());
        } else {
            QCOMPARE(m_model->publication().visibleReceipts().size(), verifyOnly);
            QCOMPARE(m_model->error(), QStringLiteral("Jira refused the request."));
            QVERIFY(!m_model->publication().complete());
        }
    }

    // The change column names what is altered between confirmation and publishing. An empty
    // failure text means that publication must go through.
    void staleApprovals_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("failure");
        QTest::newRow("files changed before confirming")
            << "file"
            << "The selected files changed. Read the updated artifacts before preparing publication again.";
        QTest::newRow("destinations changed")
            << "targets"
            << "The project destinations changed. Review the updated selection.";
        // The package has pages alone, so the Jira project is not part of its digest. Moving it
        // from QM to OTHER leaves the approval valid.
        QTest::newRow("unused destination changed") << "jira"
                                                    << "";
        QTest::newRow("review changed at confirm")
            << "review"
            << "The review changed. Prepare publication again before confirming.";
    }
    void staleApprovals()
    {
        QFETCH(QString, change);
        QFETCH(QString, failure);
        FakeAgents::setScenario(verdictRun("approved"));
        m_model->appear();
        m_model->openPublication();
        prepare();
        QCOMPARE(m_model->publication().step(), Model::Step::Confirmation);
        if (change == "file") {
            write(glossary, "# Glossary\n## Terms\nA changed word.\n");
        } else if (change == "targets") {
            PublicationDestinations moved = demoTargets();
            moved.confluenceSpace = "OTHER";
            setTargets(moved);
        } else if (change == "jira") {
            PublicationDestinations moved = demoTargets();
            moved.jiraProject = "OTHER";
            setTargets(moved);
        } else {
            // Alters the stored review inside a copy of the chat and puts the copy back. The
            // review is dereferenced, so this works because prepare() has already stored one.
            WorkspaceConversation chat = m_session->chat();
            chat.artifactReview->reviewer = "someone";
            m_session->setChat(chat);
        }
        publish();
        QCOMPARE(m_model->error(), failure);
        // The checks run before the publisher is called, so a stale approval leaves the call count
        // at 0.
        QCOMPARE(m_publisher.publishCalls, failure.isEmpty() ? 1 : 0);
        QCOMPARE(m_model->publication().step(),
                 failure.isEmpty() ? Model::Step::Results : Model::Step::Destinations);
        // The reviewed digest is cleared on failure, so publishing needs a new preparation.
        if (!failure.isEmpty())
            QCOMPARE(m_model->publication().reviewedDigest(), QString());
        QVERIFY(!m_session->publishingArtifacts());
    }

    // Edits a file while the reviewer is at work: the held step leaves time for the edit before
    // the verdict arrives.
    void fileChangedDuringReview()
    {
        FakeAgents::setScenario(verdictRun("approved", {{"hold", "reviewed"}}));
        m_model->appear();
        m_model->openPublication();
        // Calls the model directly, because the helper would wait for a review that cannot end
        // until the step is released further down.
        m_model->prepare();
        QVERIFY(m_model->publication().loadingReview());
        QVERIFY(!m_model->dismissable());
        // The edit must come after the reviewer has started. Written earlier, the new text could
        // simply become the text under review and nothing would have changed.
        QTRY_VERIFY_WITH_TIMEOUT(FakeAgents::runCount() == 1, 20000);
        write(glossary, "# Glossary\n## Terms\nEdited meanwhile.\n");
        FakeAgents::release("reviewed");
        until([this] { return !m_model->publication().loadingReview(); });
        QCOMPARE(m_model->publication().step(), Model::Step::Destinations);
        // The session's own check after its reviewer run speaks first.
        QCOMPARE(m_model->error(),
                 QStringLiteral("The files changed. Refresh the package before publishing."));
        QVERIFY(!m_model->publication().loadingReview());
        QVERIFY(m_model->dismissable());
    }

    // Opening the panel compares the files on disk with the loaded ones. The first attempt reloads
    // them and stays closed with an error, so the user can read the new text; the second attempt
    // then opens.
    void openingSeesChangedFiles()
    {
        m_model->appear();
        write(glossary, "# Glossary\n## Terms\nChanged on disk.\n");
        m_model->openPublication();
        QCOMPARE(m_model->panel(), Model::Panel::None);
        QCOMPARE(m_model->error(), QStringLiteral("The selected files changed. Read the updated artifacts "
                                                  "before preparing publication again."));
        QVERIFY(m_model->selection().artifacts()[0].body.contains("Changed on disk."));
        m_model->openPublication();
        QCOMPARE(m_model->panel(), Model::Panel::Publication);
        QCOMPARE(m_model->error(), QString());
    }

    void stoppedReview()
    {
        // This hold is not released anywhere in the test, so the review ends through stopReview().
        FakeAgents::setScenario(verdictRun("approved", {{"hold", "never"}}));
        m_model->appear();
        m_model->openPublication();
        m_model->prepare();
        // Both conditions are needed: the agent has been launched, and the session counts it as
        // running and can stop it.
        QTRY_VERIFY_WITH_TIMEOUT(FakeAgents::runCount() == 1 && m_session->running(), 20000);
        m_model->stopReview();
        until([this] { return !m_model->publication().loadingReview(); });
        QCOMPARE(m_model->publication().step(), Model::Step::Destinations);
        QCOMPARE(m_model->error(), QStringLiteral("Review stopped. You can run it again."));
        QVERIFY(!m_model->publication().loadingReview());
        QVERIFY(!m_model->publication().preparedReview());
    }

    // The engine's configuration of the project wins; the chat's own
    // setting stands in only for a project the engine has not configured.
    void configuredTargetsFollowTheProject_data()
    {
        // Holds the content of the engine's state file. Empty bytes mean that no file is written,
        // which differs from a file without a project.
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("expected"); // the Jira project, or "error"
        // The project ABC and space ENG differ from the QM and DOC that init() stores, so the
        // result shows which source was used.
        const QByteArray jira =
            R"({"project":{"name":"Q","operator":"O","source_repo":"/s","project_key":"ABC","status":)"
            R"("ready","board":{"platform":"jira","url":"https://demo.atlassian.net","confluence":)"
            R"({"site":"https://demo.atlassian.net","space_key":"ENG"}},"workspaces":{}}})";
        QTest::newRow("no state file") << QByteArray() << "QM";
        QTest::newRow("no project yet") << QByteArray(R"({"project":null})") << "QM";
        QTest::newRow("configured") << jira << "ABC";
        // A state file that cannot be parsed is an error and does not fall back to the chat's own
        // setting, although that one is valid here.
        QTest::newRow("unreadable") << QByteArray("{") << "error";
    }

    void configuredTargetsFollowTheProject()
    {
        QFETCH(QByteArray, state);
        QFETCH(QString, expected);
        if (!state.isEmpty())
            TestSupport::writeFile(m_session->projectFolder() + "/.quillmark-dashboard/dashboard-state.json",
                                   state);
        m_model->appear();
        if (expected == u"error") {
            QVERIFY(!m_model->error().isEmpty());
            // The files are still there to read and revise.
            QVERIFY(!m_model->selection().artifacts().isEmpty());
            QVERIFY(m_model->publication().missingTarget());
            return;
        }
        QCOMPARE(m_model->error(), QString());
        QCOMPARE(m_model->publication().destinations().jiraProject, expected);
        if (expected == u"ABC")
            QCOMPARE(m_model->publication().destinations().confluenceSpace, QStringLiteral("ENG"));
        QVERIFY(!m_model->publication().missingTarget());
    }

    // A normal load shows a notice. Destinations that cannot be parsed turn the status into an
    // error, and a refresh after they are repaired clears it.
    void statusPrecedence()
    {
        m_model->appear();
        QCOMPARE(m_model->statusKind(), Model::StatusKind::Notice);
        setTargets(demoTargets());
        Preferences::setValue(m_model->targetsKey(), QByteArray("not json"));
        m_model->refresh();
        QCOMPARE(m_model->statusKind(), Model::StatusKind::Error);
        setTargets(demoTargets());
        m_model->refresh();
        QCOMPARE(m_model->error(), QString());
    }
};

// Runs the tests on a core application, which supplies the event loop that until() needs without a
// display. The moc include below is required because the Q_OBJECT class is defined in a source
// file.
QTEST_GUILESS_MAIN(ReviewModelTest)
#include "tst_reviewmodel.moc"
