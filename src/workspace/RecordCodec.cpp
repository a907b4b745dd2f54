/*
 * Pulls typed values out of JSON objects by key and reports a mismatch by throwing AppIssue. The
 * required readers go through present(), which treats an undefined key and an explicit null alike
 * as missing, while the optional ones answer nullopt for both. A value that is there but has the
 * wrong type fails as malformed in either family; nothing is converted. The readers build on each
 * other: a required UUID is first read as a required string and then checked for its form.
 */
#include "workspace/RecordCodec.h"

#include "artifacts/RecordDate.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

QJsonValue present(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        RecordCodec::missing();
    return value;
}

bool absent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

} // namespace

namespace RecordCodec {

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// QUuid::fromString also takes text in braces and answers a failure with a null id, so the pattern
// is checked first. Lower-case digits are accepted, although uuidText() writes upper case.
std::optional<QUuid> parseUuid(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

void missing()
{
    throw AppIssue(L10n::text(QStringLiteral("The data couldn\u2019t be read because it is missing."),
                              QStringLiteral("Данные не удалось прочитать, так как они отсутствуют.")));
}

// Must always throw, like missing(): callers go on as if a failed check never returns.
// requiredUuid(), for example, dereferences its optional right after this call.
void malformed()
{
    throw AppIssue(L10n::text(
        QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format."),
        QStringLiteral("Данные не удалось прочитать, так как их формат неверен.")));
}

QJsonObject parseObject(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Empty input counts as a parse error, and a valid top-level array is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        malformed();
    return document.object();
}

QJsonObject object(const QJsonValue& value)
{
    if (!value.isObject())
        malformed();
    return value.toObject();
}

QString requiredString(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = present(object, key);
    if (!value.isString())
        malformed();
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isString())
        malformed();
    return value.toString();
}

bool requiredBool(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = present(object, key);
    if (!value.isBool())
        malformed();
    return value.toBool();
}

std::optional<bool> optionalBool(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isBool())
        malformed();
    return value.toBool();
}

QUuid requiredUuid(const QJsonObject& object, QStringView key)
{
    const auto id = parseUuid(requiredString(object, key));
    if (!id)
        malformed();
    return *id;
}

std::optional<QUuid> optionalUuid(const QJsonObject& object, QStringView key)
{
    const auto text = optionalString(object, key);
    if (!text)
        return std::nullopt;
    // A key that is present must hold a UUID; bad text throws and does not pass for an absent
    // value.
    const auto id = parseUuid(*text);
    if (!id)
        malformed();
    return id;
}

QDateTime requiredDate(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = present(object, key);
    if (!value.isDouble())
        malformed();
    // A number can still be refused here, when the conversion gives no date.
    const auto date = RecordDate::fromReferenceSeconds(value.toDouble());
    if (!date)
        malformed();
    return *date;
}

QJsonObject requiredObject(const QJsonObject& object, QStringView key)
{
    // Qualified because the parameter named object hides the function.
    return RecordCodec::object(present(object, key));
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return std::nullopt;
    return RecordCodec::object(value);
}

QJsonArray requiredArray(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = present(object, key);
    if (!value.isArray())
        malformed();
    return value.toArray();
}

std::optional<QJsonArray> optionalArray(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isArray())
        malformed();
    return value.toArray();
}

// One entry of another type rejects the whole array; an empty array gives an empty list.
QStringList strings(const QJsonArray& array)
{
    QStringList result;
    result.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isString())
            malformed();
        result << value.toString();
    }
    return result;
}

QString describe(const std::exception& error)
{
    return AppIssue::describe(error);
}

// Rethrowing gives access to the exception behind the pointer, which must not be null. Catching by
// reference keeps its real type for the other overload; anything not derived from std::exception
// yields an empty string.
QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return describe(caught);
    } catch (...) {
        return QString();
    }
}

} // namespace RecordCodec
