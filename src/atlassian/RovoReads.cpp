// The tool server's reads of Jira and Confluence through the Atlassian
// sign-in: each one authorizes afresh without prompting, opens a session of
// its own, calls one read-only tool and hands its payload back as text.
#include "atlassian/RovoConnection.h"
#include "atlassian/RovoTransport.h"
#include "foundation/Graphemes.h"
#include "foundation/JsonText.h"
#include "foundation/L10n.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace {

// Sent as an optional argument, so a tool without such a parameter is called without a limit.
// Nothing here trims the rows afterwards or asks for a second page.
constexpr int rowLimit = 30;

// Compact JSON with sorted keys and "/" written as "\/", any value at the
// top, the way the platform's writer gives it to the agent.
void write(QByteArray& out, const QJsonValue& value)
{
    // Recurses through objects and arrays. For example {"b":[1,null],"a":"x/y"} becomes
    // {"a":"x\/y","b":[1,null]}. An undefined value reaches the default case and is written as
    // null, so the output stays valid JSON.
    switch (value.type()) {
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QStringList keys = object.keys();
        // QString compares UTF-16 code units, so the order does not depend on the locale: "B"
        // comes before "a".
        std::sort(keys.begin(), keys.end());
        out.append('{');
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i > 0)
                out.append(',');
            JsonText::append(out, keys.at(i), JsonText::Solidus::Escaped);
            out.append(':');
            write(out, object.value(keys.at(i)));
        }
        out.append('}');
        break;
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        out.append('[');
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out.append(',');
            write(out, array.at(i));
        }
        out.append(']');
        break;
    }
    case QJsonValue::String:
        JsonText::append(out, value.toString(), JsonText::Solidus::Escaped);
        break;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // toInteger() gives 0 for a fraction, so the comparison below fails for 2.5 and the
        // shortest floating form is written, while 3.0 passes and is written as 3. From 2^53
        // upwards doubles no longer hold every whole number, so such values take the floating form
        // too.
        const qint64 whole = value.toInteger();
        if (double(whole) == number && std::abs(number) < 9007199254740992.0)
            out.append(QByteArray::number(whole));
        else
            out.append(QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
        break;
    }
    default:
        out.append("null");
        break;
    }
}

AppIssue unsupported()
{
    return AppIssue::localized("Unsupported read operation.", "Неподдерживаемая операция чтения.");
}

// The key is pasted into a quoted JQL string, so a quote, backslash or space in it could change
// the query. The \A and \z anchors cover the whole text, and \z, unlike $, also refuses a trailing
// newline. An empty text fails because of the plus sign.
bool isProjectKey(const QString& text)
{
    static const QRegularExpression key(QStringLiteral("\\A[A-Za-z0-9_-]+\\z"));
    return key.match(text).hasMatch();
}

QJsonArray texts(std::initializer_list<const char*> names)
{
    QJsonArray list;
    for (const char* name : names)
        list.append(QLatin1String(name));
    return list;
}

} // namespace

QString RovoTransport::readText(const QJsonValue& payload)
{
    // A text payload is returned without JSON quotes or escapes; everything else is serialized
    // first. The limit applies to the finished text, so a long payload can come back as JSON that
    // stops midway.
    if (payload.isString())
        return Graphemes::first(payload.toString(), readLimit);
    QByteArray json;
    write(json, payload);
    return Graphemes::first(QString::fromUtf8(json), readLimit);
}

QCoro::Task<QString> RovoTransport::read(SourceService service, QString tool, Arguments args)
{
    // Each task gets a name before it is awaited, for the GCC 12 reason given in
    // RovoTransport::rpc.
    auto authorizing = RovoConnection::authorization(service, false);
    const RovoAuthorization authorization = co_await authorizing;
    auto opening = open(authorization.request());
    // The transport lives in this coroutine's frame until the read below has finished. Returning
    // early with the unawaited task would destroy the session under it.
    const std::unique_ptr<RovoTransport> transport = co_await opening;
    auto reading = transport->read(service, authorization.cloudID, std::move(tool), std::move(args));
    co_return co_await reading;
}

QCoro::Task<QString> RovoTransport::read(SourceService service, QString cloudID, QString tool, Arguments args)
{
    // A name with bars lists alternatives, and arguments() uses the first one the tool's schema
    // offers. A final false marks an argument that may be left out; cloudId is required, so a tool
    // that does not offer it makes the read fail.
    const Argument cloud(QStringLiteral("cloudId"), cloudID);
    const QString parent = args.value(QStringLiteral("parent"));
    const QString id = args.value(QStringLiteral("id"));
    const bool jira = service == SourceService::Jira;
    const bool confluence = service == SourceService::Confluence;
    const Argument pageType(QStringLiteral("content_type|contentType|type"), QStringLiteral("page"), false);

    QString name;
    QList<Argument> list;
    // The order of the branches matters: an empty parent lists the top level, and the later "list"
    // branch of the same service relies on the parent being set. With Jira, "" lists projects and
    // "ABC" lists the issues of ABC.
    if ((jira || confluence) && tool == u"identity") {
        name = QStringLiteral("atlassianUserInfo");
    } else if (jira && tool == u"list" && parent.isEmpty()) {
        name = QStringLiteral("listJiraProjects|getVisibleJiraProjects");
        list = {cloud, Argument(QStringLiteral("maxResults"), rowLimit, false)};
    } else if (jira && tool == u"list") {
        // Checked before the query is built, so a bad key fails without any tool call.
        if (!isProjectKey(parent))
            throw invalidResponse();
        name = QStringLiteral("searchJiraIssuesUsingJql");
        // For "ABC" the query is project = "ABC" ORDER BY updated DESC. With the newest changes
        // first, the row limit cuts off the issues that have been untouched longest.
        list = {cloud,
                Argument(QStringLiteral("jql"), QStringLiteral("project = \"") + parent +
                                                    QStringLiteral("\" ORDER BY updated DESC")),
                Argument(QStringLiteral("fields"), texts({"summary", "status", "issuetype"}), false),
                Argument(QStringLiteral("maxResults"), rowLimit, false)};
    } else if (jira && tool == u"get" && !id.isEmpty()) {
        name = QStringLiteral("getJiraIssue");
        list = {cloud, Argument(QStringLiteral("issueIdOrKey|issueKey|issueId"), id),
                Argument(QStringLiteral("fields"),
                         texts({"summary", "description", "project", "issuetype", "parent", "labels",
                                "status", "updated"}),
                         false)};
    } else if (confluence && tool == u"list" && parent.isEmpty()) {
        name = QStringLiteral("listConfluenceSpaces|getConfluenceSpaces");
        list = {cloud, Argument(QStringLiteral("limit"), rowLimit, false)};
    } else if (confluence && tool == u"list") {
        // Passed as a value, never put into a query, so it is not checked.
        name = QStringLiteral("listConfluenceContent|getPagesInConfluenceSpace");
        list = {cloud, Argument(QStringLiteral("space_id|spaceId"), parent), pageType,
                Argument(QStringLiteral("limit"), rowLimit, false)};
    } else if (confluence && tool == u"get" && !id.isEmpty()) {
        name = QStringLiteral("getConfluenceContent|getConfluencePage");
        // The format and detail are wishes: if the tool lacks the parameter, or its enum does not
        // list the value, the argument is dropped and the page is still read.
        list = {cloud, Argument(QStringLiteral("content_id|contentId|pageId|id"), id), pageType,
                Argument(QStringLiteral("content_format|contentFormat|bodyFormat"),
                         QStringLiteral("markdown"), false),
                Argument(QStringLiteral("detail"), QStringLiteral("full"), false)};
    } else {
        // Also reached by a "get" with an empty id, and by services other than Jira and
        // Confluence.
        throw unsupported();
    }
    auto calling = call(name, list);
    const QJsonValue answer = co_await calling;
    co_return readText(answer);
}
