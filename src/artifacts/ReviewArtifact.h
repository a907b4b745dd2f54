#pragma once

#include "artifacts/PublicationItem.h"

#include <optional>
#include <QList>
#include <QString>

// One Markdown deliverable of a chat with the publication items cut from it.
struct ReviewArtifact
{
    QString id; // chat-relative path
    QString title;
    QString body;
    QList<PublicationItem> items;
    // Why the file could not be cut into items; set only by the review sheet.
    std::optional<QString> formatIssue;

    ReviewArtifact() = default;
    ReviewArtifact(QString id, QString title, QString body, QList<PublicationItem> items,
                   std::optional<QString> formatIssue)
        : id(std::move(id)), title(std::move(title)), body(std::move(body)), items(std::move(items)),
          formatIssue(std::move(formatIssue))
    {
    }
};
