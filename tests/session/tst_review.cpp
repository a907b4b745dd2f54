// A chat's independent review and change requests with the fake agent
// tools: reuse of a stored verdict, new reviews, the reviewer's request
// text, stops, the design review after a designer run, and revision runs.
#include "artifacts/ArtifactReviewRun.h"
#include "artifacts/ArtifactTemplates.h"
#include "artifacts/ReviewCatalog.h"
#include "DesignPackage.h"
#include "FakeAgents.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "session/ReviewFlow.h"
#include "session/WorkspaceLibrary.h"
#include "session/WorkspaceSession.h"
#include "StoredChat.h"
#include "TestSupport.h"
#include "TestSupportTask.h"
#include "workspace/ProjectWorkflow.h"
#include "workspace/WorkspaceProject.h"
#include "workspace/WorkspaceReferences.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// The session ID that the scripted agents report. It comes back at the end of the reviewer's name
// in a record, and in the arguments of a run that resumes the designer's session.
const QString sessionA = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
// Reaches the caller in two ways: as the failure of ensureArtifactReview, and as a chat note plus
// issue when the review followed a designer run.
const QString stopMessage = QStringLiteral("Review stopped. You can run it again.");
// Sorts before the notes file. The expected reviewer prompt lists the two in that order, so a
// renamed path may need the list there reordered.
const QString glossary = QStringLiteral("deliverables/glossary.md");
const QString notes = QStringLiteral("deliverables/notes.md");

using StoredChat::bodies;
using StoredChat::id;

// Builds one scripted reviewer step. The extra keys go in first, so "review" and "session" win if
// a caller passes the same keys; "hold" and "fence" travel this way.
QJsonObject verdict(const QString& text, const QJsonObject& extra = {})
{
    QJsonObject step = extra;
    step.insert("review", text);
    step.insert("session", sessionA);
    return step;
}

// The step of an author or designer run: a plain answer instead of a verdict, under the same
// session ID.
QJsonObject reply(const QString& text)
{
    return {{"reply", text}, {"session", sessionA}};
}

} // namespace

// Each test scripts the fake tools with setScenario before the session starts work, then checks
// what the session stored and, through runCount and input, what the tools were asked. Run numbers
// start at 1, so input(2) is the prompt of the second run. A scenario is either one list of steps
// or a "runs" array with one entry for each run in order.
class ReviewTest : public QObject
{
    Q_OBJECT

    QString m_base;

    // Gives each test a session under m_base whose project has a template for the glossary. Tests
    // change that file to alter the review's templates, or write a glossary without "## Terms" to
    // break it.
    std::unique_ptr<WorkspaceSession> make(WorkspaceAgent agent, const QList<WorkspaceMessage>& messages = {},
                                           std::optional<ArtifactReviewRecord> review = std::nullopt)
    {
        auto session = StoredChat::make(m_base, agent, messages, std::move(review));
        // A project template that the glossary follows.
        TestSupport::writeFile(session->projectFolder() + "/templates/glossary.md", "# Glossary\n## Terms\n");
        return session;
    }

    // Takes a path relative to the chat folder. Templates belong to the project folder and are
    // written with TestSupport directly.
    static void write(const WorkspaceSession& session, const QString& path, const QByteArray& text)
    {
        TestSupport::writeFile(session.folder() + "/" + path, text);
    }

    // Builds the package from the files now on disk and the references in the chat's messages,
    // flattened over all artifacts. The list is a snapshot: after a file changes, a test calls
    // this again for a current package, or keeps the old list to present a stale one.
    static QList<PublicationItem> items(const WorkspaceSession& session)
    {
        QList<PublicationItem> list;
        const auto artifacts =
            ReviewCatalog::load(session.folder(), ReviewCatalog::messageTexts(session.chat().messages),
                                [](const QString& text, const QString& root) {
                                    return workspaceReferences(text, root, std::nullopt);
                                });
        for (const ReviewArtifact& artifact : artifacts)
            list.append(artifact.items);
        return list;
    }

    // What a fresh start of the application reads back for this chat.
    void verifyOnDisk(const WorkspaceSession& session)
    {
        // A second library over the same folder has to load the chat from disk, so anything the
        // live session holds only in memory shows up as a difference. A failed check returns from
        // this helper alone, which is why callers run it as their last step.
        const WorkspaceLibrary restarted(m_base);
        QCOMPARE(restarted.issue(), QString());
        const WorkspaceSession* const found = StoredChat::find(restarted, session);
        QVERIFY(found);
        // Compared ahead of the whole chat, so a lost or altered review is reported on its own
        // line.
        QVERIFY(found->chat().artifactReview == session.chat().artifactReview);
        QVERIFY(found->chat() == session.chat());
    }

private slots:
    // Runs once, before the first test, so no session is made before the fake tools are in place.
    void initTestCase() { FakeAgents::installAsOnlyAgents(); }
    // Runs before every data row. The fresh folder keeps chats and reviews of one row out of the
    // next, and English is set again because revisionRequest switches to Russian and most expected
    // messages are English.
    void init()
    {
        m_base = StoredChat::freshBase();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void newReviewStoredAndReadBack_data() { FakeAgents::eachAgent(); }
    void newReviewStoredAndReadBack()
    {
        QFETCH(WorkspaceAgent, agent);
        FakeAgents::setScenario(FakeAgents::steps({verdict("changes_requested", {{"fence", "json"}})}));
        // This one user message is what the reviewer is told of the chat's purpose:
        // ReviewFlow::requestText turns it into "Write the glossary" and a newline.
        auto session = make(agent, {WorkspaceMessage(WorkspaceMessage::userAuthor(), "Write the glossary")});
        write(*session, glossary, "# Glossary\n## Terms\nA word.\n");
        write(*session, notes, "# Notes\n## Purpose\nGoals.\n## Content\nText.\n## Related pages\nNone.\n");
        // Both lists record every signal in order, so the comparisons below also catch a repeated
        // or missing change, not just a wrong final state.
        QList<bool> running;
        QList<WorkspaceActivity> seen;
        connect(session.get(), &WorkspaceSession::runningChanged, this,
                [&] { running << session->running(); });
        connect(session.get(), &WorkspaceSession::activityChanged, this,
                [&] { seen << session->activity(); });

        const QList<PublicationItem> package = items(*session);
        ReviewFlow::TemplateProfile profile;
        try {
            // Taken before the review, from the same package, so that its fingerprint and
            // instructions can be compared with what the review stored and sent.
            profile = session->reviewedTemplateProfile(package);
        } catch (const std::exception& error) {
            // QFAIL needs one line to stay readable in the log, so the line breaks of the
            // description become slashes.
            QFAIL(qPrintable(AppIssue::describe(error).replace("\n", " / ")));
        }
        const auto outcome = TestSupport::finish(session->ensureArtifactReview(package));
        // A verdict that asks for changes is a result and not a failure: the task returns a
        // record, and requiresChanges() tells the two verdicts apart.
        QCOMPARE(outcome.failure, QString());
        const ArtifactReviewRecord& record = *outcome.value;
        QCOMPARE(record.reviewer, agent.title() + QString::fromUtf8(" · Reviewer · ") + sessionA);
        // The stored fingerprint is what a later call compares to decide on reuse; reuseOrNewRun
        // shows that a record without one is not reused.
        QCOMPARE(record.templateFingerprint, std::optional<QString>(profile.fingerprint));
        QVERIFY(record.requiresChanges());
        QCOMPARE(record.files.size(), 2);
        QVERIFY(session->chat().artifactReview == record);
        // Exactly one start and one end. A review that reported Idle between its steps would add
        // entries and fail.
        QCOMPARE(running, (QList<bool>{true, false}));
        QCOMPARE(seen, (QList<WorkspaceActivity>{WorkspaceActivity::Reviewing, WorkspaceActivity::Idle}));
        // The files in ascending order, the profile's instructions, the request.
        const QString prompt = QString::fromUtf8(FakeAgents::input(1));
        // The expected prompt is put together by the same functions the application uses, so this
        // checks which pieces are passed and in which order, not their wording.
        QCOMPARE(prompt, ArtifactReviewRun::prompt({glossary, notes}, profile.instructions,
                                                   ReviewFlow::requestText(session->chat().messages)));
        // Only the end of the instructions is fixed: the project's template instructions after a
        // newline. What comes before them may change without failing here.
        QVERIFY(profile.instructions.endsWith(
            "\n" + ArtifactTemplates::load(session->folder(), session->projectFolder(),
                                           ProjectWorkflow::workspaceFolders)
                       .instructions()));
        verifyOnDisk(*session);
    }

    // An empty change leaves everything as the first review saw it; the other rows each alter one
    // thing that makes the stored verdict unusable.
    void reuseOrNewRun_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("reused");
        QTest::newRow("unchanged") << "" << true;
        QTest::newRow("content changed") << "content" << false;
        QTest::newRow("template changed") << "template" << false;
        QTest::newRow("stored without fingerprint") << "no fingerprint" << false;
    }
    void reuseOrNewRun()
    {
        QFETCH(QString, change);
        QFETCH(bool, reused);
        // A stored request for changes is reused as well as an approval.
        FakeAgents::setScenario({{"runs", QJsonArray{FakeAgents::steps({verdict("changes_requested")}),
                                                     FakeAgents::steps({verdict("approved")})}}});
        // The two scripted runs answer differently, so the second verdict itself tells where it
        // came from: changes requested means the stored one, approved means a new run.
        auto session = make(WorkspaceAgent::Codex);
        write(*session, glossary, "# Glossary\n## Terms\nA word.\n");
        const auto first = TestSupport::finish(session->ensureArtifactReview(items(*session)));
        QVERIFY(first.value);

        if (change == "content") {
            write(*session, glossary, "# Glossary\n## Terms\nTwo words.\n");
        } else if (change == "template") {
            // The glossary still has its "## Terms" section under the new template, so the second
            // call gets past the template check and reaches the reviewer.
            TestSupport::writeFile(session->projectFolder() + "/templates/glossary.md",
                                   "# Glossary\nEvery term once.\n## Terms\n");
        } else if (change == "no fingerprint") {
            // The chat is changed as a copy and handed back through setChat. The content and
            // templates stay the same, so only the missing fingerprint can cause the new run.
            WorkspaceConversation chat = session->chat();
            chat.artifactReview->templateFingerprint.reset();
            session->setChat(chat);
        }
        // The items are read again, so in the "content" row the package matches the new file. The
        // old list would be refused as changed instead of reviewed.
        const auto second = TestSupport::finish(session->ensureArtifactReview(items(*session)));
        QCOMPARE(second.failure, QString());
        QCOMPARE(FakeAgents::runCount(), reused ? 1 : 2);
        // With reuse the answer is still the first run's request for changes; a new run consumes
        // the second entry, which approves.
        QCOMPARE(second.value->requiresChanges(), reused);
        if (reused)
            QVERIFY(*second.value == *first.value);
        QVERIFY(session->chat().artifactReview == second.value);
    }

    // Cases that end before any tool starts. An empty package and a busy chat share one message.
    void refusals_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("failure");
        QTest::newRow("empty package") << "empty"
                                       << "Finish the current operation before reviewing this package.";
        QTest::newRow("chat busy") << "busy"
                                   << "Finish the current operation before reviewing this package.";
        QTest::newRow("file deleted") << "deleted"
                                      << "The files changed. Refresh the package before publishing.";
        // Left empty because the text depends on the templates; the test fills it in once they are
        // loaded.
        QTest::newRow("template violation") << "violation"
                                            << "";
    }
    void refusals()
    {
        QFETCH(QString, case_);
        QFETCH(QString, failure);
        FakeAgents::setScenario(FakeAgents::steps({verdict("approved")}));
        auto session = make(WorkspaceAgent::Codex);
        write(*session, glossary, "# Glossary\n## Terms\nA word.\n");
        // Taken while the glossary is intact. The "deleted" row keeps this list after the file is
        // gone, so it presents a package that no longer matches the disk.
        QList<PublicationItem> package = items(*session);
        if (case_ == "empty") {
            package.clear();
        } else if (case_ == "busy") {
            // Makes the chat busy without running a tool, so the run count stays at 0 for a
            // refusal.
            session->setPublishingArtifacts(true);
        } else if (case_ == "deleted") {
            QFile::remove(session->folder() + "/" + glossary);
        } else {
            // The package is read again after the write, so it agrees with the disk and the
            // missing section is the only reason left to refuse.
            write(*session, glossary, "# Glossary\n\nNo sections yet.\n");
            package = items(*session);
            // Violations come back as "Changes requested" followed by one problem to a line. The
            // text is computed with the same loader rather than written out, so it follows the
            // wording of the templates code.
            const ArtifactTemplates templates = ArtifactTemplates::load(
                session->folder(), session->projectFolder(), ProjectWorkflow::workspaceFolders);
            failure =
                "Changes requested\n" +
                templates
                    .violations(ReviewCatalog::makeArtifact(glossary, "# Glossary\n\nNo sections yet.\n"))
                    .join('\n');
        }
        const auto outcome = TestSupport::finish(session->ensureArtifactReview(package));
        QCOMPARE(outcome.failure, failure);
        // The scripted verdict would approve, so a reviewer started by mistake would show both in
        // this count and in a stored review.
        QCOMPARE(FakeAgents::runCount(), 0);
        QVERIFY(!session->chat().artifactReview);
    }

    // What decides the review changed while it was being made: during the
    // preparation of the project context (the chat got busy, or a template
    // changed), or while the reviewer ran (a template changed). Nothing is
    // stored either way.
    void changesWhileReviewing_data()
    {
        // The last column tells when the change is noticed: 0 runs if before the reviewer starts,
        // 1 if only after it has finished.
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("runs");
        const QString package = "The package or its templates changed. Prepare the publication again.";
        QTest::newRow("busy while preparing") << "busy" << package << 0;
        QTest::newRow("template while preparing") << "template" << package << 0;
        QTest::newRow("template while reviewing")
            << "reviewing"
            << "The templates changed during review. Review the new version." << 1;
    }
    void changesWhileReviewing()
    {
        QFETCH(QString, case_);
        QFETCH(QString, failure);
        QFETCH(int, runs);
        // The reviewer reports its verdict but does not end until release("go"), which leaves a
        // window to change the template. The first two rows never get as far as this step.
        FakeAgents::setScenario(FakeAgents::steps({verdict("approved", {{"hold", "go"}})}));
        auto session = make(WorkspaceAgent::Codex);
        write(*session, glossary, "# Glossary\n## Terms\nA word.\n");
        const QString templateFile = session->projectFolder() + "/templates/glossary.md";
        const QByteArray changedTemplate = "# Glossary\n## Terms\nEvery term with its source.\n";
        if (case_ == "reviewing") {
            // The timer fires only once finish() below runs the event loop. The locals captured by
            // reference are still alive then, because finish() does not return before the review
            // ends.
            QTimer::singleShot(0, this, [&] {
                for (int i = 0; i < 1000 && !QFile::exists(QDir::homePath() + "/.fake-agents/reported"); ++i)
                    QTest::qWait(20);
                // The template has to change before the release. In the other order the run could
                // end with the old template still in place, and the approval would be stored.
                TestSupport::writeFile(templateFile, changedTemplate);
                FakeAgents::release("go");
            });
        }
        // The review waits for the project context before anything else. The
        // context is copied on the worker pool, held here until the change is
        // made: a copy that ended at once would not wait at all.
        TestSupport::HeldWorker held;
        // The task starts at the call and runs up to its first wait, so the package is accepted
        // while the chat is still idle and the templates are unchanged. The changes below then
        // fall between that first check and the one made after the context is ready.
        QCoro::Task<ArtifactReviewRecord> review = session->ensureArtifactReview(items(*session));
        if (case_ == "busy")
            session->setPublishingArtifacts(true);
        else if (case_ == "template")
            TestSupport::writeFile(templateFile, changedTemplate);
        held.release();
        const auto outcome = TestSupport::finish(std::move(review));
        // Takes back what the "busy" row set, so the final checks see the state the review itself
        // left.
        session->setPublishingArtifacts(false);
        QCOMPARE(outcome.failure, failure);
        QCOMPARE(FakeAgents::runCount(), runs);
        // In the "reviewing" row an approval did arrive, and it is dropped: a verdict counts only
        // for the templates it was made with.
        QVERIFY(!session->chat().artifactReview);
        QVERIFY(!session->running());
    }

    void stops_data()
    {
        QTest::addColumn<bool>("beforeStart");
        QTest::newRow("before the reviewer starts") << true;
        QTest::newRow("after its report") << false;
    }
    void stops()
    {
        QFETCH(bool, beforeStart);
        // Nothing releases "never", so once the reviewer has started only a stop can end the run.
        FakeAgents::setScenario(FakeAgents::steps({verdict("approved", {{"hold", "never"}})}));
        auto session = make(WorkspaceAgent::Claude);
        write(*session, glossary, "# Glossary\n## Terms\nA word.\n");
        if (beforeStart) {
            // The review is decided on and held; its tool has not started.
            connect(session.get(), &WorkspaceSession::activityChanged, this, [&] {
                // The activity changes again when the stop takes effect, so the handler acts on
                // Reviewing alone and does not call stop() a second time.
                if (session->activity() == WorkspaceActivity(WorkspaceActivity::Reviewing))
                    session->stop();
            });
        } else {
            // Waits up to 1,000 × 20 ms, about 20 seconds, for the fake tool's mark that its
            // verdict is out, and then stops. The reported approval must not be stored even though
            // it arrived first.
            QTimer::singleShot(0, this, [&] {
                for (int i = 0; i < 1000 && !QFile::exists(QDir::homePath() + "/.fake-agents/reported"); ++i)
                    QTest::qWait(20);
                session->stop();
                // A second Stop in a row adds nothing.
                session->stop();
            });
        }
        const auto outcome = TestSupport::finish(session->ensureArtifactReview(items(*session)));
        QCOMPARE(outcome.failure, stopMessage);
        // The count separates the rows: a stop on the change to Reviewing keeps the tool from
        // starting at all.
        QCOMPARE(FakeAgents::runCount(), beforeStart ? 0 : 1);
        QVERIFY(!session->running());
        QCOMPARE(session->activity(), WorkspaceActivity(WorkspaceActivity::Idle));
        QVERIFY(!session->chat().artifactReview);
        // Nothing is held any more: the next Stop is an idle chat's.
        session->stop();
        QCOMPARE(session->activity(), WorkspaceActivity(WorkspaceActivity::Idle));
    }

    void requestText_data()
    {
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("expected");
        QStringList twelve;
        for (int i = 1; i <= 12; ++i)
            twelve << QString("request %1").arg(i);
        // The first request is kept with the last eight, here 1 and 5 to 12; requests 2 to 4 are
        // left out. The opening request stays because it stands apart from the tail.
        QTest::newRow("twelve") << twelve
                                << "request 1\nrequest 5\nrequest 6\nrequest 7\nrequest 8\nrequest 9\n"
                                   "request 10\nrequest 11\nrequest 12";
        // The first request and the tail are joined by a newline even when one or both are empty,
        // which also explains the trailing newline in the next row.
        QTest::newRow("none") << QStringList() << "\n";
        QTest::newRow("one") << QStringList{"only"} << "only\n";
        // Counted as user-perceived characters: e with a combining acute is one.
        const QString accented = QString::fromUtf8("e\u0301");
        // The first request keeps its beginning, cut from 4,001 to 4,000 characters. That is 8,000
        // UTF-16 units, so a limit counted in units would halve it.
        QTest::newRow("long first") << QStringList{accented.repeated(4001)} << accented.repeated(4000) + "\n";
        // The tail keeps its end instead: "a" and 8,000 accented letters are 8,001 characters, so
        // the leading "a" goes.
        QTest::newRow("long tail") << QStringList{"first", "a" + accented.repeated(8000)}
                                   << "first\n" + accented.repeated(8000);
    }
    void requestText()
    {
        QFETCH(QStringList, requests);
        QFETCH(QString, expected);
        // System notes and agent replies are mixed in to show that only the user's messages count.
        // With twelve requests the list has 25 messages, and its last eight would hold just
        // requests 9 to 12.
        QList<WorkspaceMessage> messages{WorkspaceMessage(WorkspaceMessage::systemAuthor(), "note")};
        for (const QString& text : requests) {
            messages << WorkspaceMessage(WorkspaceMessage::userAuthor(), text)
                     << WorkspaceMessage(
                            WorkspaceMessage::agentAuthor(WorkspaceAgent::Codex, WorkspacePersona::Author),
                            "reply");
        }
        QCOMPARE(ReviewFlow::requestText(messages), expected);
    }

    // Rows end at different points of one path: designer run, export, review, at most one
    // correction, second review.
    void designReview_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("approved") << "approved";
        QTest::newRow("changes, corrected, approved") << "corrected";
        QTest::newRow("changes twice") << "twice";
        QTest::newRow("stop before the reviewer") << "stop";
        QTest::newRow("stop during the export") << "stop export";
        QTest::newRow("stop between export and review") << "stop verify";
        QTest::newRow("export fails") << "export fails";
        QTest::newRow("no scene, twice") << "incomplete";
    }
    void designReview()
    {
        QFETCH(QString, path);
        // The stored author name of a designer message; the expected chat lines below are built
        // from it.
        const QString designer =
            WorkspaceMessage::agentAuthor(WorkspaceAgent::Codex, WorkspacePersona::Designer);
        auto session = make(WorkspaceAgent::Codex);
        WorkspaceConversation chat = session->chat();
        chat.persona = WorkspacePersona::Designer;
        session->setChat(chat);
        // The designer cites its BRD, so the reviewer reads it.
        const QString cited = "Designed `deliverables/{stem}-brd.md`.";
        // In the "incomplete" row the scene is left out, which is found before any export. In
        // "export fails" the scene is there but holds a lone "{", which is broken JSON, so the
        // export itself fails.
        const QJsonObject files =
            DesignPackage::files(path != "incomplete", path == "export fails" ? "{" : DesignPackage::scene);
        // Entries follow the order in which tools start. "corrected" and "twice" use four:
        // designer, reviewer, designer, reviewer. "incomplete" uses two designer runs. The stop
        // rows and "export fails" queue an approving reviewer that must never start.
        QJsonArray runs{FakeAgents::steps({reply(cited)}, files)};
        if (path == "corrected" || path == "twice")
            runs << FakeAgents::steps({verdict("changes_requested")})
                 << FakeAgents::steps({reply("Revised.")}, DesignPackage::files());
        if (path == "incomplete")
            runs << FakeAgents::steps({reply("Revised.")}, files);
        else
            runs << FakeAgents::steps({verdict(path == "twice" ? "changes_requested" : "approved")});
        FakeAgents::setScenario({{"runs", runs}});
        if (path.startsWith("stop")) {
            // For "stop verify" this value is computed but not used, since that row stops from the
            // chatChanged handler instead.
            const WorkspaceActivity::Kind at =
                path == "stop" ? WorkspaceActivity::Reviewing : WorkspaceActivity::ExportingDesign;
            // The variable "at" is copied into the handler because it dies with this block, before
            // the first signal arrives; path and session live until the end of the test.
            connect(session.get(), &WorkspaceSession::activityChanged, this, [&, at] {
                if (path != "stop verify" && session->activity().kind() == at)
                    session->stop();
            });
            // Once the export has verified, before the package is checked for review.
            connect(session.get(), &WorkspaceSession::chatChanged, this, [&] {
                // The packages are tested first because chatChanged can arrive before the chat has
                // one. An unset exportNeedsRetry does not equal false, so the stop waits for an
                // export that is known to have succeeded.
                const auto& packages = session->chat().designPackages;
                if (path == "stop verify" && packages && packages->first().exportNeedsRetry == false)
                    session->stop();
            });
        }
        session->setDraft("Draw the login screen");
        session->requestSend();
        // The wait checks its condition at once, so it relies on running() being true by the time
        // requestSend returns; otherwise it would pass before any work was done.
        QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 20000);
        const DesignWork design = session->chat().designPackages->first();
        // The placeholder {stem} in the scripted answer has become the real name of the package,
        // so the expected text takes the path from the stored design.
        const QString designed = designer + ": Designed `" + design.brd() + "`.";
        const QString approval = "Quillmark: Design reviewed by Codex · Reviewer · " + sessionA + "\n`" +
                                 design.brd() + "`\n`" + design.diagram() + "`\n`deliverables/" +
                                 design.stem + ".fig`\n`deliverables/" + design.stem + ".svg`";
        // Every designer run's scene was exported before its review.
        if (path != "stop export" && path != "export fails" && path != "incomplete") {
            QVERIFY(design.hasFile(".fig", session->folder()));
            QVERIFY(design.hasFile(".svg", session->folder()));
            // The value must be an explicit false; an export that was never recorded would leave
            // it unset and fail this check.
            QCOMPARE(design.exportNeedsRetry, std::optional<bool>(false));
        }
        if (path == "approved") {
            QCOMPARE(FakeAgents::runCount(), 2);
            // The user's label is "Вы" although init() set English, so the expected lines keep it
            // whatever the interface language.
            QCOMPARE(bodies(session->chat()), (QStringList{"Вы: Draw the login screen", designed, approval}));
            QCOMPARE(session->issue(), QString());
            // The reviewer was told of the verified export.
            QVERIFY(QString::fromUtf8(FakeAgents::input(2)).contains("Figma SHA-256: "));
        } else if (path == "corrected" || path == "twice") {
            QCOMPARE(FakeAgents::runCount(), 4);
            // Message 0 is the request, 1 the designer's answer and 2 the reviewer's findings.
            const QString findings = session->chat().messages[2].body;
            QVERIFY(findings.startsWith("Changes requested\n"));
            // The correction repeats the designer's whole first prompt and adds the findings, so
            // the designer gets the full task again and not the complaints alone.
            QCOMPARE(QString::fromUtf8(FakeAgents::input(3)),
                     QString::fromUtf8(FakeAgents::input(1)) +
                         "\nCorrect the independent review findings and export the revised design:\n" +
                         findings);
            // The correction resumes the designer's session.
            QVERIFY(FakeAgents::record(3).value("argv").toVariant().toStringList().contains(sessionA));
            // The approval text already includes its author, while the findings are a bare message
            // body and need the prefix. After a second request for changes the same findings are
            // posted again and no further correction starts.
            const QString last = path == "corrected" ? approval : "Quillmark: " + findings;
            QCOMPARE(bodies(session->chat()),
                     (QStringList{"Вы: Draw the login screen", designed, "Quillmark: " + findings,
                                  designer + ": Revised.", last}));
            // Findings that remain after the one correction also become the session's issue; an
            // approval leaves none.
            QCOMPARE(session->issue(), path == "corrected" ? QString() : findings);
        } else if (path == "incomplete") {
            // One correction of the package, then its notice; no review.
            QCOMPARE(FakeAgents::runCount(), 2);
            QVERIFY(QString::fromUtf8(FakeAgents::input(2))
                        .startsWith("Complete the missing or invalid design deliverables in the files"));
            // The notice is both the last chat message and the issue, so the user sees it in
            // either place.
            const QString notice = session->chat().messages.last().body;
            QVERIFY2(notice.startsWith("The design package is incomplete.\n"), qPrintable(notice));
            QCOMPARE(session->issue(), notice);
        } else if (path == "export fails") {
            // No correction and no review after a failed export.
            QCOMPARE(FakeAgents::runCount(), 1);
            const WorkspaceMessage& last = session->chat().messages.last();
            QVERIFY2(last.body.startsWith("Figma export is incomplete. "), qPrintable(last.body));
            // The message carries the stem of the package, which ties the failure to the design
            // whose exportNeedsRetry is now true.
            QCOMPARE(last.failedExportStem, design.stem);
            QCOMPARE(session->issue(), last.body);
            QCOMPARE(design.exportNeedsRetry, std::optional<bool>(true));
            // The request, the designer's answer and the failure notice: nothing else is added.
            QCOMPARE(session->chat().messages.size(), 3);
        } else {
            // The stop is kept: no reviewer starts, and the work ends with it.
            const QString note = path == "stop"          ? stopMessage
                                 : path == "stop export" ? QString("Export stopped.")
                                                         : QString("Остановлено пользователем.");
            // Only the designer ran. A count of 2 would mean that the queued reviewer started
            // after the stop.
            QCOMPARE(FakeAgents::runCount(), 1);
            // Of the three stops, only the one at the start of the review also sets an issue; the
            // other two leave just a note in the chat.
            QCOMPARE(session->issue(), path == "stop" ? stopMessage : QString());
            QCOMPARE(bodies(session->chat()),
                     (QStringList{"Вы: Draw the login screen", designed, "Quillmark: " + note}));
            if (path == "stop export") {
                // An interrupted export stays marked for another try and leaves no .fig file that
                // could pass for a finished one.
                QCOMPARE(design.exportNeedsRetry, std::optional<bool>(true));
                QVERIFY(!design.hasFile(".fig", session->folder()));
            }
        }
        QCOMPARE(session->activity(), WorkspaceActivity(WorkspaceActivity::Idle));
        verifyOnDisk(*session);
    }

    void revisionRequest_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("feedback");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("issue");
        const QStringList both{glossary, notes};
        // The spaces and the newline around the feedback are trimmed: the request sent ends with
        // "Fix the terms." and nothing after it.
        QTest::newRow("english") << "en" << both << "  Fix the terms.\n" << true << "";
        QTest::newRow("russian") << "ru" << both << "Исправьте термины." << true << "";
        // Blank feedback and an empty selection are turned down without a message, while a file
        // that has gone missing sets an issue.
        QTest::newRow("blank feedback") << "en" << both << " \n\t" << false << "";
        QTest::newRow("no paths") << "en" << QStringList() << "Fix." << false << "";
        QTest::newRow("removed file") << "en" << QStringList{"deliverables/gone.md"} << "Fix." << false
                                      << "The selected files changed. Refresh the review and try again.";
    }
    void revisionRequest()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, paths);
        QFETCH(QString, feedback);
        QFETCH(bool, started);
        QFETCH(QString, issue);
        Preferences::setValue(L10n::preferenceKey, language);
        // The author leaves the files as they were; the glossary still breaks
        // its template (and, in Russian, so do the notes), and only because
        // they were asked for are they checked again.
        FakeAgents::setScenario(FakeAgents::steps({reply("Revised.")}));
        auto session = make(WorkspaceAgent::Codex);
        const QString broken = "# Glossary\n\nNo sections yet.\n";
        // Written before the request is made, so the glossary breaks its template from the start
        // and no run has to damage it.
        write(*session, glossary, broken.toUtf8());
        write(*session, notes, "# Notes\n## Purpose\nGoals.\n## Content\nText.\n## Related pages\nNone.\n");
        const auto outcome = TestSupport::finish(session->requestArtifactRevision(paths, feedback));
        // A refusal is a normal result of false, so the value can be read in every row.
        QCOMPARE(*outcome.value, started);
        QCOMPARE(session->issue(), issue);
        if (!started) {
            QCOMPARE(FakeAgents::runCount(), 0);
            QVERIFY(session->chat().messages.isEmpty());
            return;
        }
        // The task above tells only whether the revision was started; the author's run and its
        // correction go on after it and need their own wait.
        QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 20000);
        const QString request =
            language == "en"
                ? "Revise these existing deliverables in place and check any affected references.\n- " +
                      glossary + "\n- " + notes + "\n\nRequested changes\nFix the terms."
                : QString::fromUtf8("Обновите эти файлы и проверьте связанные ссылки.\n- ") + glossary +
                      "\n- " + notes + QString::fromUtf8("\n\nЗапрошенные изменения\nИсправьте термины.");
        // The request is stored as an ordinary user message, with the selected paths listed in the
        // order given and the feedback under its own heading.
        QCOMPARE(session->chat().messages.first().body, request);
        QCOMPARE(session->chat().messages.first().author, WorkspaceMessage::userAuthor());
        QCOMPARE(session->chat().messages[1].author,
                 WorkspaceMessage::agentAuthor(WorkspaceAgent::Codex, WorkspacePersona::Author));
        QVERIFY(QString::fromUtf8(FakeAgents::input(1)).contains(request));
        // The unchanged glossary was among the checked files: one correction.
        QCOMPARE(FakeAgents::runCount(), 2);
        const ArtifactTemplates templates = ArtifactTemplates::load(
            session->folder(), session->projectFolder(), ProjectWorkflow::workspaceFolders);
        // Problems are collected in the order of the paths, glossary first, and joined one to a
        // line, the form in which SessionPrompt::correction places them before the original
        // prompt.
        const QString problems =
            (templates.violations(ReviewCatalog::makeArtifact(glossary, broken)) +
             templates.violations(ReviewCatalog::makeArtifact(
                 notes, QString::fromUtf8(TestSupport::readFile(session->folder() + "/" + notes)))))
                .join('\n');
        // Guards the check below: with no problems found, the text searched for would be only
        // separators and the heading, and would prove nothing about the glossary.
        QVERIFY(!problems.isEmpty());
        QVERIFY(QString::fromUtf8(FakeAgents::input(2))
                    .contains("\n\n" + problems + "\n\nOriginal instructions and request:\n"));
    }
};

// Provides an event loop without a GUI, which the timers, the fake tools and the tasks above need
// to make progress.
QTEST_GUILESS_MAIN(ReviewTest)
#include "tst_review.moc"
