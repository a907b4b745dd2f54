/*
 * Typed reads and writes of the stored settings on top of PreferenceFile. Both writers pass
 * through the local change(), which turns a failed save into an AppIssue in the current language,
 * while the typed reads fall back to an absent or false result when a key has no value.
 */
#include "foundation/Preferences.h"

#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/PreferenceFile.h"

namespace {

void change(const QString& key, const std::optional<QVariant>& value)
{
    if (!PreferenceFile::change(key, value))
        throw AppIssue(L10n::text(QStringLiteral("Could not save the settings of Quillmark."),
                                  QStringLiteral("Не удалось сохранить настройки Quillmark.")));
}

} // namespace

namespace Preferences {

QVariant value(const QString& key)
{
    return PreferenceFile::value(key);
}

std::optional<QString> string(const QString& key)
{
    const QVariant stored = value(key);
    // A value of another type counts as absent instead of being converted to text.
    if (!stored.isValid() || stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

bool boolean(const QString& key)
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return false;
    // INI files keep booleans as the words "true" and "false".
    if (stored.typeId() == QMetaType::QString)
        return stored.toString() == u"true";
    // Reached when the stored variant is not text, for example one that still holds a real bool.
    return stored.toBool();
}

void setValue(const QString& key, const QVariant& value)
{
    change(key, value);
}

void remove(const QString& key)
{
    change(key, std::nullopt);
}

} // namespace Preferences
