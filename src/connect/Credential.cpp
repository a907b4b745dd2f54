#include "connect/Credential.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray Credential::toJson() const
{
    const QJsonObject object{{QStringLiteral("site"), site},
                             {QStringLiteral("user"), user},
                             {QStringLiteral("token"), token},
                             {QStringLiteral("cloudID"), cloudID}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Credential> Credential::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Credential credential;
    for (auto [key, field] : {std::pair{"site", &credential.site}, std::pair{"user", &credential.user},
                              std::pair{"token", &credential.token}, std::pair{"cloudID", &credential.cloudID}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        *field = value.toString();
    }
    return credential;
}
