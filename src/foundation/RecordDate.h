#pragma once

#include <optional>
#include <QDateTime>

// Record dates are stored as seconds since 2001-01-01 00:00:00 UTC, a double.
namespace RecordDate {
double toReferenceSeconds(const QDateTime& date);
// Absent for a value that is not finite or lies outside the range of dates.
std::optional<QDateTime> fromReferenceSeconds(double seconds);
} // namespace RecordDate
