// The setup preview of a text file, offscreen: the full-window preview with
// its zoom buttons and keys, the text's size at the zoom, and the inline
// pane that always shows the file at the system size.
#include "PageServer.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/view/ExpandedPreview.h"
#include "setup/view/ProjectSettingsView.h"
#include "setup/view/SetupFileText.h"
#include "setup/view/SetupPreview.h"
#include "ui/ElidedLabel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

namespace {

const QByteArray project = "{\"project\":{\"name\":\"Web\",\"operator\":\"O\",\"source_repo\":\"/s\","
                           "\"project_key\":\"QM\",\"status\":\"ready\",\"board\":{\"platform\":\"local\"},"
                           "\"workspaces\":{\"analysis\":\"/nowhere/a\",\"documentation\":\"/nowhere/d\"}},"
                           "\"setup\":{},\"csrf_token\":\"t\"}";
const QString text = QStringLiteral("{\"modules\": [\"<b>a</b> & **b**\"]}\n");

template <typename T> T* child(QWidget* view, const char* name)
{
    T* found = view->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// The shown preview content: inline on the engine page, or the full-window one.
SetupPreview* shownPreview(QWidget* view)
{
    for (SetupPreview* preview : view->findChildren<SetupPreview*>()) {
        if (preview->isVisible())
            return preview;
    }
    return nullptr;
}

qreal systemSize()
{
    return QApplication::font().pointSizeF();
}

void press(const QKeySequence& keys)
{
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keySequence(focus, keys);
}

} // namespace

class SetupPreviewTest : public QObject
{
    Q_OBJECT
private slots:
    void expandedPreviewZoomsAndGoesBack();
    void aLongTextArrivesWholeInSlices();
};

void SetupPreviewTest::expandedPreviewZoomsAndGoesBack()
{
    PageServer server;
    server.answer("/api/state", "application/json", project);
    server.answer("/api/setup/analysis/files", "application/json", R"({"files":["config/modules.json"]})");
    QJsonObject file{{"path", "config/modules.json"}, {"text", text}, {"sha256", "abc"}};
    server.answer("/api/setup/analysis/file", "application/json", QJsonDocument(file).toJson());
    ProjectSettingsTarget target;
    target.address = server.url();
    int done = 0;
    ProjectSettingsView view(target, [&] { ++done; });
    view.resize(900, 600);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    ProjectSettingsModel* model = view.model();
    QTRY_VERIFY(model->state() && !model->busy());
    model->select(SettingsPage::analysis);
    QTRY_VERIFY(model->file() && !model->busy());

    // Inline: the text as written, selectable, at the system size, no padding.
    SetupPreview* inlinePane = shownPreview(&view);
    QVERIFY(inlinePane);
    QCOMPARE(inlinePane->text()->text(), text);
    QVERIFY(inlinePane->text()->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(inlinePane->text()->font().pointSizeF(), systemSize());
    QCOMPARE(inlinePane->text()->font().family(),
             QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    QCOMPARE(inlinePane->text()->padding(), 0);

    child<QPushButton>(&view, "expand-setup-preview")->click();
    QVERIFY(model->previewExpanded());
    auto* expanded = view.findChild<ExpandedPreview*>();
    QVERIFY(expanded && expanded->isVisible());
    auto* back = child<QPushButton>(&view, "close-expanded-preview");
    auto* zoomOut = child<QPushButton>(&view, "preview-zoom-out");
    auto* zoomIn = child<QPushButton>(&view, "preview-zoom-in");
    auto* percent = child<QLabel>(&view, "preview-zoom");
    QCOMPARE(back->text(), QStringLiteral("Back to settings"));
    QCOMPARE(child<ElidedLabel>(&view, "expanded-preview-path")->fullText(),
             QStringLiteral("config/modules.json"));
    QCOMPARE(zoomOut->accessibleName(), QStringLiteral("Zoom out"));
    QCOMPARE(zoomIn->accessibleName(), QStringLiteral("Zoom in"));
    SetupPreview* large = shownPreview(&view);
    QVERIFY(large && large != inlinePane && expanded->isAncestorOf(large));
    QCOMPARE(large->text()->text(), text);
    QCOMPARE(large->text()->padding(), 16);

    // 100 is the floor: the key does nothing and the button is off.
    QCOMPARE(percent->text(), QStringLiteral("100%"));
    QVERIFY(!zoomOut->isEnabled());
    QVERIFY(zoomIn->isEnabled());
    press(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    QCOMPARE(model->zoomPercent(), 100);

    // Up in steps of 25 to 300, the ceiling; the font follows the zoom.
    press(QKeySequence(Qt::CTRL | Qt::Key_Equal));
    press(QKeySequence(Qt::CTRL | Qt::Key_Equal));
    QCOMPARE(percent->text(), QStringLiteral("150%"));
    QVERIFY(zoomOut->isEnabled());
    QCOMPARE(large->text()->font().pointSizeF(), systemSize() * 1.5);
    for (int step = 0; step < 6; ++step)
        press(QKeySequence(Qt::CTRL | Qt::Key_Equal));
    QCOMPARE(model->zoomPercent(), 300);
    QCOMPARE(percent->text(), QStringLiteral("300%"));
    QVERIFY(!zoomIn->isEnabled());
    press(QKeySequence(Qt::CTRL | Qt::Key_Equal));
    QCOMPARE(model->zoomPercent(), 300);
    zoomOut->click();
    QCOMPARE(model->zoomPercent(), 275);
    QCOMPARE(large->text()->font().pointSizeF(), systemSize() * 2.75);
    // The keys also work while the text, selectable, has the focus.
    large->text()->setFocus();
    QTRY_VERIFY(large->text()->hasFocus());
    press(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    QCOMPARE(model->zoomPercent(), 250);
    press(QKeySequence(Qt::CTRL | Qt::Key_Equal));
    QCOMPARE(model->zoomPercent(), 275);

    // Escape goes back to the settings, not out of the window; the zoom stays
    // but the inline pane keeps the system size.
    press(QKeySequence(Qt::Key_Escape));
    QCOMPARE(done, 0);
    QVERIFY(!model->previewExpanded());
    QVERIFY(!expanded->isVisible());
    QCOMPARE(model->zoomPercent(), 275);
    QCOMPARE(shownPreview(&view), inlinePane);
    QCOMPARE(inlinePane->text()->font().pointSizeF(), systemSize());

    // Opening again starts at 100; Escape on the settings is "Done" again.
    child<QPushButton>(&view, "expand-setup-preview")->click();
    QCOMPARE(percent->text(), QStringLiteral("100%"));
    QCOMPARE(large->text()->font().pointSizeF(), systemSize());
    back->click();
    QVERIFY(!model->previewExpanded());
    press(QKeySequence(Qt::Key_Escape));
    QCOMPARE(done, 1);
}

// A text of many slices ends up whole in the view, also when another one
// replaces it halfway, and the same text again changes nothing.
void SetupPreviewTest::aLongTextArrivesWholeInSlices()
{
    QString first;
    for (int line = 0; first.size() < 400'000; ++line)
        first += QStringLiteral("  \"line %1\": \"Строка with some text\",\n").arg(line);
    const QString second = first.left(150'000) + QStringLiteral("no line end at the very end");
    SetupFileText view;
    view.resize(600, 400);
    view.show();
    view.setText(first);
    QVERIFY(!view.complete());
    QVERIFY(view.document()->toPlainText().size() < first.size());
    QTRY_VERIFY(view.complete());
    QCOMPARE(view.toPlainText(), first);
    view.moveCursor(QTextCursor::End);
    view.setText(first);
    QVERIFY(view.textCursor().atEnd());

    view.setText(second);
    QCOMPARE(view.text(), second);
    QTRY_VERIFY(view.complete());
    QCOMPARE(view.toPlainText(), second);
    view.setText(QString());
    QVERIFY(view.complete());
    QCOMPARE(view.toPlainText(), QString());
}

QTEST_MAIN(SetupPreviewTest)
#include "tst_setuppreview.moc"
