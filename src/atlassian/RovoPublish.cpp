// Creating epics, tasks and pages through the MCP tools, and finding the
// ones an interrupted run may have created already.
#include "artifacts/DocumentBody.h"
#include "artifacts/PublicationIdentifiers.h"
#include "atlassian/RovoDestination.h"
#include "atlassian/RovoPageSemantics.h"

#include <QJsonArray>

using Argument = RovoTransport::Argument;

namespace {

// The texts of every format enumeration the schema offers, in key order.
QStringList formatChoices(const QJsonObject& properties)
{
    // Stays empty when no format property lists its values, as with a plain string property.
    // createArguments() then finds no "storage" and sends Markdown.
    QStringList texts;
    for (const char* key : {"bodyFormat", "contentFormat", "representation"}) {
        const QJsonValue schema = properties.value(QLatin1String(key));
        if (!schema.isObject() || !schema.toObject().value(u"enum").isArray())
            continue;
        for (const QJsonValue& text : schema.toObject().value(u"enum").toArray()) {
            if (text.isString())
                texts << text.toString();
        }
    }
    return texts;
}

// The blank line keeps the marker from running on into a closing paragraph of the body.
QString markedMarkdown(const PublicationItem& item, const QString& label)
{
    return item.body + QStringLiteral("\n\n") + RovoPageSemantics::markerComment(label);
}

} // namespace

RovoDestination::Call RovoDestination::createArguments(const PublicationItem& item, const QString& label,
                                                       const std::optional<QString>& parent) const
{
    // The parent parameter is not used in this branch: pages go under the destination's parentID,
    // whatever the caller passes.
    if (service == SourceService::Confluence) {
        const QString name = client->tool(QStringLiteral("createConfluenceContent|createConfluencePage"));
        const QJsonObject properties = client->properties(name);
        // Both properties together mark the nested form, in which space and parent share one
        // object and the body carries its format. With only one of them, the flat form below is
        // used.
        if (properties.contains(u"parent") && properties.contains(u"contentType")) {
            QJsonObject place{{QStringLiteral("spaceId"), id}};
            if (!parentID.isEmpty())
                place.insert(QStringLiteral("parentContentId"), parentID);
            return {name,
                    {Argument(QStringLiteral("cloudId"), cloudID), Argument(QStringLiteral("parent"), place),
                     Argument(QStringLiteral("contentType"), QStringLiteral("page")),
                     Argument(QStringLiteral("title"), item.title),
                     Argument(QStringLiteral("body"),
                              QJsonObject{{QStringLiteral("format"), QStringLiteral("markdown")},
                                          {QStringLiteral("value"), markedMarkdown(item, label)}})}};
        }
        QList<Argument> base{Argument(QStringLiteral("cloudId"), cloudID),
                             Argument(QStringLiteral("spaceId"), id),
                             Argument(QStringLiteral("title"), item.title),
                             Argument(QStringLiteral("type|contentType"), QStringLiteral("page"), false),
                             Argument(QStringLiteral("status"), QStringLiteral("current"), false)};
        if (!parentID.isEmpty())
            base << Argument(QStringLiteral("parentId|parentPageId"), parentID);
        const QString formats = QStringLiteral("bodyFormat|contentFormat|representation");
        QList<Argument> list;
        // Storage format is preferred when the schema lists it, and the label then goes in through
        // pageStorage(). Otherwise the Markdown body is sent with the marker appended.
        if (formatChoices(properties).contains(u"storage")) {
            list << Argument(formats, QStringLiteral("storage"))
                 << Argument(QStringLiteral("body|content"), DocumentBody(item.body).pageStorage(label));
        } else {
            list << Argument(formats, QStringLiteral("markdown"), false)
                 << Argument(QStringLiteral("body|content"), markedMarkdown(item, label));
        }
        return {name, list + base};
    }

    const QString name = client->tool(QStringLiteral("createJiraIssue"));
    const QJsonObject properties = client->properties(name);
    // resolveJira() records only the kinds found among the items it was given, so an item of
    // another kind has no entry and is refused rather than sent without a type.
    const auto type = issueTypes.constFind(item.kind);
    if (type == issueTypes.cend())
        throw RovoTransport::invalidResponse();
    QList<Argument> list{Argument(QStringLiteral("cloudId"), cloudID),
                         Argument(QStringLiteral("projectKey|projectIdOrKey"), key),
                         Argument(QStringLiteral("summary"), item.title),
                         Argument(QStringLiteral("description"), item.body)};
    // The name is sent when the schema has a place for it, otherwise the id. It is the name Jira
    // reported, which may be a translated one, not the text from typeName().
    if (properties.contains(u"issueTypeName") || properties.contains(u"issueType"))
        list << Argument(QStringLiteral("issueTypeName|issueType"), type->name);
    else
        list << Argument(QStringLiteral("issueTypeId"), type->id);
    // Collects the fields for which the schema has no property of their own; it is sent at the end
    // only if something was put in.
    QJsonObject additional;
    const QJsonArray labels{label};
    if (properties.contains(u"labels"))
        list << Argument(QStringLiteral("labels"), labels);
    else
        additional.insert(QStringLiteral("labels"), labels);
    // For parent ABC-7, an object-typed "parent" property gets {"key": "ABC-7"} and one of another
    // type gets the plain text "ABC-7". Without a usable "parent" schema the text goes to
    // "parentKey", and failing that the keyed object goes into the additional fields.
    if (parent) {
        const QJsonObject keyed{{QStringLiteral("key"), *parent}};
        const QJsonValue schema = properties.value(u"parent");
        if (schema.isObject()) {
            if (schema.toObject().value(u"type") == QJsonValue(QStringLiteral("object")))
                list << Argument(QStringLiteral("parent"), keyed);
            else
                list << Argument(QStringLiteral("parent"), *parent);
        } else if (properties.contains(u"parentKey")) {
            list << Argument(QStringLiteral("parentKey"), *parent);
        } else {
            additional.insert(QStringLiteral("parent"), keyed);
        }
    }
    if (!additional.isEmpty())
        list << Argument(QStringLiteral("additional_fields|additionalFields"), additional);
    return {name, list};
}

// Returns the page id for Confluence and the issue key for Jira. That key has the form
// createArguments() expects as the parent of a later item.
QCoro::Task<QString> RovoDestination::create(PublicationItem item, QString label,
                                             std::optional<QString> parent) const
{
    auto [name, list] = createArguments(item, label, parent);
    const QJsonValue result = co_await client->call(name, list);
    const QJsonObject created = object(result, {QStringLiteral("issue"), QStringLiteral("page"),
                                                QStringLiteral("content"), QStringLiteral("data")});
    std::optional<QString> made;
    if (service == SourceService::Confluence)
        made = identifier(created.contains(u"id") ? created.value(u"id") : created.value(u"contentId"));
    else
        made = identifier(created.value(u"key"));
    // By now the tool has answered, so an item may exist even though this throws. Before trying
    // again, existing() is the way to look for it.
    if (!made)
        throw RovoTransport::invalidResponse();
    co_return *made;
}

// Returns the identifiers of items that may already stand for this one; an empty list means the
// search showed none. Jira is searched by label and Confluence by title, so for a page the label
// plays no part and a match says only that the title is taken.
QCoro::Task<QStringList> RovoDestination::existing(PublicationItem item, QString label) const
{
    QStringList found;
    if (service != SourceService::Confluence) {
        // Two rows are enough to tell a single match from an ambiguous one, and only the key of
        // each is asked for.
        const QList<Argument> arguments{
            Argument(QStringLiteral("cloudId"), cloudID),
            Argument(QStringLiteral("jql"), labelQuery(key, label)),
            Argument(QStringLiteral("fields"), QJsonArray{QStringLiteral("key")}, false),
            Argument(QStringLiteral("maxResults"), 2, false)};
        auto calling = client->call(QStringLiteral("searchJiraIssuesUsingJql"), arguments);
        const QJsonValue result = co_await calling;
        for (const QJsonObject& row :
             rows(result, {QStringLiteral("issues"), QStringLiteral("results"), QStringLiteral("values")})) {
            const std::optional<QString> issue = identifier(row.value(u"key"));
            // An unreadable row stops the search instead of being skipped, since skipping it could
            // report "none" and lead to a second copy.
            if (!issue)
                throw RovoTransport::invalidResponse();
            found << *issue;
        }
        co_return found;
    }
    const QString name = client->tool(QStringLiteral(
        "searchConfluence|searchConfluenceUsingCql|listConfluenceContent|getPagesInConfluenceSpace"));
    QList<Argument> list{Argument(QStringLiteral("cloudId"), cloudID)};
    // The two search tools take a CQL query that names the space by key. The listing tools take
    // the space id and the title as separate arguments.
    if (name == u"searchConfluence" || name == u"searchConfluenceUsingCql") {
        list << Argument(QStringLiteral("cql"), titleQuery(key, item.title))
             << Argument(QStringLiteral("limit"), 3, false);
    } else {
        list << Argument(QStringLiteral("spaceId"), id) << Argument(QStringLiteral("title"), item.title)
             << Argument(QStringLiteral("type|contentType"), QStringLiteral("page"), false)
             << Argument(QStringLiteral("limit"), 3, false);
    }
    const QJsonValue result = co_await client->call(name, list);
    for (const QJsonObject& row : rows(result, {QStringLiteral("results"), QStringLiteral("pages"),
                                                QStringLiteral("values"), QStringLiteral("contents")})) {
        // Some answers wrap the page in a "content" object, others give it as the row itself.
        const QJsonObject page = row.value(u"content").isObject() ? row.value(u"content").toObject() : row;
        const QJsonValue title = page.value(u"title");
        if (!title.isString())
            throw RovoTransport::invalidResponse();
        // Titles must be equal to the letter, so "Release notes" does not match "Release Notes".
        // Other titles in the answer are passed over, but a row without a title throws, because it
        // can be neither matched nor ruled out.
        if (title.toString() != item.title)
            continue;
        const std::optional<QString> pageID = identifier(page.value(u"id"));
        if (!pageID)
            throw RovoTransport::invalidResponse();
        found << *pageID;
    }
    co_return found;
}
