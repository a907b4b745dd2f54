/*
 * Exercises chat sessions without launching an agent: recovery of an interrupted chat, notes added
 * after a failure, the choice of what follows a run, saving, and change signals. The table-driven
 * tests build a conversation or a RunEnd from plain values, pass it to the code under test and
 * compare the outcome with the row. Tests that need a live session write their records below one
 * temporary folder and read them back through WorkspaceConversation::decode. Expected texts depend
 * on the language preference, which is set to English before the first test and must be English
 * again after any test that changes it.
 */
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "session/ChatNote.h"
#include "session/FollowUp.h"
#include "session/WorkspaceSession.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

// Lets a RunEnd travel inside a QVariant, which is how the followUp table stores its "end" column
// and QFETCH reads it back.
Q_DECLARE_METATYPE(RunEnd)

namespace {

// This is the body as the chat holds it, in Russian whatever the interface language. The English
// wording appears only through displayBody().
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

// Baseline for the followUp rows: a confirmed run of a writing role whose check found nothing. The
// empty list in problems means "checked, no problems", while an unset problems means "not checked
// yet".
RunEnd succeeded(WorkspacePersona role = WorkspacePersona::Analyst)
{
    RunEnd end;
    end.agent = WorkspaceAgent::Claude;
    end.role = role;
    end.confirmed = true;
    end.writes = true;
    end.problems = QStringList();
    return end;
}

} // namespace

// Qt Test runs the private slots on a single object, so m_scratch is shared by all tests and rows.
// A slot named like a test plus _data fills that test's table. The helpers above the slots are
// ordinary methods and are not run as tests.
class WorkspaceSessionTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_scratch;

    // The name is the chat's id in upper case without braces. Both the session and the checks take
    // the path from here, so they look at the same file.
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
        // The folder for the records exists before any session is created.
        QVERIFY(QDir().mkpath(m_scratch.path() + "/ChatHistory"));
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void recovery_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<QStringList>("after");
        // The empty reply is dropped and the note is appended, so four messages stay four.
        QTest::newRow("request and empty reply") << QStringList{"old", "answer", "request", ""} << true
                                                 << QStringList{"old", "answer", "request", cutOff};
        QTest::newRow("no empty message") << QStringList{"request", "partial reply"} << true
                                          << QStringList{"request", "partial reply", cutOff};
        // Only bodies of length zero go, whoever wrote them: indexes 0 (user) and 3 (reply)
        // disappear, while " " and a lone newline count as content and stay.
        QTest::newRow("empty messages anywhere, blank ones stay")
            << QStringList{"", "a", " ", "", "\n"} << true << QStringList{"a", " ", "\n", cutOff};
        QTest::newRow("empty chat") << QStringList{} << true << QStringList{cutOff};
        // Without the interrupted flag nothing is tidied, so even the empty reply survives.
        QTest::newRow("not interrupted") << QStringList{"request", ""} << false << QStringList{"request", ""};
    }
    void recovery()
    {
        QFETCH(QStringList, before);
        QFETCH(bool, interrupted);
        QFETCH(QStringList, after);
        // A fresh id gives each row its own record path, so the check that no file exists cannot
        // be upset by a record from an earlier row.
        WorkspaceConversation chat(WorkspaceAgent::Codex, QUuid::createUuid());
        // Even indexes become user messages and odd ones replies, so a row only has to list
        // bodies.
        for (qsizetype i = 0; i < before.size(); ++i)
            chat.messages << (i % 2 ? reply(before[i]) : user(before[i]));
        chat.interrupted = interrupted;

        // Creating the session is the whole action here: recovery and its save must be finished
        // when the constructor returns.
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
        // The hexadecimal mask drops Qt's owner bits (0x7000) and keeps user, group and other.
        // What remains must be 0x0600: read and write for the user, nothing for anybody else.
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
        // Despite its name, this id may point to a reply with text. The "half" row relies on that:
        // the named message is removed only if its body is empty. With no id, even an empty last
        // message stays.
        const std::optional<QUuid> emptyReply =
            lastIsReply ? std::optional<QUuid>(chat.messages.last().id) : std::nullopt;

        ChatNote::add(chat, "failed", emptyReply);
        QCOMPARE(bodies(chat), after);
        QCOMPARE(chat.messages.last().author, QStringLiteral("Quillmark"));
    }

    // What follows a run's end, from its facts alone.
    void followUp_data()
    {
        QTest::addColumn<RunEnd>("end");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("restores");
        const QString stopped = QStringLiteral("Остановлено пользователем.");
        const QString empty = QStringLiteral("Исполнитель завершил запрос без текста ответа.");
        // The rows share this one variable. Each row stores a copy, and later lines keep changing
        // the same object, so a row inherits every earlier change since the last succeeded().
        // Moving or inserting rows can therefore change the facts of those below.
        RunEnd end = succeeded();
        QTest::newRow("checked, nothing follows") << end << int(FollowUp::Finish) << QString() << false;
        end.problems.reset();
        QTest::newRow("deliverables not yet checked")
            << end << int(FollowUp::CheckDeliverables) << QString() << false;
        // problems is still unset here, yet the run finishes: a role that does not write has no
        // deliverables to wait for.
        end.writes = false;
        QTest::newRow("reviewer: nothing checked") << end << int(FollowUp::Finish) << QString() << false;
        end.stopped = true;
        QTest::newRow("stop before the check restores") << end << int(FollowUp::Stopped) << stopped << true;
        // A stop outranks the failing status 1. Compared with the row before, problems is now set,
        // and the reply is no longer restored.
        end = succeeded();
        end.stopped = true;
        end.status = 1;
        QTest::newRow("stop after the check, over a failure")
            << end << int(FollowUp::Stopped) << stopped << false;

        end = succeeded();
        end.status = 2;
        // The spaces and the newline around the tail are trimmed from the note.
        end.tail = "  fatal: broken\n";
        QTest::newRow("exit status, error tail") << end << int(FollowUp::Failed) << "fatal: broken" << true;
        end.error = "Quota exceeded.";
        QTest::newRow("reported failure before the tail")
            << end << int(FollowUp::Failed) << "Quota exceeded." << true;
        end = succeeded();
        // A reported error fails the run even though it was confirmed.
        end.error = "Late failure.";
        QTest::newRow("failure after the success") << end << int(FollowUp::Failed) << "Late failure." << true;
        end = succeeded();
        end.confirmed = false;
        end.status = 0;
        QTest::newRow("no confirmation")
            << end << int(FollowUp::Failed) << "Claude Code ended without confirming a response (code 0)."
            << true;
        // The tail has 803 characters and the note keeps the last 700: 697 times x plus "end". It
        // also replaces the "without confirming" text of the previous row.
        end.tail = QString(800, 'x') + "end";
        QTest::newRow("long tail keeps its end")
            << end << int(FollowUp::Failed) << QString(697, 'x') + "end" << true;
        end = succeeded();
        end.replyEmpty = true;
        end.status = 0;
        QTest::newRow("empty reply") << end << int(FollowUp::EmptyReply) << empty << true;

        end = succeeded();
        end.problems = QStringList{"a", "b"};
        QTest::newRow("problems: one correction") << end << int(FollowUp::Correct) << QString() << false;
        // Only one correction is attempted. With the same two problems, the first pass gives
        // Correct and the second gives Incomplete, with the problems listed one per line under the
        // heading.
        end.correction = true;
        QTest::newRow("problems after the correction")
            << end << int(FollowUp::Incomplete)
            << "Changes requested. The following artifacts still need template corrections.\na\nb" << false;
        // Changes only the heading of the note; kind and list stay as in the row before.
        end.designFailed = true;
        QTest::newRow("package incomplete after the correction")
            << end << int(FollowUp::Incomplete) << "The design package is incomplete.\na\nb" << false;
        end = succeeded();
        end.correction = true;
        QTest::newRow("correction fixed it") << end << int(FollowUp::Finish) << QString() << false;

        end = succeeded(WorkspacePersona::Designer);
        // A designer that asks for a hand-off simply finishes, so a designer run does not lead to
        // another one.
        end.handoffAsked = true;
        QTest::newRow("designer run ends") << end << int(FollowUp::FinishDesigner) << QString() << false;
        end = succeeded();
        end.designAssigned = true;
        QTest::newRow("design requested: hand-off") << end << int(FollowUp::HandOff) << QString() << false;
        end = succeeded();
        end.handoffAsked = true;
        QTest::newRow("reply asks for the designer") << end << int(FollowUp::HandOff) << QString() << false;
        // The same request is ignored when the role does not write.
        end.writes = false;
        QTest::newRow("reviewer asking for the designer")
            << end << int(FollowUp::Finish) << QString() << false;
    }
    void followUp()
    {
        QFETCH(RunEnd, end);
        // The kind travels as an int, so the enum needs no metatype of its own.
        QFETCH(int, kind);
        QFETCH(QString, note);
        QFETCH(bool, restores);
        const FollowUp followUp = FollowUp::decide(end);
        QCOMPARE(int(followUp.kind), kind);
        QCOMPARE(followUp.note, note);
        QCOMPARE(followUp.restoresReply, restores);
    }

    void stopWhileIdleDoesNothing()
    {
        const auto live = session(WorkspaceConversation(WorkspaceAgent::Codex));
        QSignalSpy activity(live.get(), &WorkspaceSession::activityChanged);
        live->stop();
        QCOMPARE(activity.count(), 0);
        QCOMPARE(live->activity(), WorkspaceActivity(WorkspaceActivity::Idle));
        QVERIFY(!live->running());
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
        // Bytes of the last good save, compared later to show that a failed save leaves the old
        // record untouched.
        const QByteArray before = TestSupport::readFile(folder + "/record.json");

        QSignalSpy issue(&live, &WorkspaceSession::issueChanged);
        // Root ignores permission bits, so the save would succeed and this part would prove
        // nothing.
        if (::geteuid() != 0) {
            // The folder can be read and entered but takes no new entries. The record inside
            // already exists, so the expected failure relies on the save having to create a file
            // next to it.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            WorkspaceConversation changed = live.chat();
            changed.messages << user("x");
            live.setChat(changed);
            live.persist();
            QCOMPARE(live.issue(), QStringLiteral("Could not save this chat. Permission denied"));
            // Write permission must return before the folder can be removed below.
            QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QCOMPARE(TestSupport::readFile(folder + "/record.json"), before);
        }
        QVERIFY(QDir(folder).removeRecursively());
        // A path that runs through a regular file fails for root too, so this failure is tested
        // for every user.
        QVERIFY(QFile(folder).open(QIODevice::WriteOnly)); // the folder became a file
        // The issue text takes the language in force while the save fails. English returns before
        // the comparison, so a mismatch here does not leave Russian set for the tests that follow.
        // The system's own reason stays untranslated.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        live.persist();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(live.issue(), QStringLiteral("Не удалось сохранить чат на диске. Not a directory"));
        // The number of signals depends on whether the permission part ran, so only a minimum is
        // checked.
        QVERIFY(issue.count() >= 1);
        QCOMPARE(live.chat().messages.first().body, QStringLiteral("request"));

        // The next successful save writes the whole record.
        QFile::remove(folder);
        // The plain file has to go first, because a folder cannot be created under a name already
        // in use.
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
        // Setting the same text again must stay silent, so two calls give one signal.
        live->setDraft("hello");
        live->setPublishingArtifacts(true);
        QCOMPARE(draft.count(), 1);
        QCOMPARE(publishing.count(), 1);
        QCOMPARE(live->draft(), QStringLiteral("hello"));
        QVERIFY(live->publishingArtifacts());
    }
};

// Supplies main() with a core application, so no display is needed. The generated moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(WorkspaceSessionTest)
#include "tst_session.moc"
