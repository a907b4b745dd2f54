/*
 * Hands UTF-8 string pairs to L10n as QStrings, and recolours a widget's text through a copy of
 * its palette, so its other colours stay.
 */
#include "ui/ViewText.h"

#include "foundation/L10n.h"

#include <QPalette>
#include <QWidget>

namespace ViewText {

QString tr2(const char* english, const char* russian)
{
    return L10n::text(QString::fromUtf8(english), QString::fromUtf8(russian));
}

void setColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace ViewText
