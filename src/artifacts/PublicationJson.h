#pragma once

#include <optional>
#include <QJsonObject>
#include <QString>

// Strict field readers shared by the publication records: a required key
// must hold a string; an optional one may be missing or null.
namespace PublicationJson {
std::optional<QString> required(const QJsonObject& object, QStringView key);
// Outer absent: wrong type (the read fails); inner absent: missing or null.
std::optional<std::optional<QString>> optional(const QJsonObject& object, QStringView key);
} // namespace PublicationJson
