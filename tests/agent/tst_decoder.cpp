/*
 * Feeds output lines of the two agents to WorkspaceDecoder and compares the events that come out.
 * Whole recordings cover normal runs, while short hand-written lines cover single rules and
 * malformed input. The order of lines matters for Claude, whose decoder builds up the reply text
 * from line to line, so decodeAll() sends all lines of a case through one decoder. Failure
 * messages and titles depend on the language preference, which init() sets to English before each
 * test.
 */
#include "agent/WorkspaceDecoder.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "TestSupport.h"

#include <QTest>

using Events = QList<WorkspaceEvent>;
using Lines = QList<QByteArray>;

// QtTest calls this overload to print events when a comparison fails. It stands outside the
// unnamed namespace so that lookup by argument type can find it. The names are indexed by kind()
// and must keep the order of that enumeration; a progress event shows its activity as a number.
// QtTest releases the result with delete[], which matches qstrdup.
char* toString(const WorkspaceEvent& event)
{
    static const char* const names[] = {"session", "progress", "text", "replaceText", "failure", "success"};
    const QByteArray payload = event.kind() == WorkspaceEvent::Progress
                                   ? QByteArray::number(int(event.activity().kind()))
                                   : event.text().toUtf8();
    return qstrdup(QByteArray(names[event.kind()]) + "(" + payload + ")");
}

namespace {

// One decoder serves all lines, since the text of earlier lines affects later Claude events. A
// line may give no event, one or several, and they are collected in order.
Events decodeAll(WorkspaceAgent agent, const Lines& lines)
{
    WorkspaceDecoder decoder(agent);
    Events events;
    for (const QByteArray& line : lines)
        events << decoder.decode(line);
    return events;
}

Lines recording(const QString& name)
{
    QByteArray data = TestSupport::readFile(TestSupport::recordingsDir() + "/" + name);
    // Stops the whole run, because an unreadable recording would otherwise pass in the rows that
    // expect no events.
    if (data.isEmpty())
        qFatal("missing recording %s", qPrintable(name));
    // Without this, split() would add an empty line after the last newline.
    if (data.endsWith('\n'))
        data.chop(1);
    return data.split('\n');
}

const QString uuid = QStringLiteral("7089dd20-e0ae-4772-9cba-17daa87ee499");
const QString reply = QStringLiteral("Hello from the fake model. I wrote `deliverables/brd.md`.");

WorkspaceEvent session(const QString& id)
{
    return WorkspaceEvent::session(id);
}
WorkspaceEvent replace(const QString& text)
{
    return WorkspaceEvent::replaceText(text);
}
WorkspaceEvent failure(const QString& text)
{
    return WorkspaceEvent::failure(text);
}
WorkspaceEvent progress(WorkspaceActivity::Kind kind)
{
    return WorkspaceEvent::progress(kind);
}

// Plain literals: raw strings with unbalanced braces confuse moc.
QByteArray delta(const char* text)
{
    // The text is pasted in unescaped, so callers must not pass quotes or backslashes.
    return QByteArray("{\"type\":\"stream_event\",\"event\":{\"type\":\"content_block_delta\",\"index\":0,"
                      "\"delta\":{\"type\":\"text_delta\",\"text\":\"") +
           text + "\"}}}";
}
// The content is raw JSON, which lets a test pass an array, an object or a broken item.
QByteArray assistant(const QByteArray& content)
{
    return "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":" + content + "}}";
}

} // namespace

class DecoderTest : public QObject
{
    Q_OBJECT

    void addColumns()
    {
        // This helper sits outside the private slots because QtTest would run a slot as a test of
        // its own.
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<Events>("expected");
    }

private slots:
    // Runs before every test function and data row, which undoes the switch to Russian made by
    // some tests.
    void init() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }

    void recordings_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("file");
        QTest::addColumn<Events>("expected");
        // Each replaceText holds the whole reply so far, not the new piece, so a receiver
        // overwrites what it shows. The session is reported each time a line brings it, without
        // removing repeats.
        const Events streamed{session(uuid),
                              session(uuid),
                              replace("Hello from t"),
                              replace("Hello from the fake mode"),
                              replace("Hello from the fake model. I wrote `"),
                              replace("Hello from the fake model. I wrote `deliverables"),
                              replace(reply),
                              replace(reply),
                              session(uuid),
                              WorkspaceEvent::success()};
        QTest::newRow("claude reply") << "claude"
                                      << "claude-stream-reply.jsonl" << streamed;
        QTest::newRow("claude resume") << "claude"
                                       << "claude-stream-resume.jsonl" << streamed;
        const QString tooLong = QStringLiteral(
            "Prompt is too long · the request is ~250000 tokens (limit 200000) but this conversation is only "
            "~258 "
            "tokens — the rest is system prompt, tool definitions, and attachment content. A single-exchange "
            "conversation cannot be compacted; reduce attached files/tools or start with less context.");
        const QString apiSession = QStringLiteral("df711dcc-8369-413b-965a-25f2b9a977f1");
        // The error text arrives first as a reply and then as the failure, and no success follows.
        QTest::newRow("claude api error")
            << "claude"
            << "claude-stream-api-error.jsonl"
            << Events{session(apiSession), session(apiSession), replace(tooLong), failure(tooLong)};
        QTest::newRow("claude unknown session")
            << "claude"
            << "claude-stream-unknown-session.jsonl"
            << Events{failure("No conversation found with session ID: 11111111-2222-3333-4444-555555555555")};
        // Codex gives a finished message as one text event, where Claude sends a series of
        // replacements.
        const Events codexReply{session("01a2cb2a-63ee-7be1-a9f7-9f10f06419c5"), WorkspaceEvent::text(reply),
                                WorkspaceEvent::success()};
        QTest::newRow("codex reply") << "codex"
                                     << "codex-exec-reply.jsonl" << codexReply;
        QTest::newRow("codex resume") << "codex"
                                      << "codex-exec-resume.jsonl" << codexReply;
        // The message of this error is itself JSON text. It is expected unchanged, not unpacked to
        // the inner message.
        const QString quota = QStringLiteral("{\"type\": \"error\", \"error\": {\"type\": "
                                             "\"invalid_request_error\", \"message\": \"prompt is too "
                                             "long: 250000 tokens > 200000 maximum\"}}");
        // The same failure is expected twice, so the decoder does not merge repeated errors.
        QTest::newRow("codex api error")
            << "codex"
            << "codex-exec-api-error.jsonl"
            << Events{session("01a2cb2a-9662-7b33-a164-fb89e97ab607"), failure(quota), failure(quota)};
        // The two formats share no type, so a decoder of the other tool sees nothing.
        for (const char* file : {"claude-stream-reply.jsonl", "claude-stream-api-error.jsonl",
                                 "claude-stream-unknown-session.jsonl"})
            QTest::addRow("codex decoder on %s", file) << "codex" << file << Events{};
        for (const char* file : {"codex-exec-reply.jsonl", "codex-exec-api-error.jsonl"})
            QTest::addRow("claude decoder on %s", file) << "claude" << file << Events{};
    }
    void recordings()
    {
        QFETCH(QString, agent);
        QFETCH(QString, file);
        QFETCH(Events, expected);
        QCOMPARE(decodeAll(*WorkspaceAgent::fromRawValue(agent), recording(file)), expected);
    }

    void claude_data()
    {
        addColumns();
        // Only the plain form with hyphens is accepted, in either case, and the id is passed on as
        // written: the upper-case one is not lowered.
        const QByteArray lower = R"({"type":"system","session_id":"7089dd20-e0ae-4772-9cba-17daa87ee499"})";
        QTest::newRow("system with lower-case uuid") << Lines{lower} << Events{session(uuid)};
        QTest::newRow("system with upper-case uuid")
            << Lines{R"({"type":"system","session_id":"7089DD20-E0AE-4772-9CBA-17DAA87EE499"})"}
            << Events{session("7089DD20-E0AE-4772-9CBA-17DAA87EE499")};
        // QUuid itself would read a braced id, so a successful parse is not enough to accept one.
        QTest::newRow("system with braced uuid")
            << Lines{R"({"type":"system","session_id":"{7089dd20-e0ae-4772-9cba-17daa87ee499}"})"}
            << Events{};
        QTest::newRow("system with uuid without hyphens")
            << Lines{R"({"type":"system","session_id":"7089dd20e0ae47729cba17daa87ee499"})"} << Events{};
        QTest::newRow("system with 'abc'") << Lines{R"({"type":"system","session_id":"abc"})"} << Events{};
        QTest::newRow("system with number") << Lines{R"({"type":"system","session_id":42})"} << Events{};
        QTest::newRow("system without session") << Lines{R"({"type":"system","subtype":"init"})"} << Events{};

        // Deltas add up, "Hel" and "lo" giving "Hello". The complete message then replaces them
        // and closes the block, so "Bye" starts a new one after a blank line.
        QTest::newRow("deltas, message, second message")
            << Lines{delta("Hel"), delta("lo"), assistant(R"([{"type":"text","text":"Hello"}])"),
                     delta("Bye")}
            << Events{replace("Hel"), replace("Hello"), replace("Hello"), replace("Hello\n\nBye")};
        // Text items within a message are joined by one newline, separate blocks by a blank line.
        QTest::newRow("two text items are one block")
            << Lines{assistant(R"([{"type":"text","text":"a"},{"type":"text","text":"b"}])"), delta("c")}
            << Events{replace("a\nb"), replace("a\nb\n\nc")};
        // A message without text leaves the block open, so "y" continues "x" directly instead of
        // starting a new paragraph.
        QTest::newRow("tool use only keeps the text")
            << Lines{delta("x"), assistant(R"([{"type":"tool_use","id":"t","name":"Read","input":{}}])"),
                     delta("y")}
            << Events{replace("x"), progress(WorkspaceActivity::CheckingSources), replace("xy")};
        // The text comes out before the progress event although a tool use is listed first, and
        // two tool uses give a single progress.
        QTest::newRow("text and tool uses: text first, one progress")
            << Lines{assistant(R"([{"type":"tool_use"},{"type":"text","text":"t"},{"type":"tool_use"}])")}
            << Events{replace("t"), progress(WorkspaceActivity::CheckingSources)};
        // One item that is not an object voids the whole content: "a" is neither shown nor kept,
        // and the next delta starts from nothing.
        QTest::newRow("non-object content item")
            << Lines{assistant(R"([{"type":"text","text":"a"},"b"])"), delta("c")} << Events{replace("c")};
        // A text item of the wrong type costs only that item; the valid one beside it is still
        // used.
        QTest::newRow("text item without string text skipped")
            << Lines{assistant(R"([{"type":"text","text":1},{"type":"text","text":"z"}])")}
            << Events{replace("z")};
        QTest::newRow("empty content") << Lines{assistant("[]")} << Events{};
        QTest::newRow("content not an array") << Lines{assistant(R"({"type":"text"})")} << Events{};
        // Each line misses the text rule in one place: the event type, the delta type, a text that
        // is a number, and an event that is not an object.
        QTest::newRow("other stream events and deltas")
            << Lines{R"({"type":"stream_event","event":{"type":"message_start","message":{}}})",
                     R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"x"}}})",
                     R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":5}}})",
                     R"({"type":"stream_event","event":"content_block_delta"})"}
            << Events{};

        const QByteArray done =
            R"({"type":"result","subtype":"success","is_error":false,"result":"Done","session_id":"7089dd20-e0ae-4772-9cba-17daa87ee499"})";
        // With no message before it, the result supplies the reply text, between the session and
        // the success.
        QTest::newRow("result alone")
            << Lines{done} << Events{session(uuid), replace("Done"), WorkspaceEvent::success()};
        // A complete message has already given the reply, so the result's "Done" is left out.
        QTest::newRow("result after a message")
            << Lines{assistant(R"([{"type":"text","text":"Hi"}])"), done}
            << Events{replace("Hi"), session(uuid), WorkspaceEvent::success()};
        // Deltas without a closing message count as unfinished, so the result replaces "Do" with
        // "Done".
        QTest::newRow("result after deltas only")
            << Lines{delta("Do"), done}
            << Events{replace("Do"), session(uuid), replace("Done"), WorkspaceEvent::success()};
        // An empty result gives no replaceText, which would otherwise blank the reply.
        QTest::newRow("result success with empty text")
            << Lines{R"({"type":"result","subtype":"success","result":""})"}
            << Events{WorkspaceEvent::success()};
        // A failure yields a single event: the valid session id on the same line is not reported.
        QTest::newRow("is_error true wins over success")
            << Lines{R"({"type":"result","subtype":"success","is_error":true,"result":"No","session_id":"7089dd20-e0ae-4772-9cba-17daa87ee499"})"}
            << Events{failure("No")};
        // The string "true" is not a JSON boolean, so it is ignored and the subtype decides.
        QTest::newRow("is_error not a boolean")
            << Lines{R"({"type":"result","subtype":"success","is_error":"true"})"}
            << Events{WorkspaceEvent::success()};
        // Success has to be stated; a missing subtype makes the result text a failure message.
        QTest::newRow("no subtype") << Lines{R"({"type":"result","result":"Half"})"}
                                    << Events{failure("Half")};
        // An empty result text is passed over in favour of the error list, joined by newlines.
        QTest::newRow("errors joined")
            << Lines{R"({"type":"result","subtype":"error_during_execution","result":"","errors":["x","y"]})"}
            << Events{failure("x\ny")};
        // An empty list still counts as a list of strings and joins to an empty message, so the
        // default text is not used.
        QTest::newRow("empty errors")
            << Lines{R"({"type":"result","subtype":"error","errors":[]})"} << Events{failure("")};
        // A single item that is not a string voids the list, and "x" is lost with it.
        QTest::newRow("errors not all strings")
            << Lines{R"({"type":"result","subtype":"error","errors":["x",1]})"}
            << Events{failure("Claude Code reported an error.")};
        QTest::newRow("neither") << Lines{R"({"type":"result","is_error":true})"}
                                 << Events{failure("Claude Code reported an error.")};
    }
    void claude()
    {
        QFETCH(Lines, lines);
        QFETCH(Events, expected);
        QCOMPARE(decodeAll(WorkspaceAgent::Claude, lines), expected);
    }

    void codex_data()
    {
        addColumns();
        QTest::newRow("thread started")
            << Lines{R"({"type":"thread.started","thread_id":"01a2cb2a-63ee-7be1-a9f7-9f10f06419c5"})"}
            << Events{session("01a2cb2a-63ee-7be1-a9f7-9f10f06419c5")};
        // Thread ids have to be UUIDs too; another id gives no event.
        QTest::newRow("thread id not a uuid")
            << Lines{R"({"type":"thread.started","thread_id":"t-1"})"} << Events{};
        // A command and a service call each have their own activity. Reasoning gives none, nor
        // does an item that is a string, even one spelled like a known type.
        QTest::newRow("items started")
            << Lines{R"({"type":"item.started","item":{"type":"reasoning"}})",
                     R"({"type":"item.started","item":{"type":"command_execution","command":"ls"}})",
                     R"({"type":"item.started","item":{"type":"mcp_tool_call"}})",
                     R"({"type":"item.started","item":"command_execution"})"}
            << Events{progress(WorkspaceActivity::InspectingProject),
                      progress(WorkspaceActivity::ReadingService)};
        // Only agent messages become text. An empty text still gives an event, while a missing one
        // gives none.
        QTest::newRow("items completed")
            << Lines{R"({"type":"item.completed","item":{"type":"agent_message","text":"Hi"}})",
                     R"({"type":"item.completed","item":{"type":"agent_message","text":""}})",
                     R"({"type":"item.completed","item":{"type":"reasoning","text":"think"}})",
                     R"({"type":"item.completed","item":{"type":"agent_message"}})"}
            << Events{WorkspaceEvent::text("Hi"), WorkspaceEvent::text("")};
        QTest::newRow("turn completed")
            << Lines{R"({"type":"turn.completed"})"} << Events{WorkspaceEvent::success()};
        // The message inside the error object wins over the one at the top level.
        QTest::newRow("turn failed")
            << Lines{R"({"type":"turn.failed","error":{"message":"quota"},"message":"top"})"}
            << Events{failure("quota")};
        QTest::newRow("error with top-level message")
            << Lines{R"({"type":"error","message":"bad"})"} << Events{failure("bad")};
        // An error that is a plain string is not shown; the default text stands in for it.
        QTest::newRow("error string is not used")
            << Lines{R"({"type":"error","error":"hidden"})"} << Events{failure("Codex reported an error.")};
        QTest::newRow("error object without message falls back to top level")
            << Lines{R"({"type":"turn.failed","error":{"code":1},"message":"top"})"}
            << Events{failure("top")};
    }
    void codex()
    {
        QFETCH(Lines, lines);
        QFETCH(Events, expected);
        QCOMPARE(decodeAll(WorkspaceAgent::Codex, lines), expected);
    }

    // Nothing a tool prints may make decoding fail or change the state.
    void badInput_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("Error: thread/resume failed");
        QTest::newRow("truncated") << QByteArray("{\"type\":\"result\",\"subtype\":\"success\"");
        // Arrays and strings that contain a known type must not be searched for it: the top level
        // has to be an object.
        QTest::newRow("array") << QByteArray(R"([{"type":"turn.completed"}])");
        QTest::newRow("string") << QByteArray(R"("turn.completed")");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("no type") << QByteArray(R"({"subtype":"success"})");
        QTest::newRow("type not a string") << QByteArray(R"({"type":["result"]})");
        QTest::newRow("unknown type") << QByteArray(R"({"type":"turn.started"})");
        QTest::newRow("type differs in case") << QByteArray(R"({"type":"Result","subtype":"success"})");
        // The bytes 0xff and 0xfe are not valid UTF-8, so the whole line is dropped instead of
        // reporting a damaged message.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"type\":\"error\",\"message\":\"\xff\xfe\"}");
        // A trailing carriage return alone is JSON whitespace; it is the control byte after it
        // that makes the line invalid.
        QTest::newRow("carriage return kept") << QByteArray("{\"type\":\"turn.completed\"}\r\x01");
        QTest::newRow("trailing garbage") << QByteArray(R"({"type":"turn.completed"} x)");
        // Far deeper than Qt's JSON parser accepts, so it must report an error without exhausting
        // the stack.
        QTest::newRow("deep nesting") << QByteArray("{\"type\":\"x\",\"a\":") + QByteArray(100000, '[');
        // The length is given because a C string would end at the NUL: the object takes 25 bytes
        // and the NUL is the 26th.
        QTest::newRow("NUL byte") << QByteArray("{\"type\":\"turn.completed\"}\0", 26);
    }
    void badInput()
    {
        QFETCH(QByteArray, line);
        // Both decoders get every line, each with a fresh state, so a line valid for neither
        // format is refused twice.
        for (const WorkspaceAgent agent : WorkspaceAgent::allCases()) {
            WorkspaceDecoder decoder(agent);
            QCOMPARE(decoder.decode(line), Events{});
            // The Claude text state is untouched: the next delta starts from nothing.
            if (agent == WorkspaceAgent::Claude)
                QCOMPARE(
                    decoder.decode(
                        R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"a"}}})"),
                    Events{replace("a")});
        }
    }

    void defaultTextsFollowTheLanguage()
    {
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        // Errors without a message take their default text in the language set when the line is
        // decoded.
        QCOMPARE(WorkspaceDecoder(WorkspaceAgent::Codex).decode(R"({"type":"error"})"),
                 Events{failure("Codex сообщил об ошибке.")});
        QCOMPARE(WorkspaceDecoder(WorkspaceAgent::Claude).decode(R"({"type":"result"})"),
                 Events{failure("Claude Code сообщил об ошибке.")});
    }

    void activityTitles()
    {
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(WorkspaceActivity::starting(WorkspaceAgent::Claude).title(),
                 QStringLiteral("Starting Claude Code"));
        QCOMPARE(WorkspaceActivity::waiting(WorkspaceAgent::Codex).title(),
                 QStringLiteral("Waiting for Codex"));
        // A default activity has an empty title, so it adds no words of its own.
        QCOMPARE(WorkspaceActivity().title(), QString());
        // The agent is part of the comparison: the same kind of activity for another agent is not
        // equal.
        QVERIFY(WorkspaceActivity::starting(WorkspaceAgent::Claude) !=
                WorkspaceActivity::starting(WorkspaceAgent::Codex));
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        QCOMPARE(WorkspaceActivity::waiting(WorkspaceAgent::Codex).title(),
                 QStringLiteral("Ожидание ответа Codex"));
        QCOMPARE(WorkspaceActivity(WorkspaceActivity::ReadingService).title(),
                 QStringLiteral("Запрашивает подключённый сервис"));
    }
};

// As no window is needed, the tests run under a QCoreApplication.
QTEST_GUILESS_MAIN(DecoderTest)
#include "tst_decoder.moc"
