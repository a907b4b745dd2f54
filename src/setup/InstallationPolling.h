#pragma once

#include "setup/SetupState.h"

#include <chrono>
#include <functional>
#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QString>

// Reads the engine's state again and again while its project installs. The
// owner follows the status of every state it stores, the polled ones too: a
// new status ends the running poll, and a new "installing" one starts the
// next. A poll also ends at its first failed read, which it reports instead
// of retrying (the next state stored that says "installing" polls again),
// and with its object.
class InstallationPolling : public QObject
{
    Q_OBJECT
public:
    using Read = std::function<QCoro::Task<SetupState>()>;

    // The pause comes before every read.
    InstallationPolling(std::chrono::milliseconds pause, Read read, QObject* parent = nullptr);

    // The poll to start, when the status is newly "installing"; the owner
    // detaches it.
    std::optional<QCoro::Task<>> follow(const std::optional<QString>& status);

signals:
    // A state the poll read, for the owner to store.
    void polled(const SetupState& state);
    // The read's failure; the poll has ended.
    void failed(const QString& problem);

private:
    QCoro::Task<> poll(quint64 generation);

    std::chrono::milliseconds m_pause;
    Read m_read;
    // The status last followed, and the generation of the poll it started.
    std::optional<std::optional<QString>> m_followed;
    quint64 m_generation = 0;
};
