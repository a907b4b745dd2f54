// The entry points of the web module, found by name when the settings
// window first needs a web view.
#include "setup/view/ProcessQueueView.h"
#include "setup/view/SetupHTMLPreview.h"

extern "C" Q_DECL_EXPORT QWidget* quillmark_web_process_queue(const QUrl& server, QWidget* parent)
{
    return new ProcessQueueView(server, parent);
}

extern "C" Q_DECL_EXPORT WebPreview* quillmark_web_setup_preview(const QUrl& document, qreal zoom,
                                                                 QWidget* parent)
{
    return new SetupHTMLPreview(document, zoom, parent);
}
