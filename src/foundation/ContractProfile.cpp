#include "foundation/ContractProfile.h"

#include "foundation/Digest.h"

#include <mutex>
#include <pwd.h>
#include <QStandardPaths>
#include <unistd.h>

namespace {

// The operating-system account is the profile: its numeric id and login name
// are the same in every process of the user and from one run to the next.
// Hashed so the result is always a plain folder name.
QString accountNamespace()
{
    const uid_t uid = getuid();
    QByteArray login;
    if (const passwd* entry = getpwuid(uid))
        login = entry->pw_name;
    const QByteArray seed = "quillmark-profile:" + QByteArray::number(uid) + ':' + login;
    return Digest::sha256(seed).left(32);
}

std::mutex& lock()
{
    static std::mutex mutex;
    return mutex;
}

QString& storedNamespace()
{
    static QString value = accountNamespace();
    return value;
}

} // namespace

namespace ContractProfile {

QString currentNamespace()
{
    std::scoped_lock guard(lock());
    return storedNamespace();
}

QString key(const QString& name)
{
    return QStringLiteral("contract.") + currentNamespace() + QLatin1Char('.') + name;
}

QString directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quillmark/Accounts/") + currentNamespace() + QLatin1Char('/');
}

} // namespace ContractProfile
