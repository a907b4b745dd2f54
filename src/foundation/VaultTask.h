#pragma once

#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QString>

// The keyring calls of code that runs on the main thread. The Secret Service
// may take its time to answer (a locked keyring, a busy session bus), so each
// call runs on the worker pool and the window keeps drawing meanwhile.
namespace VaultTask {
QCoro::Task<std::optional<QByteArray>> read(QString account, bool allowInteraction = true);
QCoro::Task<> save(QByteArray data, QString account, bool allowInteraction = true);
QCoro::Task<> remove(QString account);
} // namespace VaultTask
