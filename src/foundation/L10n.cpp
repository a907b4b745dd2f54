#include "foundation/L10n.h"

#include "foundation/PreferenceFile.h"

#include <mutex>
#include <QLocale>

namespace {

InterfaceLanguage readLanguage()
{
    const QVariant stored = PreferenceFile::value(L10n::preferenceKey);
    if (stored.typeId() == QMetaType::QString) {
        if (const auto language = InterfaceLanguages::fromRawValue(stored.toString()))
            return *language;
    }
    return L10n::resolve(std::nullopt, QLocale::system().uiLanguages());
}

} // namespace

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
    // Every text asks, a few hundred times while the window starts alone.
    static std::mutex guard;
    static std::optional<std::pair<PreferenceFile::Stamp, InterfaceLanguage>> known;
    const PreferenceFile::Stamp now = PreferenceFile::stamp();
    const std::lock_guard lock(guard);
    if (!known || known->first != now)
        known.emplace(now, readLanguage());
    return known->second;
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
