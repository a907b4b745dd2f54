// Project setup asked for in a chat, with the fake agent tools and the real
// engine stand-in behind the session's own setup backend: the whole run,
// its messages, a second chat on the same project, Stop, parking and
// resuming, each checked again from the record on disk.
#include "FakeAgents.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "session/WorkspaceSession.h"
#include "setup/DashboardLauncher.h"
#include "setup/ProjectSettingsModel.h"
#include "SetupAgentRun.h"
#include "StoredChat.h"
#include "TestSupport.h"
#include "workspace/ProjectWorkflow.h"
#include "workspace/WorkspaceConversation.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <QUuid>

namespace {

// The stop note as it is stored. The stop test runs with the interface in English and still finds
// this Russian text in the message body; displayBody() gives the English wording.
const QString stopped = QStringLiteral("Остановлено пользователем.");

using StoredChat::bodies;

// A scenario of two agent runs in the order the setup asks for them, analysis first. The steps
// passed in go to the documentation run alone, so a wait step there holds the setup after the
// analysis messages have come.
QJsonObject bothEngines(const QJsonArray& beforeDocumentation = {})
{
    return {{"runs", QJsonArray{setupAgentRun("analysis", "Analysis model written."),
                                setupAgentRun("documentation", "Plan written.", beforeDocumentation)}}};
}

// Reads the engine's own state file anew on each call. Text that is not a JSON object gives an
// empty object, so a lookup in it yields an undefined value and the check on it fails without a
// crash.
QJsonObject stateOf(const QString& project)
{
    return QJsonDocument::fromJson(
               TestSupport::readFile(project + "/.quillmark-dashboard/dashboard-state.json"))
        .object();
}

// Decodes the record file anew, so a check against it shows what was saved and not what the
// session holds in memory.
WorkspaceConversation stored(const QString& base, const WorkspaceSession& session)
{
    return WorkspaceConversation::decode(TestSupport::readFile(StoredChat::record(base, session.chat())));
}

} // namespace

// Drives a WorkspaceSession through its public calls: a test makes a chat, may give it an engine
// project or a handwritten state file, sets the fake agents' scenario and sends a request. A full
// run leaves six messages: the request, a reply and a preview for each of two engines, and a
// closing note.
class SetupTest : public QObject
{
    Q_OBJECT

    QByteArray m_path;
    QString m_base;
    DashboardLauncher m_launcher;

    // The project's engine as the settings window creates it: started, then
    // a project of a small local source, which then installs for a moment.
    void createEngineProject(const QString& project)
    {
        const QString source =
            TestSupport::home() + "/sources/" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        TestSupport::writeFile(source + "/src/main.c", "int main(void) { return 0; }\n");
        // The launcher is shared by the tests of this class. Settings left by an earlier project
        // would satisfy the wait below at once, so they are cleared before open().
        m_launcher.setSettings(std::nullopt);
        m_launcher.open(project, std::nullopt, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(m_launcher.settings().has_value(), 30000);
        ProjectSettingsTarget target = *m_launcher.settings();
        target.projectName = QStringLiteral("Demo");
        ProjectSettingsModel settings(
            target, {.defaultWikiSite = [] { return QStringLiteral("https://wiki.example.net"); }});
        // start() and create() both go on after they return and show it by busy(). The form is
        // filled and create() called only after the first wait, when start() has finished.
        settings.start();
        QVERIFY(QTest::qWaitFor([&] { return !settings.busy(); }, 30000));
        settings.form.source = source;
        settings.form.key = QStringLiteral("QM");
        settings.form.operatorName = QStringLiteral("Olga");
        settings.create();
        QVERIFY(QTest::qWaitFor([&] { return !settings.busy(); }, 30000));
        QCOMPARE(settings.problem(), QString());
        QVERIFY(stateOf(project).value("project").isObject());
    }

    // Another chat of the session's project.
    std::unique_ptr<WorkspaceSession> sibling(const WorkspaceSession& session, WorkspaceAgent agent)
    {
        // A new conversation with the same project ID and project folder: the two sessions share
        // the engine's state but have their own chat folder and record.
        const WorkspaceConversation chat(agent, session.chat().projectID);
        QDir().mkpath(StoredChat::folder(m_base, chat));
        return std::make_unique<WorkspaceSession>(chat, StoredChat::folder(m_base, chat),
                                                  session.projectFolder(), StoredChat::record(m_base, chat));
    }

    static void send(WorkspaceSession& session, const QString& text)
    {
        // The text goes through the draft as if typed, so a test can check whether a request was
        // taken (draft empty) or left for the user (draft kept).
        session.setDraft(text);
        session.requestSend();
    }

    static QString analyst(const WorkspaceSession& session)
    {
        return WorkspaceMessage::agentAuthor(session.chat().agent, WorkspacePersona::Analyst);
    }

    // The progress messages of one engine and its preview.
    static QStringList engineMessages(const WorkspaceSession& session, const QString& engine,
                                      const QString& reply, const QString& title)
    {
        // Builds two bodies in the form bodies() gives, author first: the agent's reply with the
        // path of the model file, then the preview title with the engine's name and the path of
        // its plan. The title is passed in because it follows the interface language.
        const QString folder = ProjectWorkflow(session.projectFolder()).engineFolder(engine);
        return {analyst(session) + ": " + reply + "\n\n`" + folder + "/" + SetupDraft::modelFile(engine) +
                    "`",
                analyst(session) + ": " + title + " \u00B7 " + engine + "\n`" + folder +
                    "/.quillmark/system-plan.json`"};
    }

private slots:
    void initTestCase()
    {
        // Kept before the fake agents are installed, because cleanupTestCase() puts this value
        // back.
        m_path = qgetenv("PATH");
        FakeAgents::installAsOnlyAgents();
        // Every request to the engine must bypass an environment proxy.
        qputenv("http_proxy", "http://127.0.0.1:9");
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }
    // Runs before each test function and each data row. Language and scenario are reset because
    // tests change them; the default reply makes an agent run that the test did not plan
    // recognisable by its text.
    void init()
    {
        m_base = StoredChat::freshBase();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        FakeAgents::setScenario(FakeAgents::steps({QJsonObject{{"reply", "Unexpected run."}}}));
    }

    void setsUpTheProjectFromAChat_data()
    {
        // Each row pairs a language with an agent, so two rows cover both languages and both
        // agents.
        QTest::addColumn<QString>("language");
        QTest::addColumn<WorkspaceAgent>("agent");
        QTest::addColumn<QString>("text");
        QTest::newRow("english") << "en" << WorkspaceAgent(WorkspaceAgent::Codex) << "set up this project";
        QTest::newRow("russian") << "ru" << WorkspaceAgent(WorkspaceAgent::Claude) << "настрой этот проект";
    }
    void setsUpTheProjectFromAChat()
    {
        QFETCH(QString, language);
        QFETCH(WorkspaceAgent, agent);
        QFETCH(QString, text);
        Preferences::setValue(L10n::preferenceKey, language);
        // An approved review already on the chat. Sending a new request must drop it, which is
        // checked below.
        const ArtifactReviewRecord review("digest", std::nullopt, "Codex · Reviewer",
                                          QDateTime::currentDateTimeUtc(), {},
                                          ArtifactReviewRecord::Verdict::Approved);
        auto session = StoredChat::make(m_base, agent, {}, review);
        TestSupport::writeFile(session->folder() + "/inputs/brief.md", "The brief.\n");
        WorkspaceConversation chat = session->chat();
        chat.pendingFiles = QStringList{"inputs/brief.md"};
        // The conversation is changed in a copy, which has to be handed back before the request is
        // sent for the attachment to count.
        session->setChat(chat);
        createEngineProject(session->projectFolder());
        // The documentation run waits for "go". That keeps the message count at three while the
        // record on disk is compared; without it the run could go on during the check.
        FakeAgents::setScenario(bothEngines({QJsonObject{{"wait_for", "go"}}}));
        QList<WorkspaceActivity> seen;
        // Connected before sending, because the inspection step is over by the time the run has
        // ended and activity() no longer shows it then.
        connect(session.get(), &WorkspaceSession::activityChanged, this,
                [&] { seen << session->activity(); });

        // The new project may still be installing: the run then waits for it.
        send(*session, text);
        QVERIFY(session->running());
        QCOMPARE(session->activity(), WorkspaceActivity(WorkspaceActivity::InspectingProject));
        QCOMPARE(session->draft(), QString());
        QCOMPARE(session->issue(), QString());
        QCOMPARE(session->chat().title, text);
        QCOMPARE(session->chat().pendingFiles, std::nullopt);
        QCOMPARE(session->chat().artifactReview, std::nullopt);
        QCOMPARE(bodies(session->chat()), QStringList{"Вы: " + text});
        // A setup in progress is stored as interrupted, and the mark is cleared when the run ends.
        // If the program quits in between, the record already tells that the run did not finish.
        QVERIFY(stored(m_base, *session).interrupted);

        // Each progress message is stored as it comes.
        const QString title = language == "en" ? "Setup preview" : "Просмотр настройки";
        const QStringList analysis = engineMessages(*session, "analysis", "Analysis model written.", title);
        // Three messages: the request, then the reply and the preview of the analysis engine.
        QTRY_COMPARE_WITH_TIMEOUT(bodies(session->chat()).size(), 3, 30000);
        QCOMPARE(bodies(stored(m_base, *session)), QStringList{"Вы: " + text} + analysis);
        QVERIFY(session->running());
        FakeAgents::release("go");
        QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 30000);

        const QString note = language == "en"
                                 ? "Review the setup files in Project settings. You can confirm each "
                                   "engine after validation."
                                 : "Просмотрите файлы в настройках проекта. Каждую систему можно "
                                   "подтвердить после проверки.";
        // One request, two messages for each engine and the closing note: 1 + 2 + 2 + 1 = 6
        // messages, in this order.
        const QStringList expected = QStringList{"Вы: " + text} + analysis +
                                     engineMessages(*session, "documentation", "Plan written.", title) +
                                     QStringList{"Quillmark: " + note};
        QCOMPARE(bodies(session->chat()), expected);
        QCOMPARE(session->issue(), QString());
        QCOMPARE(session->activity(), WorkspaceActivity(WorkspaceActivity::Idle));
        QVERIFY(seen.contains(WorkspaceActivity(WorkspaceActivity::InspectingProject)));
        const WorkspaceConversation onDisk = stored(m_base, *session);
        QVERIFY(!onDisk.interrupted);
        // Compares the conversations as a whole and not just their messages, so a title or an
        // attachment list changed in memory without being saved can show here too.
        QVERIFY(onDisk == session->chat());

        // The attachment went to the first draft; the engine took both
        // models, in the interface language, and previewed them.
        QVERIFY(FakeAgents::record(1).value("tree").toVariant().toStringList().contains("inputs/brief.md"));
        const QJsonObject state = stateOf(session->projectFolder());
        QCOMPARE(state.value("setup_language").toString(), language);
        for (const QString& engine : ProjectWorkflow::engines()) {
            const QString folder = ProjectWorkflow(session->projectFolder()).engineFolder(engine);
            QCOMPARE(TestSupport::readFile(folder + "/" + SetupDraft::modelFile(engine)),
                     "{\"engine\": \"" + engine.toUtf8() + "\"}");
            QVERIFY(QFileInfo::exists(folder + "/.quillmark/system-plan.json"));
            QCOMPARE(state.value("setup").toObject().value(engine).toObject().value("status").toString(),
                     QStringLiteral("ready-for-user-confirmation"));
        }
    }

    void aSecondChatOnTheSameProjectIsRefused()
    {
        auto first = StoredChat::make(m_base, WorkspaceAgent::Codex);
        createEngineProject(first->projectFolder());
        // The second chat uses another agent: the refusal depends on the project, not on the
        // agent.
        auto second = sibling(*first, WorkspaceAgent::Claude);
        // The wait sits in the analysis run, where bothEngines() cannot put it, so the first chat
        // holds the project from its first agent run until "go".
        FakeAgents::setScenario({{"runs", QJsonArray{setupAgentRun("analysis", "Analysis model written.",
                                                                   {QJsonObject{{"wait_for", "go"}}}),
                                                     setupAgentRun("documentation", "Plan written.")}}});
        send(*first, "Set up this project");
        // A record for run 1 means that the first agent has started, so the second request meets a
        // setup in progress.
        QTRY_VERIFY_WITH_TIMEOUT(!FakeAgents::record(1).isEmpty(), 30000);

        send(*second, "/setup");
        const QString refusal = "Another chat is setting up this project.";
        QTRY_VERIFY(!second->running());
        QCOMPARE(second->issue(), refusal);
        QCOMPARE(bodies(second->chat()), (QStringList{"Вы: /setup", "Quillmark: " + refusal}));
        QCOMPARE(bodies(stored(m_base, *second)), bodies(second->chat()));
        QVERIFY(first->running());

        FakeAgents::release("go");
        QTRY_VERIFY_WITH_TIMEOUT(!first->running(), 30000);
        QCOMPARE(first->issue(), QString());
        QCOMPARE(bodies(first->chat()).size(), 6);
        QCOMPARE(first->chat().messages.last().author, WorkspaceMessage::systemAuthor());
        // Two runs, both of the first chat: the refused request started no agent.
        QCOMPARE(FakeAgents::runCount(), 2);
    }

    void stop_data()
    {
        QTest::addColumn<bool>("installing"); // else while the agent works
        QTest::newRow("while the engine installs") << true;
        QTest::newRow("while the agent works") << false;
    }
    void stop()
    {
        QFETCH(bool, installing);
        auto session = StoredChat::make(m_base, WorkspaceAgent::Codex);
        const QString root = session->projectFolder() + "/.quillmark-dashboard";
        if (installing) {
            // An installation that never ends.
            QDir().mkpath(root + "/analysis");
            TestSupport::writeFile(
                root + "/dashboard-state.json",
                QJsonDocument(
                    QJsonObject{{"project",
                                 QJsonObject{{"status", "installing"},
                                             {"workspaces", QJsonObject{{"analysis", root + "/analysis"}}}}}})
                    .toJson());
        } else {
            createEngineProject(session->projectFolder());
        }
        // This wait is never released, so only stop() can end the run.
        FakeAgents::setScenario({{"runs", QJsonArray{setupAgentRun("analysis", "Never.",
                                                                   {QJsonObject{{"wait_for", "never"}}})}}});
        send(*session, "Set up this project");
        QVERIFY(session->running());
        // While the engine installs there is no agent record to wait for, so a fixed time lets the
        // run get into its waiting.
        if (installing)
            QTest::qWait(1500);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!FakeAgents::record(1).isEmpty(), 30000);

        session->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 20000);
        QCOMPARE(bodies(session->chat()), (QStringList{"Вы: Set up this project", "Quillmark: " + stopped}));
        QCOMPARE(session->chat().messages.last().displayBody(), QStringLiteral("Stopped by the user."));
        QCOMPARE(session->issue(), QString());
        QCOMPARE(session->activity(), WorkspaceActivity(WorkspaceActivity::Idle));
        const WorkspaceConversation onDisk = stored(m_base, *session);
        QVERIFY(!onDisk.interrupted);
        QCOMPARE(bodies(onDisk), bodies(session->chat()));
        // A stop during the installation comes before the first agent run, a stop during the
        // agent's work after it has begun: hence 0 or 1.
        QCOMPARE(FakeAgents::runCount(), installing ? 0 : 1);
        const QString folder = ProjectWorkflow(session->projectFolder()).engineFolder("analysis");
        QVERIFY(!QFileInfo::exists(folder + "/config/modules.json"));

        // The project is free again: the next request is refused for its own reason.
        if (installing) {
            TestSupport::writeFile(root + "/dashboard-state.json", R"({"project": {"status": "failed"}})");
            send(*session, "/setup");
            // The message names the project's own state, not a setup still in progress, so the
            // stopped run has let go of the project.
            QCOMPARE(session->issue(), QStringLiteral("Finish repository setup in Project settings first."));
        }
    }

    void aChatClosedDuringTheRunStopsIt()
    {
        auto closing = StoredChat::make(m_base, WorkspaceAgent::Codex);
        createEngineProject(closing->projectFolder());
        auto other = sibling(*closing, WorkspaceAgent::Codex);
        // The runs are used in order: the first goes to the chat that closes, the other two to the
        // chat that follows.
        FakeAgents::setScenario(
            {{"runs", QJsonArray{setupAgentRun("analysis", "Never.", {QJsonObject{{"wait_for", "never"}}}),
                                 setupAgentRun("analysis", "Analysis model written."),
                                 setupAgentRun("documentation", "Plan written.")}}});
        send(*closing, "Set up this project");
        QTRY_VERIFY_WITH_TIMEOUT(!FakeAgents::record(1).isEmpty(), 30000);
        // The agent's working folder and the chat are noted before the session is destroyed. The
        // folder's removal is the sign that the run has ended, as there is no session left to ask.
        const QString draft = FakeAgents::record(1).value("cwd").toString();
        const WorkspaceConversation closedChat = closing->chat();
        closing.reset();
        // Its agent is stopped and its run ends, reaching no chat any more:
        // the record stays as a quit leaves it.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(draft), 20000);
        const WorkspaceConversation onDisk =
            WorkspaceConversation::decode(TestSupport::readFile(StoredChat::record(m_base, closedChat)));
        QVERIFY(onDisk.interrupted);
        QCOMPARE(bodies(onDisk), QStringList{"Вы: Set up this project"});

        // The project is free for another chat.
        send(*other, "Set up this project");
        QVERIFY(other->running());
        QTRY_VERIFY_WITH_TIMEOUT(!other->running(), 30000);
        QCOMPARE(other->issue(), QString());
        QCOMPARE(bodies(other->chat()).size(), 6);
    }

    void aParkedRequestRunsOnceTheSettingsClose()
    {
        auto session = StoredChat::make(m_base, WorkspaceAgent::Codex);
        FakeAgents::setScenario(bothEngines());
        send(*session, "Set up this project");
        QVERIFY(!session->running());
        // A project without a repository parks the request: its text is kept for resuming and
        // stays in the draft, and no message is added to the chat. A failed run, by contrast,
        // takes the draft and answers with a message.
        QCOMPARE(session->pendingSetup(), QStringLiteral("Set up this project"));
        QCOMPARE(session->issue(), QStringLiteral("Choose the project's repository to continue setup."));
        QCOMPARE(session->draft(), QStringLiteral("Set up this project"));
        QVERIFY(session->chat().messages.isEmpty());

        // The repository is chosen in the settings window, which then closes.
        createEngineProject(session->projectFolder());
        session->resumePendingSetup();
        // Resuming takes the parked text, so nothing is pending as soon as the run has started.
        QCOMPARE(session->pendingSetup(), std::nullopt);
        QVERIFY(session->running());
        QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 30000);
        QCOMPARE(session->issue(), QString());
        QCOMPARE(bodies(session->chat()).size(), 6);
        QCOMPARE(bodies(session->chat()).last(),
                 QStringLiteral("Quillmark: Review the setup files in Project settings. You can confirm each "
                                "engine after validation."));
        QCOMPARE(FakeAgents::runCount(), 2);
    }

    void aFailedRunLeavesItsReason()
    {
        const ArtifactReviewRecord review("digest", std::nullopt, "Codex · Reviewer",
                                          QDateTime::currentDateTimeUtc(), {},
                                          ArtifactReviewRecord::Verdict::Approved);
        auto session = StoredChat::make(m_base, WorkspaceAgent::Codex, {}, review);
        TestSupport::writeFile(session->folder() + "/inputs/brief.md", "The brief.\n");
        WorkspaceConversation chat = session->chat();
        chat.pendingFiles = QStringList{"inputs/brief.md"};
        session->setChat(chat);
        // A repository is chosen, but the engine has no folders for it.
        TestSupport::writeFile(session->projectFolder() + "/.quillmark-dashboard/dashboard-state.json",
                               R"({"project": {"source_repo": "x"}})");
        // A first message longer than a title, kept as typed in the chat.
        const QString request =
            "Set up this project\nwith the attached brief for the module names and every stage";
        send(*session, request);
        QVERIFY(!session->running());
        const QString reason = "Finish repository setup in Project settings first.";
        QCOMPARE(session->issue(), reason);
        QCOMPARE(bodies(session->chat()), (QStringList{"Вы: " + request, "Quillmark: " + reason}));
        // The request has 80 characters with its line feed; the title is the first 65, up to the
        // space after "names", while the message keeps them all.
        QCOMPARE(session->chat().title, request.left(65));
        QCOMPARE(session->draft(), QString());
        QCOMPARE(session->chat().pendingFiles, std::nullopt);
        QCOMPARE(session->chat().artifactReview, std::nullopt);
        QCOMPARE(session->pendingSetup(), std::nullopt);
        const WorkspaceConversation onDisk = stored(m_base, *session);
        QVERIFY(!onDisk.interrupted);
        QVERIFY(onDisk == session->chat());
        QCOMPARE(FakeAgents::runCount(), 0);
    }

    void anUnreadableEngineStateChangesNothing()
    {
        auto session = StoredChat::make(m_base, WorkspaceAgent::Codex);
        // Valid JSON, but an array where the state has to be an object.
        TestSupport::writeFile(session->projectFolder() + "/.quillmark-dashboard/dashboard-state.json",
                               "[1, 2]");
        send(*session, "/setup");
        QVERIFY(!session->running());
        QVERIFY(!session->issue().isEmpty());
        // The request stays in the draft to be sent again and is neither parked nor added to the
        // chat. Only an issue is shown, whose wording is left open here.
        QCOMPARE(session->draft(), QStringLiteral("/setup"));
        QCOMPARE(session->pendingSetup(), std::nullopt);
        QVERIFY(session->chat().messages.isEmpty());
    }
};

QTEST_GUILESS_MAIN(SetupTest)
#include "tst_setup.moc"
