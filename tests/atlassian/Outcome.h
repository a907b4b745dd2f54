#pragma once

#include "atlassian/RovoCancelled.h"
#include "foundation/AppIssue.h"
#include "foundation/ProviderError.h"

#include <QCoroTask>
#include <QString>

// QCoro's waitFor does not pass a thrown error on, so each awaited call is
// wrapped into one text: its value (empty for none), "error: <message>"
// or "cancelled".
namespace Outcome {

template <typename Value, typename Describe>
QCoro::Task<QString> of(QCoro::Task<Value> task, Describe describe)
{
    try {
        if constexpr (std::is_void_v<Value>) {
            co_await std::move(task);
            co_return QString();
        } else {
            co_return describe(co_await std::move(task));
        }
    } catch (const RovoCancelled&) {
        co_return QStringLiteral("cancelled");
    } catch (const std::exception& error) {
        co_return QStringLiteral("error: ") + AppIssue::describe(error);
    }
}

template <typename Value, typename Describe> QString wait(QCoro::Task<Value> task, Describe describe)
{
    return QCoro::waitFor(of(std::move(task), std::move(describe)));
}

inline QString wait(QCoro::Task<> task)
{
    return QCoro::waitFor(of(std::move(task), [] { return QString(); }));
}

inline QString wait(QCoro::Task<QString> task)
{
    return QCoro::waitFor(of(std::move(task), [](const QString& value) { return value; }));
}

} // namespace Outcome
