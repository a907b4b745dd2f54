#include "foundation/Digest.h"

#include <QCryptographicHash>

namespace Digest {

QString sha256(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace Digest
