// Tool calls of the Atlassian MCP client against the fake MCP server: tool
// names and arguments matched to the announced schemas, and the answers.
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "McpSession.h"
#include "TestSupport.h"

#include <QTest>

using namespace McpSession;

namespace {

// "required" is a QJsonValue, so a caller may pass any JSON there. Left out, it is an empty list
// and no argument is demanded.
QJsonObject schema(const QJsonObject& properties, const QJsonValue& required = QJsonArray())
{
    return {{"type", "object"}, {"properties", properties}, {"required", required}};
}

QJsonObject entry(const QString& name, const QJsonObject& inputSchema)
{
    return {{"name", name}, {"inputSchema", inputSchema}};
}

// Has to stand above extraTools: constants at namespace scope are initialized in the order they
// are written, and extraTools copies this one.
const QJsonObject text{{"type", "string"}};

// The tools the argument cases are matched against.
const QJsonArray extraTools{
    entry("t.props", schema({{"content_format", text},
                             {"contentFormat", text},
                             {"list", QJsonObject{{"type", "array"}}},
                             {"listEnum", QJsonObject{{"type", "array"}, {"enum", QJsonArray{"a"}}}},
                             {"mode", QJsonObject{{"type", "string"}, {"enum", QJsonArray{"x", "y"}}}},
                             {"count", QJsonObject{{"type", "number"}, {"enum", QJsonArray{"1"}}}},
                             {"plain", true}})),
    entry("t.camel", schema({{"contentFormat", text}})),
    entry("t.noprops", QJsonObject{{"type", "object"}}),
    entry("t.required", schema({{"cloudId", text}, {"spaceId", text}}, QJsonArray{"cloudId", "spaceId"})),
    entry("t.badrequired", schema({{"a", text}}, QJsonArray{"a", 1})),
    entry("getConfluencePage", schema({{"pageId", text}})),
};

// Arguments written as [alternatives, value, required] triples.
QList<RovoTransport::Argument> argumentsOf(const QJsonArray& triples)
{
    // A missing third part reads as false and would make the argument optional without notice.
    // arg() below always writes three parts.
    QList<RovoTransport::Argument> list;
    for (const QJsonValue& triple : triples) {
        const QJsonArray parts = triple.toArray();
        list.append(RovoTransport::Argument(parts.at(0).toString(), parts.at(1), parts.at(2).toBool()));
    }
    return list;
}

QJsonArray arg(const QString& keys, const QJsonValue& value, bool required = true)
{
    return {keys, value, required};
}

} // namespace

// Each test opens a session on the shared fake server and compares one outcome text, which is
// either the result or "error: ...". Tests about what was sent read the server's messages
// afterwards.
class ToolCallsTest : public QObject
{
    Q_OBJECT

    FakeWorld world;

private slots:
    void initTestCase()
    {
        QVERIFY(world.start());
        world.applyToThisProcess();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void init()
    {
        world.reset();
        // Set again after each reset, so that the cases find the "t." tools announced next to the
        // fake's own.
        knobs(world, {{"extra_tools", extraTools}});
    }

    void argumentSplitting()
    {
        const RovoTransport::Argument three("content_format|contentFormat|bodyFormat", "markdown");
        QCOMPARE(three.keys, (QStringList{"content_format", "contentFormat", "bodyFormat"}));
        QVERIFY(three.required);
        // A name without a bar gives a list of one.
        QCOMPARE(RovoTransport::Argument("limit", 3, false).keys, QStringList{"limit"});
    }

    void tool_data()
    {
        QTest::addColumn<QString>("dialect");
        QTest::addColumn<QString>("alternatives");
        QTest::addColumn<QString>("outcome");
        // The camel dialect does not offer the first name, so the search goes on to the second.
        QTest::newRow("only the second offered") << "camel"
                                                 << "getConfluenceContent|getConfluencePage"
                                                 << "getConfluencePage";
        // The snake dialect offers getConfluenceContent, and extraTools adds getConfluencePage.
        // With both present the order of the alternatives decides, as the next row shows by
        // swapping them.
        QTest::newRow("both offered: the first written") << "snake"
                                                         << "getConfluencePage|getConfluenceContent"
                                                         << "getConfluencePage";
        QTest::newRow("both offered, other order") << "snake"
                                                   << "getConfluenceContent|getConfluencePage"
                                                   << "getConfluenceContent";
        // The error names the first alternative and not the whole list.
        QTest::newRow("neither") << "snake"
                                 << "nothing|none"
                                 << "error: This Atlassian connection does not offer nothing.";
    }

    void tool()
    {
        QFETCH(QString, dialect);
        QFETCH(QString, alternatives);
        QFETCH(QString, outcome);
        knobs(world, {{"dialect", dialect}});
        // Takes the extra tools away again, since they contain getConfluencePage too. The row then
        // depends on what the camel dialect itself offers.
        if (dialect == u"camel")
            knobs(world, {{"extra_tools", QJsonArray()}});
        QCOMPARE(run([alternatives](RovoTransport& transport) -> QCoro::Task<QString> {
                     co_return transport.tool(alternatives);
                 }),
                 outcome);
    }

    void arguments_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonArray>("arguments");
        QTest::addColumn<QString>("outcome");
        // The tool knows both keys. The order of the alternatives decides and not that of the
        // schema object, where contentFormat sorts before content_format.
        QTest::newRow("the first key offered")
            << "t.props" << QJsonArray{arg("content_format|contentFormat", "md")}
            << R"({"content_format":"md"})";
        QTest::newRow("a later key when only it is offered")
            << "t.camel" << QJsonArray{arg("content_format|contentFormat|bodyFormat", "md")}
            << R"({"contentFormat":"md"})";
        // A single text is wrapped into a list of one when the schema asks for an array.
        QTest::newRow("text for an array")
            << "t.props" << QJsonArray{arg("list", "a")} << R"({"list":["a"]})";
        QTest::newRow("a list stays a list")
            << "t.props" << QJsonArray{arg("list", QJsonArray{"a", "b"})} << R"({"list":["a","b"]})";
        // The enumeration is applied to plain text, so "zzz" passes once it is wrapped, although
        // the list names only "a".
        QTest::newRow("wrapped text is not checked against the enumeration")
            << "t.props" << QJsonArray{arg("listEnum", "zzz")} << R"({"listEnum":["zzz"]})";
        QTest::newRow("required text outside the enumeration")
            << "t.props" << QJsonArray{arg("mode", "z")} << invalid();
        // The same value that fails when required is silently dropped when optional, and the other
        // arguments are still sent.
        QTest::newRow("optional text outside the enumeration is left out")
            << "t.props" << QJsonArray{arg("mode", "z", false), arg("list", "a")} << R"({"list":["a"]})";
        QTest::newRow("text inside the enumeration")
            << "t.props" << QJsonArray{arg("mode", "x")} << R"({"mode":"x"})";
        // The enumeration holds the text "1", but the number 5 is passed on, because numbers are
        // not compared with it.
        QTest::newRow("a number is not checked against the enumeration")
            << "t.props" << QJsonArray{arg("count", 5)} << R"({"count":5})";
        // The schema of "plain" is the bare value true, which gives neither a type nor an
        // enumeration to check against.
        QTest::newRow("a schema that is no object takes the value")
            << "t.props" << QJsonArray{arg("plain", "v")} << R"({"plain":"v"})";
        QTest::newRow("a required argument the tool does not know")
            << "t.props" << QJsonArray{arg("nope|neither", "v")}
            << "error: Atlassian tool t.props does not support nope.";
        QTest::newRow("an optional one is left out")
            << "t.props" << QJsonArray{arg("nope", "v", false), arg("mode", "y")} << R"({"mode":"y"})";
        // Both arguments resolve to "mode", the second through its fallback name, and the later
        // value y overwrites x.
        QTest::newRow("a later argument on the same key replaces")
            << "t.props" << QJsonArray{arg("mode", "x"), arg("nothing|mode", "y")} << R"({"mode":"y"})";
        QTest::newRow("a tool without properties, required")
            << "t.noprops" << QJsonArray{arg("a", "v")}
            << "error: Atlassian tool t.noprops does not support a.";
        QTest::newRow("a tool without properties, optional")
            << "t.noprops" << QJsonArray{arg("a", "v", false)} << "{}";
        // Besides the arguments given, the schema's own required list is checked, so a name the
        // caller never mentioned is reported.
        QTest::newRow("one required name missing")
            << "t.required" << QJsonArray{arg("cloudId", "c")}
            << "error: Atlassian tool t.required requires additional fields: spaceId.";
        QTest::newRow("two missing, in the schema's order")
            << "t.required" << QJsonArray()
            << "error: Atlassian tool t.required requires additional fields: cloudId, spaceId.";
        // The number in the list makes the whole list count for nothing: not even "a" is demanded,
        // although it is a text.
        QTest::newRow("a required list that is not all texts") << "t.badrequired" << QJsonArray() << "{}";
    }

    void arguments()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonArray, arguments);
        QFETCH(QString, outcome);
        const QList<RovoTransport::Argument> list = argumentsOf(arguments);
        // readText turns the matched object into compact JSON with sorted keys, so the expected
        // texts list their keys in that order.
        QCOMPARE(run([tool, list](RovoTransport& transport) -> QCoro::Task<QString> {
                     co_return RovoTransport::readText(transport.arguments(tool, list));
                 }),
                 outcome);
    }

    void refusedBeforeSending()
    {
        QCOMPARE(run(call("t.required", argumentsOf(QJsonArray{arg("cloudId", "c")}))),
                 "error: Atlassian tool t.required requires additional fields: spaceId.");
        QCOMPARE(run(call("missing|absent")), "error: This Atlassian connection does not offer missing.");
        // Both errors come from the client's own matching. The log covers both runs, and neither
        // may have sent a tool call.
        for (const QJsonObject& request : messages(world))
            QVERIFY(body(request).value("method").toString() != u"tools/call");
    }

    void sentAsMatched()
    {
        // Five arguments go in and three are sent. The optional "html" format and the optional
        // limit are dropped, and content_id is taken because it stands before pageId.
        QCOMPARE(run(call("getConfluenceContent|getConfluencePage",
                          argumentsOf(QJsonArray{arg("cloudId", cloud), arg("content_id|pageId", "98305"),
                                                 arg("content_format|contentFormat", "html", false),
                                                 arg("detail", "full", false),
                                                 arg("maxResults|limit", 1, false)}))),
                 R"({"body":{"storage":{"representation":"storage","value":"<p>Hello<\/p>"}},"id":"98305",)"
                 R"("spaceId":"65537","title":"Overview"})");
        const QList<QJsonObject> sent = messages(world);
        QCOMPARE(
            body(sent.last()).value("params").toObject(),
            (QJsonObject{{"name", "getConfluenceContent"},
                         {"arguments",
                          QJsonObject{{"cloudId", cloud}, {"content_id", "98305"}, {"detail", "full"}}}}));
    }

    void results_data()
    {
        QTest::addColumn<QJsonValue>("result");
        QTest::addColumn<QString>("outcome");
        const auto item = [](const QString& body) { return QJsonObject{{"type", "text"}, {"text", body}}; };
        // The server's own text must not appear in the error. The message is built from the tool
        // name alone.
        QTest::newRow("flagged as an error")
            << QJsonValue(QJsonObject{{"isError", true}, {"content", QJsonArray{item("token abc leaked?")}}})
            << "error: Atlassian rejected atlassianUserInfo. Check site access, tool permissions and "
               "required fields.";
        // The result inside structuredContent wins over both its neighbour "x" and the outer
        // content. The list of text items is then unwrapped, and the JSON in it becomes the
        // payload.
        QTest::newRow("structured result, a text-item list in it")
            << QJsonValue(QJsonObject{
                   {"isError", false},
                   {"structuredContent", QJsonObject{{"result", QJsonArray{item(R"({"a":1})")}}, {"x", 1}}},
                   {"content", QJsonArray{item("ignored")}}})
            << R"({"a":1})";
        QTest::newRow("structured without result: the whole object")
            << QJsonValue(QJsonObject{{"structuredContent", QJsonObject{{"b", 2}}}}) << R"({"b":2})";
        // An empty structured object counts as absent, so the content is used instead.
        QTest::newRow("empty structured content, JSON in the content")
            << QJsonValue(QJsonObject{{"structuredContent", QJsonObject()},
                                      {"content", QJsonArray{item(R"({"a":1})")}}})
            << R"({"a":1})";
        // An item that is not text cannot be unwrapped, so the list itself is returned as JSON.
        QTest::newRow("content of another kind is kept")
            << QJsonValue(QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "image"}}}}})
            << R"([{"type":"image"}])";
        QTest::newRow("empty content") << QJsonValue(QJsonObject{{"content", QJsonArray()}}) << invalid();
        QTest::newRow("content that is not objects")
            << QJsonValue(QJsonObject{{"content", QJsonArray{"a"}}}) << invalid();
        // The text "true" is not the boolean, so this is no rejection by the tool. It fails
        // because there is no payload at all.
        QTest::newRow("nothing") << QJsonValue(QJsonObject{{"isError", "true"}}) << invalid();
    }

    void results()
    {
        QFETCH(QJsonValue, result);
        QFETCH(QString, outcome);
        // The script matches on the method and not on a tool, so the row's result is used as the
        // raw answer to the call.
        knobs(world, {{"script", QJsonArray{QJsonObject{{"method", "tools/call"}, {"result", result}}}}});
        QCOMPARE(run(call("atlassianUserInfo")), outcome);
    }

    // The same account data is wrapped in five ways, and each has to come out as the same text.
    void payloadDialects_data()
    {
        QTest::addColumn<QString>("payload");
        for (const char* style : {"text", "structured", "fenced", "labelled", "double"})
            QTest::newRow(style) << style;
    }

    void payloadDialects()
    {
        QFETCH(QString, payload);
        knobs(world, {{"payload", payload}});
        QCOMPARE(run(call("atlassianUserInfo")), userInfo);
    }
};

QTEST_GUILESS_MAIN(ToolCallsTest)
#include "tst_toolcalls.moc"
