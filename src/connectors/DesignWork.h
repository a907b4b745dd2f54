#pragma once

#include "foundation/AppIssue.h"

#include <exception>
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
    // The exported Figma file did not verify: an export failure, to be
    // retried, unlike an incomplete package. Reads as the failure it holds.
    class VerificationError : public AppIssue
    {
    public:
        explicit VerificationError(std::exception_ptr error);
        const std::exception_ptr& error() const { return m_error; }

    private:
        std::exception_ptr m_error;
    };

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
    // The reviewer's hint for the finished package in the chat folder: its
    // files, the verified frames and Figma digest, and one digest of the BRD,
    // scene and flow texts. Throws VerificationError when the exported file
    // does not verify, the reader's AppIssue when a package file cannot be
    // read safely, and AppIssue when the package is incomplete. Blocks while
    // the exporter verifies.
    QString reviewContext(const QString& folder) const;

    // "exportNeedsRetry" is written only when present.
    QJsonObject toJson() const;
    // Absent when "stem" or "documents" is missing or a value has the wrong
    // type, which makes the whole chat record unreadable.
    static std::optional<DesignWork> fromJson(const QJsonValue& value);

    bool operator==(const DesignWork&) const = default;
};
