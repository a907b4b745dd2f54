#include "foundation/JsonReader.h"

#include "foundation/L10n.h"
#include "foundation/RecordDate.h"
#include "foundation/RecordID.h"

#include <QJsonDocument>

namespace {

QString decodeMessage(JsonReader::Error::Kind kind)
{
    if (kind == JsonReader::Error::Kind::Missing)
        return L10n::text(QStringLiteral("The data couldn\u2019t be read because it is missing."),
                          QStringLiteral("Данные не удалось прочитать, так как они отсутствуют."));
    return L10n::text(
        QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format."),
        QStringLiteral("Данные не удалось прочитать, так как их формат неверен."));
}

} // namespace

JsonReader::Error::Error(Kind kind, QString key)
    : AppIssue(decodeMessage(kind)), m_kind(kind), m_key(std::move(key))
{
}

void JsonReader::missing(QStringView key)
{
    throw Error(Error::Kind::Missing, key.toString());
}

void JsonReader::malformed(QStringView key)
{
    throw Error(Error::Kind::Malformed, key.toString());
}

JsonReader JsonReader::parse(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        malformed();
    return JsonReader(document.object());
}

JsonReader JsonReader::of(const QJsonValue& value)
{
    if (!value.isObject())
        malformed();
    return JsonReader(value.toObject());
}

QJsonValue JsonReader::present(QStringView key) const
{
    const auto value = given(key);
    if (!value)
        missing(key);
    return *value;
}

std::optional<QJsonValue> JsonReader::given(QStringView key) const
{
    QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

QString JsonReader::string(QStringView key) const
{
    const QJsonValue value = present(key);
    if (!value.isString())
        malformed(key);
    return value.toString();
}

std::optional<QString> JsonReader::optionalString(QStringView key) const
{
    if (!given(key))
        return std::nullopt;
    return string(key);
}

bool JsonReader::boolean(QStringView key) const
{
    const QJsonValue value = present(key);
    if (!value.isBool())
        malformed(key);
    return value.toBool();
}

std::optional<bool> JsonReader::optionalBoolean(QStringView key) const
{
    if (!given(key))
        return std::nullopt;
    return boolean(key);
}

QUuid JsonReader::uuid(QStringView key) const
{
    const auto id = RecordID::parse(string(key));
    if (!id)
        malformed(key);
    return *id;
}

std::optional<QUuid> JsonReader::optionalUuid(QStringView key) const
{
    if (!given(key))
        return std::nullopt;
    return uuid(key);
}

QDateTime JsonReader::date(QStringView key) const
{
    const QJsonValue value = present(key);
    if (!value.isDouble())
        malformed(key);
    const auto date = RecordDate::fromReferenceSeconds(value.toDouble());
    if (!date)
        malformed(key);
    return *date;
}

JsonReader JsonReader::object(QStringView key) const
{
    const QJsonValue value = present(key);
    if (!value.isObject())
        malformed(key);
    return JsonReader(value.toObject());
}

std::optional<JsonReader> JsonReader::optionalObject(QStringView key) const
{
    if (!given(key))
        return std::nullopt;
    return object(key);
}

QJsonArray JsonReader::array(QStringView key) const
{
    const QJsonValue value = present(key);
    if (!value.isArray())
        malformed(key);
    return value.toArray();
}

std::optional<QJsonArray> JsonReader::optionalArray(QStringView key) const
{
    if (!given(key))
        return std::nullopt;
    return array(key);
}

QMap<QString, QString> JsonReader::stringMembers() const
{
    QMap<QString, QString> members;
    for (auto it = m_object.constBegin(); it != m_object.constEnd(); ++it) {
        if (!it.value().isString())
            malformed(it.key());
        members.insert(it.key(), it.value().toString());
    }
    return members;
}

QStringList JsonReader::strings(const QJsonArray& array)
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
