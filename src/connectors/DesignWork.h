#pragma once

#include <optional>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// A design package of a chat as the chat record keeps it. Only the record
// fields and their JSON form live here so far; the package's rules come with
// the design deliverables.
struct DesignWork
{
    // "design-" and a fresh lower-case UUID.
    QString stem;
    // Chat-relative paths, without duplicates; their order carries no meaning.
    QStringList documents;
    std::optional<bool> exportNeedsRetry;

    DesignWork();
    DesignWork(QString stem, QStringList documents, std::optional<bool> exportNeedsRetry = std::nullopt);

    // "exportNeedsRetry" is written only when present.
    QJsonObject toJson() const;
    // Absent when "stem" or "documents" is missing or a value has the wrong type.
    static std::optional<DesignWork> fromJson(const QJsonValue& value);

    bool operator==(const DesignWork&) const = default;
};
