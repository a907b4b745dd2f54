#pragma once

#include <optional>
#include <QJsonObject>
#include <QString>
#include <QUrl>

// What the verified publication of one item returned.
struct PublicationReceipt
{
    QString id;
    QString key; // Jira issue key or Confluence page id
    QUrl url;

    PublicationReceipt() = default;
    PublicationReceipt(QString id, QString key, QUrl url)
        : id(std::move(id)), key(std::move(key)), url(std::move(url))
    {
    }

    QJsonObject toJson() const;
    // Absent when a key is missing, a value is not a string, or the address
    // is not a valid absolute address.
    static std::optional<PublicationReceipt> fromJson(const QJsonValue& value);
};
