#pragma once

#include "foundation/InterfaceLanguage.h"

#include <QStringList>

// Every visible text is written at its point of use in both languages; this
// picks the one of the current interface language.
namespace L10n {
// Application-wide (not per profile) user-defaults key of the language.
inline const QString preferenceKey = QStringLiteral("quillmark.interfaceLanguage");

// Follows the setting at once, whichever process changed it.
InterfaceLanguage language();
InterfaceLanguage resolve(const std::optional<QString>& stored, const QStringList& preferred);
QString text(const QString& english, const QString& russian);
QString changesRequested();
} // namespace L10n
