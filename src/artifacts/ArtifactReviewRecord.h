#pragma once

#include <optional>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// The outcome of one independent review of a publication package. The chat
// keeps the latest one and reuses it while the package digest and the
// template fingerprint stay the same.
struct ArtifactReviewRecord
{
    struct Finding
    {
        QString path;
        QString finding;

        bool operator==(const Finding&) const = default;
    };

    enum class Verdict { Approved, ChangesRequested };

    QString digest;
    std::optional<QString> templateFingerprint;
    QString reviewer;
    QDateTime date;
    QList<Finding> files;
    std::optional<Verdict> verdict;

    ArtifactReviewRecord() = default;
    ArtifactReviewRecord(QString digest, std::optional<QString> templateFingerprint, QString reviewer,
                         QDateTime date, QList<Finding> files, std::optional<Verdict> verdict);

    bool requiresChanges() const;
    // The change request handed to the writing agent: a heading, then one
    // "<path> — <finding>" line per finding.
    QString feedback() const;

    // Dates are seconds since 2001-01-01 00:00:00 UTC as a double, as the chat
    // record writes every date.
    QJsonObject toJson() const;
    // Absent when a required key is missing, a value has the wrong type or
    // the verdict is not one of the two stored texts.
    static std::optional<ArtifactReviewRecord> fromJson(const QJsonValue& value);

    static std::optional<Verdict> verdictFromRawValue(const QString& raw);
    static QString rawValue(Verdict verdict);

    bool operator==(const ArtifactReviewRecord& other) const;
};
