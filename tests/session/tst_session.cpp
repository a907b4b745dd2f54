#include "agent/WorkspaceProcess.h"
#include "artifacts/ArtifactReviewRun.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "session/WorkspaceSession.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

const QString cutOff = QStringLiteral("Прошлый запуск прервался до получения результата.");

WorkspaceMessage user(const QString& body)
{
    return WorkspaceMessage(WorkspaceMessage::userAuthor(), body);
}

WorkspaceMessage reply(const QString& body)
{
    return WorkspaceMessage(WorkspaceMessage::agentAuthor(WorkspaceAgent::Codex, WorkspacePersona::Analyst),
                            body);
}

QStringList bodies(const WorkspaceConversation& chat)
{
    QStringList list;
    for (const WorkspaceMessage& message : chat.messages)
        list << message.body;
    return list;
}

} // namespace

// Named as the session's friend, so the private run state can be set up the
// way the launch and the end of a run leave it.
class WorkspaceSessionTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_scratch;

    QString recordPath(const WorkspaceConversation& chat) const
    {
        return m_scratch.path() + "/ChatHistory/" + chat.id.toString(QUuid::WithoutBraces).toUpper() +
               ".json";
    }
    std::unique_ptr<WorkspaceSession> session(const WorkspaceConversation& chat) const
    {
        return std::make_unique<WorkspaceSession>(chat, m_scratch.path() + "/Sessions/x", m_scratch.path(),
                                                  recordPath(chat));
    }
    WorkspaceConversation stored(const WorkspaceConversation& chat) const
    {
        return WorkspaceConversation::decode(TestSupport::readFile(recordPath(chat)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(m_scratch.path() + "/ChatHistory"));
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void recovery_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("request and empty reply") << QStringList{"old", "answer", "request", ""} << true
                                                 << QStringList{"old", "answer", "request", cutOff};
        QTest::newRow("no empty message") << QStringList{"request", "partial reply"} << true
                                          << QStringList{"request", "partial reply", cutOff};
        QTest::newRow("empty messages anywhere, blank ones stay")
            << QStringList{"", "a", " ", "", "\n"} << true << QStringList{"a", " ", "\n", cutOff};
        QTest::newRow("empty chat") << QStringList{} << true << QStringList{cutOff};
        QTest::newRow("not interrupted") << QStringList{"request", ""} << false << QStringList{"request", ""};
    }
    void recovery()
    {
        QFETCH(QStringList, before);
        QFETCH(bool, interrupted);
        QFETCH(QStringList, after);
        WorkspaceConversation chat(WorkspaceAgent::Codex, QUuid::createUuid());
        for (qsizetype i = 0; i < before.size(); ++i)
            chat.messages << (i % 2 ? reply(before[i]) : user(before[i]));
        chat.interrupted = interrupted;

        const auto live = session(chat);
        QCOMPARE(live->id(), chat.id);
        QCOMPARE(bodies(live->chat()), after);
        QVERIFY(!live->chat().interrupted);
        QVERIFY(live->issue().isEmpty());
        if (!interrupted) {
            // A chat that was not cut off is not rewritten at creation.
            QVERIFY(!QFile::exists(recordPath(chat)));
            return;
        }
        const WorkspaceMessage& note = live->chat().messages.last();
        QCOMPARE(note.author, QStringLiteral("Quillmark"));
        QVERIFY(!note.failedExportStem);
        QCOMPARE(note.displayBody(), QStringLiteral("The previous run ended before it returned a result."));
        QCOMPARE(stored(chat), live->chat());
        QCOMPARE(QFileInfo(recordPath(chat)).permissions() & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser);
    }

    void recordIssue_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<bool>("lastIsReply"); // assistantID names the last message
        QTest::addColumn<QStringList>("after");
        QTest::newRow("launch failure replaces the empty reply")
            << QStringList{"request", ""} << true << QStringList{"request", "failed"};
        QTest::newRow("reply with text stays")
            << QStringList{"request", "half"} << true << QStringList{"request", "half", "failed"};
        QTest::newRow("empty message of another run stays")
            << QStringList{"request", ""} << false << QStringList{"request", "", "failed"};
        QTest::newRow("last message is the user's")
            << QStringList{"request"} << false << QStringList{"request", "failed"};
        QTest::newRow("no messages") << QStringList{} << false << QStringList{"failed"};
    }
    void recordIssue()
    {
        QFETCH(QStringList, before);
        QFETCH(bool, lastIsReply);
        QFETCH(QStringList, after);
        WorkspaceConversation chat(WorkspaceAgent::Claude);
        for (qsizetype i = 0; i < before.size(); ++i)
            chat.messages << (i % 2 ? reply(before[i]) : user(before[i]));
        const auto live = session(chat);
        if (lastIsReply)
            live->m_assistantID = chat.messages.last().id;
        QSignalSpy changed(live.get(), &WorkspaceSession::chatChanged);

        live->recordIssue("failed");
        QCOMPARE(bodies(live->chat()), after);
        QCOMPARE(live->chat().messages.last().author, QStringLiteral("Quillmark"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(live->issue().isEmpty());
        QVERIFY(!QFile::exists(recordPath(chat))); // the caller saves
    }

    void finishReturnsToIdleAndSaves()
    {
        WorkspaceConversation chat(WorkspaceAgent::Codex);
        chat.messages << user("request") << reply("answer");
        const auto live = session(chat);
        live->changeChat([](WorkspaceConversation& c) { c.interrupted = true; });
        live->setRunning(true);
        live->setActivity(WorkspaceActivity::Writing);
        live->m_active = std::make_shared<WorkspaceProcess>();
        live->m_runID = QUuid::createUuid();
        live->m_assistantID = chat.messages.last().id;
        live->m_stopRequested = true;
        live->m_runError = "tool failed";
        live->m_setupRun = std::make_shared<ProjectSetupRun>();
        QSignalSpy running(live.get(), &WorkspaceSession::runningChanged);
        QSignalSpy activity(live.get(), &WorkspaceSession::activityChanged);

        live->finish();
        QVERIFY(!live->running());
        QCOMPARE(live->activity(), WorkspaceActivity(WorkspaceActivity::Idle));
        QVERIFY(!live->m_active && !live->m_runID);
        QCOMPARE(running.count(), 1);
        QCOMPARE(activity.count(), 1);
        // Run details stay for whoever reads the outcome; the next launch resets them.
        QVERIFY(live->m_assistantID && live->m_stopRequested && live->m_setupRun);
        QCOMPARE(live->m_runError, QStringLiteral("tool failed"));
        const WorkspaceConversation saved = stored(chat);
        QVERIFY(!saved.interrupted);
        QCOMPARE(bodies(saved), QStringList({"request", "answer"}));
    }

    void stopOrder()
    {
        const auto live = session(WorkspaceConversation(WorkspaceAgent::Codex));
        QSignalSpy activity(live.get(), &WorkspaceSession::activityChanged);

        live->stop(); // idle: nothing
        QVERIFY(!live->m_stopRequested);
        QCOMPARE(activity.count(), 0);

        live->setRunning(true);
        auto setup = std::make_shared<ProjectSetupRun>();
        auto review = std::make_shared<ArtifactReviewRun>();
        live->m_setupRun = setup;
        live->m_reviewRun = review;
        live->stop(); // the setup run only
        QVERIFY(setup->stopped && !review->stopped() && !live->m_stopRequested);

        live->m_setupRun.reset();
        live->stop(); // then the reviewer run only
        QVERIFY(review->stopped() && !live->m_stopRequested);
        QCOMPARE(activity.count(), 0);

        live->m_reviewRun.reset();
        live->m_active = std::make_shared<WorkspaceProcess>();
        QProcess exporter;
        exporter.start("sleep", {"30"});
        QVERIFY(exporter.waitForStarted());
        live->m_exportProcess = &exporter;
        live->stop();
        QVERIFY(live->m_stopRequested);
        QCOMPARE(live->activity(), WorkspaceActivity(WorkspaceActivity::Stopping));
        QVERIFY(exporter.waitForFinished(5000));
        QCOMPARE(exporter.exitStatus(), QProcess::CrashExit);

        live->stop(); // a second Stop while stopping adds nothing
        QCOMPARE(activity.count(), 1);
        QVERIFY(live->running());
    }

    void failedSaveKeepsTheChatUsable()
    {
        WorkspaceConversation chat(WorkspaceAgent::Codex);
        chat.messages << user("request");
        const QString folder = m_scratch.path() + "/gone";
        QVERIFY(QDir().mkpath(folder));
        WorkspaceSession live(chat, folder, folder, folder + "/record.json");
        live.persist();
        QVERIFY(live.issue().isEmpty());
        const QByteArray before = TestSupport::readFile(folder + "/record.json");

        QSignalSpy issue(&live, &WorkspaceSession::issueChanged);
        if (::geteuid() != 0) {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            live.recordIssue("x");
            live.persist();
            QCOMPARE(live.issue(), QStringLiteral("Could not save this chat. Permission denied"));
            QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QCOMPARE(TestSupport::readFile(folder + "/record.json"), before);
        }
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile(folder).open(QIODevice::WriteOnly)); // the folder became a file
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        live.persist();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(live.issue(), QStringLiteral("Не удалось сохранить чат на диске. Not a directory"));
        QVERIFY(issue.count() >= 1);
        QCOMPARE(live.chat().messages.first().body, QStringLiteral("request"));

        // The next successful save writes the whole record.
        QFile::remove(folder);
        QVERIFY(QDir().mkpath(folder));
        live.persist();
        QCOMPARE(WorkspaceConversation::decode(TestSupport::readFile(folder + "/record.json")), live.chat());
    }

    void publishedFieldsAnnounceChanges()
    {
        const auto live = session(WorkspaceConversation(WorkspaceAgent::Codex));
        QSignalSpy draft(live.get(), &WorkspaceSession::draftChanged);
        QSignalSpy publishing(live.get(), &WorkspaceSession::publishingArtifactsChanged);
        live->setDraft("hello");
        live->setDraft("hello");
        live->setPublishingArtifacts(true);
        QCOMPARE(draft.count(), 1);
        QCOMPARE(publishing.count(), 1);
        QCOMPARE(live->draft(), QStringLiteral("hello"));
        QVERIFY(live->publishingArtifacts());
        QVERIFY(live->m_setupBackend);
    }
};

QTEST_GUILESS_MAIN(WorkspaceSessionTest)
#include "tst_session.moc"
