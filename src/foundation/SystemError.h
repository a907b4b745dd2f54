#pragma once

#include <QString>

// One way to turn an errno value into an exception that a user can read.
namespace SystemError {
// The system's text for an errno value.
QString reason(int error);
// Throws AppIssue with reason(error), followed by ": " and `path` when one is given.
[[noreturn]] void raise(int error, const QString& path = QString());
} // namespace SystemError
