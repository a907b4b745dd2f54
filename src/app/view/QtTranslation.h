#pragma once

#include <QLocale>

// Qt's own texts (standard dialogs, buttons, context menus) in the interface
// language, from the translations that come with Qt.
namespace QtTranslation {
void apply(const QLocale& locale);
} // namespace QtTranslation
