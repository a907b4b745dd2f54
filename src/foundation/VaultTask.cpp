/*
 * Runs the blocking Vault calls on worker threads and hands their results back as awaitable tasks.
 */
#include "foundation/VaultTask.h"

#include "foundation/Async.h"
#include "foundation/Vault.h"

namespace VaultTask {

QCoro::Task<std::optional<QByteArray>> read(QString account, bool allowInteraction)
{
    // The arguments are captured by value, so the job does not depend on the caller's variables
    // while it runs.
    return Async::onWorker([account, allowInteraction] { return Vault::read(account, allowInteraction); });
}

QCoro::Task<> save(QByteArray data, QString account, bool allowInteraction)
{
    return Async::onWorker(
        [data, account, allowInteraction] { Vault::save(data, account, allowInteraction); });
}

QCoro::Task<> remove(QString account)
{
    return Async::onWorker([account] { Vault::remove(account); });
}

} // namespace VaultTask
