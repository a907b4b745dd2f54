// The window module maps the web module only when a web view is first made,
// after the application exists, as the settings window does.
#include "PageServer.h"
#include "setup/view/WebViews.h"

#include <QApplication>
#include <QFile>
#include <QtTest>

namespace {

bool mapped(const char* library)
{
    // The kernel lists every mapped file with its path, so a part of the library's name is enough
    // to find it, whatever version suffix follows.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

QStringList warnings;

// Qt takes a plain function as message handler, which is why the list it fills sits at file scope.
void keep(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings.append(message);
}

} // namespace

class WebModuleTest : public QObject
{
    Q_OBJECT
private slots:
    void theFirstWebViewMapsTheModuleAndShowsThePage()
    {
        // Has to run before the first web view is made: the point is that linking and starting the
        // application alone bring none of these in.
        for (const char* library : {"libQt6WebEngineCore", "libquillmark-web", "libGLX_mesa"})
            QVERIFY2(!mapped(library), library);
        PageServer server;
        server.page("/", "<title>Queue</title><p>Runs</p>");
        qInstallMessageHandler(keep);
        QWidget window;
        window.resize(900, 600);
        QWidget* queue = WebViews::processQueue(server.url(), &window);
        QVERIFY(queue);
        window.show();
        QVERIFY(mapped("libquillmark-web"));
        QCOMPARE(queue->metaObject()->className(), "ProcessQueueView");
        // Looked up by class name through the meta-object, so the test itself needs no web engine
        // header or type.
        QObject* view = nullptr;
        for (QObject* child : queue->findChildren<QObject*>()) {
            if (child->inherits("QWebEngineView"))
                view = child;
        }
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->property("title").toString(), QStringLiteral("Queue"), 30000);
        qInstallMessageHandler(nullptr);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    }
};

QTEST_MAIN(WebModuleTest)
#include "tst_webmodule.moc"
