// The independent reviewer run against the fake agent tools, in both stream
// formats: the prompt it sends, every way a run ends, and the stop.
#include "artifacts/ArtifactReviewRun.h"
#include "FakeAgents.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "TestSupport.h"
#include "TestSupportTask.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString sessionA = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
// Not in alphabetical order, so a run that sorted the paths or findings would fail the comparison
// in reports().
const QStringList paths{QStringLiteral("deliverables/b.md"), QStringLiteral("deliverables/a.md")};
// Covers a reply that is not JSON and an unknown verdict as well as findings that do not match the
// selected paths.
const QString unmatched =
    QStringLiteral("The reviewer did not return a finding for each selected artifact. Run the review again.");
// Prefix of the failures where the run itself went wrong. It is followed by the tool's own words,
// or by the hint when there are none.
const QString unfinished = QStringLiteral("Review did not finish. ");
const QString hint = QStringLiteral("Check the agent connection and try again.");
// The message of the recorded failed codex turn.
const QString apiError =
    QStringLiteral("{\"type\": \"error\", \"error\": {\"type\": \"invalid_request_error\", "
                   "\"message\": \"prompt is too long: 250000 tokens > 200000 maximum\"}}");

using Outcome = TestSupport::Finished<ArtifactReviewRecord>;

// Starts a review with a fixed digest, user request, fingerprint and template text, and hands back
// its outcome. The run is passed in by reference so that a test can call stop() on it before or
// during the review.
Outcome review(ArtifactReviewRun& run, WorkspaceAgent agent, const QString& folder,
               const QStringList& selected = paths)
{
    return TestSupport::finish(run.run(agent, folder, selected, QStringLiteral("digest-1"),
                                       QStringLiteral("Write the BRD"), QStringLiteral("print-1"),
                                       QStringLiteral("Template rules")));
}

// Describes one step in which the fake agent gives a report. The verdict and session are inserted
// last, so they replace equal keys in extra; the other keys of extra, such as fence or flaw, pass
// through unchanged.
QJsonObject reviewStep(const QString& verdict, const QJsonObject& extra = {})
{
    QJsonObject step = extra;
    step.insert("review", verdict);
    step.insert("session", sessionA);
    return step;
}

QString fakes()
{
    return QDir::homePath() + QStringLiteral("/.fake-agents");
}

} // namespace

class ReviewRunTest : public QObject
{
    Q_OBJECT

    QString m_folder;

private slots:
    void initTestCase() { FakeAgents::installAsOnlyAgents(); }
    void init()
    {
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        // A new folder for each data row keeps the working directory of one run from being shared
        // with the next.
        m_folder = TestSupport::home() + "/chat-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(m_folder);
    }

    void reports_data()
    {
        QTest::addColumn<WorkspaceAgent>("agent");
        QTest::addColumn<QJsonObject>("scenario");
        // Empty: a record is expected.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("verdict");

        const QString longFailure(700, QLatin1Char('x'));
        // Every scenario in the loop is added once per agent, so both stream formats must lead to
        // the same outcome and message.
        for (const WorkspaceAgent agent : WorkspaceAgent::allCases()) {
            // Fills the agent column itself, so each use goes on with the scenario, the failure
            // and the verdict, in that order.
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s %s", qPrintable(agent.rawValue()), name) << agent;
            };
            row("bare") << FakeAgents::steps({reviewStep("approved")}) << QString() << "approved";
            row("fenced json") << FakeAgents::steps({reviewStep("changes_requested", {{"fence", "json"}})})
                               << QString() << "changes_requested";
            row("fenced plain") << FakeAgents::steps({reviewStep("approved", {{"fence", ""}})}) << QString()
                                << "approved";
            // A fence is accepted only when it wraps the whole reply; words after it make the
            // report unusable even though the JSON inside is sound.
            row("text after fence") << FakeAgents::steps({reviewStep(
                                           "approved", {{"fence", "json"}, {"flaw", "trailing"}})})
                                    << unmatched << QString();
            // The findings must cover the selected paths one to one. A repeated, missing or
            // additional path fails the review, and so does a finding without text; no partial
            // record is returned.
            row("duplicate path") << FakeAgents::steps({reviewStep("approved", {{"flaw", "duplicate"}})})
                                  << unmatched << QString();
            row("missing path") << FakeAgents::steps({reviewStep("approved", {{"flaw", "missing"}})})
                                << unmatched << QString();
            row("extra path") << FakeAgents::steps({reviewStep("approved", {{"flaw", "extra"}})}) << unmatched
                              << QString();
            row("blank finding") << FakeAgents::steps({reviewStep("approved", {{"flaw", "blank"}})})
                                 << unmatched << QString();
            row("unknown verdict") << FakeAgents::steps({reviewStep("rejected")}) << unmatched << QString();
            // The reply is spelled out here to control its line ends. Both the fence lines and the
            // JSON between them use CR LF, and the line break after the closing fence does not
            // count as trailing text.
            row("fenced, CR LF") << FakeAgents::steps({QJsonObject{
                                        {"reply", "```json\r\n{\"verdict\": \"approved\", \"files\": [\r\n"
                                                  "{\"path\": \"deliverables/b.md\", \"finding\": "
                                                  "\"Checked deliverables/b.md.\"},\r\n{\"path\": "
                                                  "\"deliverables/a.md\", \"finding\": \"Checked "
                                                  "deliverables/a.md.\"}]}\r\n```\r\n"},
                                        {"session", sessionA}}})
                                 << QString() << "approved";
            row("not json") << FakeAgents::steps(
                                   {QJsonObject{{"reply", "Looks fine."}, {"session", sessionA}}})
                            << unmatched << QString();
            // A complete report is not enough without a session identifier. What the tool wrote to
            // stderr then becomes the detail, with its final newline kept.
            row("no session, tail") << FakeAgents::steps({reviewStep("approved", {{"anonymous", true}}),
                                                          QJsonObject{{"stderr", "auth expired\n"}}})
                                    << unfinished + "auth expired\n"
                                    << QString();
            row("no session, no tail") << FakeAgents::steps({reviewStep("approved", {{"anonymous", true}})})
                                       << unfinished + hint << QString();
            // The later failure replaces the earlier one, and its text is cut to 650 characters:
            // 700 go in and 50 are dropped. All of them are the same letter, so the row fixes the
            // length but not which end survives.
            row("failure event") << FakeAgents::steps(
                                        {QJsonObject{{"failure", "first"}, {"session", sessionA}},
                                         QJsonObject{{"failure", longFailure}, {"session", sessionA}}})
                                 << unfinished + longFailure.left(650) << QString();
            // A non-zero exit status overrides a complete approved report, and the stderr text
            // explains it.
            row("exit status") << FakeAgents::steps(
                                      {reviewStep("approved"), QJsonObject{{"stderr", "crashed"}}},
                                      {{"exit", 3}})
                               << unfinished + "crashed" << QString();
            row("exit status, no tail") << FakeAgents::steps({reviewStep("approved")}, {{"exit", 3}})
                                        << unfinished + hint << QString();
        }
        // Codex reports each text on its own; only the last one is read.
        QTest::newRow("codex two texts")
            << WorkspaceAgent(WorkspaceAgent::Codex)
            << FakeAgents::steps(
                   {QJsonObject{{"reply", "Reading."}, {"session", sessionA}}, reviewStep("approved")})
            << QString() << "approved";
    }
    void reports()
    {
        QFETCH(WorkspaceAgent, agent);
        QFETCH(QJsonObject, scenario);
        QFETCH(QString, failure);
        QFETCH(QString, verdict);
        FakeAgents::setScenario(scenario);
        ArtifactReviewRun run;
        const Outcome outcome = review(run, agent, m_folder);
        // Compared before anything else, so that an unexpected failure shows its message in the
        // test log.
        QCOMPARE(outcome.failure, failure);
        // One review starts the tool once; a report that is turned down is not asked for again.
        QCOMPARE(FakeAgents::runCount(), 1);
        if (!failure.isEmpty()) {
            QVERIFY(!outcome.value);
            return;
        }
        QVERIFY(outcome.value);
        const ArtifactReviewRecord& record = *outcome.value;
        QCOMPARE(record.digest, QString("digest-1"));
        QCOMPARE(record.templateFingerprint, std::optional<QString>("print-1"));
        // The label joins the agent's title, the role and the session taken from the stream, which
        // ties the record to one tool session.
        QCOMPARE(record.reviewer, agent.title() + QString::fromUtf8(" · Reviewer · ") + sessionA);
        QCOMPARE(ArtifactReviewRecord::rawValue(*record.verdict), verdict);
        // In the report's order, which is the prompt's.
        QCOMPARE(record.files,
                 (QList<ArtifactReviewRecord::Finding>{{"deliverables/b.md", "Checked deliverables/b.md."},
                                                       {"deliverables/a.md", "Checked deliverables/a.md."}}));
        // The date is the time of the run, so it can only be compared loosely: within ten minutes
        // either way.
        QVERIFY(qAbs(record.date.secsTo(QDateTime::currentDateTimeUtc())) < 600);
    }

    // Real codex streams with the reviewer's report put in as the agent's
    // message: retries of a dropped stream that a completed turn superseded
    // do not fail the review; a failed turn, or a failure after the turn
    // completed, still does.
    void recordedCodexStreams_data()
    {
        QTest::addColumn<QString>("file");
        // Steps played after the recording, which let a row add an event behind a turn that has
        // already completed.
        QTest::addColumn<QJsonArray>("after");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("failure");
        QTest::newRow("reconnected") << "codex-exec-reconnected.jsonl" << QJsonArray() << 0 << QString();
        // The tool exits with 1 here, yet the detail is the message carried by the stream, not the
        // general hint.
        QTest::newRow("failed turn") << "codex-exec-api-error.jsonl" << QJsonArray() << 1
                                     << unfinished + apiError;
        QTest::newRow("failure after the turn")
            << "codex-exec-reconnected.jsonl"
            << QJsonArray{QJsonObject{
                   {"json", QJsonObject{{"type", "error"}, {"message", "Lost the stream"}}}}}
            << 0 << unfinished + "Lost the stream";
    }
    void recordedCodexStreams()
    {
        QFETCH(QString, file);
        QFETCH(QJsonArray, after);
        QFETCH(int, exit);
        QFETCH(QString, failure);
        QFile recording(TestSupport::recordingsDir() + "/" + file);
        QVERIFY(recording.open(QIODevice::ReadOnly));
        QByteArray stream;
        // The empty piece after the last newline parses to an empty object and is dropped by the
        // isEmpty() test below.
        for (const QByteArray& line : recording.readAll().split('\n')) {
            QJsonObject event = QJsonDocument::fromJson(line).object();
            QJsonObject item = event.value("item").toObject();
            // Only agent messages get a new text. The other events keep their content, so the
            // order of retries, errors and turn ends stays as recorded.
            if (item.value("type") == "agent_message") {
                QJsonArray files;
                for (const QString& path : paths)
                    files.append(QJsonObject{{"path", path}, {"finding", "Checked " + path + "."}});
                // The report is indented JSON inside a string. Its line breaks are escaped when
                // the event is written in compact form, so each event still takes a single line.
                item.insert(
                    "text",
                    QString::fromUtf8(
                        QJsonDocument(QJsonObject{{"verdict", "approved"}, {"files", files}}).toJson()));
                // The item is a copy, so it has to be put back into the event or the new text
                // would be lost.
                event.insert("item", item);
            }
            if (!event.isEmpty())
                stream += QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
        }
        const QString replayed = TestSupport::home() + "/" + file;
        TestSupport::writeFile(replayed, stream);
        QJsonArray steps{QJsonObject{{"recording", replayed}}};
        for (const QJsonValue& step : after)
            steps.append(step);
        FakeAgents::setScenario(QJsonObject{{"steps", steps}, {"exit", exit}});
        ArtifactReviewRun run;
        const Outcome outcome = review(run, WorkspaceAgent::Codex, m_folder);
        QCOMPARE(outcome.failure, failure);
        // A record and a failure exclude each other: there is a value exactly when the message is
        // empty.
        QCOMPARE(bool(outcome.value), failure.isEmpty());
        if (outcome.value) {
            QCOMPARE(*outcome.value->verdict, ArtifactReviewRecord::Verdict::Approved);
            // This session identifier comes from the recording, not from sessionA.
            QCOMPARE(outcome.value->reviewer,
                     QString::fromUtf8("Codex · Reviewer · 01a2cbe5-b2fd-72a2-8bca-5be71eb6f58d"));
        }
    }

    void promptAndCommandLine_data() { FakeAgents::eachAgent(); }
    void promptAndCommandLine()
    {
        QFETCH(WorkspaceAgent, agent);
        FakeAgents::setScenario(FakeAgents::steps({reviewStep("approved")}));
        // Cyrillic letters, quotes and a backslash in the names test the escaping in the prompt.
        // The review must also succeed, so the paths in the findings have to match these exact
        // strings.
        const QStringList selected{QString::fromUtf8("deliverables/Отчёт \"q\".md"), "deliverables/a\\b.md"};
        ArtifactReviewRun run;
        QVERIFY(review(run, agent, m_folder, selected).value);
        const QString prompt = QString::fromUtf8(FakeAgents::input(1));
        // The builder takes the template text before the user request, while run() takes the
        // request first. Both are strings, so a swap would compile; the check for the text after
        // "explicit." below catches it.
        QCOMPARE(prompt, ArtifactReviewRun::prompt(selected, "Template rules", "Write the BRD"));
        // The platform encoder's compact form, solidus escaped, non-ASCII as is.
        QVERIFY(prompt.contains(QString::fromUtf8("shipped.\nSelected file paths: [\"deliverables\\/Отчёт "
                                                  "\\\"q\\\".md\",\"deliverables\\/a\\\\b.md\"]\n"
                                                  "Verify that")));
        // Fixes the order of the sections: template rules, then the user's requests, then the
        // reply format.
        QVERIFY(
            prompt.contains("explicit.\nTemplate rules\nUser requests for context:\nWrite the BRD\nReturn a "
                            "single JSON object."));
        QVERIFY(prompt.startsWith("Independently review a Quillmark publication package."));
        QVERIFY(prompt.endsWith("Use the language of the artifacts for findings."));
        // A reviewer in a new tool session, in the chat folder.
        const QJsonObject record = FakeAgents::record(1);
        QCOMPARE(record.value("argv").toVariant().toStringList(),
                 agent.arguments(std::nullopt, WorkspacePersona::Reviewer, m_folder));
        // The canonical path is compared because a process reports its working directory with
        // symbolic links resolved, and the home folder may lie behind one.
        QCOMPARE(record.value("cwd").toString(), QDir(m_folder).canonicalPath());
    }

    void stopBeforeStart_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << "en"
                            << "Review stopped. You can run it again.";
        QTest::newRow("ru") << "ru" << QString::fromUtf8("Ревью остановлено. Его можно запустить ещё раз.");
    }
    void stopBeforeStart()
    {
        // Stop between the decision to review and the start: no tool starts.
        QFETCH(QString, language);
        QFETCH(QString, message);
        Preferences::setValue(L10n::preferenceKey, language);
        FakeAgents::setScenario(FakeAgents::steps({reviewStep("approved")}));
        ArtifactReviewRun run;
        // The stop comes before run(), so the object has to remember it; otherwise the review
        // would start as usual and return a record.
        run.stop();
        const Outcome outcome = review(run, WorkspaceAgent::Codex, m_folder);
        QCOMPARE(outcome.failure, message);
        QVERIFY(!outcome.value);
        // The message alone would not show whether the tool was launched and then ended, so the
        // launches are counted too.
        QCOMPARE(FakeAgents::runCount(), 0);
    }

    void stopAfterReport_data() { promptAndCommandLine_data(); }
    void stopAfterReport()
    {
        // A complete report had arrived; the stop still decides.
        QFETCH(WorkspaceAgent, agent);
        FakeAgents::setScenario(FakeAgents::steps({reviewStep("approved", {{"hold", "never"}})}));
        ArtifactReviewRun run;
        bool reported = false;
        // Queued before the review starts and fired once the event loop turns inside review(). It
        // captures local variables by reference, which holds because review() is called in the
        // same scope.
        QTimer::singleShot(0, [&] {
            // Waits up to 1000 × 20 ms, about 20 seconds, for the marker file. The stop follows
            // even if the file never appears, so the test does not hang but fails on the reported
            // check below.
            for (int i = 0; i < 1000 && !reported; ++i) {
                QTest::qWait(20);
                reported = QFile::exists(fakes() + "/reported");
            }
            run.stop();
        });
        const Outcome outcome = review(run, agent, m_folder);
        // Shows that the stop came after the report. Without it, an early stop would give the same
        // message and the test would prove nothing new.
        QVERIFY(reported);
        QCOMPARE(outcome.failure, QString("Review stopped. You can run it again."));
        QVERIFY(!outcome.value);
    }

    void toolMissing()
    {
        FakeAgents::setScenario(FakeAgents::steps({reviewStep("approved")}));
        const QString bin = QDir::homePath() + "/.local/bin";
        // Removes the executable of one agent only, to get the message that names the tool to
        // install.
        QFile::remove(bin + "/claude");
        ArtifactReviewRun run;
        const Outcome outcome = review(run, WorkspaceAgent::Claude, m_folder);
        // Put back before the comparisons: a failed QCOMPARE leaves the function at once, and
        // later tests would then find the tool missing.
        FakeAgents::install();
        QCOMPARE(outcome.failure, QString("Install Claude Code CLI and sign in."));
        QCOMPARE(FakeAgents::runCount(), 0);
    }
};

// Provides a core application without a GUI; its event loop is what the timers and waits above run
// on.
QTEST_GUILESS_MAIN(ReviewRunTest)
#include "tst_reviewrun.moc"
