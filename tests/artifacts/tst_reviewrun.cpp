// The independent reviewer run against the fake agent tools, in both stream
// formats: the prompt it sends, every way a run ends, and the stop.
#include "artifacts/ArtifactReviewRun.h"
#include "FakeAgents.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "TestSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString sessionA = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QStringList paths{QStringLiteral("deliverables/b.md"), QStringLiteral("deliverables/a.md")};
const QString unmatched =
    QStringLiteral("The reviewer did not return a finding for each selected artifact. Run the review again.");
const QString unfinished = QStringLiteral("Review did not finish. ");
const QString hint = QStringLiteral("Check the agent connection and try again.");

struct Outcome
{
    std::optional<ArtifactReviewRecord> record;
    QString failure;
};

// Runs the review to its end. (QCoro::waitFor of this QCoro version never
// returns when the awaited task throws.)
Outcome review(ArtifactReviewRun& run, WorkspaceAgent agent, const QString& folder,
               const QStringList& selected = paths)
{
    QEventLoop loop;
    bool done = false;
    Outcome outcome;
    auto wait = [&]() -> QCoro::Task<> {
        try {
            outcome.record = co_await run.run(agent, folder, selected, QStringLiteral("digest-1"),
                                              QStringLiteral("Write the BRD"), QStringLiteral("print-1"),
                                              QStringLiteral("Template rules"));
        } catch (const std::exception& error) {
            outcome.failure = AppIssue::describe(error);
        }
        done = true;
        loop.quit();
    };
    auto task = wait();
    if (!done)
        loop.exec();
    return outcome;
}

QJsonObject steps(const QJsonArray& list, const QJsonObject& extra = {})
{
    QJsonObject run = extra;
    run.insert("steps", list);
    return run;
}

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
    void initTestCase()
    {
        FakeAgents::install();
        qputenv("PATH", QDir::homePath().toUtf8() + "/.local/bin:/usr/bin:/bin");
    }
    void init()
    {
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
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
        for (const WorkspaceAgent agent : WorkspaceAgent::allCases()) {
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s %s", qPrintable(agent.rawValue()), name) << agent;
            };
            row("bare") << steps({reviewStep("approved")}) << QString() << "approved";
            row("fenced json") << steps({reviewStep("changes_requested", {{"fence", "json"}})}) << QString()
                               << "changes_requested";
            row("fenced plain") << steps({reviewStep("approved", {{"fence", ""}})}) << QString()
                                << "approved";
            row("text after fence") << steps({reviewStep("approved",
                                                         {{"fence", "json"}, {"flaw", "trailing"}})})
                                    << unmatched << QString();
            row("duplicate path") << steps({reviewStep("approved", {{"flaw", "duplicate"}})}) << unmatched
                                  << QString();
            row("missing path") << steps({reviewStep("approved", {{"flaw", "missing"}})}) << unmatched
                                << QString();
            row("extra path") << steps({reviewStep("approved", {{"flaw", "extra"}})}) << unmatched
                              << QString();
            row("blank finding") << steps({reviewStep("approved", {{"flaw", "blank"}})}) << unmatched
                                 << QString();
            row("unknown verdict") << steps({reviewStep("rejected")}) << unmatched << QString();
            row("fenced, CR LF") << steps({QJsonObject{
                                        {"reply", "```json\r\n{\"verdict\": \"approved\", \"files\": [\r\n"
                                                  "{\"path\": \"deliverables/b.md\", \"finding\": "
                                                  "\"Checked deliverables/b.md.\"},\r\n{\"path\": "
                                                  "\"deliverables/a.md\", \"finding\": \"Checked "
                                                  "deliverables/a.md.\"}]}\r\n```\r\n"},
                                        {"session", sessionA}}})
                                 << QString() << "approved";
            row("not json") << steps({QJsonObject{{"reply", "Looks fine."}, {"session", sessionA}}})
                            << unmatched << QString();
            row("no session, tail") << steps({reviewStep("approved", {{"anonymous", true}}),
                                              QJsonObject{{"stderr", "auth expired\n"}}})
                                    << unfinished + "auth expired\n"
                                    << QString();
            row("no session, no tail")
                << steps({reviewStep("approved", {{"anonymous", true}})}) << unfinished + hint << QString();
            row("failure event") << steps({QJsonObject{{"failure", "first"}, {"session", sessionA}},
                                           QJsonObject{{"failure", longFailure}, {"session", sessionA}}})
                                 << unfinished + longFailure.left(650) << QString();
            row("exit status") << steps({reviewStep("approved"), QJsonObject{{"stderr", "crashed"}}},
                                        {{"exit", 3}})
                               << unfinished + "crashed" << QString();
            row("exit status, no tail")
                << steps({reviewStep("approved")}, {{"exit", 3}}) << unfinished + hint << QString();
        }
        // Codex reports each text on its own; only the last one is read.
        QTest::newRow("codex two texts")
            << WorkspaceAgent(WorkspaceAgent::Codex)
            << steps({QJsonObject{{"reply", "Reading."}, {"session", sessionA}}, reviewStep("approved")})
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
        QCOMPARE(outcome.failure, failure);
        QCOMPARE(FakeAgents::runCount(), 1);
        if (!failure.isEmpty()) {
            QVERIFY(!outcome.record);
            return;
        }
        QVERIFY(outcome.record);
        const ArtifactReviewRecord& record = *outcome.record;
        QCOMPARE(record.digest, QString("digest-1"));
        QCOMPARE(record.templateFingerprint, std::optional<QString>("print-1"));
        QCOMPARE(record.reviewer, agent.title() + QString::fromUtf8(" · Reviewer · ") + sessionA);
        QCOMPARE(ArtifactReviewRecord::rawValue(*record.verdict), verdict);
        // In the report's order, which is the prompt's.
        QCOMPARE(record.files,
                 (QList<ArtifactReviewRecord::Finding>{{"deliverables/b.md", "Checked deliverables/b.md."},
                                                       {"deliverables/a.md", "Checked deliverables/a.md."}}));
        QVERIFY(qAbs(record.date.secsTo(QDateTime::currentDateTimeUtc())) < 600);
    }

    void promptAndCommandLine_data()
    {
        QTest::addColumn<WorkspaceAgent>("agent");
        QTest::newRow("codex") << WorkspaceAgent(WorkspaceAgent::Codex);
        QTest::newRow("claude") << WorkspaceAgent(WorkspaceAgent::Claude);
    }
    void promptAndCommandLine()
    {
        QFETCH(WorkspaceAgent, agent);
        FakeAgents::setScenario(steps({reviewStep("approved")}));
        const QStringList selected{QString::fromUtf8("deliverables/Отчёт \"q\".md"), "deliverables/a\\b.md"};
        ArtifactReviewRun run;
        QVERIFY(review(run, agent, m_folder, selected).record);
        const QString prompt = QString::fromUtf8(FakeAgents::input(1));
        QCOMPARE(prompt, ArtifactReviewRun::prompt(selected, "Template rules", "Write the BRD"));
        // The platform encoder's compact form, solidus escaped, non-ASCII as is.
        QVERIFY(prompt.contains(QString::fromUtf8("shipped.\nSelected file paths: [\"deliverables\\/Отчёт "
                                                  "\\\"q\\\".md\",\"deliverables\\/a\\\\b.md\"]\n"
                                                  "Verify that")));
        QVERIFY(
            prompt.contains("explicit.\nTemplate rules\nUser requests for context:\nWrite the BRD\nReturn a "
                            "single JSON object."));
        QVERIFY(prompt.startsWith("Independently review a Quillmark publication package."));
        QVERIFY(prompt.endsWith("Use the language of the artifacts for findings."));
        // A reviewer in a new tool session, in the chat folder.
        const QJsonObject record = FakeAgents::record(1);
        QCOMPARE(record.value("argv").toVariant().toStringList(),
                 agent.arguments(std::nullopt, WorkspacePersona::Reviewer, m_folder));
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
        FakeAgents::setScenario(steps({reviewStep("approved")}));
        ArtifactReviewRun run;
        run.stop();
        const Outcome outcome = review(run, WorkspaceAgent::Codex, m_folder);
        QCOMPARE(outcome.failure, message);
        QVERIFY(!outcome.record);
        QCOMPARE(FakeAgents::runCount(), 0);
    }

    void stopAfterReport_data() { promptAndCommandLine_data(); }
    void stopAfterReport()
    {
        // A complete report had arrived; the stop still decides.
        QFETCH(WorkspaceAgent, agent);
        FakeAgents::setScenario(steps({reviewStep("approved", {{"hold", "never"}})}));
        ArtifactReviewRun run;
        bool reported = false;
        QTimer::singleShot(0, [&] {
            for (int i = 0; i < 1000 && !reported; ++i) {
                QTest::qWait(20);
                reported = QFile::exists(fakes() + "/reported");
            }
            run.stop();
        });
        const Outcome outcome = review(run, agent, m_folder);
        QVERIFY(reported);
        QCOMPARE(outcome.failure, QString("Review stopped. You can run it again."));
        QVERIFY(!outcome.record);
    }

    void toolMissing()
    {
        FakeAgents::setScenario(steps({reviewStep("approved")}));
        const QString bin = QDir::homePath() + "/.local/bin";
        QFile::remove(bin + "/claude");
        ArtifactReviewRun run;
        const Outcome outcome = review(run, WorkspaceAgent::Claude, m_folder);
        FakeAgents::install();
        QCOMPARE(outcome.failure, QString("Install Claude Code CLI and sign in."));
        QCOMPARE(FakeAgents::runCount(), 0);
    }
};

QTEST_GUILESS_MAIN(ReviewRunTest)
#include "tst_reviewrun.moc"
