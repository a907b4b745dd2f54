#include "setup/InstallationPolling.h"

#include "foundation/AppIssue.h"

#include <QCoroTimer>
#include <QPointer>

InstallationPolling::InstallationPolling(std::chrono::milliseconds pause, Read read, QObject* parent)
    : QObject(parent), m_pause(pause), m_read(std::move(read))
{
}

std::optional<QCoro::Task<>> InstallationPolling::follow(const std::optional<QString>& status)
{
    if (m_followed && *m_followed == status)
        return std::nullopt;
    m_followed = status;
    const quint64 generation = ++m_generation;
    if (status != std::optional<QString>(QString::fromUtf8("installing")))
        return std::nullopt;
    return poll(generation);
}

QCoro::Task<> InstallationPolling::poll(quint64 generation)
{
    QPointer self(this);
    // Storing a state with another status follows it, which ends this poll.
    while (self && generation == m_generation) {
        co_await QCoro::sleepFor(m_pause);
        if (!self || generation != m_generation)
            co_return;
        QString failure;
        try {
            auto reading = m_read();
            const SetupState state = co_await reading;
            if (!self || generation != m_generation)
                co_return;
            emit polled(state);
        } catch (const std::exception& error) {
            failure = AppIssue::describe(error);
        }
        if (!self)
            co_return;
        if (!failure.isEmpty()) {
            // The status is followed anew, so the next state that still says
            // "installing" (a refresh) polls again instead of leaving the
            // window waiting for good.
            if (generation == m_generation)
                m_followed.reset();
            emit failed(failure);
            co_return;
        }
    }
}
