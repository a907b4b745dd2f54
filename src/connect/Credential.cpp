/*
 * Converts a credential to compact JSON and back; toJson writes the same four names that decode
 * requires, so a name changed in only one of them makes saved credentials unreadable.
 */
#include "connect/Credential.h"

#include "foundation/JsonReader.h"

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

Credential Credential::decode(const QByteArray& json)
{
    const JsonReader reader = JsonReader::parse(json);
    Credential credential;
    // The first unreadable member ends the decoding: with site and token both missing, the error
    // names site.
    credential.site = reader.string(u"site");
    credential.user = reader.string(u"user");
    credential.token = reader.string(u"token");
    credential.cloudID = reader.string(u"cloudID");
    return credential;
}

std::optional<Credential> Credential::fromJson(const QByteArray& json)
{
    return JsonReader::attempt([&] { return decode(json); });
}
