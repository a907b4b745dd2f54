#pragma once

#include <cstdint>
#include <optional>
#include <QString>
#include <QVariant>

// The user defaults: one INI store (organization and application "Quillmark")
// shared by the window and every tool server of the same user. Reads re-sync
// because another process may have written in the meantime.
namespace Preferences {
QVariant value(const QString& key);
std::optional<QString> string(const QString& key);
bool boolean(const QString& key);
// Throws AppIssue when the store cannot be written; then the key keeps, in
// this process too, what the file holds.
void setValue(const QString& key, const QVariant& value);
void remove(const QString& key);

// Differs from an earlier one whenever the store may have changed since: a
// write of this process, or the user's file changed on disk by another. It
// costs a stat, a read through QSettings some twenty times more, so a key read
// on every text may be kept until the stamp moves.
struct Stamp
{
    std::uint64_t writes = 0;
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const Stamp&) const = default;
};
Stamp stamp();
} // namespace Preferences
