#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

// Private files written so that a reader sees either the old or the new
// content, never a torn one, and folders that only their owner can enter.
// Failures throw AppIssue with the system's reason.
namespace AtomicFile {
enum class Mode { Replace, CreateOnly };

// Writes `data` to a new 0600 file beside `path`, flushes it to disk and
// moves it into place: over an existing file (Replace) or only where there is
// none (CreateOnly, which fails with "File exists" otherwise).
void write(const QString& path, const QByteArray& data, Mode mode = Mode::Replace);

// The name of the file that write() was writing when `name` (a name without
// folder) is one of the temporary names it writes to first, which an
// interrupted write leaves behind.
std::optional<QString> temporaryTarget(const QString& name);

// Creates `path` and every missing folder on the way with permission 0700
// (or `mode`); an existing folder is accepted as it is.
void makeFolders(const QString& path, unsigned mode = 0700);
} // namespace AtomicFile
