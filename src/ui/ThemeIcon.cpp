/*
 * Finds icons by name, the desktop theme first and the bundled SVG second, and recolours them for
 * use as symbols.
 */
#include "ui/ThemeIcon.h"

#include "foundation/Resources.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>

namespace ThemeIcon {

QIcon bundled(const QString& name)
{
    const QString file = Resources::path(QStringLiteral("icons/%1.svg").arg(name));
    return file.isEmpty() ? QIcon() : QIcon(file);
}

QIcon named(const QString& themeName, const QString& bundledName)
{
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    return bundled(bundledName);
}

QPixmap tinted(const QIcon& icon, const QColor& color, int size, qreal devicePixelRatio)
{
    QPixmap pixmap = icon.pixmap(QSize(size, size), devicePixelRatio);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the icon's transparency and replaces its colours, so the fill below shows
    // only where the icon was drawn.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

} // namespace ThemeIcon
