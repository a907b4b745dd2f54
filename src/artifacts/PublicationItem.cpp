/*
 * Carries publication items to JSON and back, compares and hashes them, and tells which services a
 * list of them needs. The parent id is optional throughout: toJson() leaves the key out when there
 * is none, and equality and hashing treat its presence as a value of its own. operator== and
 * qHash() have to cover the same fields, or equal items could land in different hash buckets.
 */
#include "artifacts/PublicationItem.h"

#include "artifacts/UnicodeText.h"
#include "foundation/JsonReader.h"

#include <algorithm>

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
    return JsonReader::attempt([&] {
        const JsonReader json = JsonReader::of(value);
        QString id = json.string(u"id");
        const auto kind = PublicationKinds::fromRawValue(json.string(u"kind"));
        QString title = json.string(u"title");
        QString body = json.string(u"body");
        std::optional<QString> parent = json.optionalString(u"parentID");
        QString path = json.string(u"path");
        // The return below dereferences kind, so malformed() has to leave the lambda here.
        if (!kind)
            JsonReader::malformed(u"kind");
        return PublicationItem(std::move(id), *kind, std::move(title), std::move(body), std::move(parent),
                               std::move(path));
    });
}

bool PublicationItem::operator==(const PublicationItem& other) const
{
    // The cheap tests come before the text comparisons, and the presence test also guards the
    // dereference of other.parentID below.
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
    // Hashing the presence keeps an item without a parent apart from one whose parent id is empty.
    seed = combine(seed, item.parentID.has_value());
    if (item.parentID)
        seed = combine(seed, UnicodeText::composed(*item.parentID));
    return combine(seed, UnicodeText::composed(item.path));
}

namespace PublicationItems {

// An empty list needs neither pages nor issues; a mixed list needs both.
bool needsPages(const QList<PublicationItem>& items)
{
    return std::any_of(items.cbegin(), items.cend(),
                       [](const PublicationItem& item) { return item.kind == PublicationKind::Page; });
}

// Tests for "not a page", so a kind added later would count as an issue without a change here.
bool needsIssues(const QList<PublicationItem>& items)
{
    return std::any_of(items.cbegin(), items.cend(),
                       [](const PublicationItem& item) { return item.kind != PublicationKind::Page; });
}

} // namespace PublicationItems
