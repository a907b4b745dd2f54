#pragma once

#include <QString>

// Confluence storage markup reduced to its words, for readback comparison:
// markup, line breaks and spacing do not count.
namespace StorageText {
// The words of the page in order, joined by single spaces. Throws AppIssue
// when the markup is not well-formed XML (an HTML named entity other than
// &nbsp; counts as malformed).
QString read(const QString& storage);
} // namespace StorageText
