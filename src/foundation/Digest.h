#pragma once

#include <QByteArray>
#include <QString>

namespace Digest {
// SHA-256 as lower-case hexadecimal, two digits a byte: the one digest form
// of the program.
QString sha256(const QByteArray& data);
} // namespace Digest
