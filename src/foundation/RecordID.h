#pragma once

#include <optional>
#include <QString>
#include <QUuid>

// The text form of the identifiers that name records and their files.
namespace RecordID {
// The 36-character upper-case form, 8-4-4-4-12 hexadecimal digits.
QString text(const QUuid& id);
// Only the 8-4-4-4-12 form (no braces); hexadecimal digits of either case.
std::optional<QUuid> parse(const QString& text);
} // namespace RecordID
