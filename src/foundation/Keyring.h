#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

// What the keyring module offers the vault. The module alone links the
// Secret Service client and its GLib stack, so a window or a tool server
// maps them when it first touches a secret, not at start.
namespace Keyring {

struct Reply
{
    enum class Outcome { Done, NeedsUser, Failed };
    Outcome outcome = Outcome::Done;
    // Failed: what went wrong, for the message. It describes the keyring,
    // never the secret.
    QString status;
    // A read's item data; nothing when no item exists.
    std::optional<QByteArray> data;
};

// Items are found by the attributes service and account. `mayInteract`
// allows unlocking, which may ask the user.
struct Backend
{
    Reply (*read)(const QString& service, const QString& account, bool mayInteract);
    Reply (*save)(const QByteArray& data, const QString& service, const QString& account, bool mayInteract);
    Reply (*remove)(const QString& service, const QString& account);
};

inline constexpr char moduleFile[] = "libquillmark-keyring.so";
inline constexpr char entryName[] = "quillmark_keyring_backend";
using Entry = const Backend* (*)();

} // namespace Keyring
