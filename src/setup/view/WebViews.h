#pragma once

#include <QUrl>

class QWidget;
class WebPreview;

// The settings window's web views. They live in a module of their own,
// mapped when the first one is made, so that the window starts and idles
// without Chromium's libraries.
namespace WebViews {

// The engine's process queue, browsing from the server's address. Should
// the module fail to load, the view made instead says so.
QWidget* processQueue(const QUrl& server, QWidget* parent);

// The engine's rendered page of a setup file at the zoom, or null should the
// module fail to load: the file's text is shown then, as for other files.
WebPreview* setupPreview(const QUrl& document, qreal zoom, QWidget* parent);

} // namespace WebViews
