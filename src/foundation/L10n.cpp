#include "foundation/L10n.h"

#include "foundation/Preferences.h"

#include <QLocale>

namespace L10n {

InterfaceLanguage resolve(const std::optional<QString>& stored, const QStringList& preferred)
{
    if (stored) {
        if (const auto language = InterfaceLanguages::fromRawValue(*stored))
            return *language;
    }
    for (const QString& identifier : preferred) {
        // The language code decides, not the region: "en-RU" is English.
        const QString code = identifier.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
        if (code == u"en")
            return InterfaceLanguage::English;
        if (code == u"ru")
            return InterfaceLanguage::Russian;
    }
    return InterfaceLanguage::English;
}

InterfaceLanguage language()
{
    const std::optional<QString> stored = Preferences::string(preferenceKey);
    if (stored) {
        if (const auto language = InterfaceLanguages::fromRawValue(*stored))
            return *language;
    }
    return resolve(std::nullopt, QLocale::system().uiLanguages());
}

QString text(const QString& english, const QString& russian)
{
    return language() == InterfaceLanguage::Russian ? russian : english;
}

QString changesRequested()
{
    return text(QStringLiteral("Changes requested"), QStringLiteral("Запрошены изменения"));
}

} // namespace L10n
