#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

// The one place that talks to the Secret Service. Items are addressed by the
// attributes service "Quillmark Desktop" and account <name>. Secrets never
// leave it in the clear: no log, no file, no fallback store.
namespace Vault {
inline const QString serviceName = QStringLiteral("Quillmark Desktop");

// The item's data, or nothing when no item exists. A read without interaction
// never unlocks the keyring: a locked item fails with a message that sends
// the user to the window instead.
std::optional<QByteArray> read(const QString& account, bool allowInteraction = true);
// Replaces the data of an existing item, else adds one to the default collection.
void save(const QByteArray& data, const QString& account, bool allowInteraction = true);
// Removing an item that does not exist succeeds.
void remove(const QString& account);

// The process-wide switch of the tool-server mode: once off, every operation
// behaves as if called without interaction. It is this process's own flag,
// which every operation reads, so it cannot fail.
void setUserInteractionAllowed(bool allowed);
bool userInteractionAllowed();
} // namespace Vault
