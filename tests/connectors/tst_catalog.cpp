// The tool table per service and the argument check every call passes.
#include "connectors/MCPBridge.h"
#include "foundation/AppIssue.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Keeps the order of the table, so toolsPerService() checks the sequence of the tools as well as
// their names.
QStringList names(const QJsonArray& tools)
{
    QStringList result;
    for (const QJsonValue& tool : tools)
        result.append(tool.toObject().value("name").toString());
    return result;
}

QJsonObject tool(SourceService service, const QString& name)
{
    // The design flag is on so that export_mockup can be found as well. An unknown name gives an
    // empty object, and comparisons on its members then fail instead of crashing.
    for (const QJsonValue& entry : MCPBridge::catalog(service, true)) {
        if (entry.toObject().value("name") == name)
            return entry.toObject();
    }
    return {};
}

std::optional<QJsonValue> json(const QByteArray& text)
{
    // A null array stands for a missing arguments member. That is a different case from the text
    // "null", which becomes a JSON null value.
    if (text.isNull())
        return std::nullopt;
    // QJsonDocument accepts only an object or an array at the top, so a bare value is wrapped
    // first: null becomes [null], and element 0 is the JSON null.
    return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}

} // namespace

class CatalogTest : public QObject
{
    Q_OBJECT

private slots:
    void toolsPerService_data()
    {
        QTest::addColumn<SourceService>("service");
        QTest::addColumn<bool>("design");
        QTest::addColumn<QStringList>("tools");
        QTest::newRow("figma") << SourceService::Figma << false << QStringList{"get_file", "get_node"};
        // The flag adds a tool to Figma alone; the Mermaid and Jira rows below also set it and
        // keep their usual tables.
        QTest::newRow("figma with a design folder")
            << SourceService::Figma << true << QStringList{"get_file", "get_node", "export_mockup"};
        QTest::newRow("mermaid") << SourceService::Mermaid << true << QStringList{"render"};
        QTest::newRow("jira, flag ignored") << SourceService::Jira << true << QStringList{"list", "get"};
        QTest::newRow("confluence") << SourceService::Confluence << false << QStringList{"list", "get"};
        QTest::newRow("asana") << SourceService::Asana << false << QStringList{"list", "get"};
        QTest::newRow("trello") << SourceService::Trello << false << QStringList{"list", "get"};
        QTest::newRow("github") << SourceService::Github << false << QStringList{"list", "get", "file"};
        QTest::newRow("gitlab") << SourceService::Gitlab << false << QStringList{"list", "get", "file"};
    }

    void toolsPerService()
    {
        QFETCH(SourceService, service);
        QFETCH(bool, design);
        QFETCH(QStringList, tools);
        const QJsonArray table = MCPBridge::catalog(service, design);
        QCOMPARE(names(table), tools);
        for (const QJsonValue& entry : table) {
            const QJsonObject schema = entry.toObject().value("inputSchema").toObject();
            QCOMPARE(schema.value("type").toString(), "object");
            // Compared as a QJsonValue so that a missing member fails: it would be undefined,
            // whereas toBool() would turn it into false.
            QCOMPARE(schema.value("additionalProperties"), QJsonValue(false));
            // The array must be there even for a tool that needs nothing, such as get_file, which
            // accepts an empty object.
            QVERIFY(schema.value("required").isArray());
            // Iterating a QJsonObject yields its values, so this sees the schema of each argument
            // without its name. The equality is exact: a further key beside "type" would fail.
            for (const QJsonValue& property : schema.value("properties").toObject())
                QCOMPARE(property.toObject(), (QJsonObject{{"type", "string"}}));
        }
    }

    void entries()
    {
        const QJsonObject mockup = tool(SourceService::Figma, "export_mockup");
        QCOMPARE(mockup.value("annotations").toObject(),
                 (QJsonObject{{"readOnlyHint", false}, {"openWorldHint", false}}));
        // The whole object is compared, so get_file must carry no openWorldHint at all, not one
        // set to false.
        QCOMPARE(tool(SourceService::Figma, "get_file").value("annotations").toObject(),
                 (QJsonObject{{"readOnlyHint", true}}));
        QCOMPARE(
            tool(SourceService::Github, "get").value("inputSchema").toObject().value("required").toArray(),
            (QJsonArray{"id", "parent"}));
        // JSON arrays compare by position: "file" lists parent before id, while "get" above lists
        // id before parent.
        QCOMPARE(
            tool(SourceService::Gitlab, "file").value("inputSchema").toObject().value("required").toArray(),
            (QJsonArray{"parent", "id"}));
        QCOMPARE(tool(SourceService::Asana, "get").value("description").toString(),
                 "Read a Asana issue, task, card or page by ID. For repositories supply parent and the issue "
                 "number.");
        // keys() returns the names sorted, so this pins which arguments exist, not their order in
        // the table.
        QCOMPARE(tool(SourceService::Asana, "list")
                     .value("inputSchema")
                     .toObject()
                     .value("properties")
                     .toObject()
                     .keys(),
                 (QStringList{"kind", "parent"}));
        QCOMPARE(tool(SourceService::Mermaid, "render").value("description").toString(),
                 "Render Mermaid source into SVG on this computer. Supply just the diagram source without "
                 "Markdown fences.");
    }

    void arguments_data()
    {
        QTest::addColumn<SourceService>("service");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("given"); // a null array: no arguments member
        QTest::addColumn<bool>("accepted");
        // Leaving the arguments out works like an empty object for a tool that requires none.
        QTest::newRow("absent") << SourceService::Figma << "get_file" << QByteArray() << true;
        QTest::newRow("empty object") << SourceService::Figma << "get_file" << QByteArray("{}") << true;
        QTest::newRow("empty required")
            << SourceService::Jira << "get" << QByteArray(R"({"id":""})") << false;
        // A required text must not be empty, but it is not trimmed: one space is enough.
        QTest::newRow("space is not empty")
            << SourceService::Jira << "get" << QByteArray(R"({"id":" "})") << true;
        QTest::newRow("number") << SourceService::Jira << "get" << QByteArray(R"({"id":7})") << false;
        QTest::newRow("extra key") << SourceService::Jira << "list" << QByteArray(R"({"parent":"A","x":"y"})")
                                   << false;
        // An explicit null is refused, unlike an absent arguments member in the first row.
        QTest::newRow("null") << SourceService::Jira << "list" << QByteArray("null") << false;
        QTest::newRow("array") << SourceService::Jira << "list" << QByteArray(R"(["parent"])") << false;
        QTest::newRow("text") << SourceService::Jira << "list" << QByteArray(R"("parent")") << false;
        QTest::newRow("null member") << SourceService::Jira << "list" << QByteArray(R"({"parent":null})")
                                     << false;
        // GitHub's "get" requires id and parent, and only id is given here.
        QTest::newRow("missing required")
            << SourceService::Github << "get" << QByteArray(R"({"id":"7"})") << false;
        // ref is optional, so parent and id are enough.
        QTest::newRow("file without ref")
            << SourceService::Github << "file" << QByteArray(R"({"parent":"o/r","id":"a"})") << true;
    }

    void arguments()
    {
        QFETCH(SourceService, service);
        QFETCH(QString, name);
        QFETCH(QByteArray, given);
        QFETCH(bool, accepted);
        try {
            const MCPBridge::Arguments map = MCPBridge::arguments(json(given), tool(service, name));
            // Reached only when the call did not throw, so a row that should be refused fails
            // here.
            QVERIFY(accepted);
            if (!given.isNull()) {
                const QJsonObject object = json(given)->toObject();
                // The same keys must come out as went in: none dropped, none added.
                QCOMPARE(map.keys(), object.keys());
            }
        } catch (const AppIssue& issue) {
            QVERIFY2(!accepted, qPrintable(issue.message()));
            // Every refused row expects this one text, so the message does not tell which argument
            // was at fault.
            QCOMPARE(issue.message(), "Provide arguments that match the selected tool's schema.");
        }
    }
};

QTEST_GUILESS_MAIN(CatalogTest)
#include "tst_catalog.moc"
