#pragma once

#include <QString>

// Lengths the user perceives: grapheme clusters, not UTF-16 units or bytes.
namespace Graphemes {
qsizetype count(const QString& text);
// The first or last n clusters (the whole text when it is shorter).
QString first(const QString& text, qsizetype n);
QString last(const QString& text, qsizetype n);
} // namespace Graphemes
