#pragma once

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
} // namespace Preferences
