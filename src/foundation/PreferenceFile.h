#pragma once

#include <cstdint>
#include <optional>
#include <QString>
#include <QVariant>

// The INI file behind the user defaults, with no text for the user: the
// interface language is read from here, so this sits below L10n, and
// Preferences adds the error the user reads.
namespace PreferenceFile {
// Re-syncs first: another process may have written in the meantime.
QVariant value(const QString& key);
// Sets the key, or removes it when there is no value. False when the file
// could not be written; then the key keeps, in this process too, what the
// file holds.
bool change(const QString& key, const std::optional<QVariant>& value);

// Differs from an earlier one whenever the file may have changed since: a
// change of this process, or the file changed on disk by another. It costs a
// stat, a read through QSettings some twenty times more, so a key read on
// every text may be kept until the stamp moves.
struct Stamp
{
    std::uint64_t changes = 0;
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const Stamp&) const = default;
};
Stamp stamp();
} // namespace PreferenceFile
