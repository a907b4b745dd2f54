#pragma once

#include "foundation/AppIssue.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace TestSupport {

template <typename T> struct Finished
{
    std::optional<T> value;
    QString failure;
};

// Runs a task to its end in a local event loop; a thrown error's text goes to
// failure. (QCoro::waitFor of this QCoro version never returns when the
// awaited task throws.)
template <typename T> Finished<T> finish(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    Finished<T> outcome;
    auto wait = [&]() -> QCoro::Task<> {
        try {
            outcome.value = co_await std::move(task);
        } catch (const std::exception& error) {
            outcome.failure = AppIssue::describe(error);
        }
        done = true;
        loop.quit();
    };
    auto waiting = wait();
    if (!done)
        loop.exec();
    return outcome;
}

} // namespace TestSupport
