#pragma once

class QWidget;

namespace Widgets {
// Takes a widget out of view and deletes it once control is back in the
// event loop: it may hold the button whose click is still being handled.
void dispose(QWidget* widget);
} // namespace Widgets
