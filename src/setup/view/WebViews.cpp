#include "setup/view/WebViews.h"

#include "foundation/L10n.h"

#include <dlfcn.h>
#include <QFile>
#include <QFileInfo>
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

// The web module sits beside the window module, wherever that was loaded
// from: the installed tree, the build tree, or a test that links it.
const Module& module()
{
    static const Module loaded = [] {
        Module found;
        Dl_info self{};
        if (!dladdr(reinterpret_cast<void*>(&module), &self) || !self.dli_fname)
            return found;
        shareOpenGLContexts();
        const QByteArray path =
            QFile::encodeName(QFileInfo(QFile::decodeName(self.dli_fname)).absolutePath() +
                              QStringLiteral("/libquillmark-web.so"));
        // Never unloaded: Chromium's threads outlive any one view.
        void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle)
            return found;
        found.processQueue = reinterpret_cast<QueueMaker>(dlsym(handle, "quillmark_web_process_queue"));
        found.setupPreview = reinterpret_cast<PreviewMaker>(dlsym(handle, "quillmark_web_setup_preview"));
        return found;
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
