// The project settings window's state and actions, without a window: the
// whole first road against the real engine stand-in, and the window's
// answers to an engine that is down or answers badly.
#include "CannedServer.h"
#include "setup/DashboardLauncher.h"
#include "setup/ProjectSettingsModel.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QString wikiDefault = QStringLiteral("https://wiki.example.net");

std::unique_ptr<ProjectSettingsModel> modelFor(const QUrl& address, const QString& folder,
                                               std::optional<QString> file = std::nullopt)
{
    ProjectSettingsTarget target;
    target.folder = folder;
    target.address = address;
    target.file = std::move(file);
    target.projectName = QStringLiteral("Local");
    auto model = std::make_unique<ProjectSettingsModel>(target);
    model->defaultWikiSite = [] { return wikiDefault; };
    return model;
}

// Waits for the running action, then for the window to be idle.
bool settled(ProjectSettingsModel& model)
{
    QTest::qWait(0);
    return QTest::qWaitFor([&] { return !model.busy(); }, 60000);
}

} // namespace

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
};

void SettingsModelTest::initTestCase()
{
    // Every request must bypass an environment proxy; this one leads nowhere.
    qputenv("http_proxy", "http://127.0.0.1:9");
}

void SettingsModelTest::firstRoadAgainstTheEngine()
{
    const QString project = TestSupport::home() + "/projects/model";
    const QString source = TestSupport::home() + "/sources/model";
    TestSupport::writeFile(source + "/src/main.c", "int main(void) { return 0; }\n");
    TestSupport::writeFile(source + "/.git/HEAD", "ref: refs/heads/main\n");
    QVERIFY(QDir().mkpath(project));
    DashboardLauncher launcher;
    launcher.open(project, std::nullopt, std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(launcher.settings().has_value(), 60000);
    const QUrl address = launcher.settings()->address;

    auto model = modelFor(address, project);
    QVERIFY(!model->state());
    QVERIFY(!model->form.operatorName.isEmpty());
    QStringList statuses;
    connect(model.get(), &ProjectSettingsModel::changed, model.get(), [&] {
        const QString status = model->projectStatus().value_or(QStringLiteral("none"));
        if (model->state() && (statuses.isEmpty() || statuses.last() != status))
            statuses << status;
    });
    model->start();
    QVERIFY(model->busy());
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QVERIFY(model->state() && !model->state()->project);
    QCOMPARE(model->form.name, QStringLiteral("Local"));
    QCOMPARE(model->form.wikiSite, wikiDefault);

    // The initial form needs a name, a source, a key and an operator.
    model->form.source = source;
    model->form.branch = QStringLiteral("dev");
    QVERIFY(!model->canCreate());
    model->form.key = QStringLiteral("QM");
    model->form.operatorName = QString();
    QVERIFY(!model->canCreate());
    model->form.operatorName = QStringLiteral(" Olga ");
    QVERIFY(model->canCreate());
    model->create();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QVERIFY(model->installing());
    QVERIFY(!model->formsEnabled());
    // Polled until the installation ends.
    QTRY_VERIFY_WITH_TIMEOUT(model->projectStatus() != std::optional<QString>("installing"), 60000);
    QCOMPARE(model->projectStatus(), std::optional<QString>("ready"));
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
    QVERIFY(!model->showsConnectionCheck());
    model->saveDestinations();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QCOMPARE(model->notice(), QStringLiteral("Destinations saved."));
    QVERIFY(model->showsConnectionCheck());
    QCOMPARE(model->form.platform, QStringLiteral("jira"));
    QVERIFY(model->form.wikiEnabled && model->form.spaceUsesID);
    QCOMPARE(model->form.space, QStringLiteral("123"));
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
    model->runPreview();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QVERIFY(model->previewExpanded());
    QCOMPARE(model->file()->path, QStringLiteral(".quillmark/preview.html"));
    QVERIFY(model->reviewed());
    QCOMPARE(model->reviewed()->status, QStringLiteral("ready-for-user-confirmation"));
    QVERIFY(model->showsApproval());
    model->closePreview();
    model->form.operatorName = QStringLiteral("   ");
    QVERIFY(!model->canApprove());
    model->form.operatorName = QStringLiteral(" Olga ");
    model->approve();
    QVERIFY(settled(*model));
    QCOMPARE(model->problem(), QString());
    QVERIFY(!model->reviewed());
    QCOMPARE(model->state()->setup.value("analysis").status, QStringLiteral("approved"));
    QCOMPARE(ProjectSettingsModel::statusName(model->state()->setup.value("analysis").status),
             QStringLiteral("Setup approved"));
    const QByteArray stateFile =
        TestSupport::readFile(project + "/.quillmark-dashboard/dashboard-state.json");
    QVERIFY(stateFile.contains("Olga"));
    model.reset();

    // A target file inside the documentation workspace opens on its page.
    const QString documentation = SettingsProject::load(project)->workspaces.value("documentation");
    auto opened = modelFor(address, project, documentation + "/config/modules.json");
    opened->start();
    QVERIFY(settled(*opened));
    QCOMPARE(opened->problem(), QString());
    QCOMPARE(opened->page(), SettingsPage::documentation);
    QVERIFY(opened->file());
    QCOMPARE(opened->file()->path, QStringLiteral("config/modules.json"));
    // A sibling folder whose name only starts like the workspace's does not.
    auto earlier = modelFor(address, project, documentation + "-old/config/modules.json");
    earlier->start();
    QVERIFY(settled(*earlier));
    QCOMPARE(earlier->page(), SettingsPage::source);
    QCOMPARE(earlier->problem(), QStringLiteral("This file belongs to an earlier setup."));
    launcher.shutdown();
}

void SettingsModelTest::badAnswers_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("expected");
    const QString failed = QStringLiteral("The settings request failed.");
    QTest::newRow("400 with error") << CannedServer::answer("400 Bad Request",
                                                            R"({"error":"Enter the name."})")
                                    << "Enter the name.";
    QTest::newRow("500 without error")
        << CannedServer::answer("500 Internal Server Error", "<h1>oops</h1>") << failed;
    QTest::newRow("404 with other members")
        << CannedServer::answer("404 Not Found", R"({"message":"x"})") << failed;
    QTest::newRow("200 malformed") << CannedServer::answer("200 OK", R"({"setup":)") << "";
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
    QCOMPARE(server.heads.size(), 2);
    QCOMPARE(model->problem(), QString());
    QVERIFY(model->state() && !model->state()->project);
}

void SettingsModelTest::aSecondActionWhileBusyIsDropped()
{
    quint16 port;
    {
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
    model->refresh();
    QVERIFY(model->busy());
    QVERIFY(settled(*model));
    QCOMPARE(server.heads.size(), 1);
}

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

QTEST_GUILESS_MAIN(SettingsModelTest)
#include "tst_settingsmodel.moc"
