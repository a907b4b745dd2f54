#pragma once

#include <QIcon>

class QColor;
class QPixmap;

// An icon of the desktop's freedesktop theme, or the small one bundled in the
// resources' icons folder when the theme lacks it (or there is no theme).
namespace ThemeIcon {
QIcon named(const QString& themeName, const QString& bundled);
// The bundled icon alone, none when this build lacks it.
QIcon bundled(const QString& name);
// The icon drawn at `size` in one colour, so a symbol takes a tint.
QPixmap tinted(const QIcon& icon, const QColor& color, int size, qreal devicePixelRatio = 1.0);
} // namespace ThemeIcon
