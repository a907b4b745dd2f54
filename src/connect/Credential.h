#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The secret of a token connection, kept only in the keyring as JSON.
struct Credential
{
    QString site;
    QString user;
    QString token;
    QString cloudID;

    QByteArray toJson() const;
    // All four members are required strings; other members are ignored.
    static std::optional<Credential> fromJson(const QByteArray& json);

    friend bool operator==(const Credential&, const Credential&) = default;
};
