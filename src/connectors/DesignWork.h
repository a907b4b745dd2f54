#pragma once

#include <optional>
#include <QJsonObject>
#include <QString>
#include <set>

class WorkspaceAgent;

// One design package of a chat: the stem names every file of the package under
// the chat folder's deliverables/.
class DesignWork
{
public:
    // A new package with a fresh "design-<uuid>" stem.
    DesignWork();
    DesignWork(QString stem, std::set<QString> documents, std::optional<bool> exportNeedsRetry);

    QString stem;
    std::set<QString> documents;
    std::optional<bool> exportNeedsRetry;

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

    QJsonObject toJson() const;
    // None when a required key is missing or has the wrong type, which makes
    // the whole chat record unreadable.
    static std::optional<DesignWork> fromJson(const QJsonObject& object);

    bool operator==(const DesignWork&) const = default;
};
