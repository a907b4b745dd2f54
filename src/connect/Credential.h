#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

// The secret of a token connection, kept only in the keyring as JSON.
struct Credential
{
    QString site;
    QString user;
    QString token;
    QString cloudID;

    QByteArray toJson() const;
    // All four members are required strings, read in the order declared;
    // other members are ignored. Throws JsonReader::Error naming the member.
    static Credential decode(const QByteArray& json);
    // The same, with nothing for data that is not a credential.
    static std::optional<Credential> fromJson(const QByteArray& json);

    friend bool operator==(const Credential&, const Credential&) = default;
};
