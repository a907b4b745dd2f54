#pragma once

#include <QString>

// One way to turn an errno value into an exception, for the two kinds that
// callers expect: AppIssue for what a user reads, std::system_error where a
// caller or its tests look at the code.
namespace SystemError {
// The system's text for an errno value.
QString reason(int error);
// Throws AppIssue with reason(error), followed by ": " and `path` when one is given.
[[noreturn]] void raise(int error, const QString& path = QString());
// Throws std::system_error in the generic category.
[[noreturn]] void raiseStandard(int error);
} // namespace SystemError
