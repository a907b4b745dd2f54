/*
 * Converts a review outcome to and from the chat record's JSON and turns its findings into the
 * text of a change request. toJson() and fromJson() mirror each other key by key and share the
 * pair of verdict text functions, so a new key or verdict has to be added on both sides. Optional
 * fields are left out of the JSON when unset and read back as unset.
 */
#include "artifacts/ArtifactReviewRecord.h"

#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/RecordDate.h"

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
    // A record without a verdict answers false too, so false alone does not mean the package was
    // approved.
    return verdict == Verdict::ChangesRequested;
}

QString ArtifactReviewRecord::feedback() const
{
    // Built from the findings alone; the verdict is not consulted. With no findings the result is
    // the heading followed by a bare line break.
    QStringList lines;
    lines.reserve(files.size());
    for (const Finding& file : files)
        lines << file.path + QStringLiteral(" \u2014 ") + file.finding;
    return L10n::changesRequested() + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

std::optional<ArtifactReviewRecord::Verdict> ArtifactReviewRecord::verdictFromRawValue(const QString& raw)
{
    // The match is exact and case-sensitive: "Approved" gives no verdict.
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
    return JsonReader::attempt([&] {
        const JsonReader json = JsonReader::of(value);
        ArtifactReviewRecord record;
        record.digest = json.string(u"digest");
        record.reviewer = json.string(u"reviewer");
        record.date = json.date(u"date");
        record.templateFingerprint = json.optionalString(u"templateFingerprint");
        if (const auto verdict = json.optionalString(u"verdict")) {
            record.verdict = verdictFromRawValue(*verdict);
            // An unknown verdict text rejects the whole record. Loaded as a record without a
            // verdict, it would make requiresChanges() answer false.
            if (!record.verdict)
                JsonReader::malformed(u"verdict");
        }
        for (const QJsonValue& entry : json.array(u"files")) {
            const JsonReader finding = JsonReader::of(entry);
            record.files.append({finding.string(u"path"), finding.string(u"finding")});
        }
        return record;
    });
}

bool ArtifactReviewRecord::operator==(const ArtifactReviewRecord& other) const
{
    // Findings compare in order, so the same findings listed differently make unequal records.
    // Dates compare as instants, whatever their time zone.
    return digest == other.digest && templateFingerprint == other.templateFingerprint &&
           reviewer == other.reviewer && date == other.date && files == other.files &&
           verdict == other.verdict;
}
