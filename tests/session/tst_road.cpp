// A request's whole road with the fake agent tools: prompt, launch, live
// events, end of run, template correction and attachments, each scenario
// checked again from the record on disk.
#include "artifacts/ArtifactTemplates.h"
#include "artifacts/ReviewCatalog.h"
#include "connectors/DesignWork.h"
#include "DesignPackage.h"
#include "FakeAgents.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "session/WorkspaceLibrary.h"
#include "session/WorkspaceSession.h"
#include "StoredChat.h"
#include "TestSupport.h"
#include "workspace/ProjectWorkflow.h"
#include "workspace/WorkspaceConversation.h"
#include "workspace/WorkspaceProject.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The note that closes a stopped run. Tests that run with the English interface still expect this
// Russian text, so the body stored in the chat does not follow the interface language and has to
// be compared as this literal.
const QString stopped = QStringLiteral("Остановлено пользователем.");
// Two different tool session ids. Tests search a launch's arguments for them: an id that is
// present means the run resumed that session, an absent one means it started afresh.
const QString sessionA = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString sessionB = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

// Builds one step for a scenario; nothing runs until the step is given to FakeAgents. The default
// of three chunks is tied to the edit count in replyStreamsAndSessionResumes, where Claude's three
// pieces and the finished message give 4. A step that names no session reports sessionA.
QJsonObject reply(const QString& text, const QString& session = sessionA, int chunks = 3)
{
    return {{"reply", text}, {"session", session}, {"chunks", chunks}};
}

using StoredChat::bodies;
using StoredChat::id;

} // namespace

// Qt Test runs each private slot as a test, once per row when a slot with the same name plus
// `_data` supplies rows. PATH and the fake agents are set up once for the whole class, while
// init() gives every row its own base folder and the English interface, so a test may leave files
// and language as they are.
class RoadTest : public QObject
{
    Q_OBJECT

    QString m_base;
    // PATH as it was before the fake agents were installed; cleanupTestCase() puts it back.
    QByteArray m_path;

private:
    // Creates a chat under the current test's base folder; a second call in one test gives a
    // second chat beside the first. Tests that need a persona, stored tool sessions or design
    // packages copy chat(), change the copy and build another WorkspaceSession over the same
    // folders.
    std::unique_ptr<WorkspaceSession> make(WorkspaceAgent agent, const QList<WorkspaceMessage>& messages = {})
    {
        return StoredChat::make(m_base, agent, messages);
    }

    // What a fresh start of the application reads back for this chat.
    void verifyOnDisk(const WorkspaceSession& session)
    {
        // Decodes the record file itself before a library gets to load it. A session at rest must
        // not be saved as interrupted, so this helper is meant for after a run or an import has
        // ended, not for the middle of one.
        QVERIFY(
            !WorkspaceConversation::decode(TestSupport::readFile(StoredChat::record(m_base, session.chat())))
                 .interrupted);
        // A second library over the same base shares no objects with the live session, so what it
        // finds can only have come from disk.
        const WorkspaceLibrary restarted(m_base);
        QCOMPARE(restarted.issue(), QString());
        const WorkspaceSession* const found = StoredChat::find(restarted, session);
        // Ends the helper here when the chat was not found, since the next checks dereference the
        // pointer.
        QVERIFY(found);
        // Compared ahead of the whole chat because QCOMPARE prints the differing texts, whereas
        // the QVERIFY below can only say that something differs.
        QCOMPARE(bodies(found->chat()), bodies(session.chat()));
        QVERIFY(found->chat() == session.chat());
        QCOMPARE(found->folder(), session.folder());
    }

    // Sends a request the way the chat view would and waits until the session is idle again. A
    // correction, designer or reviewer run chained to the first falls within the same wait, so
    // callers can read runCount() and the final messages straight after. When the request is
    // refused, running() is already false and the wait ends at once.
    void send(WorkspaceSession& session, const QString& text)
    {
        session.setDraft(text);
        session.requestSend();
        QTRY_VERIFY_WITH_TIMEOUT(!session.running(), 20000);
    }

    // Loads an expected prompt and fills in the parts that differ from run to run: the agent's
    // title, the chat id and the template instructions. The instructions go in last, so text
    // inside them that looks like one of the other placeholders is left as it is.
    QString golden(const QString& name, const WorkspaceSession& session)
    {
        QString text = QString::fromUtf8(
            TestSupport::readFile(TestSupport::sourceDir() + "/tests/session/golden/" + name));
        text.replace("{AGENT}", session.chat().agent.title());
        text.replace("{CHAT_ID}", id(session.chat().id));
        // The template catalog has its own tests; here it only has to sit in its place.
        text.replace("{TEMPLATES}", ArtifactTemplates::load(session.folder(), session.projectFolder(),
                                                            ProjectWorkflow::workspaceFolders)
                                        .instructions());
        return text;
    }

    // The author name under which a reply is stored, made of agent and persona, for example "Codex
    // · Аналитик". The analyst is the default because the chats made here use that persona unless
    // a test changes it.
    static QString agentAuthor(const WorkspaceSession& session,
                               WorkspacePersona persona = WorkspacePersona::Analyst)
    {
        return WorkspaceMessage::agentAuthor(session.chat().agent, persona);
    }

    // A project template that a glossary deliverable must follow.
    void glossaryTemplate(const WorkspaceSession& session)
    {
        // The deciding part is the "## Terms" heading. "# Glossary" followed by "No sections yet."
        // breaks the template, while "# Glossary", "## Terms" and "A word." satisfy it. The file
        // has to be in place before the request is sent and before violations() is called, since
        // both depend on the templates on disk.
        TestSupport::writeFile(session.projectFolder() + "/templates/glossary.md", "# Glossary\n## Terms\n");
    }
    // Takes the expected complaints from the template catalog instead of spelling them out, so
    // these tests check where the complaints end up and not how they are worded. The result is
    // empty for a text that keeps the template.
    QStringList violations(const WorkspaceSession& session, const QString& text)
    {
        const ArtifactTemplates templates = ArtifactTemplates::load(session.folder(), session.projectFolder(),
                                                                    ProjectWorkflow::workspaceFolders);
        return templates.violations(ReviewCatalog::makeArtifact("deliverables/glossary.md", text));
    }

private slots:
    void initTestCase()
    {
        // Has to be read before the fake agents are installed, because cleanupTestCase() restores
        // exactly this value.
        m_path = qgetenv("PATH");
        FakeAgents::installAsOnlyAgents();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }
    void init()
    {
        m_base = StoredChat::freshBase();
        // Repeated for every row: some rows switch to Russian, and a row that fails returns early,
        // so a reset at the end of a test could be skipped.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void replyStreamsAndSessionResumes_data() { FakeAgents::eachAgent(); }
    void replyStreamsAndSessionResumes()
    {
        QFETCH(WorkspaceAgent, agent);
        // The entries of "runs" are used in order of launch: the first request gets the first
        // entry and the second request the second. A scenario without "runs" answers every launch
        // in the same way, which correctionLeavesProblems relies on.
        FakeAgents::setScenario(
            {{"runs", QJsonArray{FakeAgents::steps({reply("First answer, in three pieces.")}),
                                 FakeAgents::steps({reply("Second answer.")})}}});
        auto session = make(agent);
        QSignalSpy edits(session.get(), &WorkspaceSession::replyChanged);
        QSignalSpy activity(session.get(), &WorkspaceSession::activityChanged);
        QList<WorkspaceActivity> seen;
        // Reads the activity at each change, because the waiting and writing states are over by
        // the time send() returns and only Idle could still be observed.
        connect(session.get(), &WorkspaceSession::activityChanged, this,
                [&] { seen << session->activity(); });

        // The blanks around the text are deliberate. The stored message and the chat's title below
        // both hold the trimmed "Write the BRD", and the draft is empty once the request has been
        // accepted.
        send(*session, "  Write the BRD\n");
        QCOMPARE(QString::fromUtf8(FakeAgents::input(1)), golden("first-request.txt", *session));
        QCOMPARE(
            bodies(session->chat()),
            (QStringList{"Вы: Write the BRD", agentAuthor(*session) + ": First answer, in three pieces."}));
        QCOMPARE(session->chat().title, QString("Write the BRD"));
        QCOMPARE(session->draft(), QString());
        // The id reported by the tool is stored under agent and persona, for example
        // "codex/Аналитик". The persona part is Russian even with the English interface, so the
        // key does not change with the language.
        QCOMPARE(session->chat().sessions,
                 (QMap<QString, QString>{{agent.rawValue() + "/Аналитик", sessionA}}));
        QVERIFY(seen.contains(WorkspaceActivity::waiting(agent)));
        QVERIFY(seen.contains(WorkspaceActivity(WorkspaceActivity::Writing)));
        QCOMPARE(session->activity(), WorkspaceActivity(WorkspaceActivity::Idle));
        // Claude streams three deltas and the finished message; Codex one item.
        QCOMPARE(edits.size(), agent == WorkspaceAgent::Claude ? 4 : 1);
        QVERIFY(!FakeAgents::record(1).value("argv").toVariant().toStringList().contains(sessionA));
        verifyOnDisk(*session);

        send(*session, "Now the epics");
        QCOMPARE(QString::fromUtf8(FakeAgents::input(2)), golden("resumed-request.txt", *session));
        // The second request has the same agent and persona as the first, so it finds the stored
        // id and passes it on the command line. The first launch could not, as nothing had been
        // stored yet.
        QVERIFY(FakeAgents::record(2).value("argv").toVariant().toStringList().contains(sessionA));
        QCOMPARE(session->chat().messages.size(), 4);
        QCOMPARE(session->chat().messages.last().body, QString("Second answer."));
        verifyOnDisk(*session);
    }

    void contextInPrompt()
    {
        // Earlier messages without a stored tool session, a project context and
        // two attachments of the same name.
        auto session =
            make(WorkspaceAgent::Codex, {WorkspaceMessage(WorkspaceMessage::userAuthor(), "Earlier question"),
                                         WorkspaceMessage(WorkspaceMessage::systemAuthor(), stopped)});
        // The state file comes together with both subfolders here. parkedSetupResumes writes the
        // state file alone, and its request ends with "Finish repository setup in Project settings
        // first."
        const QString dashboard = session->projectFolder() + "/.quillmark-dashboard";
        QDir().mkpath(dashboard + "/analysis");
        QDir().mkpath(dashboard + "/documentation");
        TestSupport::writeFile(
            dashboard + "/dashboard-state.json",
            R"({"project":{"name":"Demo","source_repo":"git@example.com:demo.git","source_ref":"main"}})");
        TestSupport::writeFile(m_base + "/notes.txt", "n");
        // Each import is seen to begin and end, however fast the copy is done.
        QList<bool> importing;
        // The connection lives only as long as this object. It is declared after the list that the
        // lambda writes to, so it is destroyed first, and nothing the session emits while it is
        // being torn down can reach a list that is already gone.
        QObject observer;
        connect(session.get(), &WorkspaceSession::importingChanged, &observer,
                [&] { importing << session->importing(); });
        session->importFiles({m_base + "/notes.txt"});
        QTRY_COMPARE(importing, (QList<bool>{true, false}));
        // The same source a second time. The name is taken by then, so the copy becomes "notes
        // (2).txt". Having waited for the first import to finish is what fixes which copy gets
        // which name.
        session->importFiles({m_base + "/notes.txt"});
        QTRY_COMPARE(importing, (QList<bool>{true, false, true, false}));
        QCOMPARE(*session->chat().pendingFiles, (QStringList{"inputs/notes.txt", "inputs/notes (2).txt"}));
        verifyOnDisk(*session);

        FakeAgents::setScenario(FakeAgents::steps({reply("Ok.")}));
        send(*session, "Continue");
        QCOMPARE(QString::fromUtf8(FakeAgents::input(1)), golden("context-request.txt", *session));
        // Sending takes the attachments out of the pending list and leaves the optional unset.
        // That differs from removing the last attachment by hand, which leaves an empty list, as
        // attachmentRefusals shows.
        QVERIFY(!session->chat().pendingFiles);
        // In replyStreamsAndSessionResumes the request was the chat's first message and became its
        // title. This chat already had messages, and its title stays the default.
        QCOMPARE(session->chat().title, WorkspaceConversation::defaultTitle());
        QVERIFY(QFileInfo::exists(session->folder() + "/inputs/notes (2).txt"));
        verifyOnDisk(*session);
    }

    void attachmentRefusals()
    {
        auto session = make(WorkspaceAgent::Codex);
        TestSupport::writeFile(m_base + "/a.txt", "a");
        QVERIFY(QFile::link(m_base + "/a.txt", m_base + "/link.txt"));
        // Opening a named pipe for reading blocks until something opens it for writing, so an
        // import that did not look at the file type first could hang here instead of refusing.
        QCOMPARE(::mkfifo(QFile::encodeName(m_base + "/pipe").constData(), 0600), 0);
        // The good file sits between two that are refused, which shows that one refusal does not
        // stop the rest of the batch. Each refusal adds a line with its file name to the issue, in
        // the order given.
        session->importFiles({m_base + "/link.txt", m_base + "/a.txt", m_base + "/pipe"});
        QTRY_VERIFY(!session->importing());
        QCOMPARE(*session->chat().pendingFiles, QStringList{"inputs/a.txt"});
        QCOMPARE(session->issue(),
                 QString("link.txt — Choose a regular file.\npipe — Choose a regular file."));
        verifyOnDisk(*session);

        session->removeAttachment("inputs/a.txt");
        QCOMPARE(*session->chat().pendingFiles, QStringList());
        verifyOnDisk(*session);

        // An inputs folder that leads elsewhere takes nothing.
        auto other = make(WorkspaceAgent::Codex);
        QDir().mkpath(m_base + "/elsewhere");
        // The link must exist before the first import, while the chat has no inputs folder of its
        // own; link() would fail on an existing name.
        QVERIFY(QFile::link(m_base + "/elsewhere", other->folder() + "/inputs"));
        other->importFiles({m_base + "/a.txt"});
        QTRY_VERIFY(!other->importing());
        QCOMPARE(*other->chat().pendingFiles, QStringList());
        QCOMPARE(other->issue(), QString("The inputs directory points to another folder."));
        // The link's target is checked as well as the list, because a file written through the
        // link would not show in pendingFiles.
        QVERIFY(QDir(m_base + "/elsewhere").isEmpty());
    }

    void unsuccessfulRuns_data()
    {
        // The rows cover where the closing note can come from: the tool's own failure event, its
        // error output with the surrounding blanks cut off ("  fatal: broken\n" becomes "fatal:
        // broken"), the exit code when the tool said nothing at all, and a fixed text for a run
        // that succeeded without a reply.
        QTest::addColumn<WorkspaceAgent>("agent");
        QTest::addColumn<QJsonObject>("run");
        QTest::addColumn<QString>("note");
        for (const WorkspaceAgent agent : WorkspaceAgent::allCases()) {
            const QString name = agent.rawValue();
            QTest::newRow(qPrintable(name + " failure event"))
                << agent << FakeAgents::steps({QJsonObject{{"failure", "Quota exceeded."}}}, {{"exit", 1}})
                << "Quota exceeded.";
            // A failure after the success is not superseded by it.
            QTest::newRow(qPrintable(name + " success then failure"))
                << agent
                << FakeAgents::steps(
                       {reply(""),
                        QJsonObject{
                            {"json", agent == WorkspaceAgent::Codex
                                         ? QJsonObject{{"type", "error"}, {"message", "Late failure."}}
                                         : QJsonObject{{"type", "result"},
                                                       {"subtype", "error_during_execution"},
                                                       {"result", "Late failure."}}}}})
                << "Late failure.";
            QTest::newRow(qPrintable(name + " error tail"))
                << agent << FakeAgents::steps({QJsonObject{{"stderr", "  fatal: broken\n"}}}, {{"exit", 2}})
                << "fatal: broken";
            QTest::newRow(qPrintable(name + " no confirmation"))
                << agent << FakeAgents::steps({}, {{"exit", 1}})
                << agent.title() + " ended without confirming a response (code 1).";
            // This run does end in success with exit code 0; it is the missing text that turns it
            // into a note.
            QTest::newRow(qPrintable(name + " empty reply"))
                << agent << FakeAgents::steps({reply("")})
                << "Исполнитель завершил запрос без текста ответа.";
        }
    }
    void unsuccessfulRuns()
    {
        QFETCH(WorkspaceAgent, agent);
        QFETCH(QJsonObject, run);
        QFETCH(QString, note);
        FakeAgents::setScenario(run);
        auto session = make(agent);
        send(*session, "Write the BRD");
        // Claude shows an API failure as assistant text too; that reply stays.
        QStringList expected{"Вы: Write the BRD", "Quillmark: " + note};
        // Depends on the row's exact name, which is built from the agent's raw value in the data
        // function, so the two must be renamed together. Index 1 puts the extra reply between the
        // request and the closing note.
        if (agent == WorkspaceAgent::Claude && QTest::currentDataTag() == QByteArray("claude failure event"))
            expected.insert(1, agentAuthor(*session) + ": " + note);
        QCOMPARE(bodies(session->chat()), expected);
        // A run that started and failed is reported only in the chat. A run that could not start
        // sets the issue too, as toolMissing and settingsChangedBeforeLaunch check.
        QCOMPARE(session->issue(), QString());
        QCOMPARE(session->activity(), WorkspaceActivity(WorkspaceActivity::Idle));
        verifyOnDisk(*session);
    }

    // The real codex streams: one that recovered from two dropped streams
    // (an error line for each retry, then the reply and turn.completed) and
    // one that failed (an error line, then turn.failed).
    void recordedCodexRuns_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("exit");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("last");
        // The error lines come before turn.completed, so they must not make the run a failure. The
        // "success then failure" row of unsuccessfulRuns is the counterpart: there the error
        // follows the success and wins.
        QTest::newRow("reconnected") << "codex-exec-reconnected.jsonl" << 0 << true << "Recovered reply.";
        // The expected note is the tool's message word for word, though it is itself JSON text.
        // The two raw literals are joined by the compiler into one string.
        QTest::newRow("api error") << "codex-exec-api-error.jsonl" << 1 << false
                                   << R"({"type": "error", "error": {"type": "invalid_request_error", )"
                                      R"("message": "prompt is too long: 250000 tokens > 200000 maximum"}})";
    }
    void recordedCodexRuns()
    {
        QFETCH(QString, file);
        QFETCH(int, exit);
        QFETCH(bool, succeeded);
        QFETCH(QString, last);
        FakeAgents::setScenario(FakeAgents::steps(
            {QJsonObject{{"recording", TestSupport::recordingsDir() + "/" + file}}}, {{"exit", exit}}));
        auto session = make(WorkspaceAgent::Codex);
        send(*session, "Write the BRD");
        // A successful run ends with the agent's reply and a failed one with a system note, so the
        // author says as much about the outcome as the text does.
        const QString author = succeeded ? agentAuthor(*session) : QStringLiteral("Quillmark");
        QCOMPARE(bodies(session->chat()), (QStringList{"Вы: Write the BRD", author + ": " + last}));
        QCOMPARE(session->issue(), QString());
        verifyOnDisk(*session);
    }

    void stopDuringRun_data() { FakeAgents::eachAgent(); }
    void stopDuringRun()
    {
        QFETCH(WorkspaceAgent, agent);
        // No test releases "never", so after its reply the fake agent waits until the session ends
        // it.
        FakeAgents::setScenario(FakeAgents::steps({reply("Partial."), QJsonObject{{"wait_for", "never"}}}));
        auto session = make(agent);
        session->setDraft("Write the BRD");
        session->requestSend();
        // Waits for the complete text. The reply arrives in pieces, and stopping on an earlier one
        // would make the stored body depend on timing.
        QTRY_VERIFY_WITH_TIMEOUT(session->chat().messages.last().body == "Partial.", 20000);
        session->stop();
        // Checked without waiting: stop() switches the activity before it returns, while the run
        // itself ends some time later.
        QCOMPARE(session->activity(), WorkspaceActivity(WorkspaceActivity::Stopping));
        session->stop(); // a second press changes nothing
        QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 20000);
        // The part of the reply that had arrived is kept, and a single note follows it although
        // stop() was called twice.
        QCOMPARE(bodies(session->chat()),
                 (QStringList{"Вы: Write the BRD", agentAuthor(*session) + ": Partial.",
                              "Quillmark: " + stopped}));
        QCOMPARE(FakeAgents::runCount(), 1);
        verifyOnDisk(*session);
    }

    void toolMissing()
    {
        QFile::remove(QDir::homePath() + "/.local/bin/codex");
        auto session = make(WorkspaceAgent::Codex);
        send(*session, "Write the BRD");
        // Put back before any check is made. A failed QCOMPARE leaves the test function at once,
        // and the tests that follow would then run without the tool.
        FakeAgents::install();
        QCOMPARE(session->issue(), QString("Install Codex CLI and sign in."));
        QCOMPARE(bodies(session->chat()),
                 (QStringList{"Вы: Write the BRD", "Quillmark: Install Codex CLI and sign in."}));
        verifyOnDisk(*session);
    }

    void templateCorrection_data() { FakeAgents::eachAgent(); }
    void templateCorrection()
    {
        QFETCH(WorkspaceAgent, agent);
        const QString broken = "# Glossary\n\nNo sections yet.\n";
        FakeAgents::setScenario(
            {{"runs",
              QJsonArray{FakeAgents::steps({reply("Wrote `deliverables/glossary.md`.")},
                                           {{"files", QJsonObject{{"deliverables/glossary.md", broken}}}}),
                         FakeAgents::steps({reply("Fixed `deliverables/glossary.md`.")},
                                           {{"files", QJsonObject{{"deliverables/glossary.md",
                                                                   "# Glossary\n## Terms\nA word.\n"}}}})}}});
        auto session = make(agent);
        glossaryTemplate(*session);
        // Worked out before the request, from the same text the first run will write. The check
        // that it is not empty matters: without a violation there would be no second run to test.
        const QStringList problems = violations(*session, broken);
        QVERIFY(!problems.isEmpty());
        QList<WorkspaceActivity> seen;
        connect(session.get(), &WorkspaceSession::activityChanged, this,
                [&] { seen << session->activity(); });

        send(*session, "Write the glossary");
        // Both launches came out of one send(): the session checks the written file when the first
        // run ends and starts the correction by itself.
        QCOMPARE(FakeAgents::runCount(), 2);
        const QString first = QString::fromUtf8(FakeAgents::input(1));
        // The correction prompt has three parts: a fixed instruction, the complaints one per line,
        // and the whole first prompt unchanged. A change of wording in the program has to be
        // repeated here.
        QCOMPARE(
            QString::fromUtf8(FakeAgents::input(2)),
            "Correct the artifact template violations in the files you just prepared. Preserve their paths, "
            "evidence, project decisions, and all requested outcomes. Follow the template definitions in the "
            "original instructions. Cite each corrected file. Finish the requested work before reporting "
            "completion.\n\n" +
                problems.join('\n') + "\n\nOriginal instructions and request:\n" + first);
        // The correction continues the tool session in which the file was written.
        QVERIFY(FakeAgents::record(2).value("argv").toVariant().toStringList().contains(sessionA));
        QVERIFY(seen.contains(WorkspaceActivity(WorkspaceActivity::ApplyingTemplates)));
        // A correction that succeeds replaces the first reply, so "Wrote …" is gone and one answer
        // remains. failedCorrectionKeepsReply covers the cases in which the first reply must
        // survive.
        QCOMPARE(bodies(session->chat()),
                 (QStringList{"Вы: Write the glossary",
                              agentAuthor(*session) + ": Fixed `deliverables/glossary.md`."}));
        QCOMPARE(session->issue(), QString());
        verifyOnDisk(*session);
    }

    void correctionLeavesProblems()
    {
        const QString broken = "# Glossary\n\nNo sections yet.\n";
        // One set of steps for every launch, so the correction run writes the same faulty glossary
        // again.
        FakeAgents::setScenario(
            FakeAgents::steps({reply("Wrote `deliverables/glossary.md`.")},
                              {{"files", QJsonObject{{"deliverables/glossary.md", broken}}}}));
        auto session = make(WorkspaceAgent::Codex);
        glossaryTemplate(*session);
        send(*session, "Write the glossary");
        // Two and not three: what is still wrong after the one correction is reported instead of
        // being sent back again.
        QCOMPARE(FakeAgents::runCount(), 2);
        const QString notice =
            "Changes requested. The following artifacts still need template corrections.\n" +
            violations(*session, broken).join('\n');
        QCOMPARE(session->issue(), notice);
        QCOMPARE(bodies(session->chat()),
                 (QStringList{"Вы: Write the glossary",
                              agentAuthor(*session) + ": Wrote `deliverables/glossary.md`.",
                              "Quillmark: " + notice}));
        verifyOnDisk(*session);
    }

    void failedCorrectionKeepsReply_data()
    {
        QTest::addColumn<WorkspaceAgent>("agent");
        QTest::addColumn<QString>("how");
        for (const WorkspaceAgent agent : WorkspaceAgent::allCases()) {
            for (const QString how : {"failure", "stop", "empty"})
                QTest::newRow(qPrintable(agent.rawValue() + " " + how)) << agent << how;
        }
    }
    void failedCorrectionKeepsReply()
    {
        QFETCH(WorkspaceAgent, agent);
        QFETCH(QString, how);
        // The correction run of each case. The "empty" case carries the closing events of both
        // tools, Codex's turn.completed and Claude's result with an empty text, because the same
        // object serves the rows of both agents.
        QJsonObject second;
        if (how == "failure")
            second = FakeAgents::steps({QJsonObject{{"failure", "Quota exceeded."}}}, {{"exit", 1}});
        else if (how == "stop")
            second = FakeAgents::steps({QJsonObject{{"wait_for", "never"}}});
        else
            second = FakeAgents::steps(
                {QJsonObject{{"json", QJsonObject{{"type", "turn.completed"}}}},
                 QJsonObject{
                     {"json", QJsonObject{{"type", "result"}, {"subtype", "success"}, {"result", ""}}}}});
        FakeAgents::setScenario(
            {{"runs", QJsonArray{FakeAgents::steps({reply("Wrote `deliverables/glossary.md`.")},
                                                   {{"files", QJsonObject{{"deliverables/glossary.md",
                                                                           "# Glossary\n\nNone.\n"}}}}),
                                 second}}});
        auto session = make(agent);
        glossaryTemplate(*session);
        session->setDraft("Write the glossary");
        session->requestSend();
        if (how == "stop") {
            // Waits until the second launch has left its record, so that the stop hits the
            // correction itself. An earlier stop would be the case that stopBetweenChainedRuns
            // covers.
            QTRY_VERIFY_WITH_TIMEOUT(!FakeAgents::record(2).isEmpty(), 20000);
            session->stop();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 20000);
        const QString note = how == "failure" ? "Quota exceeded."
                             : how == "stop"  ? stopped
                                             : "Исполнитель завершил запрос без текста ответа.";
        // The first reply stays and the note explains why the correction came to nothing; a
        // correction without any text must not overwrite an answer the user already has.
        QCOMPARE(bodies(session->chat()),
                 (QStringList{"Вы: Write the glossary",
                              agentAuthor(*session) + ": Wrote `deliverables/glossary.md`.",
                              "Quillmark: " + note}));
        verifyOnDisk(*session);
    }

    void stopBetweenChainedRuns()
    {
        FakeAgents::setScenario(FakeAgents::steps(
            {reply("Wrote `deliverables/glossary.md`.")},
            {{"files", QJsonObject{{"deliverables/glossary.md", "# Glossary\n\nNone.\n"}}}}));
        auto session = make(WorkspaceAgent::Codex);
        glossaryTemplate(*session);
        // Stop pressed the moment the first run has ended and its correction
        // is about to start.
        connect(session.get(), &WorkspaceSession::activityChanged, this, [&] {
            // The slot runs inside the session's own signal, so stop() takes effect before the
            // correction is launched. That is why the run count below is 1 and the note follows
            // directly after the first reply.
            if (session->activity() == WorkspaceActivity(WorkspaceActivity::ApplyingTemplates))
                session->stop();
        });
        send(*session, "Write the glossary");
        QCOMPARE(FakeAgents::runCount(), 1);
        QCOMPARE(bodies(session->chat()),
                 (QStringList{"Вы: Write the glossary", "Codex · Аналитик: Wrote `deliverables/glossary.md`.",
                              "Quillmark: " + stopped}));
        QCOMPARE(session->activity(), WorkspaceActivity(WorkspaceActivity::Idle));
        verifyOnDisk(*session);

        // The next request starts normally.
        FakeAgents::setScenario(FakeAgents::steps({reply("Fine.")}));
        // The listener above is still connected and the faulty glossary is still on disk. If this
        // request led to a correction, the listener would stop it and the last message would be
        // the stop note instead of "Fine."
        send(*session, "Just answer");
        QCOMPARE(session->chat().messages.last().body, QString("Fine."));
    }

    void eventsAfterStopAreIgnored()
    {
        // A tool that outlives SIGTERM and still prints: nothing of it lands.
        FakeAgents::setScenario(
            FakeAgents::steps({reply("Partial."), QJsonObject{{"wait_for", "go"}}, reply("Late.")},
                              {{"ignore_sigterm", true}}));
        auto session = make(WorkspaceAgent::Codex);
        session->setDraft("Write the BRD");
        session->requestSend();
        QTRY_VERIFY_WITH_TIMEOUT(session->chat().messages.last().body == "Partial.", 20000);
        // The order matters: the agent is released only after the stop, so "Late." is printed by a
        // process that has already been told to end and ignores it.
        session->stop();
        FakeAgents::release("go");
        QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 20000);
        QCOMPARE(bodies(session->chat()),
                 (QStringList{"Вы: Write the BRD", "Codex · Аналитик: Partial.", "Quillmark: " + stopped}));
        verifyOnDisk(*session);
    }

    void settingsChangedBeforeLaunch()
    {
        FakeAgents::setScenario(FakeAgents::steps({reply("Never.")}));
        auto session = make(WorkspaceAgent::Codex);
        const QString dashboard = session->projectFolder() + "/.quillmark-dashboard";
        QDir().mkpath(dashboard + "/analysis");
        QDir().mkpath(dashboard + "/documentation");
        TestSupport::writeFile(dashboard + "/dashboard-state.json", R"({"project":{"name":"Before"}})");
        // The prompt is built; the project changes before the agent starts.
        connect(session.get(), &WorkspaceSession::runningChanged, this, [&] {
            // The signal also comes when the run ends, so the test for running() limits the write
            // to the start. At that point the prompt holds "Before" and the file on disk says
            // "After".
            if (session->running())
                TestSupport::writeFile(dashboard + "/dashboard-state.json",
                                       R"({"project":{"name":"After"}})");
        });
        send(*session, "Write the BRD");
        const QString message = "Project settings changed before the agent started. Send the request again.";
        QCOMPARE(session->issue(), message);
        // The request had already been accepted, so it stays in the chat with the reason below it.
        // unreadableContext shows the other kind of refusal, in which nothing is added and the
        // draft is kept.
        QCOMPARE(bodies(session->chat()), (QStringList{"Вы: Write the BRD", "Quillmark: " + message}));
        QCOMPARE(FakeAgents::runCount(), 0);
        verifyOnDisk(*session);
    }

    void designerRequest()
    {
        FakeAgents::setScenario(FakeAgents::steps({reply("Designed.")}));
        auto session = make(WorkspaceAgent::Claude);
        WorkspaceConversation chat = session->chat();
        chat.persona = WorkspacePersona::Designer;
        // Gives the session an id that it could resume for this agent and persona. Without it, the
        // last check on the launch arguments would pass whatever the session did.
        chat.sessions.insert("claude/Дизайнер", sessionB);
        // The arguments are evaluated while the old session still exists; it is destroyed only
        // when the new one is assigned. The chat is a separate copy by then.
        session = std::make_unique<WorkspaceSession>(chat, session->folder(), session->projectFolder(),
                                                     session->metadata());
        send(*session, "Draw the login screen");
        const QString prompt = QString::fromUtf8(FakeAgents::input(1));
        QVERIFY(prompt.startsWith("You are the Quillmark Designer, running through Claude Code in chat "));
        // This phrase belongs to the prompt of personas that pass design work on, and the designer
        // has nobody to pass it to.
        QVERIFY(!prompt.contains("hand them to the product designer"));
        const QList<DesignWork> packages = *session->chat().designPackages;
        QCOMPARE(packages.size(), 1);
        QVERIFY(prompt.contains("\n" + packages.first().instructions(WorkspaceAgent::Claude) + "\n"));
        // The fake agent wrote no files, so this path was recorded when the package was assigned
        // and not gathered from what the run produced.
        QCOMPARE(packages.first().documents, QStringList{packages.first().brd()});
        // A designer request starts a new tool session.
        QVERIFY(!FakeAgents::record(1).value("argv").toVariant().toStringList().contains(sessionB));
        verifyOnDisk(*session);
    }

    void routedRequests_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("issue");
        QTest::addColumn<bool>("parked");
        // The chat does have a saved scene, design-1, so the request is refused for the name it
        // gives and not because there is nothing to export.
        QTest::newRow("re-export unknown file")
            << "en"
            << "reexport other.svg" << false << "No matching saved design scene was found in this chat."
            << false;
        QTest::newRow("setup without repository")
            << "en"
            << "Set up this project" << false << "Choose the project's repository to continue setup." << true;
        QTest::newRow("russian setup without repository")
            << "ru"
            << "Настрой этот проект" << false << "Для продолжения настройки выберите репозиторий проекта."
            << true;
    }
    void routedRequests()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(bool, configured);
        QFETCH(QString, issue);
        QFETCH(bool, parked);
        Preferences::setValue(L10n::preferenceKey, language);
        FakeAgents::setScenario(FakeAgents::steps({reply("Never.")}));
        auto session = make(WorkspaceAgent::Codex);
        WorkspaceConversation chat = session->chat();
        chat.designPackages = QList<DesignWork>{DesignWork("design-1", {}, false)};
        TestSupport::writeFile(session->folder() + "/deliverables/design-1.design.json", "{}");
        if (configured) {
            TestSupport::writeFile(session->projectFolder() + "/.quillmark-dashboard/dashboard-state.json",
                                   R"({"project":{"source_repo":"x"}})");
        }
        session = std::make_unique<WorkspaceSession>(chat, session->folder(), session->projectFolder(),
                                                     session->metadata());
        session->setDraft(text);
        session->requestSend();
        // No wait: these requests are decided inside requestSend(). The draft survives so that the
        // user can send it again, and no message is added.
        QVERIFY(!session->running());
        QCOMPARE(session->issue(), issue);
        QCOMPARE(session->pendingSetup().has_value(), parked);
        QCOMPARE(session->draft(), text);
        QVERIFY(session->chat().messages.isEmpty());
        QCOMPARE(FakeAgents::runCount(), 0);
    }

    void parkedSetupResumes_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("draftAfter");
        QTest::addColumn<QString>("issue");
        const QString hint = "Choose the project's repository to continue setup.";
        // The resumed request runs, and ends at once for a project without engine folders.
        QTest::newRow("repository chosen") << true << "Set up this project"
                                           << "Finish repository setup in Project settings first.";
        QTest::newRow("text changed meanwhile") << true << "Something else" << hint;
        QTest::newRow("still no repository") << false << "Set up this project" << hint;
    }
    void parkedSetupResumes()
    {
        QFETCH(bool, configured);
        QFETCH(QString, draftAfter);
        QFETCH(QString, issue);
        FakeAgents::setScenario(FakeAgents::steps({reply("Never.")}));
        auto session = make(WorkspaceAgent::Codex);
        session->setDraft("Set up this project");
        session->requestSend();
        QCOMPARE(session->pendingSetup(), QStringLiteral("Set up this project"));
        // Stands for the user choosing a repository between parking the request and resuming it.
        if (configured)
            TestSupport::writeFile(session->projectFolder() + "/.quillmark-dashboard/dashboard-state.json",
                                   R"({"project":{"source_repo":"x"}})");
        // The added line break must not count as a change. In the first row the text still matches
        // the parked request and it runs; in the second row the text is different and the request
        // is dropped, with the earlier hint left in place.
        session->setDraft(draftAfter + "\n");
        session->resumePendingSetup();
        // The parked request is gone whatever happened to it.
        QCOMPARE(session->pendingSetup(), std::nullopt);
        QCOMPARE(session->issue(), issue);
        QVERIFY(!session->running());
        QCOMPARE(FakeAgents::runCount(), 0);
        // Nothing parked: nothing to do.
        session->setDraft("Set up this project");
        // The draft equals the text that was parked before, so only the missing parked request
        // keeps this call from starting it again. An unchanged issue shows that nothing happened.
        session->resumePendingSetup();
        QCOMPARE(session->issue(), issue);
    }

    void retryOfOnePackage()
    {
        auto session = make(WorkspaceAgent::Codex);
        WorkspaceConversation chat = session->chat();
        // Both packages are marked as needing a retry, but only design-1 gets a scene on disk. The
        // calls below ask for the other one and for a stem the chat does not know; neither may
        // start an export, not even of design-1.
        chat.designPackages =
            QList<DesignWork>{DesignWork("design-1", {}, true), DesignWork("design-2", {}, true)};
        TestSupport::writeFile(session->folder() + "/deliverables/design-1.design.json", "{}");
        session = std::make_unique<WorkspaceSession>(chat, session->folder(), session->projectFolder(),
                                                     session->metadata());
        // A package without its saved scene, or an unknown stem, is left alone.
        session->retryDesignExport("design-2");
        session->retryDesignExport("design-9");
        QVERIFY(!session->running());
        QCOMPARE(session->issue(), QString());
        QVERIFY(session->chat().messages.isEmpty());
    }

    void exportFromChat_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text"); // "" for the chat view's retry control
        QTest::addColumn<QString>("scene");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("outcome"); // the last message's body, or its start for a failure
        const QString exported = "Exported and verified the saved "
                                 "scene.\n`deliverables/design-1.fig`\n`deliverables/design-1.svg`";
        QTest::newRow("retry phrase") << "en"
                                      << "Try again!" << DesignPackage::scene << false << exported;
        QTest::newRow("named figma file")
            << "en"
            << "Re-export design-1.fig" << DesignPackage::scene << false << exported;
        QTest::newRow("russian request")
            << "ru"
            << "повтори экспорт существующего макета из deliverables/design-1.fig в fig и svg"
            << DesignPackage::scene << false
            << "Сохранённый макет экспортирован и проверен.\n`deliverables/design-1.fig`\n`deliverables/"
               "design-1.svg`";
        QTest::newRow("retry control") << "en"
                                       << "" << DesignPackage::scene << false << exported;
        // The scene is a lone brace, which is not valid JSON, so the exporter has to fail. The
        // outcome is the start of the message only, as the exporter's own reason follows it.
        QTest::newRow("exporter fails") << "en"
                                        << "retry"
                                        << "{" << false << "Figma export is incomplete. ";
        QTest::newRow("russian failure") << "ru"
                                         << ""
                                         << "{" << false << "Экспорт Figma не завершён. ";
        QTest::newRow("stopped") << "en"
                                 << "retry" << DesignPackage::scene << true << "Export stopped.";
    }
    // A saved scene exported again from the chat with the real exporter: the
    // request's message, the outcome's note and mark, the retry flag, and the
    // same chat after a restart.
    void exportFromChat()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, scene);
        QFETCH(bool, stop);
        QFETCH(QString, outcome);
        Preferences::setValue(L10n::preferenceKey, language);
        FakeAgents::setScenario(FakeAgents::steps({reply("Never.")}));
        // Together with the package's retry flag this puts the chat in the state that a failed
        // export leaves behind: a note that carries the stem, and one design offered for retry.
        const WorkspaceMessage failed(WorkspaceMessage::systemAuthor(),
                                      "Figma export is incomplete. Earlier.", QString("design-1"));
        auto session = make(WorkspaceAgent::Codex, {failed});
        WorkspaceConversation chat = session->chat();
        chat.designPackages =
            QList<DesignWork>{DesignWork("design-1", {"deliverables/design-1-brd.md"}, true)};
        TestSupport::writeFile(session->folder() + "/deliverables/design-1.design.json", scene.toUtf8());
        session = std::make_unique<WorkspaceSession>(chat, session->folder(), session->projectFolder(),
                                                     session->metadata());
        QCOMPARE(session->retryableDesigns().size(), 1);
        if (stop) {
            // Connected before the request is made, because the export may begin within that very
            // call and the signal would be missed.
            connect(session.get(), &WorkspaceSession::activityChanged, this, [&] {
                if (session->activity() == WorkspaceActivity(WorkspaceActivity::ExportingDesign))
                    session->stop();
            });
        }
        if (text.isEmpty()) {
            session->retryDesignExport("design-1");
        } else {
            session->setDraft(text);
            session->requestSend();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 20000);
        QCOMPARE(FakeAgents::runCount(), 0);
        QCOMPARE(session->activity(), WorkspaceActivity(WorkspaceActivity::Idle));
        const QList<WorkspaceMessage>& messages = session->chat().messages;
        // Counted with the earlier failure note. The retry control adds only the outcome, which
        // gives 2; a typed request adds its own message as well, which gives 3 and places it at
        // index 1.
        QCOMPARE(messages.size(), text.isEmpty() ? 2 : 3);
        if (!text.isEmpty()) {
            QCOMPARE(messages[1].author + ": " + messages[1].body, "Вы: " + text);
            QCOMPARE(session->draft(), QString());
        }
        const WorkspaceMessage& last = messages.last();
        QCOMPARE(last.author, WorkspaceMessage::systemAuthor());
        const DesignWork design = session->chat().designPackages->first();
        // Decided by the message that actually arrived. If an export that should succeed fails,
        // its text differs from the outcome, the last branch is taken, and QVERIFY2 there prints
        // the exporter's reason. The test for stop is needed because the text of a stopped export
        // matches exactly too.
        const bool succeeded = outcome == messages.last().body && !stop;
        if (succeeded) {
            QCOMPARE(last.failedExportStem, std::nullopt);
            QCOMPARE(session->issue(), QString());
            QCOMPARE(design.exportNeedsRetry, std::optional<bool>(false));
            QVERIFY(design.hasFile(".fig", session->folder()) && design.hasFile(".svg", session->folder()));
            QVERIFY(session->retryableDesigns().isEmpty());
        } else if (stop) {
            QCOMPARE(last.body, outcome);
            QCOMPARE(last.failedExportStem, std::nullopt);
            QCOMPARE(session->issue(), QString());
            // A stopped export is not a failure, so neither an issue nor a mark on the message is
            // left, yet the package still counts as not exported.
            QCOMPARE(design.exportNeedsRetry, std::optional<bool>(true));
        } else {
            // A failure leaves what a later retry reads.
            QVERIFY2(last.body.startsWith(outcome) && last.body.size() > outcome.size(),
                     qPrintable(last.body));
            // The stem on the message ties this failure to its package, just as in the note the
            // test started with.
            QCOMPARE(last.failedExportStem, QString("design-1"));
            QCOMPARE(session->issue(), last.body);
            QCOMPARE(design.exportNeedsRetry, std::optional<bool>(true));
            QCOMPARE(session->retryableDesigns().size(), 1);
            QVERIFY(!design.hasFile(".fig", session->folder()));
        }
        QCOMPARE(design.documents, QStringList{"deliverables/design-1-brd.md"});
        verifyOnDisk(*session);
    }

    void russianPrompt()
    {
        // Russian interface; the earlier reply is by another persona, so the
        // stored tool session of the analyst does not hide the conversation.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        auto session = make(
            WorkspaceAgent::Codex,
            {WorkspaceMessage(WorkspaceMessage::userAuthor(), "Прошлый вопрос"),
             WorkspaceMessage(WorkspaceMessage::agentAuthor(WorkspaceAgent::Codex, WorkspacePersona::Author),
                              "Ответ автора")});
        WorkspaceConversation chat = session->chat();
        // The analyst has a tool session to resume, and the launch arguments checked below must
        // contain it. The golden prompt has to include the earlier messages all the same, since
        // that tool session has not seen the other persona's answer.
        chat.sessions.insert("codex/Аналитик", sessionB);
        session = std::make_unique<WorkspaceSession>(chat, session->folder(), session->projectFolder(),
                                                     session->metadata());
        TestSupport::writeFile(m_base + "/заметки.txt", "n");
        session->importFiles({m_base + "/заметки.txt"});
        QTRY_VERIFY(!session->importing());
        FakeAgents::setScenario(FakeAgents::steps({reply("Готово.", sessionB)}));
        send(*session, "Сделай глоссарий");
        QCOMPARE(QString::fromUtf8(FakeAgents::input(1)), golden("russian-request.txt", *session));
        QVERIFY(FakeAgents::record(1).value("argv").toVariant().toStringList().contains(sessionB));
        verifyOnDisk(*session);
    }

    void unreadableContext()
    {
        auto session = make(WorkspaceAgent::Codex);
        // An unfinished JSON object. The project's state cannot be read, so no prompt can be built
        // and the request has to be refused before anything is recorded.
        TestSupport::writeFile(session->projectFolder() + "/.quillmark-dashboard/dashboard-state.json", "{");
        FakeAgents::setScenario(FakeAgents::steps({reply("Never.")}));
        session->setDraft("Write the BRD");
        session->requestSend();
        QVERIFY(!session->running());
        // Only the presence of an issue is checked, not its wording.
        QVERIFY(!session->issue().isEmpty());
        QCOMPARE(session->draft(), QString("Write the BRD"));
        QVERIFY(session->chat().messages.isEmpty());
        QCOMPARE(FakeAgents::runCount(), 0);
    }

    void handOffToDesigner_data()
    {
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("designer runs") << false;
        QTest::newRow("stop before the designer") << true;
    }
    void handOffToDesigner()
    {
        QFETCH(bool, stopFirst);
        // Three launches from one request: the author, the designer and the reviewer. The marker
        // at the end of the author's reply asks for the hand-over and is removed from the stored
        // message and from the findings passed on. The second run also writes the package's files,
        // which the export needs before the review.
        FakeAgents::setScenario(
            {{"runs",
              QJsonArray{FakeAgents::steps({reply("Requirements ready.\n\n[quillmark:design]")}),
                         FakeAgents::steps({reply("Designed.", sessionB)}, DesignPackage::files()),
                         FakeAgents::steps({QJsonObject{{"review", "approved"}, {"session", sessionA}}})}}});
        auto session = make(WorkspaceAgent::Codex);
        if (stopFirst) {
            // Stop pressed once the author's run has ended and the package is
            // recorded, before the designer starts.
            connect(session.get(), &WorkspaceSession::chatChanged, this, [&] {
                // Needs both conditions: the package appears after the author's run, and running()
                // is still true then because the designer is due next. The stop therefore falls
                // between the two launches, which leaves a run count of 1 and a package without a
                // designer's reply.
                if (session->chat().designPackages && session->running())
                    session->stop();
            });
        }
        send(*session, "Write the requirements for the login screen");
        const QString designer =
            WorkspaceMessage::agentAuthor(WorkspaceAgent::Codex, WorkspacePersona::Designer);
        QCOMPARE(session->chat().designPackages->size(), 1);
        const DesignWork design = session->chat().designPackages->first();
        QCOMPARE(design.documents, QStringList{design.brd()});
        if (stopFirst) {
            QCOMPARE(FakeAgents::runCount(), 1);
            QCOMPARE(bodies(session->chat()),
                     (QStringList{"Вы: Write the requirements for the login screen",
                                  "Codex · Аналитик: Requirements ready.", "Quillmark: " + stopped}));
        } else {
            // The designer's package goes to the reviewer.
            QCOMPARE(FakeAgents::runCount(), 3);
            // The designer gets a fixed introduction, the author's entire prompt, the author's
            // findings without the marker and, last, the assignment for the package.
            QCOMPARE(
                QString::fromUtf8(FakeAgents::input(2)),
                "You are the product designer in a new, separate session. Use the original request, project "
                "settings and author's evidence below. Read the documents at the cited paths. Keep all files "
                "and UI copy in the requested interface language.\n" +
                    QString::fromUtf8(FakeAgents::input(1)) +
                    "\nAuthor's findings:\nRequirements ready.\nDesigner assignment:\n" +
                    design.instructions(WorkspaceAgent::Codex));
            // The designer must not continue the author's conversation, so the author's session id
            // may not appear among the arguments.
            QVERIFY(!FakeAgents::record(2).value("argv").toVariant().toStringList().contains(sessionA));
            QCOMPARE(bodies(session->chat()),
                     (QStringList{"Вы: Write the requirements for the login screen",
                                  "Codex · Аналитик: Requirements ready.", designer + ": Designed.",
                                  "Quillmark: Design reviewed by Codex · Reviewer · " + sessionA + "\n`" +
                                      design.brd() + "`\n`" + design.diagram() + "`\n`deliverables/" +
                                      design.stem + ".fig`\n`deliverables/" + design.stem + ".svg`"}));
            // The designer's id is stored under a key of its own and so leaves the analyst's
            // session untouched.
            QCOMPARE(session->chat().sessions.value("codex/Дизайнер"), sessionB);
            // Its scene was exported and verified before the review.
            QVERIFY(design.hasFile(".fig", session->folder()) && design.hasFile(".svg", session->folder()));
            QCOMPARE(session->chat().designPackages->first().exportNeedsRetry, std::optional<bool>(false));
        }
        verifyOnDisk(*session);
    }

    void designRequestsHandOff_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stem"); // "" for a new package, "-" for no hand-off
        QTest::newRow("names a package") << "Update the flow of design-1"
                                         << "design-1";
        QTest::newRow("asks for mockups") << "Create mockups for the settings screen"
                                          << "";
        QTest::newRow("no mockups") << "Update the requirements only text, no mockups"
                                    << "-";
    }
    void designRequestsHandOff()
    {
        QFETCH(QString, text);
        QFETCH(QString, stem);
        // No reply here carries the hand-over marker, so whether a designer follows is decided by
        // the words of the request. The row that declines mockups uses only the first of the three
        // entries.
        FakeAgents::setScenario(
            {{"runs", QJsonArray{FakeAgents::steps({reply("Requirements.")}),
                                 FakeAgents::steps({reply("Designed.")}, DesignPackage::files()),
                                 FakeAgents::steps({QJsonObject{{"review", "approved"}}})}}});
        auto session = make(WorkspaceAgent::Codex);
        WorkspaceConversation chat = session->chat();
        chat.designPackages = QList<DesignWork>{DesignWork("design-1", {"deliverables/design-1-brd.md"})};
        session = std::make_unique<WorkspaceSession>(chat, session->folder(), session->projectFolder(),
                                                     session->metadata());
        send(*session, text);
        if (stem == "-") {
            QCOMPARE(FakeAgents::runCount(), 1);
            return;
        }
        // The designer, then the reviewer of its package.
        QCOMPARE(FakeAgents::runCount(), 3);
        const QString designerPrompt = QString::fromUtf8(FakeAgents::input(2));
        const QList<DesignWork> packages = *session->chat().designPackages;
        // The chat starts with one package. A request that names design-1 reuses it and the count
        // stays 1; a request for new mockups adds a second one at the end of the list, which is
        // why last() is the right package in both cases.
        QCOMPARE(packages.size(), stem.isEmpty() ? 2 : 1);
        QVERIFY(designerPrompt.endsWith(packages.last().instructions(WorkspaceAgent::Codex)));
        if (!stem.isEmpty())
            QCOMPARE(packages.last().stem, stem);
        const QList<WorkspaceMessage>& messages = session->chat().messages;
        // The review's note comes last, so the designer's reply is the one before it.
        QCOMPARE(messages[messages.size() - 2].body, QString("Designed."));
        QVERIFY(messages.last().body.startsWith("Design reviewed by Codex · Reviewer · "));
    }

    void reviewerRunChecksNothing()
    {
        // The run offers both triggers at once, a hand-over marker and a glossary that breaks its
        // template. From an analyst either would lead to another launch.
        FakeAgents::setScenario(FakeAgents::steps(
            {reply("Looks wrong. [quillmark:design]")},
            {{"files", QJsonObject{{"deliverables/glossary.md", "# Glossary\n\nNone.\n"}}}}));
        auto session = make(WorkspaceAgent::Codex);
        glossaryTemplate(*session);
        WorkspaceConversation chat = session->chat();
        chat.persona = WorkspacePersona::Reviewer;
        session = std::make_unique<WorkspaceSession>(chat, session->folder(), session->projectFolder(),
                                                     session->metadata());
        send(*session, "Review the glossary");
        QCOMPARE(FakeAgents::runCount(), 1);
        // The marker stays in the text, because for a reviewer it is ordinary wording and not a
        // command.
        QCOMPARE(bodies(session->chat()), (QStringList{"Вы: Review the glossary",
                                                       "Codex · Ревьюер: Looks wrong. [quillmark:design]"}));
        QVERIFY(!session->chat().designPackages);
        verifyOnDisk(*session);
    }
};

// Supplies a main() with a QCoreApplication, so the test needs no display. The include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(RoadTest)
#include "tst_road.moc"
