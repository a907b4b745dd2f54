// The project settings window's state and actions, without a window: the
// whole first road against the real engine stand-in, the workflow-stage
// editor, the installation polling's stop rules, and the window's answers
// to an engine that is down or answers badly.
#include "CannedEngine.h"
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "setup/DashboardLauncher.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/WorkflowStages.h"
#include "TestSupport.h"
#include "TestSupportTask.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace CannedEngine;

namespace {

// Reaches the model through the callback in modelFor, so the tests can tell this address from
// anything the engine reports. The form must show it for a project that has no wiki address of its
// own.
const QString wikiDefault = QStringLiteral("https://wiki.example.net");

// Builds a model without starting it: there is no state and no request until the caller runs
// start() and waits with settled(). The project name "Local" matters later, since the form offers
// it as its name while the engine has no project. Without a file the model opens on no particular
// page's file.
std::unique_ptr<ProjectSettingsModel> modelFor(const QUrl& address, const QString& folder,
                                               std::optional<QString> file = std::nullopt)
{
    ProjectSettingsTarget target;
    target.folder = folder;
    target.address = address;
    target.file = std::move(file);
    target.projectName = QStringLiteral("Local");
    return std::make_unique<ProjectSettingsModel>(
        target, ProjectSettingsOptions{.defaultWikiSite = [] { return wikiDefault; }});
}

// Waits for the running action, then for the window to be idle.
bool settled(ProjectSettingsModel& model)
{
    // Lets events that are already queued run once before busy() is read. Without it, work that
    // such an event starts would be missed and the model taken for idle too early.
    QTest::qWait(0);
    // Turns the event loop until the action ends and gives false after 60 seconds. Idle does not
    // mean installed: an installation goes on after the action that began it, so tests wait for
    // the project status separately.
    return QTest::qWaitFor([&] { return !model.busy(); }, 60000);
}

// "title" stands before "id" on purpose, so that the sorted text of the editor differs from the
// file's own order, and the slash in "a/b" shows whether it is left unescaped.
const QString workflowText = QStringLiteral(R"({"name": "w", "stages": [{"title": "T", "id": "a/b"}]})");

// A model over the canned engine with the workflow file open on the
// analysis page and the stage editor open.
std::unique_ptr<ProjectSettingsModel> editingOver(CannedServer& server)
{
    // Each step waits for the one before, because an action asked for while the model is busy is
    // dropped. The later results of settled() are not looked at: a caller has to check
    // editStages() itself, as the editor stays closed when the file's stages cannot be edited.
    auto model = modelFor(server.url(), TestSupport::home() + "/projects/canned");
    model->start();
    if (!settled(*model))
        return model;
    model->select(SettingsPage::analysis);
    settled(*model);
    model->open("config/workflow.json");
    settled(*model);
    model->openStageEditor();
    settled(*model);
    return model;
}

// A project of the stand-in engine that is set up and past its
// installation; the launcher keeps its engine running.
std::optional<QUrl> readyProject(DashboardLauncher& launcher, const QString& name)
{
    // Gives the engine's address, or nothing when the engine does not come up or the installation
    // does not reach "ready" within 60 seconds. The name keeps both the project folder and its
    // source folder apart from those of other tests.
    const QString project = TestSupport::home() + "/projects/" + name;
    const QString source = TestSupport::home() + "/sources/" + name;
    TestSupport::writeFile(source + "/README.md", "# Source\n");
    QDir().mkpath(project);
    launcher.open(project, std::nullopt, std::nullopt);
    // The launcher learns the address some time after open(), so it may be read only once
    // settings() holds a value.
    if (!QTest::qWaitFor([&] { return launcher.settings().has_value(); }, 60000))
        return std::nullopt;
    const QUrl address = launcher.settings()->address;
    auto model = modelFor(address, project);
    model->start();
    settled(*model);
    // Filled in after the first load has settled, because loading a state writes the form and
    // would replace what was typed before.
    model->form.source = source;
    model->form.key = QStringLiteral("ST");
    model->form.operatorName = QStringLiteral("Olga");
    model->create();
    settled(*model);
    // Creating ends while the project is still "installing"; the model's own polling then brings
    // the later statuses. An installation that ends as "failed" never matches, so the wait runs
    // out and the caller gets nothing.
    if (!QTest::qWaitFor([&] { return model->projectStatus() == std::optional<QString>("ready"); }, 60000))
        return std::nullopt;
    // The model ends here and just the address leaves. It answers for as long as the caller keeps
    // the launcher running.
    return address;
}

// The installation polling over a scripted engine: each read answers the
// next status of the script ("fail": the read fails, "none": no project,
// past its end: still installing). Like the settings window, the owner
// follows the status of every polled state and starts the polls it is given.
class PollingOwner : public QObject
{
public:
    // The reader captures this before m_script is constructed, as members are built in the order
    // of their declaration and the script comes last. No read may therefore happen before the
    // constructor has finished.
    explicit PollingOwner(QStringList script = {})
        : polling(
              std::make_unique<InstallationPolling>(std::chrono::milliseconds(1), [this] { return read(); })),
          m_script(std::move(script))
    {
        // Closes the loop that the settings window has: the status just read goes back into
        // follow(). A repeated "installing" starts no second poll, while "ready", "failed" or a
        // state without a project ends the running one.
        connect(polling.get(), &InstallationPolling::polled, this, [this](const SetupState& state) {
            follow(state.project ? std::optional<QString>(state.project->status) : std::nullopt);
        });
        // Failed reads arrive by this signal and an exception that escapes the poll arrives
        // through follow(), both in the same list. A read reported both ways would show up there
        // twice.
        connect(polling.get(), &InstallationPolling::failed, this,
                [this](const QString& problem) { failures << problem; });
    }

    // Whether the status started a poll.
    bool follow(const std::optional<QString>& status)
    {
        // An empty result means that this status needs no new poll: it is not "installing", or a
        // poll already runs for it.
        std::optional<QCoro::Task<>> poll = polling->follow(status);
        if (!poll)
            return false;
        // Counted before the task is handed over, since a coroutine may run some way, or even end,
        // before detach returns. Counting afterwards could let the count drop below zero for a
        // moment.
        ++running;
        // Nobody awaits the poll from here on; its failure, if there is one, comes back as text in
        // failures. The test learns of its end from the count in running.
        Async::detach(counted(std::move(*poll)), this,
                      [this](std::exception_ptr failure) { failures << AppIssue::describe(failure); });
        return true;
    }

    // Held by pointer and open to the tests so that one of them can destroy it while a poll is
    // under way, as happens when a window closes.
    std::unique_ptr<InstallationPolling> polling;
    // The number of reads begun, and at the same time the index of the next entry in the script. A
    // read that fails counts too.
    int reads = 0;
    // Polls that were started and have not yet come to a normal end. Tests wait for zero here
    // before they compare reads and failures, so that a poll still under way cannot change the
    // numbers afterwards.
    int running = 0;
    QStringList failures;

private:
    QCoro::Task<SetupState> read()
    {
        // The index moves on before the status is judged. With the script {"installing", "fail"},
        // the first read gives an installing project and leaves reads at 1; the second leaves it
        // at 2 and then throws.
        const QString status = m_script.value(reads++, QStringLiteral("installing"));
        // Thrown inside a coroutine, the failure is kept in the task and comes out where the poll
        // awaits it, just as a failed network read would.
        if (status == u"fail")
            throw AppIssue(QStringLiteral("The engine is down."));
        SetupState state;
        // For "none" the project stays empty, which is a good answer about an engine without a
        // project and not a failed read.
        if (status != u"none") {
            state.project.emplace();
            state.project->status = status;
        }
        co_return state;
    }

    // Takes the task by value so that the coroutine's own frame keeps it until it ends; a
    // reference would point to a task that follow() has long left.
    QCoro::Task<> counted(QCoro::Task<> poll)
    {
        // The count goes down only when the poll returns normally. If it throws, the line below is
        // skipped and running stays above zero, so a test that waits for zero times out.
        co_await std::move(poll);
        --running;
    }

    QStringList m_script;
};
} // namespace

// The tests share the folder of TestSupport::home() but no objects: each one builds its own model,
// with its own server or launcher. Tests that install a project use a folder name of their own,
// "model" or "stages", so that neither finds the other's project.
class SettingsModelTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstRoadAgainstTheEngine();
    void badAnswers_data();
    void badAnswers();
    void aSecondActionWhileBusyIsDropped();
    void statusNames_data();
    void statusNames();
    void workflowFiles_data();
    void workflowFiles();
    void stagesText_data();
    void stagesText();
    void stageEditorAgainstTheEngine();
    void stageSaveSendsTheUpdateExactly();
    void stagesRefusedBeforeSending_data();
    void stagesRefusedBeforeSending();
    void stageSaveFailures_data();
    void stageSaveFailures();
    void approvalSendsTheOperatorAsTyped();
    void engineAnswers_data();
    void engineAnswers();
    void pollingStops_data();
    void pollingStops();
    void pollingEndsUnread();
};

// Qt Test runs this slot before the others, so the variable is set before the first model,
// launcher or server of any test exists.
void SettingsModelTest::initTestCase()
{
    // Every request must bypass an environment proxy; this one leads nowhere.
    qputenv("http_proxy", "http://127.0.0.1:9");
}

// One long road on one project: creation, installation, destinations, repository, preview and
// approval, then two later openings. Each part relies on what the part before left in the engine
// and on disk, so their order cannot be changed.
void SettingsModelTest::firstRoadAgainstTheEngine()
{
    const QString project = TestSupport::home() + "/projects/model";
    const QString source = TestSupport::home() + "/sources/model";
    TestSupport::writeFile(source + "/src/main.c", "int main(void) { return 0; }\n");
    TestSupport::writeFile(source + "/.git/HEAD", "ref: refs/heads/main\n");
    QVERIFY(QDir().mkpath(project));
    // Must outlive the models below, as it keeps the engine running that they talk to.
    DashboardLauncher launcher;
    launcher.open(project, std::nullopt, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(launcher.settings().has_value(), 60000);
    const QUrl address = launcher.settings()->address;

    auto model = modelFor(address, project);
    // Before start() there is no state at all, which differs from the state without a project
    // checked after the load. The operator, however, already has a suggested value.
    QVERIFY(!model->state());
    QVERIFY(!model->form.operatorName.isEmpty());
    QStringList statuses;
    // Records the sequence of statuses, not the number of signals: changes before the first state
    // are skipped, and so is a status equal to the last one. Three signals with "installing" in a
    // row add one entry.
    connect(model.get(), &ProjectSettingsModel::changed, model.get(), [&] {
        const QString status = model->projectStatus().value_or(QStringLiteral("none"));
        if (model->state() && (statuses.isEmpty() || statuses.last() != status))
            statuses << status;
    });
    model->start();
    // The action takes hold within the call itself, before any event is processed. Other tests
    // build on this when they take a busy() that is still false as proof that a call was dropped.
    QVERIFY(model->busy());
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QVERIFY(model->state() && !model->state()->project);
    QCOMPARE(model->form.name, QStringLiteral("Local"));
    QCOMPARE(model->form.wikiSite, wikiDefault);

    // The initial form needs a name, a source, a key and an operator.
    model->form.source = source;
    // A branch name typed here is not kept through the installation: the check further down finds
    // the field empty.
    model->form.branch = QStringLiteral("dev");
    // The key has not been set yet. The next check has a key but no operator, so each of the two
    // is shown to be required.
    QVERIFY(!model->canCreate());
    model->form.key = QStringLiteral("QM");
    model->form.operatorName = QString();
    QVERIFY(!model->canCreate());
    // The blanks around the name do not block creation, and they are gone when the form is filled
    // again after the installation.
    model->form.operatorName = QStringLiteral(" Olga ");
    QVERIFY(model->canCreate());
    model->create();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    // The action is over but the installation is not, so the model is idle and its forms are
    // locked all the same.
    QVERIFY(model->installing());
    QVERIFY(!model->formsEnabled());
    // Polled until the installation ends.
    QTRY_VERIFY_WITH_TIMEOUT(model->projectStatus() != std::optional<QString>("installing"), 60000);
    QCOMPARE(model->projectStatus(), std::optional<QString>("ready"));
    // The whole sequence, so the window was told of the installation while it ran and not just of
    // its end.
    QCOMPARE(statuses, (QStringList{"none", "installing", "ready"}));
    QVERIFY(model->formsEnabled());
    QCOMPARE(model->form.source, source);
    QCOMPARE(model->form.branch, QString());
    QCOMPARE(model->form.operatorName, QStringLiteral("Olga"));
    QCOMPARE(model->form.platform, QStringLiteral("local"));
    QVERIFY(!model->form.wikiEnabled);
    QCOMPARE(model->form.wikiSite, wikiDefault);
    QVERIFY(!model->showsConnectionCheck());

    // Saved destinations come back from the engine; unsaved edits do not
    // survive a page switch.
    model->form.platform = QStringLiteral("jira");
    model->form.boardURL = QStringLiteral("https://a.atlassian.net");
    model->form.wikiEnabled = true;
    model->form.wikiSite = QStringLiteral("https://a.atlassian.net");
    model->form.space = QStringLiteral("123");
    model->form.spaceUsesID = true;
    // The platform is already "jira" in the form but not yet saved. The connection check follows
    // the saved destinations, so it appears only after the save below.
    QVERIFY(!model->showsConnectionCheck());
    model->saveDestinations();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QCOMPARE(model->notice(), QStringLiteral("Destinations saved."));
    QVERIFY(model->showsConnectionCheck());
    QCOMPARE(model->form.platform, QStringLiteral("jira"));
    QVERIFY(model->form.wikiEnabled && model->form.spaceUsesID);
    QCOMPARE(model->form.space, QStringLiteral("123"));
    // Two edits on different parts of the form, neither of them saved; the switch of page has to
    // undo both, the source as well as the platform.
    model->form.source = QStringLiteral("typed");
    model->form.platform = QStringLiteral("local");
    model->select(SettingsPage::destinations);
    QCOMPARE(model->form.source, source);
    QCOMPARE(model->form.platform, QStringLiteral("jira"));

    // The repository form.
    model->form.branch = QStringLiteral("dev");
    model->saveRepository();
    QVERIFY(settled(*model));
    QCOMPARE(model->notice(), QStringLiteral("Repository saved."));
    // settled() covers the action alone. An installation begun by the save would run on after it
    // and fill the form again when it ends, so both flags must be down before the branch is read.
    QTRY_VERIFY_WITH_TIMEOUT(!model->installing() && !model->busy(), 60000);
    QCOMPARE(model->form.branch, QString());

    // An engine page lists its files and opens the first one of its
    // preference order that is listed.
    const QMap<QString, QString> workspaces = model->state()->project->workspaces;
    TestSupport::writeFile(workspaces.value("analysis") + "/config/modules.json", "{\"modules\": []}\n");
    TestSupport::writeFile(workspaces.value("analysis") + "/analysis/plan.json", "{\"plan\": []}\n");
    TestSupport::writeFile(workspaces.value("documentation") + "/config/modules.json", "{\"modules\": []}\n");
    model->select(SettingsPage::analysis);
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QVERIFY(!model->paths().isEmpty());
    QVERIFY2(model->file(), qPrintable(model->paths().join(" ")));
    QCOMPARE(model->file()->path, QStringLiteral("analysis/plan.json"));
    // A refresh re-reads the open file.
    TestSupport::writeFile(workspaces.value("analysis") + "/analysis/plan.json", "{\"plan\": [1]}\n");
    model->refresh();
    QVERIFY(settled(*model));
    QCOMPARE(model->file()->text, QStringLiteral("{\"plan\": [1]}\n"));

    // Preview, then approval with the operator as typed.
    QVERIFY(model->canPreview());
    // Leaves two things behind: the preview page as the open file, and a reviewed setup whose
    // status allows an approval.
    model->runPreview();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QVERIFY(model->previewExpanded());
    QCOMPARE(model->file()->path, QStringLiteral(".quillmark/preview.html"));
    QVERIFY(model->reviewed());
    QCOMPARE(model->reviewed()->status, QStringLiteral("ready-for-user-confirmation"));
    QVERIFY(model->showsApproval());
    model->closePreview();
    // Blanks alone count as no operator, although the field is not empty.
    model->form.operatorName = QStringLiteral("   ");
    QVERIFY(!model->canApprove());
    model->form.operatorName = QStringLiteral(" Olga ");
    model->approve();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    // The approval uses up the reviewed setup, so the same preview cannot be approved a second
    // time.
    QVERIFY(!model->reviewed());
    QCOMPARE(model->state()->setup.value("analysis").status, QStringLiteral("approved"));
    QCOMPARE(ProjectSettingsModel::statusName(model->state()->setup.value("analysis").status),
             QStringLiteral("Setup approved"));
    // Read from disk to show that the operator reached the engine's own record. The search finds
    // the name with or without the blanks typed around it.
    const QByteArray stateFile =
        TestSupport::readFile(project + "/.quillmark-dashboard/dashboard-state.json");
    QVERIFY(stateFile.contains("Olga"));
    // Ends the first model so that those below start from the engine and the disk, with nothing
    // carried over.
    model.reset();

    // A target file inside the documentation workspace opens on its page.
    const QString documentation = SettingsProject::load(project)->workspaces.value("documentation");
    auto opened = modelFor(address, project, documentation + "/config/modules.json");
    opened->start();
    QVERIFY(settled(*opened));
    QCOMPARE(opened->problem(), QString());
    // The page follows from the workspace that holds the file, and the file's path becomes
    // relative to that workspace.
    QCOMPARE(opened->page(), SettingsPage::documentation);
    QVERIFY(opened->file());
    QCOMPARE(opened->file()->path, QStringLiteral("config/modules.json"));
    // A sibling folder whose name only starts like the workspace's does not.
    auto earlier = modelFor(address, project, documentation + "-old/config/modules.json");
    earlier->start();
    QVERIFY(settled(*earlier));
    // The folder "<workspace>-old" begins with the same characters as the workspace, so a
    // comparison of plain text beginnings would accept it. The match has to end at a folder
    // boundary; otherwise the window stays on the source page and names the problem.
    QCOMPARE(earlier->page(), SettingsPage::source);
    QCOMPARE(earlier->problem(), QStringLiteral("This file belongs to an earlier setup."));
    launcher.shutdown();
}

// An empty expected text means that some problem must be shown but its wording is left open, as it
// depends on how the answer could not be read.
void SettingsModelTest::badAnswers_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("expected");
    // The text for an error status whose body has no "error" member, be it HTML or other JSON. A
    // body that has one is quoted instead, as in the first row.
    const QString failed = QStringLiteral("The settings request failed.");
    QTest::newRow("400 with error") << CannedServer::answer("400 Bad Request",
                                                            R"({"error":"Enter the name."})")
                                    << "Enter the name.";
    QTest::newRow("500 without error")
        << CannedServer::answer("500 Internal Server Error", "<h1>oops</h1>") << failed;
    QTest::newRow("404 with other members")
        << CannedServer::answer("404 Not Found", R"({"message":"x"})") << failed;
    QTest::newRow("200 malformed") << CannedServer::answer("200 OK", R"({"setup":)") << "";
    // Well-formed JSON with status 200 is still refused: a state without its token does not count
    // as read.
    QTest::newRow("200 without token") << CannedServer::answer("200 OK", R"({"setup":{}})") << "";
}

void SettingsModelTest::badAnswers()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);
    CannedServer server(raw);
    auto model = modelFor(server.url(), TestSupport::home() + "/projects/bad");
    model->start();
    QVERIFY(settled(*model));
    QVERIFY(!model->state());
    if (expected.isEmpty())
        QVERIFY(!model->problem().isEmpty());
    else
        QCOMPARE(model->problem(), expected);
    // Still usable: a refresh asks again and reads a good answer.
    server.setAnswer(CannedServer::answer("200 OK", R"({"setup":{},"csrf_token":"t"})"));
    model->refresh();
    QVERIFY(settled(*model));
    // One request from start() and one from refresh(). The bad answer was not asked for again
    // behind the user's back, and it did not leave the model stuck as busy.
    QCOMPARE(server.heads.size(), 2);
    QCOMPARE(model->problem(), QString());
    QVERIFY(model->state() && !model->state()->project);
}

void SettingsModelTest::aSecondActionWhileBusyIsDropped()
{
    quint16 port;
    {
        // The system picks a free port, and the end of this block closes it again. The address
        // below is then one where nothing listens, and the connection is refused at once instead
        // of timing out.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        port = closed.serverPort();
    }
    // An engine that is down: the transport's own text.
    auto down = modelFor(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), TestSupport::home());
    down->start();
    QVERIFY(settled(*down));
    QVERIFY2(down->problem().contains(QStringLiteral("refused"), Qt::CaseInsensitive),
             qPrintable(down->problem()));

    CannedServer server(CannedServer::answer("200 OK", R"({"setup":{},"csrf_token":"t"})"));
    auto model = modelFor(server.url(), TestSupport::home());
    model->refresh();
    // No event is processed between the two calls, so the first is certain to be still running.
    // The single request counted below shows that the second was dropped and not queued for later.
    model->refresh();
    QVERIFY(model->busy());
    QVERIFY(settled(*model));
    QCOMPARE(server.heads.size(), 1);
}

// Known words get a text for the user, and two of them share one. Any other word comes back
// unchanged, so a status this window does not know is still shown, and a difference in case is
// enough to make a word unknown.
void SettingsModelTest::statusNames_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("expected");
    QTest::newRow("installing") << "installing" << QStringLiteral("Installing…");
    QTest::newRow("needs-analysis") << "needs-analysis"
                                    << "Awaiting source analysis";
    QTest::newRow("needs-confirmation") << "needs-confirmation"
                                        << "Ready for setup review";
    QTest::newRow("ready") << "ready-for-user-confirmation"
                           << "Ready for setup review";
    QTest::newRow("approved") << "approved"
                              << "Setup approved";
    QTest::newRow("failed") << "failed"
                            << "Setup failed";
    QTest::newRow("unknown word") << "configured"
                                  << "configured";
    QTest::newRow("case matters") << "Approved"
                                  << "Approved";
}

void SettingsModelTest::statusNames()
{
    QFETCH(QString, status);
    QFETCH(QString, expected);
    QCOMPARE(ProjectSettingsModel::statusName(status), expected);
}

// Two exact relative paths are accepted. The comparison takes the whole path, with its case and
// without tidying it first, so "./config/workflow.json" fails although it names the same file.
void SettingsModelTest::workflowFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("workflow");
    QTest::newRow("analysis") << "config/workflow.json" << true;
    QTest::newRow("documentation") << "system/workflow.json" << true;
    QTest::newRow("same name in another folder") << "templates/config/workflow.json" << false;
    QTest::newRow("at the top") << "workflow.json" << false;
    QTest::newRow("other case") << "config/Workflow.json" << false;
    QTest::newRow("dot segment") << "./config/workflow.json" << false;
    QTest::newRow("other file") << "config/modules.json" << false;
}

void SettingsModelTest::workflowFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, workflow);
    QCOMPARE(WorkflowStages::isWorkflowFile(path), workflow);
}

void SettingsModelTest::stagesText_data()
{
    QTest::addColumn<QString>("file");
    // The editor's text, or the start of the refusal.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("opens");
    const QString notEditable = QStringLiteral("The workflow's \"stages\" value is neither");
    // Keys are sorted at each level, the slash and the Cyrillic letters stay as they are, and the
    // member "other" is left out, as the editor shows the value of "stages" alone.
    QTest::newRow("stages sorted, slash kept")
        << QStringLiteral(R"({"stages": [{"z": 1, "a": "x/y", "m": {"k": "Этап", "b": null}}], "other": 2})")
        << QStringLiteral("[\n    {\n        \"a\": \"x/y\",\n        \"m\": {\n            \"b\": null,\n"
                          "            \"k\": \"Этап\"\n        },\n        \"z\": 1\n    }\n]\n")
        << true;
    // An object is as good as an array here. Empty containers are still written over two lines,
    // which the expected text has to repeat exactly.
    QTest::newRow("stages an object")
        << QStringLiteral(R"({"stages": {"b": [], "a": {}}})")
        << QStringLiteral("{\n    \"a\": {\n    },\n    \"b\": [\n    ]\n}\n") << true;
    // A missing "stages" opens as an empty list, whereas a "stages" that is null is refused in the
    // last row: absence and null are not treated alike.
    QTest::newRow("no stages") << QStringLiteral(R"({"steps": [1]})") << QStringLiteral("[\n]\n") << true;
    // A list at the top has no "stages" member, so it counts as missing. The one inside the list's
    // first object is not searched for.
    QTest::newRow("top level array") << QStringLiteral(R"([{"stages": [1]}])") << QStringLiteral("[\n]\n")
                                     << true;
    // Counting from 1, the comma is character 14 and the bracket that cannot follow it is
    // character 15, so the position names the offending character. The reader's own reason comes
    // after it and is not compared.
    QTest::newRow("not JSON") << QStringLiteral(R"({"stages": [1,]})")
                              << QStringLiteral("The JSON text is not valid at line 1, column 15: ") << false;
    QTest::newRow("empty file") << QString() << QStringLiteral("The JSON text is not valid") << false;
    // Valid JSON, but neither an object nor an array, so it gets a message of its own without a
    // position.
    QTest::newRow("bare string") << QStringLiteral(R"("stages")")
                                 << QStringLiteral("The JSON text must be an object or an array.") << false;
    QTest::newRow("stages a string") << QStringLiteral(R"({"stages": "draft"})") << notEditable << false;
    QTest::newRow("stages a number") << QStringLiteral(R"({"stages": 3})") << notEditable << false;
    QTest::newRow("stages true") << QStringLiteral(R"({"stages": true})") << notEditable << false;
    QTest::newRow("stages null") << QStringLiteral(R"({"stages": null})") << notEditable << false;
}

void SettingsModelTest::stagesText()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    QFETCH(bool, opens);
    QString text;
    QString refusal;
    // Only the refusal meant for the user is caught; an exception of another type would escape and
    // break the run. If nothing is thrown where a refusal is expected, the refusal stays empty and
    // the prefix check fails.
    try {
        text = WorkflowStages::editorText(file);
    } catch (const AppIssue& issue) {
        refusal = issue.message();
    }
    if (opens) {
        // Checked before the text, so that an unexpected refusal is shown with its reason and not
        // as a mere difference from an empty text.
        QCOMPARE(refusal, QString());
        QCOMPARE(text, expected);
    } else {
        QVERIFY2(refusal.startsWith(expected), qPrintable(refusal));
    }
}

// Runs the editor against an installed project, so the digests, the files on disk and the
// retracted approval are the engine's own. The canned tests after it cover the exact requests and
// the failures.
void SettingsModelTest::stageEditorAgainstTheEngine()
{
    DashboardLauncher launcher;
    const std::optional<QUrl> address = readyProject(launcher, "stages");
    QVERIFY(address);
    const QString project = TestSupport::home() + "/projects/stages";
    auto model = modelFor(*address, project);
    model->start();
    QVERIFY(settled(*model));
    const QMap<QString, QString> workspaces = model->state()->project->workspaces;
    const QString analysisFile = workspaces.value("analysis") + "/config/workflow.json";

    // A preview leaves an approval to give, which a saved workflow retracts.
    TestSupport::writeFile(workspaces.value("analysis") + "/config/modules.json", "{\"modules\": []}\n");
    model->select(SettingsPage::analysis);
    QVERIFY(settled(*model));
    QVERIFY(model->paths().contains("config/workflow.json"));
    model->runPreview();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QVERIFY(model->showsApproval());
    model->closePreview();
    // The button belongs to an open workflow file, and none has been opened yet.
    QVERIFY(!model->showsStageButton());
    model->open("config/workflow.json");
    QVERIFY(settled(*model));
    QVERIFY(model->showsStageButton());

    // The file's stages, indented with sorted keys.
    const QString seeded = QStringLiteral(
        "[\n    {\n        \"id\": \"draft\",\n        \"title\": \"Draft\"\n    },\n    {\n        \"id\": "
        "\"review\",\n        \"title\": \"Review\"\n    },\n    {\n        \"id\": \"publish\",\n        "
        "\"title\": \"Publish\"\n    }\n]\n");
    model->openStageEditor();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QCOMPARE(model->editStages(), std::optional<QString>(seeded));

    // The rest of the window is locked while the editor is open.
    QVERIFY(!model->showsStageButton());
    QVERIFY(!model->canPreview());
    QVERIFY(!model->canApprove());
    QVERIFY(!model->canSwitchQueue());
    // Four calls in a row that must all be ignored. If one had begun a request, busy() would be
    // true right after it, without waiting; page, file and queue view are compared for what
    // changes without a request.
    model->open("config/modules.json");
    model->refresh();
    model->select(SettingsPage::documentation);
    model->setShowsQueue(true);
    QVERIFY(!model->busy());
    QCOMPARE(model->page(), SettingsPage::analysis);
    QCOMPARE(model->file()->path, QStringLiteral("config/workflow.json"));
    QVERIFY(!model->showsQueue());

    // Cancel discards the edit; the next opening starts from the file.
    model->setStagesText("[]");
    model->cancelStageEditor();
    QVERIFY(!model->editStages());
    model->openStageEditor();
    QVERIFY(settled(*model));
    QCOMPARE(model->editStages(), std::optional<QString>(seeded));

    // A save: the engine's new file, the editor closed, the approval gone.
    const QString oldDigest = model->file()->sha256;
    model->setStagesText(QStringLiteral("[{\"id\": \"a/b\", \"title\": \"Черновик\"}]"));
    model->saveStageEditor();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QCOMPARE(model->notice(), QStringLiteral("Workflow saved. Preview the new version."));
    QVERIFY(!model->editStages());
    QVERIFY(!model->reviewed());
    QVERIFY(!model->showsApproval());
    QCOMPARE(model->file()->path, QStringLiteral("config/workflow.json"));
    QVERIFY(model->file()->sha256 != oldDigest);
    // The model shows what the engine wrote, not the text as typed. The stages are then compared
    // as JSON values, so the spacing the engine chooses does not matter.
    QCOMPARE(QString::fromUtf8(TestSupport::readFile(analysisFile)), model->file()->text);
    const QJsonValue saved = QJsonDocument::fromJson(model->file()->text.toUtf8()).object().value("stages");
    QCOMPARE(saved, QJsonValue(QJsonArray{QJsonObject{{"id", "a/b"}, {"title", "Черновик"}}}));
    // The reload shows what the engine now reports.
    QCOMPARE(model->state()->setup.value("analysis").status, QStringLiteral("needs-confirmation"));

    // A file changed since it was opened: the engine refuses the digest and
    // the edit stays for another try.
    model->openStageEditor();
    QVERIFY(settled(*model));
    // Written behind the model's back: it still holds the digest from its own last read, and the
    // save below sends that one.
    TestSupport::writeFile(analysisFile, "{\"stages\": [{\"id\": \"other\"}]}\n");
    model->setStagesText("[]");
    model->saveStageEditor();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QStringLiteral("The workflow file changed. Open it again."));
    QCOMPARE(model->editStages(), std::optional<QString>("[]"));
    // The refused save has left the other version on disk untouched.
    QCOMPARE(TestSupport::readFile(analysisFile), QByteArray("{\"stages\": [{\"id\": \"other\"}]}\n"));
    // Reopened from the list, the file's new version saves.
    model->cancelStageEditor();
    // Cancelling closes the editor but keeps the file as it was read, old digest included. Opening
    // it from the list reads it again, and only then can a save succeed.
    model->open("config/workflow.json");
    QVERIFY(settled(*model));
    model->openStageEditor();
    QVERIFY(settled(*model));
    QCOMPARE(model->editStages(), std::optional<QString>("[\n    {\n        \"id\": \"other\"\n    }\n]\n"));
    // Saving without an edit is allowed; what matters to the engine is that the digest fits.
    model->saveStageEditor();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QVERIFY(!model->editStages());

    // The documentation engine's workflow file, with stages as an object.
    model->select(SettingsPage::documentation);
    QVERIFY(settled(*model));
    model->open("system/workflow.json");
    QVERIFY(settled(*model));
    QVERIFY(model->showsStageButton());
    model->openStageEditor();
    QVERIFY(settled(*model));
    QVERIFY(model->editStages()->contains("\"outline\""));
    // The typed value replaces "stages" as a whole. The old object held "outline", the new one has
    // the single member "order", and the comparison at the end would fail if the two had been
    // merged.
    model->setStagesText(R"({"order": ["outline"]})");
    model->saveStageEditor();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QCOMPARE(model->file()->path, QStringLiteral("system/workflow.json"));
    const QByteArray documentation =
        TestSupport::readFile(workspaces.value("documentation") + "/system/workflow.json");
    QCOMPARE(QJsonDocument::fromJson(documentation).object().value("stages"),
             QJsonValue(QJsonObject{{"order", QJsonArray{"outline"}}}));
    launcher.shutdown();
}

void SettingsModelTest::stageSaveSendsTheUpdateExactly()
{
    // A "stages" value the save could not send back opens no editor.
    CannedServer server(everyAnswer(R"({"stages": "draft"})"));
    auto model = editingOver(server);
    // The file itself opens normally; it is the editor that refuses, with its problem shown and
    // nothing to edit.
    QVERIFY(model->file());
    QVERIFY(!model->editStages());
    QVERIFY2(model->problem().startsWith("The workflow's \"stages\" value is neither"),
             qPrintable(model->problem()));

    server.setAnswer(everyAnswer(workflowText));
    // Gives the model an approval to offer, so that the check after the save shows it being
    // retracted and not just absent from the start.
    model->runPreview();
    QVERIFY(settled(*model));
    QVERIFY(model->showsApproval());
    model->closePreview();
    // Needed because the model still holds the file with the unusable stages; the server's new
    // answer counts only once it is asked again.
    model->open("config/workflow.json");
    QVERIFY(settled(*model));
    model->openStageEditor();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QCOMPARE(
        model->editStages(),
        std::optional<QString>("[\n    {\n        \"id\": \"a/b\",\n        \"title\": \"T\"\n    }\n]\n"));

    // Keys out of order, Cyrillic letters and a bare number among the stages, to see what the
    // request makes of each.
    model->setStagesText(QStringLiteral("[{\"title\": \"Этап\", \"id\": \"a/b\"}, 2.5]"));
    // The count before the save is also the index of its first request, so heads.at(before) is the
    // update and heads.at(before + 1) the read of the state.
    const qsizetype before = server.heads.size();
    model->saveStageEditor();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    // The update, then the state read again; the list is not.
    QCOMPARE(server.heads.size(), before + 2);
    QVERIFY(server.heads.at(before).startsWith("POST /api/settings/stages "));
    // Compact JSON with sorted keys at both levels: "id" has moved before "title". The letters
    // travel as UTF-8 and the slash unescaped, and the digest is that of the file as it was read.
    QCOMPARE(server.bodies.at(before),
             QByteArray(R"({"engine":"analysis","sha256":"abc","stages":[{"id":"a/b","title":"Этап"},2.5],)"
                        R"("workspace":"/data/p/.quillmark-dashboard/analysis"})"));
    QVERIFY(server.heads.at(before + 1).startsWith("GET /api/state "));
    QVERIFY(!model->editStages());
    QVERIFY(!model->reviewed());
    QCOMPARE(model->notice(), QStringLiteral("Workflow saved. Preview the new version."));

    // Without the engine's workspace entry a save does nothing at all.
    CannedServer bare(everyAnswer(workflowText, false));
    auto without = editingOver(bare);
    // The editor opens without the entry, since its text comes from the file; the entry is needed
    // for the save, whose request has to name the workspace.
    QVERIFY(without->editStages());
    const qsizetype asked = bare.heads.size();
    without->saveStageEditor();
    QVERIFY(settled(*without));
    QCOMPARE(bare.heads.size(), asked);
    QCOMPARE(without->problem(), QString());
    QVERIFY(without->editStages());
}

// Each text is stopped by the window itself. Rows that end in a colon fix line and column, both
// counted from 1; those with only the opening words leave the position open.
void SettingsModelTest::stagesRefusedBeforeSending_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");
    const QString invalid = QStringLiteral("The JSON text is not valid at line ");
    // The column of the character the reader could not take, for every kind of error.
    QTest::newRow("trailing comma") << "[{\"id\": \"a\"},]" << invalid + "1, column 14: ";
    // The characters are "[", "1", a blank and "2", so the second number, at column 4, is where a
    // comma or bracket was due.
    QTest::newRow("missing separator") << "[1 2]" << invalid + "1, column 4: ";
    QTest::newRow("missing colon") << "[{\"id\" 1}]" << invalid + "1, column 8: ";
    // For a broken word the position is its first letter, not the place where it goes wrong.
    QTest::newRow("bad value") << "[\n  tru]" << invalid + "2, column 3: ";
    QTest::newRow("array closed as object") << "[1}" << invalid + "1, column 3: ";
    QTest::newRow("bad number") << "[1e]" << invalid + "1, column 4: ";
    QTest::newRow("garbage at the end") << "[]\n ]" << invalid + "2, column 2: ";
    // The word "Этап" has 4 letters but 8 bytes in UTF-8. A byte offset applied to the letters
    // would land 4 places too far along, so the offset must be converted before lines and columns
    // are counted; the "x" then stands at column 10.
    QTest::newRow("on a later line, after Cyrillic")
        << "[\n  {\"id\": \"Этап\"},\n  {\"id\": x}\n]" << invalid + "3, column 10: ";
    QTest::newRow("unclosed") << "[{\"id\": \"Этап\"}" << invalid;
    QTest::newRow("garbage after") << "[] []" << invalid;
    QTest::newRow("empty") << "" << invalid;
    // These are complete JSON values, so there is no position to report; the objection is to their
    // kind.
    const QString bare = QStringLiteral("The JSON text must be an object or an array.");
    QTest::newRow("bare string") << "\"draft\"" << bare;
    QTest::newRow("bare number") << " 12 " << bare;
    QTest::newRow("null") << "null" << bare;
}

void SettingsModelTest::stagesRefusedBeforeSending()
{
    QFETCH(QString, text);
    QFETCH(QString, problem);
    CannedServer server(everyAnswer(workflowText));
    auto model = editingOver(server);
    QVERIFY(model->editStages());
    model->setStagesText(text);
    const qsizetype asked = server.heads.size();
    model->saveStageEditor();
    QVERIFY(settled(*model));
    // The number of requests has not moved, so the refusal came without asking the engine.
    QCOMPARE(server.heads.size(), asked);
    QVERIFY2(model->problem().startsWith(problem), qPrintable(model->problem()));
    // The text stays exactly as typed, for the user to correct. In the row "empty" the value is an
    // empty text, which still means an open editor; a closed one holds no value.
    QCOMPARE(model->editStages(), std::optional<QString>(text));
}

// An empty raw answer stands for an engine that cannot be reached, and the test then closes the
// server. An empty expected text again means any problem at all.
void SettingsModelTest::stageSaveFailures_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("expected");
    const QString failed = QStringLiteral("The settings request failed.");
    QTest::newRow("file changed") << CannedServer::answer(
                                         "409 Conflict",
                                         R"({"error":"The workflow file changed. Open it again."})")
                                  << "The workflow file changed. Open it again.";
    // The same status as the row above with another message: the text comes from the answer and is
    // not derived from the status.
    QTest::newRow("state changed under the window")
        << CannedServer::answer("409 Conflict",
                                R"({"error":"The workspace does not belong to this engine."})")
        << "The workspace does not belong to this engine.";
    QTest::newRow("400 with error") << CannedServer::answer(
                                           "400 Bad Request",
                                           R"({"error":"The stages must be a JSON array or object."})")
                                    << "The stages must be a JSON array or object.";
    QTest::newRow("500 without error")
        << CannedServer::answer("500 Internal Server Error", "<h1>oops</h1>") << failed;
    QTest::newRow("422 with other members")
        << CannedServer::answer("422 Unprocessable Entity", R"({"message":"x"})") << failed;
    QTest::newRow("200 malformed") << CannedServer::answer("200 OK", R"({"path":)") << "";
    // Status 200 and valid JSON are not enough. An answer without the file's text and digest could
    // not replace the open file, so it counts as a failure and the edit is kept.
    QTest::newRow("200 not a file") << CannedServer::answer("200 OK", R"({"path":"config/workflow.json"})")
                                    << "";
    QTest::newRow("engine down") << QByteArray() << "refused";
}

void SettingsModelTest::stageSaveFailures()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);
    CannedServer server(everyAnswer(workflowText));
    auto model = editingOver(server);
    QVERIFY(model->editStages());
    const QString typed = QStringLiteral("[{\"id\": \"x\"}]");
    model->setStagesText(typed);
    // Noted before the server closes, because the model keeps its address: to be reached again,
    // the server must listen on this very port.
    const quint16 port = server.serverPort();
    if (raw.isEmpty())
        server.close();
    else
        server.setAnswer(raw);
    model->saveStageEditor();
    QVERIFY(settled(*model));
    if (expected.isEmpty())
        QVERIFY(!model->problem().isEmpty());
    else if (raw.isEmpty())
        QVERIFY2(model->problem().contains(expected, Qt::CaseInsensitive), qPrintable(model->problem()));
    else
        QCOMPARE(model->problem(), expected);
    // The edit stays, against the file as it was read.
    QCOMPARE(model->editStages(), std::optional<QString>(typed));
    // The digest is unchanged too, so the retry below sends "abc" again, as if the failed save had
    // not happened.
    QCOMPARE(model->file()->sha256, QStringLiteral("abc"));
    QVERIFY(model->notice().isEmpty());

    // Still usable: the next save goes through.
    if (raw.isEmpty())
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
    server.setAnswer(everyAnswer(workflowText));
    model->saveStageEditor();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QVERIFY(!model->editStages());
    // The last of them, since a failed attempt that reached the server has left a body there as
    // well. The retry carries the text that survived the failure.
    QCOMPARE(bodiesOf(server, "POST /api/settings/stages ").constLast(),
             QByteArray(R"({"engine":"analysis","sha256":"abc","stages":[{"id":"x"}],)"
                        R"("workspace":"/data/p/.quillmark-dashboard/analysis"})"));
}

void SettingsModelTest::approvalSendsTheOperatorAsTyped()
{
    CannedServer server(everyAnswer(workflowText));
    auto model = modelFor(server.url(), TestSupport::home() + "/projects/canned");
    model->start();
    QVERIFY(settled(*model));
    model->select(SettingsPage::analysis);
    QVERIFY(settled(*model));
    model->runPreview();
    QVERIFY(settled(*model));
    QVERIFY(model->showsApproval());
    // Every reload restores the engine's operator; the field is typed after.
    QCOMPARE(model->form.operatorName, QStringLiteral("Olga"));
    // Typed after the preview has settled, as a load before that would have overwritten it. The
    // blanks and the Cyrillic letters let the body below show whether anything was cut or escaped.
    model->form.operatorName = QStringLiteral("  Анна  ");
    model->approve();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    // Exactly one approval was sent. The operator keeps both blanks on each side, and the digest
    // ties the approval to the preview that was shown.
    QCOMPARE(bodiesOf(server, "POST /api/setup/approve "),
             QList<QByteArray>{R"({"digest":"d1","engine":"analysis","operator":"  Анна  "})"});
    QVERIFY(!model->reviewed());
}

// Two calls share one table: a true "listing" asks for the files, false for the connection check.
// An expected value that is absent means the call must fail, so the empty text of "no files" is a
// good answer and not a refusal.
void SettingsModelTest::engineAnswers_data()
{
    QTest::addColumn<bool>("listing");
    QTest::addColumn<QByteArray>("body");
    // The listed paths joined by "|", or the check's message; nothing for a
    // refused answer.
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("files") << true << QByteArray(R"({"files":["a.json","b/c.json"]})")
                           << std::optional<QString>("a.json|b/c.json");
    QTest::newRow("no files") << true << QByteArray(R"({"files":[]})") << std::optional<QString>("");
    // One wrong entry refuses the whole list; "a.json" is not passed on alone.
    QTest::newRow("a path not a string")
        << true << QByteArray(R"({"files":["a.json",1]})") << std::optional<QString>();
    QTest::newRow("files not a list")
        << true << QByteArray(R"({"files":"a.json"})") << std::optional<QString>();
    QTest::newRow("files missing") << true << QByteArray("{}") << std::optional<QString>();
    QTest::newRow("a bare list") << true << QByteArray(R"(["a.json"])") << std::optional<QString>();
    QTest::newRow("message") << false << QByteArray(R"({"message":"Connected."})")
                             << std::optional<QString>("Connected.");
    QTest::newRow("message missing") << false << QByteArray("{}") << std::optional<QString>();
    QTest::newRow("message not a string")
        << false << QByteArray(R"({"message":3})") << std::optional<QString>();
}

void SettingsModelTest::engineAnswers()
{
    QFETCH(bool, listing);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<QString>, expected);
    CannedServer server(CannedServer::answer("200 OK", body));
    const SettingsEngine engine(server.url());
    // Joins the paths so that both calls end in a single text. The lambda is kept in a variable
    // because a coroutine reaches its captures through the closure object, which must still exist
    // whenever the coroutine resumes.
    auto listed = [&]() -> QCoro::Task<QString> {
        const QStringList paths = co_await engine.files(QStringLiteral("analysis"));
        co_return paths.join(u'|');
    };
    const TestSupport::Finished<QString> answer =
        listing ? TestSupport::finish(listed()) : TestSupport::finish(engine.check(QStringLiteral("jira")));
    QCOMPARE(server.heads.size(), 1);
    QVERIFY(server.heads.constFirst().startsWith(listing ? "GET /api/setup/analysis/files "
                                                         : "POST /api/connections/check "));
    // The pair of checks makes the outcomes exclude each other: a good answer has a value and no
    // failure text, a refused one a failure text and no value.
    QCOMPARE(answer.value, expected);
    QCOMPARE(answer.failure.isEmpty(), expected.has_value());
}

void SettingsModelTest::pollingStops_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<int>("reads");
    QTest::addColumn<QStringList>("failures");
    // The read that ends the poll is counted too: two times "installing" and then "ready" make 3.
    QTest::newRow("installed") << QStringList{"installing", "installing", "ready"} << 3 << QStringList();
    QTest::newRow("installation failed") << QStringList{"installing", "failed"} << 2 << QStringList();
    QTest::newRow("project gone") << QStringList{"none"} << 1 << QStringList();
    // Reported once, not retried.
    QTest::newRow("read failed") << QStringList{"installing", "fail"} << 2
                                 << QStringList{"The engine is down."};
}

// Neither a missing project nor a finished one starts a poll; "installing" does. The wait is for
// the end of the poll and not for a number of reads, so one read too many would be noticed.
void SettingsModelTest::pollingStops()
{
    QFETCH(QStringList, script);
    QFETCH(int, reads);
    QFETCH(QStringList, failures);
    PollingOwner owner(script);
    QVERIFY(!owner.follow(std::nullopt));
    QVERIFY(!owner.follow(QStringLiteral("ready")));
    QVERIFY(owner.follow(QStringLiteral("installing")));
    QTRY_COMPARE(owner.running, 0);
    QCOMPARE(owner.reads, reads);
    QCOMPARE(owner.failures, failures);
}

void SettingsModelTest::pollingEndsUnread()
{
    // One poll per status: the same status again starts none.
    PollingOwner same({"ready"});
    QVERIFY(same.follow(QStringLiteral("installing")));
    // The first poll is still in its pause here. A second one would double the reads and be
    // counted in running.
    QVERIFY(!same.follow(QStringLiteral("installing")));
    QTRY_COMPARE(same.running, 0);
    QCOMPARE(same.reads, 1);

    // A new status during the pause ends the poll before it reads; the next
    // installation gets a poll of its own.
    PollingOwner superseded({"ready"});
    QVERIFY(superseded.follow(QStringLiteral("installing")));
    // Follows without any event processed in between, so the poll cannot have read yet. It ends by
    // itself at the end of its pause, which is why running falls to zero with no read made.
    QVERIFY(!superseded.follow(QStringLiteral("ready")));
    QTRY_COMPARE(superseded.running, 0);
    QCOMPARE(superseded.reads, 0);
    QVERIFY(superseded.follow(QStringLiteral("installing")));
    QTRY_COMPARE(superseded.running, 0);
    // The script's single entry was still unread, so the new poll gets "ready" at its first read
    // and ends.
    QCOMPARE(superseded.reads, 1);

    // A poll that ended at a failed read no longer stands for its status: a
    // later state that still says "installing", as a refresh reads, polls again.
    PollingOwner failing({"fail", "ready"});
    QVERIFY(failing.follow(QStringLiteral("installing")));
    QTRY_COMPARE(failing.running, 0);
    // The failure is reported once and the poll has ended; the next read happens because of the
    // follow() below and not by a retry.
    QCOMPARE(failing.failures, QStringList{"The engine is down."});
    QVERIFY(failing.follow(QStringLiteral("installing")));
    QTRY_COMPARE(failing.running, 0);
    // One failed read and one good one, each from a poll of its own.
    QCOMPARE(failing.reads, 2);

    // With its object gone the poll ends without reading.
    PollingOwner closed;
    QVERIFY(closed.follow(QStringLiteral("installing")));
    // Destroys the object while its poll is suspended. The script is empty and would answer
    // "installing" without end, so a poll that went on would show up in reads and never bring
    // running to zero.
    closed.polling.reset();
    QTRY_COMPARE(closed.running, 0);
    QCOMPARE(closed.reads, 0);
    // The poll ended quietly: a closed window is no failure to report.
    QCOMPARE(closed.failures, QStringList());
}

// Runs with an event loop but without a graphical application, which the timers, the network and
// the model need no more than. No test here creates a window.
QTEST_GUILESS_MAIN(SettingsModelTest)
#include "tst_settingsmodel.moc"
