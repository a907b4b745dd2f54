#include "foundation/InterfaceLanguage.h"

namespace InterfaceLanguages {

QString rawValue(InterfaceLanguage language)
{
    return language == InterfaceLanguage::Russian ? QStringLiteral("ru") : QStringLiteral("en");
}

std::optional<InterfaceLanguage> fromRawValue(QStringView raw)
{
    if (raw == u"en")
        return InterfaceLanguage::English;
    if (raw == u"ru")
        return InterfaceLanguage::Russian;
    return std::nullopt;
}

QString nativeName(InterfaceLanguage language)
{
    return language == InterfaceLanguage::Russian ? QStringLiteral("Русский") : QStringLiteral("English");
}

QLocale locale(InterfaceLanguage language)
{
    return QLocale(rawValue(language));
}

} // namespace InterfaceLanguages
