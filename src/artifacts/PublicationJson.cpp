/*
 * Reads string fields strictly: a number or other type is refused, not converted.
 */
#include "artifacts/PublicationJson.h"

namespace PublicationJson {

std::optional<QString> required(const QJsonObject& object, QStringView key)
{
    // A missing key gives an undefined value, which fails the string test as well.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<std::optional<QString>> optional(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    // A bare nullopt here would mean a failed read, so an empty inner optional is built by name.
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>(value.toString());
}

} // namespace PublicationJson
