#pragma once

#include "artifacts/PublicationKind.h"

#include <optional>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>

// One thing to publish, cut from a chat's Markdown deliverable.
struct PublicationItem
{
    QString id;
    PublicationKind kind = PublicationKind::Page;
    QString title;
    QString body;
    std::optional<QString> parentID;
    QString path;

    PublicationItem() = default;
    PublicationItem(QString id, PublicationKind kind, QString title, QString body,
                    std::optional<QString> parentID, QString path)
        : id(std::move(id)), kind(kind), title(std::move(title)), body(std::move(body)),
          parentID(std::move(parentID)), path(std::move(path))
    {
    }

    QJsonObject toJson() const;
    // Absent when a required key is missing or has the wrong type, or the
    // kind is not one of the three raw values.
    static std::optional<PublicationItem> fromJson(const QJsonValue& value);

    // Texts compare under canonical equivalence (composed equals decomposed).
    bool operator==(const PublicationItem& other) const;
};

size_t qHash(const PublicationItem& item, size_t seed = 0);

namespace PublicationItems {
// Whether any item is a page (published to Confluence), or an epic or a task
// (published to Jira).
bool needsPages(const QList<PublicationItem>& items);
bool needsIssues(const QList<PublicationItem>& items);
} // namespace PublicationItems
