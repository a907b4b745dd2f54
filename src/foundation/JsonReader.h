#pragma once

#include "foundation/AppIssue.h"

#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QUuid>
#include <type_traits>

// Strict reading of one JSON object: a required member that is missing or
// null, or any member of the wrong type, fails the whole read with Error.
// Absent and null mean the same for optional members. Dates are record dates
// (seconds since 2001-01-01 UTC); identifiers are in the RecordID form.
class JsonReader
{
public:
    // What the user reads says the data is missing or not in the correct
    // format; the member that failed is kept for readers that word their own.
    class Error : public AppIssue
    {
    public:
        enum class Kind { Missing, Malformed };
        Error(Kind kind, QString key);
        Kind kind() const { return m_kind; }
        // Empty when the failure is not about one member.
        const QString& key() const { return m_key; }

    private:
        Kind m_kind;
        QString m_key;
    };

    explicit JsonReader(QJsonObject object) : m_object(std::move(object)) {}
    // A document that is not exactly one JSON object is malformed.
    static JsonReader parse(const QByteArray& data);
    static JsonReader of(const QJsonValue& value);

    QString string(QStringView key) const;
    std::optional<QString> optionalString(QStringView key) const;
    bool boolean(QStringView key) const;
    std::optional<bool> optionalBoolean(QStringView key) const;
    QUuid uuid(QStringView key) const;
    std::optional<QUuid> optionalUuid(QStringView key) const;
    QDateTime date(QStringView key) const;
    JsonReader object(QStringView key) const;
    std::optional<JsonReader> optionalObject(QStringView key) const;
    QJsonArray array(QStringView key) const;
    std::optional<QJsonArray> optionalArray(QStringView key) const;
    // The members of this object, each of which must be a string.
    QMap<QString, QString> stringMembers() const;

    const QJsonObject& json() const { return m_object; }

    // Every element must be a string.
    static QStringList strings(const QJsonArray& array);

    [[noreturn]] static void missing(QStringView key = {});
    [[noreturn]] static void malformed(QStringView key = {});

    // For the readers that answer "absent" instead of throwing: the decoded
    // value, or nothing when the decode failed. Other exceptions pass.
    template <typename Decode>
    static auto attempt(Decode&& decode) -> std::optional<std::invoke_result_t<Decode>>
    {
        try {
            return decode();
        } catch (const Error&) {
            return std::nullopt;
        }
    }

private:
    QJsonValue present(QStringView key) const;
    std::optional<QJsonValue> given(QStringView key) const;

    QJsonObject m_object;
};
