#include "foundation/RecordDate.h"

#include <cmath>

namespace {

constexpr qint64 referenceMSecs = 978307200000LL; // 2001-01-01T00:00:00Z

} // namespace

namespace RecordDate {

double toReferenceSeconds(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch() - referenceMSecs) / 1000.0;
}

std::optional<QDateTime> fromReferenceSeconds(double seconds)
{
    // Well inside the range of QDateTime, and far beyond any real record.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13)
        return std::nullopt;
    const qint64 msecs = std::llround(seconds * 1000.0) + referenceMSecs;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

} // namespace RecordDate
