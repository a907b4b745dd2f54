#include "foundation/Preferences.h"

#include "foundation/AppIssue.h"
#include "foundation/L10n.h"

#include <QSettings>

namespace {

// QSettings shares its parsed file between instances, so a fresh instance per
// call is cheap and keeps every thread on its own object.
QSettings open()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmark"),
                     QStringLiteral("Quillmark"));
}

void commit(QSettings& settings)
{
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw AppIssue(L10n::text(QStringLiteral("Could not save the settings of Quillmark."),
                                  QStringLiteral("Не удалось сохранить настройки Quillmark.")));
}

} // namespace

namespace Preferences {

QVariant value(const QString& key)
{
    QSettings settings = open();
    settings.sync();
    return settings.value(key);
}

std::optional<QString> string(const QString& key)
{
    const QVariant stored = value(key);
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
    return stored.toBool();
}

void setValue(const QString& key, const QVariant& value)
{
    QSettings settings = open();
    settings.setValue(key, value);
    commit(settings);
}

void remove(const QString& key)
{
    QSettings settings = open();
    settings.remove(key);
    commit(settings);
}

} // namespace Preferences
