/*
 * Reads, saves and removes secrets through a keyring module that is mapped on first use. Each
 * operation fetches the module's function table, calls it, and passes the reply through checked(),
 * which returns it or throws an AppIssue. The operation hands in the function that words its own
 * failure, so one loader and one check serve all three. A process-wide flag can turn interaction
 * off for reads and saves.
 */
#include "foundation/Vault.h"

#include "foundation/AppIssue.h"
#include "foundation/Keyring.h"
#include "foundation/L10n.h"
#include "foundation/SiblingModule.h"

#include <atomic>
#include <dlfcn.h>

namespace {

// Atomic because operations may run on worker threads while another thread sets it.
std::atomic<bool> interactionAllowed{true};

AppIssue unavailable(const QString& status)
{
    return AppIssue(L10n::text(QStringLiteral("The system keyring is unavailable (%1).").arg(status),
                               QStringLiteral("Системное хранилище ключей недоступно (%1).").arg(status)));
}

AppIssue needsUser()
{
    return AppIssue(L10n::text(
        QStringLiteral("Open Connections in Quillmark and verify this service to authorize access to the "
                       "system keyring."),
        QStringLiteral("Откройте «Подключения» в Quillmark и проверьте сервис, чтобы разрешить доступ к "
                       "системному хранилищу ключей.")));
}

AppIssue saveFailed(const QString& status)
{
    return AppIssue(
        L10n::text(QStringLiteral("Could not save to the system keyring (%1).").arg(status),
                   QStringLiteral("Не удалось сохранить в системном хранилище ключей (%1).").arg(status)));
}

AppIssue removeFailed(const QString& status)
{
    return AppIssue(L10n::text(QStringLiteral("System keyring error (%1).").arg(status),
                               QStringLiteral("Ошибка системного хранилища ключей (%1).").arg(status)));
}

// Mapped on the first secret, from any thread; a module that cannot be
// mapped fails every operation with the loader's reason.
const Keyring::Backend& backend(AppIssue (*fail)(const QString&))
{
    // The address of this function tells SiblingModule which library to look beside. Both statics
    // are initialized once even under concurrent calls, and a failed load is remembered: later
    // calls throw the same reason without trying again.
    static const SiblingModule module(reinterpret_cast<const void*>(&backend), Keyring::moduleFile,
                                      RTLD_LAZY);
    static const Keyring::Backend* const loaded = module.table<Keyring::Backend>(Keyring::entryName);
    // Two failures end here: a module that could not be mapped, and one that was mapped but has no
    // entry point. The message tells them apart.
    if (!loaded)
        throw fail(module.loaded() ? QStringLiteral("no keyring entry point") : module.error());
    return *loaded;
}

// Both the caller and the process must allow it; the flag can withdraw a permission but not grant
// one.
bool interactive(bool requested)
{
    return requested && interactionAllowed.load();
}

// NeedsUser has the same text for every operation, since the way out is the same. Any outcome
// other than Done and NeedsUser reaches the final throw, worded by the operation.
Keyring::Reply checked(Keyring::Reply reply, AppIssue (*fail)(const QString&))
{
    switch (reply.outcome) {
    case Keyring::Reply::Outcome::Done:
        return reply;
    case Keyring::Reply::Outcome::NeedsUser:
        throw needsUser();
    case Keyring::Reply::Outcome::Failed:
        break;
    }
    throw fail(reply.status);
}

} // namespace

namespace Vault {

void setUserInteractionAllowed(bool allowed)
{
    interactionAllowed.store(allowed);
}

bool userInteractionAllowed()
{
    return interactionAllowed.load();
}

std::optional<QByteArray> read(const QString& account, bool allowInteraction)
{
    const Keyring::Backend& keyring = backend(unavailable);
    // A missing item is a Done reply without data, so it comes back as an empty optional and not
    // as an exception.
    return checked(keyring.read(serviceName, account, interactive(allowInteraction)), unavailable).data;
}

void save(const QByteArray& data, const QString& account, bool allowInteraction)
{
    const Keyring::Backend& keyring = backend(saveFailed);
    checked(keyring.save(data, serviceName, account, interactive(allowInteraction)), saveFailed);
}

void remove(const QString& account)
{
    const Keyring::Backend& keyring = backend(removeFailed);
    checked(keyring.remove(serviceName, account), removeFailed);
}

} // namespace Vault
