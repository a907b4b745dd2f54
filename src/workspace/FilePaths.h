#pragma once

#include <QString>

// Path arithmetic for confinement checks. Paths are plain absolute strings
// without a trailing "/".
namespace FilePaths {
// Absolute (relative paths are taken from the current folder) and without
// "." or ".." components; no file-system access.
QString standardized(const QString& path);
// The standardized path with every symbolic link resolved. The part of the
// path that does not exist is appended unchanged to the resolved part that
// does, so a missing file still gets a comparable answer.
QString resolved(const QString& path);
// Whether `path` lies strictly below `root` (never `root` itself).
bool isStrictlyInside(const QString& path, const QString& root);
} // namespace FilePaths
