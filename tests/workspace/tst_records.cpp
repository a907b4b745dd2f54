/*
 * Checks how stored chat and project records are read, written and shown. Table rows carry JSON
 * through decode() and encode(): a readable record must come back as the expected object, and a
 * broken one must throw AppIssue. Small builders make a valid record, and each row changes one
 * thing in it, so a failing row points to one rule. The display tests then show that Russian texts
 * in the records are data, and that the interface language, a preference shared by the whole
 * process, changes what is shown and not what is stored. Those tests therefore set the language
 * before they compare.
 */
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "workspace/WorkspaceConversation.h"
#include "workspace/WorkspaceProject.h"

#include <functional>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Upper-case, as encode() writes ids. The same constants thus serve as input and as expected
// output, and the lower-case forms are made from them where needed.
const QString chatID = QStringLiteral("6F1C2B4E-0D3A-4E6B-9C1D-2A3B4C5D6E7F");
const QString projectID = QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");

QJsonObject message(const QString& id, const QString& author, const QString& body)
{
    return {{"id", id}, {"author", author}, {"body", body}};
}

// A full chat record as an earlier version of the program wrote it.
QJsonObject fullChat()
{
    // Holds every optional key as well as the required ones. The times end in .25 and .5, which a
    // double holds exactly, so they compare equal after reading and writing.
    QJsonObject chat{
        {"id", chatID},
        {"created", 788918400.25},
        {"projectID", projectID},
        {"title", "Q3 report"},
        {"agent", "claude"},
        {"persona", "Автор"},
        {"sessions", QJsonObject{{"claude/Автор", "session-1"}}},
        {"interrupted", false},
        {"pendingFiles", QJsonArray{"inputs/a.pdf"}},
    };
    // The optional stem names the design package listed below, "design-1"; the first message goes
    // without it, so both forms of a message are covered.
    QJsonObject note = message("11111111-2222-4333-8444-555555555555", "Quillmark", "Export failed");
    note.insert("failedExportStem", "design-1");
    chat.insert("messages", QJsonArray{message("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", "Вы", "Hello"), note});
    chat.insert(
        "artifactReview",
        QJsonObject{{"digest", "abc"},
                    {"reviewer", "Codex · Ревьюер"},
                    {"date", 788918500.5},
                    {"files", QJsonArray{QJsonObject{{"path", "deliverables/a.md"}, {"finding", "ok"}}}},
                    {"verdict", "approved"}});
    chat.insert("designPackages",
                QJsonArray{QJsonObject{{"stem", "design-1"},
                                       {"documents", QJsonArray{"deliverables/design-1-brd.md"}}}});
    return chat;
}

// The smallest record a chat from before projects and attachments has.
QJsonObject legacyChat()
{
    // Has the required keys and no others, which makes it the base for most of the broken records:
    // whatever is removed or spoilt in it must make it unreadable.
    return QJsonObject{{"id", chatID},
                       {"created", 600000000},
                       {"title", "Новый чат"},
                       {"agent", "codex"},
                       {"persona", "Аналитик"},
                       {"sessions", QJsonObject{}},
                       {"messages", QJsonArray{}},
                       {"interrupted", false}};
}

using Change = std::function<void(QJsonObject&)>;

// Works on a copy, so each row starts from an untouched record and a change cannot leak into the
// next row.
QJsonObject changed(QJsonObject chat, const Change& change)
{
    change(chat);
    return chat;
}

QJsonObject withMessage(const QJsonObject& entry)
{
    QJsonObject chat = legacyChat();
    chat.insert("messages", QJsonArray{entry});
    return chat;
}

void useLanguage(const char* code)
{
    // The setting outlasts the call and the test function, so whoever depends on a language sets
    // it first.
    Preferences::setValue(L10n::preferenceKey, QString::fromLatin1(code));
}

} // namespace

class RecordsTest : public QObject
{
    Q_OBJECT

private slots:
    // One table of stored chat records: each either reads and writes back
    // exactly to `expected`, or cannot be read at all.
    void chatRecords_data()
    {
        // The column names must match those that chatRecords() fetches; they are looked up by text
        // at run time.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QJsonObject>("expected");

        // Stored text is indented here, with line breaks, while the written record must have none.
        // The test thus sees that the output is formed anew and not passed through.
        const auto row = [](const char* name, const QJsonObject& stored, const QJsonObject& expected) {
            QTest::newRow(name) << QJsonDocument(stored).toJson() << true << expected;
        };
        // The expected object stays empty, as chatRecords() returns before using it when a record
        // is unreadable.
        const auto bad = [](const char* name, const QJsonObject& stored) {
            QTest::newRow(name) << QJsonDocument(stored).toJson() << false << QJsonObject();
        };

        row("full record", fullChat(), fullChat());
        row("legacy: no projectID, pendingFiles, review or designs", legacyChat(), legacyChat());
        row("unknown keys are dropped",
            changed(fullChat(),
                    [](QJsonObject& c) {
                        c.insert("colour", "blue");
                        c.insert("future", QJsonObject{{"x", 1}});
                    }),
            fullChat());
        // The expected record lacks these keys altogether: a null is read as "not there" and must
        // not be written back as null.
        row("null optionals are absent",
            changed(legacyChat(),
                    [](QJsonObject& c) {
                        c.insert("projectID", QJsonValue::Null);
                        c.insert("pendingFiles", QJsonValue::Null);
                        c.insert("artifactReview", QJsonValue::Null);
                        c.insert("designPackages", QJsonValue::Null);
                    }),
            legacyChat());
        // Only projectID has to be added to the expected record; its id is upper-case already.
        // Stored "6f1c2b4e..." comes back as "6F1C2B4E...".
        row("lower-case UUIDs are written upper-case",
            changed(legacyChat(),
                    [](QJsonObject& c) {
                        c.insert("id", chatID.toLower());
                        c.insert("projectID", projectID.toLower());
                    }),
            changed(legacyChat(), [](QJsonObject& c) { c.insert("projectID", projectID); }));
        // Written out as text because QJsonDocument would sort the keys and would not escape the
        // slash. In JSON "\/" and "/" are the same character, so the body must come back with a
        // plain slash.
        QTest::newRow("escaped slash and any key order")
            << QByteArray(
                   R"({"interrupted":false,"messages":[{"body":"see deliverables\/a.md","author":"Вы","id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"}],"sessions":{},"persona":"Аналитик","agent":"codex","title":"t","created":1,"id":")" +
                   chatID.toLatin1() + R"("})")
            << true
            << changed(withMessage(
                           message("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", "Вы", "see deliverables/a.md")),
                       [](QJsonObject& c) {
                           c.insert("title", "t");
                           c.insert("created", 1);
                       });
        // An empty body is a valid reply and has to survive; a missing body, further down, makes
        // the record unreadable.
        row("empty reply body",
            withMessage(message("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", "Codex · Аналитик", "")),
            withMessage(message("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", "Codex · Аналитик", "")));

        // These are all the keys of legacyChat(), so each of them proves to be required. The four
        // that only fullChat() has may be missing.
        for (const char* key :
             {"id", "created", "title", "agent", "persona", "sessions", "messages", "interrupted"}) {
            const QByteArray name = QByteArray("missing ") + key;
            bad(name.constData(),
                changed(legacyChat(), [key](QJsonObject& c) { c.remove(QLatin1String(key)); }));
        }
        // Null counts as absent here too, but for a required key that means the record cannot be
        // read.
        bad("null required title",
            changed(legacyChat(), [](QJsonObject& c) { c.insert("title", QJsonValue::Null); }));
        bad("agent outside its list",
            changed(legacyChat(), [](QJsonObject& c) { c.insert("agent", "gemini"); }));
        // The record keeps the Russian name of the persona whatever the interface language is, so
        // the translated name is not a valid stored value.
        bad("persona in English",
            changed(legacyChat(), [](QJsonObject& c) { c.insert("persona", "Analyst"); }));
        bad("created as text",
            changed(legacyChat(), [](QJsonObject& c) { c.insert("created", "2024-01-01"); }));
        // No conversion between JSON types: 0 is not taken for false.
        bad("interrupted as number",
            changed(legacyChat(), [](QJsonObject& c) { c.insert("interrupted", 0); }));
        bad("sessions as array",
            changed(legacyChat(), [](QJsonObject& c) { c.insert("sessions", QJsonArray{}); }));
        bad("session value not text", changed(legacyChat(), [](QJsonObject& c) {
                c.insert("sessions", QJsonObject{{"codex/Аналитик", 1}});
            }));
        // QUuid itself reads the form with braces, so decode() has to be stricter than that parser
        // to refuse it.
        bad("id with braces",
            changed(legacyChat(), [](QJsonObject& c) { c.insert("id", "{" + chatID + "}"); }));
        // 35 characters instead of 36.
        bad("id too short", changed(legacyChat(), [](QJsonObject& c) { c.insert("id", chatID.chopped(1)); }));
        bad("projectID not a UUID",
            changed(legacyChat(), [](QJsonObject& c) { c.insert("projectID", "project-1"); }));
        bad("pendingFiles with a number", changed(legacyChat(), [](QJsonObject& c) {
                c.insert("pendingFiles", QJsonArray{"inputs/a", 3});
            }));
        bad("message without body", withMessage(QJsonObject{{"id", chatID}, {"author", "Вы"}}));
        bad("message with a malformed id", withMessage(message("not-a-uuid", "Вы", "x")));
        bad("message stem as bool", changed(withMessage(message(chatID, "Вы", "x")), [](QJsonObject& c) {
                // Qt's JSON classes hand out copies. The inner object has to be taken out, changed
                // and put back, or the record would stay as it was.
                QJsonObject m = c["messages"].toArray()[0].toObject();
                m.insert("failedExportStem", true);
                c.insert("messages", QJsonArray{m});
            }));
        // Starts from the full record, since only that one has a review. A present but invalid
        // optional part makes the whole record unreadable; it is not silently dropped.
        bad("review with another verdict", changed(fullChat(), [](QJsonObject& c) {
                QJsonObject r = c["artifactReview"].toObject();
                r.insert("verdict", "rejected");
                c.insert("artifactReview", r);
            }));
        bad("review without reviewer", changed(fullChat(), [](QJsonObject& c) {
                QJsonObject r = c["artifactReview"].toObject();
                r.remove("reviewer");
                c.insert("artifactReview", r);
            }));
        bad("design package without documents", changed(fullChat(), [](QJsonObject& c) {
                c.insert("designPackages", QJsonArray{QJsonObject{{"stem", "design-1"}}});
            }));
        // The last three fail before any key is looked at: a record cut off in the middle, valid
        // JSON that is not an object, and no content at all.
        QTest::newRow("not JSON") << QByteArray("{\"id\":") << false << QJsonObject();
        QTest::newRow("an array") << QByteArray("[]") << false << QJsonObject();
        QTest::newRow("empty file") << QByteArray() << false << QJsonObject();
    }
    void chatRecords()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, readable);
        QFETCH(QJsonObject, expected);
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(AppIssue, WorkspaceConversation::decode(stored));
            return;
        }
        const WorkspaceConversation chat = WorkspaceConversation::decode(stored);
        const QByteArray written = chat.encode();
        // Compared as parsed objects, so the order of keys does not matter, while a key too many
        // or too few does.
        QCOMPARE(QJsonDocument::fromJson(written).object(), expected);
        // One record is one line. A line break within a message would be written as an escape, so
        // it does not break this.
        QVERIFY(!written.contains('\n'));
        // The second reading must give an equal chat, which catches a value that is written in a
        // form decode() understands differently.
        QCOMPARE(WorkspaceConversation::decode(written), chat);
    }

    void projectRecords_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray id = projectID.toLatin1();
        // The raw strings are cut around the id, quotes included; joined they read
        // {"id":"0A1B2C3D-...","name":"Alpha"}.
        QTest::newRow("named") << QByteArray(R"({"id":")" + id + R"(","name":"Alpha"})") << true
                               << QByteArray(R"({"id":")" + id + R"(","name":"Alpha"})");
        // Three rules in one row: the name may be missing, the unknown "x" is dropped, and the id
        // is found although it comes last.
        QTest::newRow("legacy, unknown key")
            << QByteArray(R"({"legacyChat":")" + chatID.toLatin1() + R"(","x":1,"id":")" + id + R"("})")
            << true << QByteArray(R"({"id":")" + id + R"(","legacyChat":")" + chatID.toLatin1() + R"("})");
        // As with chats, a null optional is left out when written.
        QTest::newRow("no name") << QByteArray(R"({"id":")" + id + R"(","name":null})") << true
                                 << QByteArray(R"({"id":")" + id + R"("})");
        QTest::newRow("missing id") << QByteArray(R"({"name":"Alpha"})") << false << QByteArray();
        QTest::newRow("name not text")
            << QByteArray(R"({"id":")" + id + R"(","name":5})") << false << QByteArray();
        QTest::newRow("legacyChat malformed")
            << QByteArray(R"({"id":")" + id + R"(","legacyChat":"x"})") << false << QByteArray();
    }
    void projectRecords()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, readable);
        QFETCH(QByteArray, expected);
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(AppIssue, WorkspaceProject::decode(stored));
            return;
        }
        const WorkspaceProject project = WorkspaceProject::decode(stored);
        // The expected text is parsed as well, so its spacing and key order are free.
        QCOMPARE(QJsonDocument::fromJson(project.encode()).object(),
                 QJsonDocument::fromJson(expected).object());
    }

    void newRecordDefaults()
    {
        const QUuid project = QUuid::createUuid();
        const WorkspaceConversation chat(WorkspaceAgent::Claude, project);
        // The stored default title is Russian in every language; titlesAndFolders() covers how it
        // is shown.
        QCOMPARE(chat.title, QStringLiteral("Новый чат"));
        QCOMPARE(chat.persona, WorkspacePersona(WorkspacePersona::Analyst));
        QCOMPARE(chat.agent, WorkspaceAgent(WorkspaceAgent::Claude));
        QCOMPARE(chat.projectID, project);
        QVERIFY(!chat.interrupted && chat.messages.isEmpty() && chat.sessions.isEmpty());
        // Absent, not empty: these are optionals, and an unset one leaves no key in the record.
        QVERIFY(!chat.pendingFiles && !chat.artifactReview && !chat.designPackages);
        // The absolute distance leaves up to five seconds either way, enough for a slow machine.
        QVERIFY(qAbs(chat.created.msecsTo(QDateTime::currentDateTimeUtc())) < 5000);
        QVERIFY(WorkspaceConversation().id != WorkspaceConversation().id);
        // Agent and stored persona name joined by a slash, the same form as the key "claude/Автор"
        // in fullChat().
        QCOMPARE(WorkspaceConversation::sessionKey(WorkspaceAgent::Codex, WorkspacePersona::Reviewer),
                 QStringLiteral("codex/Ревьюер"));
        const QJsonObject written = QJsonDocument::fromJson(chat.encode()).object();
        // QUuid prints lower-case letters, so the expected text is raised to upper case first.
        QCOMPARE(written["id"].toString(), chat.id.toString(QUuid::WithoutBraces).toUpper());
        QVERIFY(written["created"].isDouble());
    }

    void displayRules_data()
    {
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        QTest::addColumn<bool>("isAuthor"); // compare displayAuthor instead of displayBody

        // Heading and blank lines are matched as a whole, so both belong to these constants. Only
        // this part of a message is exchanged between the languages; the text before it and the
        // files after it stay.
        const QString ru = "\n\nФайлы в этой папке чата:\n";
        const QString en = "\n\nFiles attached to this chat:\n";
        const QString files = "`inputs/a.pdf`\n`inputs/b c.txt`";
        QTest::newRow("user") << "Вы"
                              << ""
                              << "You"
                              << "Вы" << true;
        QTest::newRow("agent persona") << "Codex · Ревьюер"
                                       << ""
                                       << "Codex · Reviewer"
                                       << "Codex · Ревьюер" << true;
        QTest::newRow("claude designer") << "Claude Code · Дизайнер"
                                         << ""
                                         << "Claude Code · Designer"
                                         << "Claude Code · Дизайнер" << true;
        // The author is translated only when the persona is known; otherwise the whole text stays,
        // agent name included.
        QTest::newRow("agent, unknown persona") << "Codex · Critic"
                                                << ""
                                                << "Codex · Critic"
                                                << "Codex · Critic" << true;
        QTest::newRow("system") << "Quillmark"
                                << ""
                                << "Quillmark"
                                << "Quillmark" << true;

        QTest::newRow("stopped note") << "Quillmark"
                                      << "Остановлено пользователем."
                                      << "Stopped by the user."
                                      << "Остановлено пользователем." << false;
        QTest::newRow("interrupted note") << "Quillmark"
                                          << "Прошлый запуск прервался до получения результата."
                                          << "The previous run ended before it returned a result."
                                          << "Прошлый запуск прервался до получения результата." << false;
        QTest::newRow("empty reply note") << "Quillmark"
                                          << "Исполнитель завершил запрос без текста ответа."
                                          << "The agent ended the request without a response."
                                          << "Исполнитель завершил запрос без текста ответа." << false;
        // The same words as in the "stopped note" row, but written by the user. Translation
        // depends on the author too, so that what a person typed is not altered.
        QTest::newRow("note text from the user") << "Вы"
                                                 << "Остановлено пользователем."
                                                 << "Остановлено пользователем."
                                                 << "Остановлено пользователем." << false;
        QTest::newRow("Russian files block")
            << "Вы"
            << "Read these" + ru + files << "Read these" + en + files << "Read these" + ru + files << false;
        // Blank lines and the final line break are allowed among the files and are kept exactly.
        QTest::newRow("blank lines between files") << "Вы"
                                                   << "x" + ru + "`inputs/a`\n\n`inputs/b`\n"
                                                   << "x" + en + "`inputs/a`\n\n`inputs/b`\n"
                                                   << "x" + ru + "`inputs/a`\n\n`inputs/b`\n"
                                                   << false;
        // One line that is not a file makes the whole block ordinary text, so the Russian heading
        // stays even in English.
        QTest::newRow("ordinary text after files") << "Вы"
                                                   << "x" + ru + files + "\nthanks"
                                                   << "x" + ru + files + "\nthanks"
                                                   << "x" + ru + files + "\nthanks" << false;
        // A heading without a single file after it is no files block.
        QTest::newRow("heading at the very end") << "Вы"
                                                 << "x" + ru << "x" + ru << "x" + ru << false;
        // Files count only below inputs/, so this heading stays English when the language is
        // Russian.
        QTest::newRow("file outside inputs") << "Вы"
                                             << "x" + en + "`deliverables/a.md`"
                                             << "x" + en + "`deliverables/a.md`"
                                             << "x" + en + "`deliverables/a.md`" << false;
        // After the first heading comes "b" and not a file, so that heading is plain text. After
        // the second there is only a file, so in Russian just the second one changes.
        QTest::newRow("two English headings: the later one counts")
            << "Вы"
            << "a" + en + "b" + en + "`inputs/a`"
            << "a" + en + "b" + en + "`inputs/a`"
            << "a" + en + "b" + ru + "`inputs/a`" << false;
        // The block is recognised in messages of the user alone; in an agent's reply the same text
        // is left as it is.
        QTest::newRow("files block from an agent")
            << "Codex · Аналитик"
            << "x" + ru + files << "x" + ru + files << "x" + ru + files << false;
    }
    void displayRules()
    {
        QFETCH(QString, author);
        QFETCH(QString, body);
        QFETCH(QString, english);
        QFETCH(QString, russian);
        QFETCH(bool, isAuthor);
        // One message object is asked in both languages, so the wording has to be chosen at each
        // call and not when the message is made.
        const WorkspaceMessage message(author, body);
        useLanguage("en");
        QCOMPARE(isAuthor ? message.displayAuthor() : message.displayBody(), english);
        useLanguage("ru");
        QCOMPARE(isAuthor ? message.displayAuthor() : message.displayBody(), russian);
    }

    void titlesAndFolders()
    {
        WorkspaceConversation chat(WorkspaceAgent::Codex);
        useLanguage("en");
        QCOMPARE(chat.displayTitle(), QStringLiteral("New chat"));
        // With a message in it, the chat shows its stored title as it is, even though that is
        // still the default and the language is English. Only an empty chat gets the translated
        // one.
        chat.messages << WorkspaceMessage("Вы", "hi");
        QCOMPARE(chat.displayTitle(), QStringLiteral("Новый чат"));
        chat.title = "Plan";
        QCOMPARE(chat.displayTitle(), QStringLiteral("Plan"));

        const QUuid id = QUuid::fromString(projectID);
        // An empty name is a name and is shown as such; only a missing one is replaced by the
        // default title.
        QCOMPARE(WorkspaceProject(id, QString()).title(), QString());
        QCOMPARE(WorkspaceProject(id, std::nullopt).title(), QStringLiteral("My project"));
        useLanguage("ru");
        QCOMPARE(WorkspaceProject(id, std::nullopt).title(), QStringLiteral("Мой проект"));

        // The slash at the end of the base must not be doubled in the result.
        QCOMPARE(WorkspaceProject(id, "A").folder("/base/"), "/base/Projects/" + projectID);
        // A project made from an old chat keeps using the folder of that chat, so the path is
        // built from the chat's id and not from the project's.
        QCOMPARE(WorkspaceProject(id, "A", QUuid::fromString(chatID)).folder("/base"),
                 "/base/Sessions/" + chatID);
    }
};

QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
