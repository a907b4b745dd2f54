/*
 * Takes loosely shaped tool results apart and builds query texts for the site. `rows` and `object`
 * dig the payload out of its wrappers, and `identifier` turns an id into text whether it came as a
 * string or a number. The space checks compare ids through it, so a missing or mistyped id ends in
 * a mismatch. Text bound for a query is either refused when it is no plain identifier (JQL) or
 * escaped (CQL).
 */
#include "atlassian/RovoDestination.h"

#include "artifacts/PublicationIdentifiers.h"
#include "atlassian/RovoTransport.h"

#include <cmath>
#include <QJsonArray>

namespace {

QString context(const QStringList& keys)
{
    return QStringLiteral("Atlassian ") + keys.join(QLatin1Char('/'));
}

// One element that is no object rejects the whole list, so no row is dropped unnoticed. An empty
// array is a valid answer and gives an empty list.
std::optional<QList<QJsonObject>> objects(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> list;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        list << element.toObject();
    }
    return list;
}

// The decimal text of an integral JSON number that a double holds exactly.
std::optional<QString> integerText(const QJsonValue& value)
{
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return QString::number(number.toLongLong());
    const double d = value.toDouble();
    constexpr double exact = 9007199254740992.0; // 2^53
    // Beyond 2^53 neighbouring integers share a double: 9007199254740993 would become
    // 9007199254740992 and name another item. 1.5 is refused because it truncates to 1.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > exact)
        return std::nullopt;
    return QString::number(static_cast<qint64>(d));
}

bool asciiFoldedEqual(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    // Only A to Z move, by 32, so "K" (75) equals "k" (107), while other characters must match
    // exactly.
    const auto fold = [](char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + ('a' - 'A')) : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (fold(a.at(i).unicode()) != fold(b.at(i).unicode()))
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> RovoDestination::identifier(const QJsonValue& value)
{
    std::optional<QString> text;
    if (value.isString())
        text = value.toString();
    else if (value.isDouble())
        text = integerText(value);
    if (text && validID(*text))
        return text;
    return std::nullopt;
}

// With the key "issues", {"data": {"issues": []}} has no list at the top, so the search goes down
// into "data" and finds the empty one there. Once "data" exists, a "result" beside it is not
// tried, and a shape error describes the innermost value reached.
QList<QJsonObject> RovoDestination::rows(const QJsonValue& value, const QStringList& keys)
{
    if (const auto list = objects(value))
        return *list;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (const QString& key : keys) {
            if (const auto list = objects(object.value(key)))
                return *list;
        }
        if (object.contains(u"data"))
            return rows(object.value(u"data"), keys);
        if (object.contains(u"result"))
            return rows(object.value(u"result"), keys);
    }
    throw RovoTransport::shapeError(context(keys), value);
}

QJsonObject RovoDestination::object(const QJsonValue& value, const QStringList& keys)
{
    if (!value.isObject())
        throw RovoTransport::shapeError(context(keys), value);
    const QJsonObject object = value.toObject();
    if (object.contains(u"id") || object.contains(u"key"))
        return object;
    const QStringList wrappers = QStringList{QStringLiteral("data"), QStringLiteral("result")} + keys;
    for (const QString& wrapper : wrappers) {
        const QJsonValue inner = object.value(wrapper);
        // The first wrapper that holds an object decides; its siblings are not tried afterwards.
        // The qualified name is needed because the local `object` hides the function.
        if (inner.isObject())
            return RovoDestination::object(inner, keys);
    }
    return object;
}

bool RovoDestination::inSpace(const QJsonObject& page) const
{
    // An unusable id is an empty optional, which equals no text, so a missing "spaceId" does not
    // match even an empty `id`.
    if (identifier(page.value(u"spaceId")) == id)
        return true;
    const QJsonValue space = page.value(u"space");
    return space.isObject() && identifier(space.toObject().value(u"id")) == id;
}

bool RovoDestination::current(const QJsonObject& page)
{
    const QJsonValue status = page.value(u"status");
    return status.isString() && status.toString().toLower() == u"current";
}

bool RovoDestination::approvedSpace(const QJsonObject& row, const PublicationDestinations& choice)
{
    if (choice.confluenceSpaceID)
        return identifier(row.value(u"id")) == *choice.confluenceSpaceID;
    const QJsonValue key = row.value(u"key");
    return key.isString() && key.toString() == choice.confluenceSpace;
}

bool RovoDestination::sameProjectKey(const QString& approved, const QString& written)
{
    return validID(approved) && validID(written) && asciiFoldedEqual(approved, written);
}

QString RovoDestination::labelQuery(const QString& projectKey, const QString& label)
{
    if (!validID(projectKey) || !validID(label))
        throw RovoTransport::invalidResponse();
    return QStringLiteral("project = \"") + projectKey + QStringLiteral("\" AND labels = \"") + label +
           QLatin1Char('"');
}

QString RovoDestination::cqlText(const QString& text)
{
    QString escaped = text;
    // Backslashes go first. a"b becomes a\"b; in the reverse order it would end as a\\"b, where
    // the quote closes the literal early.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString RovoDestination::titleQuery(const QString& spaceKey, const QString& title)
{
    // Unlike in `labelQuery`, neither text is refused here, since a title may well hold quotes.
    return QStringLiteral("space = ") + cqlText(spaceKey) + QStringLiteral(" AND type = page AND title = ") +
           cqlText(title);
}
