#pragma once

#include <exception>
#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QUuid>

// Strict reading of the JSON records: a missing required key, a value of the
// wrong type or a malformed UUID throws AppIssue and the record is not read
// at all. Absent and null mean the same for optional keys.
namespace RecordCodec {

// The 36-character upper-case form, 8-4-4-4-12 hexadecimal digits.
QString uuidText(const QUuid& id);
// Only the 8-4-4-4-12 form (no braces); hexadecimal digits of either case.
std::optional<QUuid> parseUuid(const QString& text);

[[noreturn]] void missing();
[[noreturn]] void malformed();

QJsonObject parseObject(const QByteArray& data);
QJsonObject object(const QJsonValue& value);

QString requiredString(const QJsonObject& object, QStringView key);
std::optional<QString> optionalString(const QJsonObject& object, QStringView key);
bool requiredBool(const QJsonObject& object, QStringView key);
std::optional<bool> optionalBool(const QJsonObject& object, QStringView key);
QUuid requiredUuid(const QJsonObject& object, QStringView key);
std::optional<QUuid> optionalUuid(const QJsonObject& object, QStringView key);
QDateTime requiredDate(const QJsonObject& object, QStringView key);
QJsonObject requiredObject(const QJsonObject& object, QStringView key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, QStringView key);
QJsonArray requiredArray(const QJsonObject& object, QStringView key);
std::optional<QJsonArray> optionalArray(const QJsonObject& object, QStringView key);
QStringList strings(const QJsonArray& array);

// The user-facing description of any failure the store can meet.
QString describe(const std::exception& error);
QString describe(std::exception_ptr error);

} // namespace RecordCodec
