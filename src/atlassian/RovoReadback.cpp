/*
 * Compares a Confluence page that was read back with the item that was approved, and words the
 * error when they differ. Identity and metadata are judged from the page object alone. The parent
 * may need a second step, in which parentSearch() hands out a CQL query and parentFound() judges
 * its answer. The body is first dug out of its nesting together with its format, after which
 * Markdown can be compared as text or as blocks. Nothing here sends a request or keeps state, so
 * the caller runs the query and decides when to ask again.
 */
#include "atlassian/RovoReadback.h"

#include "artifacts/PublicationIdentifiers.h"
#include "artifacts/UnicodeText.h"
#include "foundation/L10n.h"

#include <QStringList>

namespace RovoReadback {

namespace {

// The first of a page's ways of naming its parent that it uses; a member
// present with null counts.
std::optional<QJsonValue> reportedParent(const QJsonObject& page)
{
    // The flat members come first and end the search even when null. An empty optional means that
    // the page says nothing about its parent, which parentSearch() treats differently from a
    // reported null.
    for (const QString& key : {QStringLiteral("parentId"), QStringLiteral("parent_id")}) {
        if (page.contains(key))
            return page.value(key);
    }
    const QJsonValue parent = page.value(u"parent");
    if (parent.isObject()) {
        const QJsonObject object = parent.toObject();
        for (const QString& key : {QStringLiteral("id"), QStringLiteral("parentContentId")}) {
            if (object.contains(key))
                return object.value(key);
        }
    }
    return std::nullopt;
}

// A row of a content search, unwrapped from its "content" object.
QJsonObject content(const QJsonObject& row)
{
    const QJsonValue inner = row.value(u"content");
    return inner.isObject() ? inner.toObject() : row;
}

// Counted from 0 for the value directly under the page, so values at depths 0 to 3 are read and
// anything deeper is ignored. This also bounds the recursion.
constexpr int deepestBody = 3;

// Carries the format down while descending. With "markdown" requested, {"storage": {"value":
// "<p>Hi</p>"}} starts as markdown at depth 0, enters "storage" at depth 1 and returns the text
// with format "storage". The caller thus learns what it really got.
std::optional<Body> parseBody(const QJsonValue& value, const QString& format, const QString& requested,
                              int depth)
{
    if (depth > deepestBody)
        return std::nullopt;
    if (value.isString())
        return Body{format, value.toString()};
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // An object's own format overrides the inherited one. If "format" is present but not a string,
    // "representation" is not consulted and the inherited format stays.
    const QJsonValue named =
        object.contains(u"format") ? object.value(u"format") : object.value(u"representation");
    const QString own = named.isString() ? named.toString() : format;
    if (object.value(u"value").isString())
        return Body{own, object.value(u"value").toString()};
    // The requested representation is tried first, so it wins when a page carries several. One
    // that yields no body does not end the search.
    for (const QString& representation : {requested, QStringLiteral("markdown"), QStringLiteral("html"),
                                          QStringLiteral("storage"), QStringLiteral("view")}) {
        if (object.contains(representation)) {
            if (auto body = parseBody(object.value(representation), representation, requested, depth + 1))
                return body;
        }
    }
    // These names say nothing about the format, so the format known so far is passed on instead of
    // the key.
    for (const QString& wrapper : {QStringLiteral("body"), QStringLiteral("content")}) {
        if (object.contains(wrapper)) {
            if (auto body = parseBody(object.value(wrapper), own, requested, depth + 1))
                return body;
        }
    }
    return std::nullopt;
}

} // namespace

AppIssue pageMismatch(const PublicationItem& item, const QString& field)
{
    // The title is joined with + rather than filled in with arg(), so a title containing "%1"
    // appears unchanged.
    return AppIssue(L10n::text(QStringLiteral("Confluence readback differs from “") + item.title +
                                   QStringLiteral("” (") + field + QStringLiteral(")."),
                               QStringLiteral("Полученная из Confluence страница отличается от «") +
                                   item.title + QStringLiteral("» (") + field + QStringLiteral(").")));
}

AppIssue parentUnconfirmed(const PublicationItem& item)
{
    return AppIssue(
        L10n::text(QStringLiteral("Confluence could not confirm the approved parent for “") + item.title +
                       QStringLiteral("”. Retry publication to verify the existing page (parentId, CQL)."),
                   QStringLiteral("Confluence не подтвердил родительскую страницу для «") + item.title +
                       QStringLiteral("». Повторите публикацию для проверки существующей страницы (parentId, "
                                      "CQL).")));
}

void validateMetadata(const RovoDestination& destination, const QJsonObject& page, const QString& key,
                      const PublicationItem& item)
{
    // Failures are collected so that one error can name them all, for example "status, title".
    QStringList failed;
    const QJsonValue id = page.contains(u"id") ? page.value(u"id") : page.value(u"contentId");
    if (RovoDestination::identifier(id) != key)
        failed << QStringLiteral("id");
    if (!destination.inSpace(page))
        failed << QStringLiteral("spaceId");
    if (!RovoDestination::current(page))
        failed << QStringLiteral("status");
    const QJsonValue title = page.value(u"title");
    if (!title.isString() || title.toString() != item.title)
        failed << QStringLiteral("title");
    const QJsonValue type = page.value(u"type");
    // A page that reports no type passes, whereas a missing title counts as a mismatch.
    if (type.isString() && type.toString() != u"page")
        failed << QStringLiteral("type");
    if (!failed.isEmpty())
        throw pageMismatch(item, failed.join(QStringLiteral(", ")));
}

std::optional<QString> parentSearch(const RovoDestination& destination, const QJsonObject& page,
                                    const QString& key, const PublicationItem& item)
{
    if (const std::optional<QJsonValue> reported = reportedParent(page)) {
        std::optional<QString> parent = RovoDestination::identifier(*reported);
        // A reported null means a page without a parent and becomes an empty string, which equals
        // an empty approved parentID. Any other unreadable value leaves the optional empty and
        // fails the comparison below.
        if (!parent && reported->isNull())
            parent = QString();
        if (parent != destination.parentID)
            throw pageMismatch(item, QStringLiteral("parentId"));
        return std::nullopt;
    }
    if (destination.parentID.isEmpty())
        return std::nullopt;
    // Both ids go into the query without quotes, so they must be plain identifiers. For page 42
    // under parent 7 it begins "type = page AND id = 42 AND parent = 7", and the space key passes
    // through cqlText().
    if (!validID(key) || !validID(destination.parentID))
        throw pageMismatch(item, QStringLiteral("parentId"));
    return QStringLiteral("type = page AND id = ") + key + QStringLiteral(" AND parent = ") +
           destination.parentID + QStringLiteral(" AND space = ") + RovoDestination::cqlText(destination.key);
}

bool parentFound(const QJsonValue& result, const QString& key, const PublicationItem& item)
{
    const QList<QJsonObject> rows =
        RovoDestination::rows(result, {QStringLiteral("results"), QStringLiteral("pages"),
                                       QStringLiteral("values"), QStringLiteral("contents")});
    if (rows.isEmpty())
        return false;
    // The query names one page id, so a second row or a different id contradicts it and throws
    // instead of asking for another try.
    if (rows.size() == 1 && RovoDestination::identifier(content(rows.first()).value(u"id")) == key)
        return true;
    throw pageMismatch(item, QStringLiteral("parentId (CQL)"));
}

bool sameMarkdown(const QString& actual, const QString& approved)
{
    // Texts that already agree are accepted without parsing, even if the Markdown reader would
    // refuse them.
    if (UnicodeText::equivalent(actual, approved))
        return true;
    try {
        const RovoPageSemantics::Content expected = RovoPageSemantics::markdown(approved);
        // Without this, two different texts that both yield no blocks would count as the same
        // content.
        if (expected.blocks.isEmpty())
            return false;
        return RovoPageSemantics::markdown(actual, std::nullopt, approved).blocks == expected.blocks;
    } catch (const AppIssue&) {
        return false;
    }
}

std::optional<Body> pageBody(const QJsonObject& page, const QString& requested)
{
    // "detail" has two uses: the text "summary" rules out a body even if one is present, while an
    // object is the last place searched for one.
    const QJsonValue detail = page.value(u"detail");
    if (detail.isString() && detail.toString() == u"summary")
        return std::nullopt;
    for (const QString& key : {QStringLiteral("body"), QStringLiteral("content")}) {
        // A missing member gives an undefined value, which parseBody() answers with nothing, so
        // the next place is tried.
        if (auto body = parseBody(page.value(key), requested, requested, 0))
            return body;
    }
    if (detail.isObject())
        return parseBody(detail, requested, requested, 0);
    return std::nullopt;
}

QString bodyField(const QList<RovoPageSemantics::Block>& approved,
                  const QList<RovoPageSemantics::Block>& readback)
{
    QString field = QStringLiteral("body (%1 / %2 blocks").arg(approved.size()).arg(readback.size());
    // Only positions that both lists hold are compared, counted from 1 in the text. Five approved
    // and four returned blocks that first differ at the third give "body (5 / 4 blocks, #3)"; if
    // the four all match, the counts alone show the difference.
    for (qsizetype i = 0; i < std::min(approved.size(), readback.size()); ++i) {
        if (!(approved.at(i) == readback.at(i))) {
            field += QStringLiteral(", #%1").arg(i + 1);
            break;
        }
    }
    return field + QLatin1Char(')');
}

} // namespace RovoReadback
