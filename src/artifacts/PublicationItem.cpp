#include "artifacts/PublicationItem.h"

#include "artifacts/PublicationJson.h"
#include "artifacts/UnicodeText.h"

QJsonObject PublicationItem::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("kind"), PublicationKinds::rawValue(kind)},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("body"), body},
                       {QStringLiteral("path"), path}};
    if (parentID)
        object.insert(QStringLiteral("parentID"), *parentID);
    return object;
}

std::optional<PublicationItem> PublicationItem::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = PublicationJson::required(object, u"id");
    const auto kindText = PublicationJson::required(object, u"kind");
    const auto title = PublicationJson::required(object, u"title");
    const auto body = PublicationJson::required(object, u"body");
    const auto parent = PublicationJson::optional(object, u"parentID");
    const auto path = PublicationJson::required(object, u"path");
    if (!id || !kindText || !title || !body || !parent || !path)
        return std::nullopt;
    const auto kind = PublicationKinds::fromRawValue(*kindText);
    if (!kind)
        return std::nullopt;
    return PublicationItem(*id, *kind, *title, *body, *parent, *path);
}

bool PublicationItem::operator==(const PublicationItem& other) const
{
    if (kind != other.kind || parentID.has_value() != other.parentID.has_value())
        return false;
    return UnicodeText::equivalent(id, other.id) && UnicodeText::equivalent(title, other.title) &&
           UnicodeText::equivalent(body, other.body) &&
           (!parentID || UnicodeText::equivalent(*parentID, *other.parentID)) &&
           UnicodeText::equivalent(path, other.path);
}

size_t qHash(const PublicationItem& item, size_t seed)
{
    // Composed forms, so that equivalent texts hash alike.
    QtPrivate::QHashCombine combine;
    seed = combine(seed, UnicodeText::composed(item.id));
    seed = combine(seed, int(item.kind));
    seed = combine(seed, UnicodeText::composed(item.title));
    seed = combine(seed, UnicodeText::composed(item.body));
    seed = combine(seed, item.parentID.has_value());
    if (item.parentID)
        seed = combine(seed, UnicodeText::composed(*item.parentID));
    return combine(seed, UnicodeText::composed(item.path));
}
