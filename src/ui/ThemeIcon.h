#pragma once

#include <QIcon>

// An icon of the desktop's freedesktop theme, or the small one bundled in the
// resources' icons folder when the theme lacks it (or there is no theme).
namespace ThemeIcon {
QIcon named(const QString& themeName, const QString& bundled);
// The bundled icon alone, none when this build lacks it.
QIcon bundled(const QString& name);
} // namespace ThemeIcon
