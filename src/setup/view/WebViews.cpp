#include "setup/view/WebViews.h"

#include "foundation/L10n.h"
#include "foundation/SiblingModule.h"

#include <dlfcn.h>
#include <QLabel>
#include <QOpenGLContext>

// Exported by Qt GUI without a public declaration: what the application sets
// up at start when asked to share OpenGL contexts.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

// Qt WebEngine renders through contexts that share with one global context.
// Qt makes that context at start when asked to, mapping the whole OpenGL
// stack into every window; made here, only a window that shows a web page
// pays for it. It lives as long as the process, as the module does.
void shareOpenGLContexts()
{
    if (!QOpenGLContext::globalShareContext()) {
        auto* context = new QOpenGLContext;
        context->create();
        qt_gl_set_global_share_context(context);
    }
}

using QueueMaker = QWidget* (*)(const QUrl&, QWidget*);
using PreviewMaker = WebPreview* (*)(const QUrl&, qreal, QWidget*);

struct Module
{
    QueueMaker processQueue = nullptr;
    PreviewMaker setupPreview = nullptr;
};

const Module& module()
{
    static const Module loaded = [] {
        shareOpenGLContexts();
        const SiblingModule web(reinterpret_cast<const void*>(&module), "libquillmark-web.so",
                                RTLD_NOW | RTLD_LOCAL);
        return Module{web.entry<QueueMaker>("quillmark_web_process_queue"),
                      web.entry<PreviewMaker>("quillmark_web_setup_preview")};
    }();
    return loaded;
}

} // namespace

QWidget* WebViews::processQueue(const QUrl& server, QWidget* parent)
{
    if (const QueueMaker make = module().processQueue)
        return make(server, parent);
    auto* notice = new QLabel(parent);
    notice->setObjectName(QStringLiteral("process-queue-unavailable"));
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignCenter);
    notice->setText(
        L10n::text(QStringLiteral("The process queue cannot be shown: its web view is missing."),
                   QStringLiteral("Очередь процессов нельзя показать: нет её веб-представления.")));
    return notice;
}

WebPreview* WebViews::setupPreview(const QUrl& document, qreal zoom, QWidget* parent)
{
    const PreviewMaker make = module().setupPreview;
    return make ? make(document, zoom, parent) : nullptr;
}
