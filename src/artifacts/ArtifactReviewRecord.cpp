#include "artifacts/ArtifactReviewRecord.h"

#include "artifacts/RecordDate.h"
#include "foundation/L10n.h"

#include <QJsonArray>

ArtifactReviewRecord::ArtifactReviewRecord(QString digest, std::optional<QString> templateFingerprint,
                                           QString reviewer, QDateTime date, QList<Finding> files,
                                           std::optional<Verdict> verdict)
    : digest(std::move(digest)), templateFingerprint(std::move(templateFingerprint)),
      reviewer(std::move(reviewer)), date(std::move(date)), files(std::move(files)), verdict(verdict)
{
}

bool ArtifactReviewRecord::requiresChanges() const
{
    return verdict == Verdict::ChangesRequested;
}

QString ArtifactReviewRecord::feedback() const
{
    QStringList lines;
    lines.reserve(files.size());
    for (const Finding& file : files)
        lines << file.path + QStringLiteral(" \u2014 ") + file.finding;
    return L10n::changesRequested() + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

std::optional<ArtifactReviewRecord::Verdict> ArtifactReviewRecord::verdictFromRawValue(const QString& raw)
{
    if (raw == u"approved")
        return Verdict::Approved;
    if (raw == u"changes_requested")
        return Verdict::ChangesRequested;
    return std::nullopt;
}

QString ArtifactReviewRecord::rawValue(Verdict verdict)
{
    return verdict == Verdict::Approved ? QStringLiteral("approved") : QStringLiteral("changes_requested");
}

QJsonObject ArtifactReviewRecord::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("digest"), digest);
    if (templateFingerprint)
        object.insert(QStringLiteral("templateFingerprint"), *templateFingerprint);
    object.insert(QStringLiteral("reviewer"), reviewer);
    object.insert(QStringLiteral("date"), RecordDate::toReferenceSeconds(date));
    QJsonArray list;
    for (const Finding& file : files)
        list.append(
            QJsonObject{{QStringLiteral("path"), file.path}, {QStringLiteral("finding"), file.finding}});
    object.insert(QStringLiteral("files"), list);
    if (verdict)
        object.insert(QStringLiteral("verdict"), rawValue(*verdict));
    return object;
}

std::optional<ArtifactReviewRecord> ArtifactReviewRecord::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue digest = object.value(u"digest");
    const QJsonValue reviewer = object.value(u"reviewer");
    const QJsonValue date = object.value(u"date");
    const QJsonValue files = object.value(u"files");
    if (!digest.isString() || !reviewer.isString() || !date.isDouble() || !files.isArray())
        return std::nullopt;

    ArtifactReviewRecord record;
    record.digest = digest.toString();
    record.reviewer = reviewer.toString();
    const auto when = RecordDate::fromReferenceSeconds(date.toDouble());
    if (!when)
        return std::nullopt;
    record.date = *when;

    const QJsonValue fingerprint = object.value(u"templateFingerprint");
    if (fingerprint.isString())
        record.templateFingerprint = fingerprint.toString();
    else if (!fingerprint.isUndefined() && !fingerprint.isNull())
        return std::nullopt;

    const QJsonValue verdict = object.value(u"verdict");
    if (verdict.isString()) {
        record.verdict = verdictFromRawValue(verdict.toString());
        if (!record.verdict)
            return std::nullopt;
    } else if (!verdict.isUndefined() && !verdict.isNull()) {
        return std::nullopt;
    }

    for (const QJsonValue& entry : files.toArray()) {
        const QJsonObject finding = entry.toObject();
        const QJsonValue path = finding.value(u"path");
        const QJsonValue text = finding.value(u"finding");
        if (!entry.isObject() || !path.isString() || !text.isString())
            return std::nullopt;
        record.files.append({path.toString(), text.toString()});
    }
    return record;
}

bool ArtifactReviewRecord::operator==(const ArtifactReviewRecord& other) const
{
    return digest == other.digest && templateFingerprint == other.templateFingerprint &&
           reviewer == other.reviewer && date == other.date && files == other.files &&
           verdict == other.verdict;
}
