/*
 * Hides and detaches a widget at once, leaving its deletion to the event loop.
 */
#include "ui/Dispose.h"

#include <QWidget>

namespace Widgets {

void dispose(QWidget* widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace Widgets
