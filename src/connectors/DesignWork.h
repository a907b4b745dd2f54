#pragma once

#include <optional>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

class WorkspaceAgent;

// One design package of a chat: the stem names every file of the package under
// the chat folder's deliverables/.
struct DesignWork
{
    // "design-" and a fresh lower-case UUID.
    QString stem;
    // Chat-relative paths, without duplicates; their order carries no meaning.
    QStringList documents;
    std::optional<bool> exportNeedsRetry;

    // A new package with a fresh stem.
    DesignWork();
    DesignWork(QString stem, QStringList documents, std::optional<bool> exportNeedsRetry = std::nullopt);

    static QString newStem();

    QString source() const;
    QString brd() const;
    QString diagram() const;

    static QString handoff();
    static QString filenamePattern();

    static bool explicitlyRequested(const QString& text);
    static bool requestsReexport(const QString& text, bool hasFailure);

    // Whether deliverables/<stem><suffix> is a regular file reached without links.
    bool hasFile(const QString& suffix, const QString& folder) const;
    // Whether the text names <stem><suffix> as a whole token.
    bool mentions(const QString& text, const QString& suffix) const;

    // The designer run's assignment for this package.
    QString instructions(WorkspaceAgent agent) const;

    // "exportNeedsRetry" is written only when present.
    QJsonObject toJson() const;
    // Absent when "stem" or "documents" is missing or a value has the wrong
    // type, which makes the whole chat record unreadable.
    static std::optional<DesignWork> fromJson(const QJsonValue& value);

    bool operator==(const DesignWork&) const = default;
};
