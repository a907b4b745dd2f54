// A setup run from its claim of the project to its last preview, with the
// fake agent tools and a backend that records what it is asked.
#include "FakeAgents.h"
#include "foundation/AppIssue.h"
#include "foundation/FilePaths.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "setup/ProjectSetupRun.h"
#include "SetupAgentRun.h"
#include "TestSupport.h"
#include "workspace/ProjectWorkflow.h"

#include <functional>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <QUuid>

namespace {

using Operation = ProjectSetupRun::Operation;
using PreviewResult = ProjectSetupRun::PreviewResult;

// The engine operations as a run asks for them ("language en", "preview
// analysis"), each answered at once.
struct RecordingBackend
{
    // One entry for each call, in the order the run makes them. Tests compare the whole list, so a
    // call that is missing, extra or out of order fails them.
    QStringList calls;
    // Grows in step with calls: the entry at an index is the project root passed with the call at
    // that index.
    QStringList roots;
    // When set, a synchronize call throws this text as an AppIssue. The call is recorded first, so
    // it still shows in calls.
    std::optional<QString> synchronizeFailure;
    // The answer to each preview call. The default is a plan that waits for the user's
    // confirmation, with no error text.
    PreviewResult preview{QStringLiteral("ready-for-user-confirmation"), std::nullopt};
    // Called inside the synchronize call, before it answers.
    std::function<void()> duringSynchronize;

    // The returned function holds a pointer to this object, so the backend must stay in place
    // until the run has ended. Fields are read at the time of a call, not when the function is
    // made. The body never suspends, and QCoro starts a task at once, so an answer or exception is
    // ready when the call returns.
    ProjectSetupRun::Backend function()
    {
        return [this](QString root, Operation operation) -> QCoro::Task<PreviewResult> {
            roots << root;
            if (operation.kind == Operation::Synchronize) {
                calls << "language " + InterfaceLanguages::rawValue(operation.language);
                // Runs after the call is recorded and before the failure is looked at, so a test
                // can act in the middle of the run's first backend operation.
                if (duringSynchronize)
                    duringSynchronize();
                if (synchronizeFailure)
                    throw AppIssue(*synchronizeFailure);
                // Whatever the engine answers here, the run goes on.
                co_return PreviewResult{QStringLiteral("something else"), QStringLiteral("ignored")};
            }
            calls << "preview " + operation.engine;
            PreviewResult answer = preview; // a copy: co_return moves from what it names
            co_return answer;
        };
    }
};

// How a run ended, once it has.
struct Outcome
{
    // Set last, after the other two fields, so a test that sees it true can read them.
    bool done = false;
    bool cancelled = false;
    // Stays empty both for a run that succeeded and for one that was stopped. Tests of a stop
    // therefore look at cancelled as well.
    std::optional<QString> failure;
};

// Turns the end of a run into plain fields that a test can poll, since a test function cannot
// await the task itself. The coroutine shares ownership of the outcome, which therefore stays
// valid even if the test returns first.
QCoro::Task<> watch(QCoro::Task<> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (const ProjectSetupRun::Cancelled&) {
        // A stop is kept apart from a failure: it sets this flag and leaves the failure text
        // empty.
        outcome->cancelled = true;
    } catch (const std::exception& error) {
        outcome->failure = AppIssue::describe(error);
    }
    outcome->done = true;
}

// A project folder whose engine state the test writes itself.
struct Project
{
    // Has a fresh UUID as its last part, so neither files nor a claim on the project can carry
    // over from one test to another.
    QString folder;
    QString root;

    // Makes a folder for each known engine, but no state file. Until a test calls write(), a run
    // finds no repository here and refuses the project.
    Project()
        : folder(FilePaths::resolved(TestSupport::home()) + "/projects/" +
                 QUuid::createUuid().toString(QUuid::WithoutBraces)),
          root(folder + "/.quillmark-dashboard")
    {
        for (const QString& engine : ProjectWorkflow::engines())
            QDir().mkpath(root + "/" + engine);
        // One seed file for each engine, with different names. The tests later look for them in
        // the draft to see that the engine's own files were copied, and the workflow file also
        // serves as the one that the user and the agent both edit.
        TestSupport::writeFile(root + "/analysis/config/workflow.json", "{\"stages\": [\"draft\"]}\n");
        TestSupport::writeFile(root + "/documentation/AGENTS.md", "Write the plan.\n");
    }

    QString engine(const QString& name) const { return root + "/" + name; }

    // Builds the "project" part of the state. An engine counts as installed only when it is named
    // in engines; the folders of the others exist on disk but are left out of "workspaces".
    QJsonObject project(const QStringList& engines, const QString& status = "ready") const
    {
        QJsonObject workspaces;
        for (const QString& name : engines)
            workspaces.insert(name, engine(name));
        return {{"name", "Demo"},
                {"status", status},
                {"source_repo", "/sources/demo"},
                {"workspaces", workspaces}};
    }

    void write(const QJsonObject& state) const
    {
        // Replaces the whole state file. Some tests do this while a run is under way, to show it a
        // changed status or repository.
        TestSupport::writeFile(root + "/dashboard-state.json", QJsonDocument(state).toJson());
    }
    void write(const QStringList& engines, const QString& status = "ready") const
    {
        write(QJsonObject{{"project", project(engines, status)}, {"setup", QJsonObject()}});
    }
};

// Lists the setup drafts now in the temporary folder. Tests take the list before and after a run
// and compare the two, so drafts left by something else do not disturb them. Hidden folders are
// included.
QStringList temporaryDrafts()
{
    return QDir(FilePaths::resolved(QDir::tempPath()))
        .entryList({"quillmark-setup-*"}, QDir::Dirs | QDir::Hidden);
}

// The working folder the fake tool recorded for a run. Runs count from 1, and the record outlives
// the draft, so a test can ask for the path after the folder is gone.
QString draftOf(int run)
{
    return FakeAgents::record(run).value("cwd").toString();
}

// The files the fake tool saw in its draft, as paths relative to it, such as "AGENTS.md" or
// "inputs/brief.md".
QStringList treeOf(int run)
{
    return FakeAgents::record(run).value("tree").toVariant().toStringList();
}

// The backticks are part of the expected report text, and the path leads into the engine folder,
// not into the draft.
QString planPath(const Project& project, const QString& engine)
{
    return "`" + project.engine(engine) + "/.quillmark/system-plan.json`";
}

// Points at the model file where it lands after the draft is applied. The reply report ends with
// this path.
QString modelPath(const Project& project, const QString& engine)
{
    return "`" + project.engine(engine) + "/" + SetupDraft::modelFile(engine) + "`";
}

// The part of the prompt that comes before the project context. The wording is repeated here in
// full, so a change to the real prompt must be made here too. The language is a name such as
// "English", not a code such as "en", and the text ends with a newline because the context follows
// directly.
QString fixedPrompt(const QString& engine, const QString& language)
{
    return "Configure the shared Quillmark " + engine +
           " engine in this setup draft. Read AGENTS.md, .quillmark/setup-job.json, the supplied inventories "
           "and "
           "pinned product evidence. Derive the actual semantic model from code and tests. Complete " +
           SetupDraft::modelFile(engine) +
           ", roles, responsibilities, workflow stages and templates for the user's project, in " + language +
           ". Inspect requested attachments in inputs/. The application applies these files to every chat in "
           "this project and validates the plan in Project settings. Do not change source evidence, issue "
           "approvals, publish, or run setup init. Record real unknowns. Explain your findings and any "
           "remaining gaps.\n";
}

// Wraps a JSON object as one scenario step, which the fake tool prints as a line of its output.
QJsonObject outputLine(const QJsonObject& line)
{
    return {{"json", line}};
}

// A complete message from the agent. Two of them in one run are joined with an empty line between.
QJsonObject codexText(const QString& text)
{
    return outputLine({{"type", "item.completed"},
                       {"item", QJsonObject{{"id", "item_0"}, {"type", "agent_message"}, {"text", text}}}});
}

// An error event does not settle the run by itself: a turn that completes afterwards cancels it,
// as the rows of agentOutcomes_data() show.
QJsonObject codexError(const QString& text)
{
    return outputLine({{"type", "error"}, {"message", text}});
}

// The event that marks a Codex turn as successful. Without it a run fails even if it printed text
// and exited with 0.
const QJsonObject codexDone = outputLine({{"type", "turn.completed"}});

// One streamed fragment. Fragments are joined with nothing between them, so "Hel" and "lo." give
// "Hello."
QJsonObject claudeDelta(const QString& text)
{
    return outputLine(
        {{"type", "stream_event"},
         {"event", QJsonObject{{"type", "content_block_delta"},
                               {"index", 0},
                               {"delta", QJsonObject{{"type", "text_delta"}, {"text", text}}}}}});
}

// A whole message, which takes the place of the fragments before it instead of being added to
// them.
QJsonObject claudeMessage(const QString& text)
{
    return outputLine(
        {{"type", "assistant"},
         {"message", QJsonObject{{"role", "assistant"},
                                 {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}}}});
}

// Ends a Claude turn with success. An empty text here leaves the reply that was streamed before.
QJsonObject claudeResult(const QString& text)
{
    return outputLine({{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", text}});
}

} // namespace

// Runs ProjectSetupRun against real folders, with a recorded backend and scripted agent tools. A
// test writes a Project, sets a scenario for the fake tool, then calls runOnce() to wait for the
// end, or start() when it must act in the middle. It then compares the Outcome, the backend calls,
// the reports and the files left on disk. The members are shared by the tests, so init() resets
// them before each test and each data row.
class SetupRunTest : public QObject
{
    Q_OBJECT

    QByteArray m_path;
    // Must outlive the runs that use it, because function() points back to it. As a member of the
    // test object it does.
    RecordingBackend m_backend;
    // The texts the run reported to the chat, in order: for each engine that succeeds, the agent's
    // reply and then the preview.
    QStringList m_reports;
    QString m_chat;

    // Starts a run and returns as soon as it first has to wait. A refusal that needs no waiting is
    // therefore already in the outcome on return. The caller must keep the run object alive until
    // the outcome is done, and must let the event loop turn for the run to go on.
    std::shared_ptr<Outcome> start(ProjectSetupRun& run, const Project& project,
                                   const QStringList& attachments = {},
                                   WorkspaceAgent agent = WorkspaceAgent::Codex,
                                   const QString& request = "Set up this project")
    {
        auto outcome = std::make_shared<Outcome>();
        watch(run.run(ProjectWorkflow(project.folder), m_chat, agent, request, attachments,
                      m_backend.function(), [this](const QString& text) { m_reports << text; }),
              outcome);
        return outcome;
    }

    // Runs to the end.
    std::shared_ptr<Outcome> runOnce(const Project& project, const QStringList& attachments = {},
                                     WorkspaceAgent agent = WorkspaceAgent::Codex)
    {
        ProjectSetupRun run;
        auto outcome = start(run, project, attachments, agent);
        // The wait processes events, which the run needs in order to advance. If the time is up
        // the program aborts, because returning would destroy the run object while its coroutine
        // still uses it.
        if (!QTest::qWaitFor([&] { return outcome->done; }, 30000))
            qFatal("the setup run did not end");
        return outcome;
    }

private slots:
    void initTestCase()
    {
        // Saved before the fake tools take over the search path, so that cleanupTestCase() can put
        // it back.
        m_path = qgetenv("PATH");
        FakeAgents::installAsOnlyAgents();
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }
    void init()
    {
        // Expected texts depend on the interface language, so each test starts in English,
        // whatever the one before it chose.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        m_backend = RecordingBackend();
        m_reports.clear();
        // A new chat folder for each test and row, so attachments and links made by an earlier row
        // are not found again.
        m_chat = FilePaths::resolved(TestSupport::home()) + "/chats/" +
                 QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(m_chat);
        // Replaces the scenario of the previous test. A test that expects no agent sets none of
        // its own and checks that runCount() is 0.
        FakeAgents::setScenario(FakeAgents::steps({QJsonObject{{"reply", "Unexpected run."}}}));
    }

    void setsUpEachEngineInTurn_data()
    {
        QTest::addColumn<WorkspaceAgent>("agent");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("engines");
        const QStringList both{"analysis", "documentation"};
        // QTest compares the type of a cell with that of its column, so the enumerator is
        // converted to a WorkspaceAgent first.
        QTest::newRow("codex, both engines") << WorkspaceAgent(WorkspaceAgent::Codex) << "en" << both;
        QTest::newRow("claude, both engines, russian")
            << WorkspaceAgent(WorkspaceAgent::Claude) << "ru" << both;
        QTest::newRow("documentation only")
            << WorkspaceAgent(WorkspaceAgent::Codex) << "en" << QStringList{"documentation"};
    }
    // The full successful path: language, then for each engine the agent, the apply, the reply and
    // the preview. Expected calls and reports are built from the same list of engines, which makes
    // their order part of the check.
    void setsUpEachEngineInTurn()
    {
        QFETCH(WorkspaceAgent, agent);
        QFETCH(QString, language);
        QFETCH(QStringList, engines);
        Preferences::setValue(L10n::preferenceKey, language);
        Project project;
        project.write(engines);
        QJsonArray runs;
        for (const QString& engine : engines)
            runs.append(setupAgentRun(engine, "Found the " + engine + " model."));
        FakeAgents::setScenario({{"runs", runs}});
        // Read before the run, while the engine folders are as the first agent will find them.
        // Applying the first engine changes the project, so only the first prompt is compared with
        // this text.
        const QString context = ProjectWorkflow(project.folder).instructions(m_chat, false);
        const QStringList draftsBefore = temporaryDrafts();

        const auto outcome = runOnce(project, {}, agent);
        QCOMPARE(outcome->failure, std::nullopt);
        QVERIFY(!outcome->cancelled);

        QStringList calls{"language " + language};
        QStringList reports;
        const QString title = language == "en" ? "Setup preview" : "Просмотр настройки";
        for (const QString& engine : engines) {
            // Each engine adds one call and two reports. With both engines that makes three calls,
            // counting the language, and four reports.
            calls << "preview " + engine;
            reports << "Found the " + engine + " model.\n\n" + modelPath(project, engine);
            reports << title + " \u00B7 " + engine + "\n" + planPath(project, engine);
        }
        QCOMPARE(m_backend.calls, calls);
        // The list repeats the root once for each call, so the language call is checked for its
        // folder as well as the previews.
        QCOMPARE(m_backend.roots, QStringList(calls.size(), project.root));
        QCOMPARE(m_reports, reports);
        QCOMPARE(FakeAgents::runCount(), engines.size());

        for (int run = 1; run <= engines.size(); ++run) {
            // Runs count from 1 and the list from 0, so run 1 belongs to engines[0].
            const QString engine = engines[run - 1];
            // The agent worked in a private draft, gone now, and its model
            // file reached the engine folder.
            const QString draft = draftOf(run);
            QVERIFY2(draft.startsWith(FilePaths::resolved(QDir::tempPath()) + "/quillmark-setup-"),
                     qPrintable(draft));
            QVERIFY(!QFileInfo::exists(draft));
            QCOMPARE(TestSupport::readFile(project.engine(engine) + "/" + SetupDraft::modelFile(engine)),
                     "{\"engine\": \"" + engine.toUtf8() + "\"}");
            // As the analyst, in a fresh tool session.
            QCOMPARE(FakeAgents::record(run).value("argv").toVariant().toStringList(),
                     agent.arguments(std::nullopt, WorkspacePersona::Analyst, draft));
            const QString prompt = QString::fromUtf8(FakeAgents::input(run));
            // For later engines only the two ends of the prompt are pinned, as the context between
            // them may have changed by then.
            QVERIFY(prompt.startsWith(fixedPrompt(engine, language == "en" ? "English" : "Russian")));
            QVERIFY(prompt.endsWith("\nUser request:\nSet up this project"));
        }
        // The first prompt, byte for byte, with the project context of that moment.
        QCOMPARE(QString::fromUtf8(FakeAgents::input(1)),
                 fixedPrompt(engines.first(), language == "en" ? "English" : "Russian") + context +
                     "\nUser request:\nSet up this project");
        // The seed file of the first engine was in the draft, which shows that the agent starts
        // from a copy of the engine's files.
        QVERIFY(treeOf(1).contains(engines.first() == "analysis" ? "config/workflow.json" : "AGENTS.md"));
        // The analysis folder exists in this row too, but the state does not name it, so nothing
        // may be written there.
        if (!engines.contains("analysis"))
            QVERIFY(!QFileInfo::exists(project.engine("analysis") + "/config/modules.json"));
        QCOMPARE(temporaryDrafts(), draftsBefore);
    }

    // The claim on a project belongs to one run at a time. The first run is held open by an agent
    // that waits for "go", while others try the same project and a different one.
    void aSecondRunOnTheSameProjectIsRefused()
    {
        Project project;
        project.write({"analysis"});
        Project other;
        // The failed status makes a run on this project end with an error of its own, without an
        // agent. Getting that error and not the one about another chat shows that the claim is
        // held per project.
        other.write({"analysis"}, "failed");
        FakeAgents::setScenario(
            {{"runs", QJsonArray{setupAgentRun("analysis", "Done.", {QJsonObject{{"wait_for", "go"}}})}}});
        ProjectSetupRun first;
        const auto firstOutcome = start(first, project);
        // Once the fake tool has left a record, the first run is well past its claim.
        QTRY_VERIFY_WITH_TIMEOUT(!FakeAgents::record(1).isEmpty(), 20000);

        // Refused at once, twice, and the first run's claim stays.
        for (int attempt = 0; attempt < 2; ++attempt) {
            ProjectSetupRun second;
            const auto outcome = start(second, project);
            // Checked with no wait in between: the refusal comes before the run first suspends.
            QVERIFY(outcome->done);
            QCOMPARE(outcome->failure, QStringLiteral("Another chat is setting up this project."));
        }
        // Another project is no concern of the first run.
        QCOMPARE(runOnce(other)->failure,
                 QStringLiteral("Finish repository setup in Project settings first."));
        QVERIFY(!firstOutcome->done);

        FakeAgents::release("go");
        QTRY_VERIFY_WITH_TIMEOUT(firstOutcome->done, 20000);
        QCOMPARE(firstOutcome->failure, std::nullopt);
        QCOMPARE(m_backend.calls, (QStringList{"language en", "preview analysis"}));
        // The first run gave the project back.
        project.write({"analysis"}, "failed");
        // The error tells whether the claim is free. A project still held would answer that
        // another chat is setting it up; the error about repository setup means the run got past
        // the claim and read the status.
        QCOMPARE(runOnce(project)->failure,
                 QStringLiteral("Finish repository setup in Project settings first."));
    }

    void waitsWhileTheEngineInstalls_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("stopped while waiting") << true;
        QTest::newRow("installation ends") << false;
    }
    // While the status is "installing" the run holds its claim and polls the state. Both ways out
    // are tested: a stop, and a status that turns to "ready".
    void waitsWhileTheEngineInstalls()
    {
        QFETCH(bool, stop);
        Project project;
        project.write({"analysis"}, "installing");
        FakeAgents::setScenario({{"runs", QJsonArray{setupAgentRun("analysis", "Done.")}}});
        ProjectSetupRun run;
        const auto outcome = start(run, project);
        // Long enough for a few polls.
        QTest::qWait(2500);
        QVERIFY(!outcome->done);
        // Not even the language is sent to an engine that is still being installed.
        QCOMPARE(m_backend.calls, QStringList());
        QCOMPARE(FakeAgents::runCount(), 0);
        if (stop)
            run.stop();
        else
            project.write({"analysis"}, "ready");
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        // In the row with the stop the run counts as cancelled, and in the other as finished.
        // Neither is a failure.
        QCOMPARE(outcome->cancelled, stop);
        QCOMPARE(outcome->failure, std::nullopt);
        QCOMPARE(m_backend.calls, stop ? QStringList() : (QStringList{"language en", "preview analysis"}));
        // Either way the project is free again.
        project.write({"analysis"}, "failed");
        QCOMPARE(runOnce(project)->failure,
                 QStringLiteral("Finish repository setup in Project settings first."));
    }

    void refusesAProjectWithoutUsableRepository_data()
    {
        QTest::addColumn<QString>("language");
        // An "@" stands for the project root, which is known only once the test has made its
        // project: "@/analysis" becomes the path of the analysis folder.
        QTest::addColumn<QByteArray>("state"); // empty: no state file
        QTest::addColumn<QString>("error");
        const QString english = "Finish repository setup in Project settings first.";
        // The first two rows differ in what is absent: the file itself, or the "project" object in
        // a file that can be read.
        QTest::newRow("no state file") << "en" << QByteArray() << english;
        QTest::newRow("no project") << "en" << QByteArray(R"({"setup": {}})") << english;
        QTest::newRow("failed installation")
            << "ru"
            << QByteArray(R"({"project": {"status": "failed", "workspaces": {"analysis": "@/analysis"}}})")
            << "Сначала подключите репозиторий в настройках проекта.";
        QTest::newRow("no workspaces")
            << "en" << QByteArray(R"({"project": {"status": "ready"}})") << english;
        QTest::newRow("empty workspaces")
            << "en" << QByteArray(R"({"project": {"status": "ready", "workspaces": {}}})") << english;
    }
    void refusesAProjectWithoutUsableRepository()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, state);
        QFETCH(QString, error);
        Preferences::setValue(L10n::preferenceKey, language);
        Project project;
        // Nothing is written for an empty cell, so the run meets a missing file and not an empty
        // one.
        if (!state.isEmpty())
            TestSupport::writeFile(project.root + "/dashboard-state.json",
                                   state.replace("@", project.root.toUtf8()));
        // The same answer again: a refused run gives its claim back.
        for (int attempt = 0; attempt < 2; ++attempt)
            QCOMPARE(runOnce(project)->failure, error);
        // The refusal comes before the first backend call, so an unusable project is left
        // untouched.
        QCOMPARE(m_backend.calls, QStringList());
        QCOMPARE(FakeAgents::runCount(), 0);
    }

    void aMissingStatusIsAccepted()
    {
        Project project;
        QJsonObject state = project.project({"analysis"});
        state.remove("status");
        // This state has no "setup" object either, and the run accepts that too.
        project.write(QJsonObject{{"project", state}});
        FakeAgents::setScenario({{"runs", QJsonArray{setupAgentRun("analysis", "Done.")}}});
        QCOMPARE(runOnce(project)->failure, std::nullopt);
        QCOMPARE(m_backend.calls, (QStringList{"language en", "preview analysis"}));
    }

    // The language is set once, before any engine is worked on, so a failure there ends the whole
    // run. The error text reaches the outcome unchanged.
    void aFailedSynchronizeEndsTheRunBeforeAnyDraft()
    {
        Project project;
        project.write({"analysis", "documentation"});
        m_backend.synchronizeFailure = "The engine refused the language.";
        const QStringList draftsBefore = temporaryDrafts();
        QCOMPARE(runOnce(project)->failure, QStringLiteral("The engine refused the language."));
        QCOMPARE(m_backend.calls, QStringList{"language en"});
        QCOMPARE(FakeAgents::runCount(), 0);
        QCOMPARE(temporaryDrafts(), draftsBefore);
        QCOMPARE(m_reports, QStringList());
    }

    void aStopDuringTheBackendStartsNoAgent()
    {
        Project project;
        project.write({"analysis"});
        ProjectSetupRun run;
        // The stop arrives from inside the run's own backend call, which then answers normally.
        // The run has to notice the stop after that answer, before it makes a draft or starts a
        // tool.
        m_backend.duringSynchronize = [&] { run.stop(); };
        const QStringList draftsBefore = temporaryDrafts();
        const auto outcome = start(run, project);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QVERIFY(outcome->cancelled);
        QCOMPARE(FakeAgents::runCount(), 0);
        QCOMPARE(temporaryDrafts(), draftsBefore);
    }

    // The table says which paths reach the draft: a regular file directly inside a real inputs
    // folder. In each of the other rows the copied list is empty.
    void attachments_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("linkedInputs");
        QTest::addColumn<QStringList>("copied");
        QTest::newRow("directly in inputs") << "inputs/brief.md" << false << QStringList{"inputs/brief.md"};
        // Hidden names are ordinary attachments.
        QTest::newRow("hidden, directly in inputs")
            << "inputs/.brief.md" << false << QStringList{"inputs/.brief.md"};
        QTest::newRow("in a subfolder of inputs") << "inputs/more/brief.md" << false << QStringList();
        QTest::newRow("outside inputs") << "deliverables/brief.md" << false << QStringList();
        // This file exists and lies directly in inputs, but its name begins with two dots and it
        // is passed over.
        QTest::newRow("two dots in the name") << "inputs/..brief.md" << false << QStringList();
        // Leads to the brief.md beside the inputs folder, which the test creates, so the row does
        // not pass merely because the file is missing.
        QTest::newRow("a step up") << "inputs/../brief.md" << false << QStringList();
        QTest::newRow("itself a link") << "inputs/link.md" << false << QStringList();
        // The same path as in the first row. Only the folder differs: here inputs is a link to
        // another folder of the chat.
        QTest::newRow("inputs is a link") << "inputs/brief.md" << true << QStringList();
    }
    void attachments()
    {
        QFETCH(QString, path);
        QFETCH(bool, linkedInputs);
        QFETCH(QStringList, copied);
        // With a linked folder the files go to "elsewhere", and the inputs link to it is made
        // further down, after they are written.
        const QString inputs = linkedInputs ? m_chat + "/elsewhere" : m_chat + "/inputs";
        // Each path in the table exists on disk. Otherwise a row would meet the error for a
        // missing attachment instead of being passed over.
        for (const char* name : {"brief.md", ".brief.md", "more/brief.md", "..brief.md"})
            TestSupport::writeFile(inputs + "/" + QString::fromUtf8(name), "The brief.\n");
        TestSupport::writeFile(m_chat + "/deliverables/brief.md", "A deliverable.\n");
        TestSupport::writeFile(m_chat + "/brief.md", "Beside inputs.\n");
        // The target is relative to the folder that holds the link, so it leads to the chat's
        // deliverables/brief.md in both layouts.
        QVERIFY(QFile::link("../deliverables/brief.md", inputs + "/link.md"));
        if (linkedInputs)
            QVERIFY(QFile::link(inputs, m_chat + "/inputs"));
        Project project;
        project.write({"analysis"});
        FakeAgents::setScenario({{"runs", QJsonArray{setupAgentRun("analysis", "Done.")}}});

        // What does not qualify is passed over without a word.
        QCOMPARE(runOnce(project, {path})->failure, std::nullopt);
        // One reply and one preview: a skipped attachment adds no report.
        QCOMPARE(m_reports.size(), 2);
        const QStringList tree = treeOf(1);
        // Compares the whole inputs part of the draft, so a file copied under another name there
        // would also be noticed.
        QCOMPARE(tree.filter(QRegularExpression("^inputs/")), copied);
        for (const QString& file : copied)
            QVERIFY(tree.contains(file));
    }

    // A path of the right form with no file behind it is an error, unlike the paths that are
    // passed over. The message must name the path; the rest of its wording is left open.
    void aMissingAttachmentFailsAndRemovesTheDraft()
    {
        Project project;
        project.write({"analysis"});
        const QStringList draftsBefore = temporaryDrafts();
        const auto outcome = runOnce(project, {"inputs/gone.md"});
        QVERIFY(outcome->failure);
        QVERIFY2(outcome->failure->contains("inputs/gone.md"), qPrintable(*outcome->failure));
        QCOMPARE(FakeAgents::runCount(), 0);
        QCOMPARE(temporaryDrafts(), draftsBefore);
    }

    // Each row scripts the output of the tool and its exit code. Exactly one of reply and error is
    // filled, and agentOutcomes() takes an empty error to mean that the run must succeed.
    void agentOutcomes_data()
    {
        QTest::addColumn<WorkspaceAgent>("agent");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QJsonArray>("steps");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("reply"); // the reply on success
        QTest::addColumn<QString>("error"); // the failure otherwise
        const WorkspaceAgent codex = WorkspaceAgent::Codex;
        const WorkspaceAgent claude = WorkspaceAgent::Claude;
        const QString unfinished = "Setup analysis did not finish.";
        // The error output in the row that uses this is 100 H followed by 650 T, 750 characters in
        // all. The expected failure is the last 650, so no H may be left in it.
        const QString tail = QString(650, 'T');
        QTest::newRow("two texts, one empty line between")
            << codex << "en" << QJsonArray{codexText("First."), codexText("Second."), codexDone} << 0
            << "First.\n\nSecond." << QString();
        // The message replaces the streamed "Draft", and the result repeats the same text without
        // doubling it.
        QTest::newRow("a replacement replaces the reply")
            << claude << "en"
            << QJsonArray{claudeDelta("Draft"), claudeMessage("Final."), claudeResult("Final.")} << 0
            << "Final." << QString();
        QTest::newRow("streamed pieces")
            << claude << "en" << QJsonArray{claudeDelta("Hel"), claudeDelta("lo."), claudeResult("")} << 0
            << "Hello." << QString();
        QTest::newRow("success without text")
            << codex << "en" << QJsonArray{codexDone} << 0 << QString() << unfinished;
        QTest::newRow("success without text, russian")
            << codex << "ru" << QJsonArray{codexDone} << 0 << QString() << "Анализ настройки не завершился.";
        // The turn completes here but there is no reply, so the run fails, and the error output
        // takes the place of the general message.
        QTest::newRow("no text, the tail of the error output")
            << codex << "en" << QJsonArray{QJsonObject{{"stderr", QString(100, 'H') + tail}}, codexDone} << 0
            << QString() << tail;
        // An exit code of 0 is not enough: the event that completes the turn is missing.
        QTest::newRow("text without success")
            << codex << "en" << QJsonArray{codexText("Half.")} << 0 << QString() << unfinished;
        // The opposite case: the turn completed with a reply, but the exit code alone makes the
        // run fail.
        QTest::newRow("a non-zero exit")
            << codex << "en" << QJsonArray{codexText("All."), codexDone} << 3 << QString() << unfinished;
        // The order of events decides. The first error is followed by a completed turn and no
        // longer counts, while the last one comes after it and becomes the failure.
        QTest::newRow("a failure after success fails the run")
            << codex << "en"
            << QJsonArray{codexError("First failure."), codexText("All."), codexDone,
                          codexError("Last failure.")}
            << 0 << QString() << "Last failure.";
        QTest::newRow("a failure the tool recovered from")
            << codex << "en" << QJsonArray{codexError("Reconnecting... 1/5"), codexText("All."), codexDone}
            << 0 << "All." << QString();
        QTest::newRow("the last of two failures")
            << codex << "en" << QJsonArray{codexText("Half."), codexError("First."), codexError("Second.")}
            << 1 << QString() << "Second.";
        // An error event is preferred to the error output, which is used when there is no such
        // event.
        QTest::newRow("a failure before the error output")
            << codex << "en" << QJsonArray{QJsonObject{{"stderr", "noise"}}, codexError("Refused.")} << 1
            << QString() << "Refused.";
    }
    void agentOutcomes()
    {
        QFETCH(WorkspaceAgent, agent);
        QFETCH(QString, language);
        QFETCH(QJsonArray, steps);
        QFETCH(int, exit);
        QFETCH(QString, reply);
        QFETCH(QString, error);
        Preferences::setValue(L10n::preferenceKey, language);
        Project project;
        project.write({"analysis"});
        // The model file is written in the draft in each row, also in those that fail. Its absence
        // from the engine folder afterwards then means that it was not applied, not that it was
        // never made.
        FakeAgents::setScenario(FakeAgents::steps(
            steps, {{"exit", exit}, {"files", QJsonObject{{"config/modules.json", "{\"written\": true}"}}}}));
        const QStringList draftsBefore = temporaryDrafts();
        // The run is kept here instead of using runOnce(), because its process pointer is examined
        // after the end. It must be null again on success and on failure.
        ProjectSetupRun run;
        const auto outcome = start(run, project, {}, agent);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QVERIFY(!run.process);
        QCOMPARE(temporaryDrafts(), draftsBefore);
        if (error.isEmpty()) {
            QCOMPARE(outcome->failure, std::nullopt);
            // value(0) gives an empty string when there are no reports, so that case ends in a
            // failed comparison and not in an out-of-range access.
            QCOMPARE(m_reports.value(0), reply + "\n\n" + modelPath(project, "analysis"));
            return;
        }
        // In a failed row the language call stands alone, as a preview would follow only after the
        // draft was applied.
        QCOMPARE(outcome->failure, error);
        // Nothing of the failed engine was applied or previewed.
        QCOMPARE(m_backend.calls, QStringList{"language " + language});
        QVERIFY(!QFileInfo::exists(project.engine("analysis") + "/config/modules.json"));
        QCOMPARE(m_reports, QStringList());
    }

    // Two statuses lead to the title "Setup preview": "ready-for-user-confirmation" and
    // "approved". The other two words in the table lead to the title about further analysis. The
    // error text has no say in this, as the approved row with a note shows.
    void previewTitles_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error"); // empty: none
        QTest::addColumn<QString>("title");
        QTest::newRow("ready") << "en"
                               << "ready-for-user-confirmation" << QString() << "Setup preview";
        QTest::newRow("approved, with a note") << "en"
                                               << "approved"
                                               << "Already approved."
                                               << "Setup preview";
        QTest::newRow("needs analysis") << "en"
                                        << "needs-analysis"
                                        << "The plan is missing."
                                        << "Setup needs further analysis";
        QTest::newRow("another word, russian") << "ru"
                                               << "failed"
                                               << "План не найден."
                                               << "Настройка требует дополнительного анализа";
    }
    void previewTitles()
    {
        QFETCH(QString, language);
        QFETCH(QString, status);
        QFETCH(QString, error);
        QFETCH(QString, title);
        Preferences::setValue(L10n::preferenceKey, language);
        Project project;
        project.write({"documentation"});
        // An empty cell becomes no error at all, not an empty one, so the report is expected to
        // end after the plan path.
        m_backend.preview =
            PreviewResult{status, error.isEmpty() ? std::nullopt : std::optional<QString>(error)};
        FakeAgents::setScenario({{"runs", QJsonArray{setupAgentRun("documentation", "Done.")}}});
        // A plan that needs more analysis is a result to report. The run itself still succeeds.
        QCOMPARE(runOnce(project)->failure, std::nullopt);
        QCOMPARE(m_reports.size(), 2);
        // The error, if there is one, stands on a third line below the title and the plan path.
        QCOMPARE(m_reports.last(), title + " \u00B7 documentation\n" + planPath(project, "documentation") +
                                       (error.isEmpty() ? QString() : "\n" + error));
    }

    // Stops the run while the tool is at work on the first of two engines. The "never" step is not
    // released, so the run can end only through the stop.
    void aStopDuringTheAgentAppliesNothing()
    {
        Project project;
        project.write({"analysis", "documentation"});
        FakeAgents::setScenario(
            {{"runs", QJsonArray{setupAgentRun("analysis", "Done.", {QJsonObject{{"wait_for", "never"}}})}}});
        ProjectSetupRun run;
        const auto outcome = start(run, project);
        // The agent has written its file into the draft and waits.
        QTRY_VERIFY_WITH_TIMEOUT(!FakeAgents::record(1).isEmpty(), 20000);
        const QString draft = draftOf(1);
        // Waits until the model file is in the draft. Without this, its absence from the engine
        // folder at the end would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(draft + "/config/modules.json"), 20000);
        // Set while the tool runs and null again once the run has ended.
        QVERIFY(run.process);
        run.stop();
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QVERIFY(outcome->cancelled);
        QCOMPARE(outcome->failure, std::nullopt);
        QVERIFY(!run.process);
        QVERIFY(!QFileInfo::exists(draft));
        QVERIFY(!QFileInfo::exists(project.engine("analysis") + "/config/modules.json"));
        QCOMPARE(m_backend.calls, QStringList{"language en"});
        QCOMPARE(m_reports, QStringList());
        // The second engine was due next, and the count shows that no tool was started for it.
        QCOMPARE(FakeAgents::runCount(), 1);
    }

    void aDraftThatCannotBeAppliedChangesNothing_data()
    {
        QTest::addColumn<QString>("workflow"); // what the agent writes there
        QTest::addColumn<bool>("editedMeanwhile");
        QTest::addColumn<QString>("error"); // empty: the JSON reader's own text
        // The text breaks off inside the array. The reader's message is not pinned, only that
        // there is one.
        QTest::newRow("invalid JSON") << "{\"stages\": [" << false << QString();
        QTest::newRow("edited in the engine meanwhile")
            << "{\"stages\": [\"agent\"]}" << true
            << "This file changed during setup. Retry with the updated settings. config/workflow.json";
    }
    // The agent delivers two files, and only the workflow file has a problem. The model file next
    // to it is valid JSON and still must not reach the engine, so a draft is applied as a whole or
    // not at all.
    void aDraftThatCannotBeAppliedChangesNothing()
    {
        QFETCH(QString, workflow);
        QFETCH(bool, editedMeanwhile);
        QFETCH(QString, error);
        Project project;
        project.write({"analysis", "documentation"});
        const QString engineWorkflow = project.engine("analysis") + "/config/workflow.json";
        FakeAgents::setScenario(FakeAgents::steps(
            {QJsonObject{{"wait_for", "go"}}, QJsonObject{{"reply", "Done."}}},
            {{"files", QJsonObject{{"config/modules.json", "{}"}, {"config/workflow.json", workflow}}}}));
        const QStringList draftsBefore = temporaryDrafts();
        ProjectSetupRun run;
        const auto outcome = start(run, project);
        QTRY_VERIFY_WITH_TIMEOUT(!FakeAgents::record(1).isEmpty(), 20000);
        // In the row without an edit this is the file's present content, and writing it back
        // changes nothing. The same bytes are the expected content at the end of both rows.
        const QByteArray current =
            editedMeanwhile ? "{\"stages\": [\"user\"]}\n" : TestSupport::readFile(engineWorkflow);
        // The moment matters: the draft was copied before the tool started, and the tool is still
        // waiting for "go". The edit therefore falls between the copy and the apply.
        TestSupport::writeFile(engineWorkflow, current);
        FakeAgents::release("go");
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QVERIFY(outcome->failure && !outcome->failure->isEmpty());
        if (!error.isEmpty())
            QCOMPARE(*outcome->failure, error);
        // Not a file of the engine was written, the draft is gone and the
        // next engine was not started.
        QCOMPARE(TestSupport::readFile(engineWorkflow), current);
        QVERIFY(!QFileInfo::exists(project.engine("analysis") + "/config/modules.json"));
        QCOMPARE(temporaryDrafts(), draftsBefore);
        QCOMPARE(m_backend.calls, QStringList{"language en"});
        QCOMPARE(m_reports, QStringList());
        QCOMPARE(FakeAgents::runCount(), 1);
    }

    // The workspace folders are looked at again after the agent is done. If they are no longer the
    // ones the run started with, its draft belongs to an earlier source and is dropped.
    void aRepositoryChangedDuringTheRunAppliesNothing()
    {
        Project project;
        project.write({"analysis"});
        FakeAgents::setScenario(
            {{"runs", QJsonArray{setupAgentRun("analysis", "Done.", {QJsonObject{{"wait_for", "go"}}})}}});
        ProjectSetupRun run;
        const auto outcome = start(run, project);
        QTRY_VERIFY_WITH_TIMEOUT(!FakeAgents::record(1).isEmpty(), 20000);
        // A new source gets new engine folders.
        QVERIFY(QDir().mkpath(project.root + "/moved"));
        // Name, status and source stay the same, and the new folder exists. Only the path of the
        // analysis workspace differs, so that alone must be enough to end the run.
        QJsonObject moved = project.project({"analysis"});
        moved.insert("workspaces", QJsonObject{{"analysis", project.root + "/moved"}});
        project.write(QJsonObject{{"project", moved}});
        FakeAgents::release("go");
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        QCOMPARE(outcome->failure,
                 QStringLiteral("The repository changed during setup. Run setup for the current source."));
        QVERIFY(!QFileInfo::exists(draftOf(1)));
        // Neither the old folder nor the new one may receive the model file.
        QVERIFY(!QFileInfo::exists(project.engine("analysis") + "/config/modules.json"));
        QVERIFY(!QFileInfo::exists(project.root + "/moved/config/modules.json"));
        QCOMPARE(m_backend.calls, QStringList{"language en"});
        QCOMPARE(m_reports, QStringList());
    }
};

QTEST_GUILESS_MAIN(SetupRunTest)
#include "tst_setuprun.moc"
