#include "setup/JsonSyntax.h"

#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

namespace JsonSyntax {

Place place(const QByteArray& data, const QJsonParseError& error)
{
    qsizetype offset = std::clamp<qsizetype>(error.offset, 0, data.size());
    // For these the reader has already taken the character it could not
    // use; for the others it stops at the offending one.
    switch (error.error) {
    case QJsonParseError::UnterminatedObject:
    case QJsonParseError::MissingNameSeparator:
    case QJsonParseError::UnterminatedArray:
    case QJsonParseError::MissingValueSeparator:
    case QJsonParseError::IllegalValue:
    case QJsonParseError::MissingObject:
        offset = qMax<qsizetype>(0, offset - 1);
        break;
    default:
        break;
    }
    const QString before = QString::fromUtf8(data.left(offset));
    return Place{before.count(QLatin1Char('\n')) + 1, before.size() - before.lastIndexOf(QLatin1Char('\n'))};
}

bool isBareValue(const QByteArray& data)
{
    // Qt's reader calls a bare value an illegal one; inside an array it reads.
    QJsonParseError wrapped{};
    const QJsonDocument bare = QJsonDocument::fromJson('[' + data + ']', &wrapped);
    return wrapped.error == QJsonParseError::NoError && bare.array().size() == 1;
}

} // namespace JsonSyntax
