#include "artifacts/PublicationReceipt.h"

#include "artifacts/PublicationJson.h"

QJsonObject PublicationReceipt::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("key"), key},
                       {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}};
}

std::optional<PublicationReceipt> PublicationReceipt::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = PublicationJson::required(object, u"id");
    const auto key = PublicationJson::required(object, u"key");
    const auto address = PublicationJson::required(object, u"url");
    if (!id || !key || !address)
        return std::nullopt;
    const QUrl url(*address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return PublicationReceipt(*id, *key, url);
}
