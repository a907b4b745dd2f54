/*
 * Stores a receipt as three JSON strings and accepts one back only with a valid absolute address.
 */
#include "artifacts/PublicationReceipt.h"

#include "foundation/JsonReader.h"

QJsonObject PublicationReceipt::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("key"), key},
                       {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}};
}

std::optional<PublicationReceipt> PublicationReceipt::fromJson(const QJsonValue& value)
{
    return JsonReader::attempt([&] {
        const JsonReader json = JsonReader::of(value);
        QString id = json.string(u"id");
        QString key = json.string(u"key");
        // Strict mode refuses a badly encoded address instead of repairing it; toJson() writes the
        // fully encoded form to match.
        const QUrl url(json.string(u"url"), QUrl::StrictMode);
        // A bare path such as "/a/b" is a valid URL but has no scheme, hence the second test.
        if (!url.isValid() || url.isRelative())
            JsonReader::malformed(u"url");
        return PublicationReceipt(std::move(id), std::move(key), url);
    });
}
