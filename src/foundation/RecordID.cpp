/*
 * Converts record identifiers between QUuid and one fixed text form.
 */
#include "foundation/RecordID.h"

#include <QRegularExpression>

namespace RecordID {

QString text(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parse(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // The pattern comes first because QUuid::fromString also takes text in braces, which must be
    // refused here.
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

} // namespace RecordID
