#pragma once

#include <array>
#include <optional>
#include <QLocale>
#include <QString>

// The two languages of the interface, in the order the language picker lists them.
enum class InterfaceLanguage { English, Russian };

namespace InterfaceLanguages {
inline constexpr std::array<InterfaceLanguage, 2> allCases{InterfaceLanguage::English,
                                                           InterfaceLanguage::Russian};

// "en" or "ru": also what prompts and engine arguments carry.
QString rawValue(InterfaceLanguage language);
// Exactly "en" or "ru", case-sensitive.
std::optional<InterfaceLanguage> fromRawValue(QStringView raw);
QString nativeName(InterfaceLanguage language);
QLocale locale(InterfaceLanguage language);
} // namespace InterfaceLanguages
