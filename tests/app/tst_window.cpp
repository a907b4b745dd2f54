#include "app/QuillmarkApp.h"

#include <QTest>

class WindowTest : public QObject
{
    Q_OBJECT
private slots:
    void titleAndSizes()
    {
        QuillmarkWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Quillmark"));
        QCOMPARE(window.objectName(), QStringLiteral("workspace"));
        QCOMPARE(window.size(), QSize(1120, 755));
        QCOMPARE(window.minimumSize(), QSize(800, 560));
    }
};

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
