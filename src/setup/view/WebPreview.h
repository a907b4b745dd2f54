#pragma once

#include <QUrl>

class QWidget;

// What the settings window asks of the engine's rendered preview page. The
// page's view lives in the web module, so the window holds it through this.
class WebPreview
{
public:
    virtual ~WebPreview() = default;

    virtual QWidget* widget() = 0;
    virtual QUrl document() const = 0;
    virtual void setZoom(qreal zoom) = 0;
};
