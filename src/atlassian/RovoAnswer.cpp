/*
 * Turns an unusable answer into an error for the user. shapeError hands the value to shape, which
 * recurses through it with a depth counter and returns a text made of counts, type names and
 * listed member names; invalid takes no value and gives a fixed text. The functions share no
 * changing state, so they can be called in any order.
 */
#include "atlassian/RovoAnswer.h"

#include "foundation/L10n.h"

#include <algorithm>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace RovoAnswer {

namespace {

// The member names that say something about an answer without revealing
// its content.
bool known(const QString& key)
{
    // Adding a name here makes it visible in error messages; a name outside the list is just
    // counted under other.
    static const QStringList keys{
        QStringLiteral("id"),      QStringLiteral("cloudId"),   QStringLiteral("url"),
        QStringLiteral("siteUrl"), QStringLiteral("resources"), QStringLiteral("accessibleResources"),
        QStringLiteral("sites"),   QStringLiteral("values"),    QStringLiteral("results"),
        QStringLiteral("data"),    QStringLiteral("result"),    QStringLiteral("content"),
        QStringLiteral("text"),    QStringLiteral("type"),      QStringLiteral("projects"),
        QStringLiteral("spaces"),  QStringLiteral("issues"),    QStringLiteral("error"),
        QStringLiteral("message"), QStringLiteral("status"),    QStringLiteral("key")};
    return keys.contains(key);
}

// Levels 0, 1 and 2 are opened. An object of five members at level 3 becomes object(5) and an
// array of five array(5)[], which also bounds the recursion.
constexpr int deepest = 3;

} // namespace

AppIssue invalid()
{
    return AppIssue::localized(
        "Atlassian returned an unexpected response. Check the provider before retrying.",
        "Atlassian вернул непредвиденный ответ. Проверьте результат в сервисе перед "
        "повторной попыткой.");
}

QString shape(const QJsonValue& value, int depth)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (depth >= deepest)
            return QStringLiteral("object(%1)").arg(object.size());
        QStringList keys;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (known(it.key()))
                keys << it.key();
        }
        std::sort(keys.begin(), keys.end());
        // Counts the unlisted names. For {"id": "x", "note": 1} keys holds id, others is 1 and the
        // result is object(id=text,other=1).
        const qsizetype others = object.size() - keys.size();
        QStringList parts;
        // Known members past the sixth are neither printed nor added to other.
        for (const QString& key : keys.mid(0, 6))
            parts << key + QLatin1Char('=') + shape(object.value(key), depth + 1);
        parts << QStringLiteral("other=%1").arg(others);
        return QStringLiteral("object(") + parts.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        QStringList parts;
        if (depth < deepest) {
            for (qsizetype i = 0; i < std::min<qsizetype>(2, array.size()); ++i)
                parts << shape(array.at(i), depth + 1);
        }
        return QStringLiteral("array(%1)[").arg(array.size()) + parts.join(QLatin1Char(',')) +
               QLatin1Char(']');
    }
    // Tells text that may hold a table from plain text without quoting either.
    if (value.isString())
        return value.toString().contains(QLatin1Char('|')) ? QStringLiteral("text(table-like)")
                                                           : QStringLiteral("text");
    if (value.isDouble())
        return QStringLiteral("number");
    // Booleans and null end up here.
    return QStringLiteral("other");
}

AppIssue shapeError(const QString& context, const QJsonValue& value)
{
    const QString described = shape(value);
    return AppIssue(L10n::text(QStringLiteral("Unexpected ") + context +
                                   QStringLiteral(" response format (") + described + QStringLiteral(")."),
                               QStringLiteral("Непредвиденный формат ответа ") + context +
                                   QStringLiteral(" (") + described + QStringLiteral(").")));
}

} // namespace RovoAnswer
