#include "foundation/VaultTask.h"

#include "foundation/Async.h"
#include "foundation/Vault.h"

namespace VaultTask {

QCoro::Task<std::optional<QByteArray>> read(QString account, bool allowInteraction)
{
    auto reading =
        Async::onWorker([account, allowInteraction] { return Vault::read(account, allowInteraction); });
    co_return co_await reading;
}

QCoro::Task<> save(QByteArray data, QString account, bool allowInteraction)
{
    auto saving =
        Async::onWorker([data, account, allowInteraction] { Vault::save(data, account, allowInteraction); });
    co_await saving;
}

QCoro::Task<> remove(QString account)
{
    auto removing = Async::onWorker([account] { Vault::remove(account); });
    co_await removing;
}

} // namespace VaultTask
