#include "foundation/SystemError.h"

#include "foundation/AppIssue.h"

#include <cstring>

namespace SystemError {

QString reason(int error)
{
    char buffer[256];
    // The GNU variant returns the text, which may or may not be the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

void raise(int error, const QString& path)
{
    throw AppIssue(path.isEmpty() ? reason(error) : reason(error) + QStringLiteral(": ") + path);
}

} // namespace SystemError
