// The project settings window's widgets over a canned engine: the frame,
// Escape, the initial form's interlocks, the folder chooser and the
// workflow-stage editor.
#include "CannedEngine.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/view/BoundedText.h"
#include "setup/view/ProjectSettingsView.h"
#include "setup/view/SourceFields.h"

#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

namespace {

// An engine answer with an empty setup and a token. The windows loaded from it show the initial
// form, which is how the tests below get at settings-create.
const QByteArray noProject = R"({"setup":{},"csrf_token":"t"})";

// Finds a widget by object name and type. With two of one name the visible one wins, so the window
// has to be shown before this can tell them apart.
template <typename T> T* child(QWidget* view, const char* name)
{
    // The initial form and the pages share field names; the shown one counts.
    const QList<T*> found = view->findChildren<T*>(QString::fromLatin1(name));
    // Callers use the pointer without a check, so a missing name ends the run here with that name
    // instead of crashing later.
    if (found.isEmpty())
        qFatal("no child %s", name);
    for (T* widget : found) {
        if (widget->isVisible())
            return widget;
    }
    // With none on show the first hidden one is returned, which lets a test assert that a widget
    // exists but is not visible.
    return found.first();
}

// The slash in the id matters: JSON also allows it to be written as "\/", and the stage editor
// test expects to see it plain.
const QString workflowText = QStringLiteral(R"({"stages": [{"title": "T", "id": "a/b"}]})");

// The canned engine's answer with the analysis setup's error set.
QByteArray withSetupError(const QByteArray& raw, const QString& error)
{
    // The body starts after the blank line that ends the HTTP head, hence the 4 for its two line
    // ends. raw must contain that blank line.
    const qsizetype bodyStart = raw.indexOf("\r\n\r\n") + 4;
    QJsonObject answer = QJsonDocument::fromJson(raw.mid(bodyStart)).object();
    // This replaces the whole setup object, so nothing else the canned answer held under "setup"
    // survives. The rest of the answer stays as it was.
    answer["setup"] = QJsonObject{{"analysis", QJsonObject{{"status", "failed"}, {"error", error}}}};
    return CannedServer::answer("200 OK", QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

// A window over the canned engine on the analysis page, its file open.
std::unique_ptr<ProjectSettingsView> enginePage(
    CannedServer& server, std::function<void()> onDone = [] {}, QSize size = QSize(900, 600))
{
    ProjectSettingsTarget target;
    target.address = server.url();
    target.folder = QDir::tempPath();
    auto view = std::make_unique<ProjectSettingsView>(target, std::move(onDone));
    view->resize(size);
    view->show();
    // Both waits run the event loop, which the window and the server in this same process need to
    // get anywhere. The second one lets the first load finish before a page button is pressed.
    if (!QTest::qWaitForWindowExposed(view.get()) || !QTest::qWaitFor([&] { return !view->model()->busy(); }))
        return view;
    // click() runs the connected slots before it returns, so a load started by them already counts
    // as busy when the next line begins to wait.
    child<QPushButton>(view.get(), "settings-page-analysis")->click();
    if (!QTest::qWaitFor([&] { return !view->model()->busy(); }))
        qFatal("the engine page did not load");
    return view;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot ending in _data fills a
// table first, and the test of the same name then runs once for a row. The tests build their own
// server and window, so they share no widgets or model.
class SettingsViewTest : public QObject
{
    Q_OBJECT
private slots:
    void escapeIsDone();
    void initialFormInterlocks();
    void aFailedLoadShowsInTheFooterAndRefreshRetries();
    void stageButtonOnlyForWorkflowFiles_data();
    void stageButtonOnlyForWorkflowFiles();
    void stageEditorLocksTheWindow();
    void stageEditorCancelAndSave();
    void pageTitlesAreNeverCut_data();
    void pageTitlesAreNeverCut();
    void longTextsTakeAtMostFourLines_data();
    void longTextsTakeAtMostFourLines();
    void expandPreviewHasItsIcon();
};

void SettingsViewTest::escapeIsDone()
{
    CannedServer server(CannedServer::answer("200 OK", noProject));
    ProjectSettingsTarget target;
    target.address = server.url();
    int done = 0;
    ProjectSettingsView view(target, [&] { ++done; });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(!view.model()->busy());
    // Without a name findChild gives the first button it meets in the object tree, and that has to
    // be Done. A button added ahead of it breaks this check.
    QPushButton* firstButton = view.findChild<QPushButton*>();
    QCOMPARE(firstButton, child<QPushButton>(&view, "settings-done"));
    // The key goes to the window itself, not to a button. The count below must be exactly 1, so a
    // second handler that also closes would be noticed.
    QTest::keyClick(&view, Qt::Key_Escape);
    QCOMPARE(done, 1);
}

void SettingsViewTest::initialFormInterlocks()
{
    CannedServer server(CannedServer::answer("200 OK", noProject));
    ProjectSettingsTarget target;
    target.address = server.url();
    // The ampersand and the tags would come out changed if the name were treated as a button label
    // or as rich text on its way to the field.
    target.projectName = QStringLiteral("A & <b>B</b>");
    ProjectSettingsView view(target, [] {});
    view.show();
    QTRY_VERIFY(!view.model()->busy());
    QVERIFY(view.model()->state());
    auto* create = child<QPushButton>(&view, "settings-create");
    QVERIFY(create->isVisible());
    // The name is already filled in from the target, so the button is held back by what is still
    // empty: the source and the key, as the steps below show.
    QVERIFY(!create->isEnabled());
    QCOMPARE(child<QLineEdit>(&view, "settings-name")->text(), *target.projectName);

    // The chooser's folder becomes the source; cancelling changes nothing.
    std::optional<QString> chosen = QStringLiteral("/home/me/src");
    // Puts a function in place of the folder dialog, which would otherwise wait for a user. It
    // captures chosen by reference, so resetting that variable further down makes the same
    // function answer as a cancelled dialog.
    SourceFields::chooser() = [&](QWidget*) { return chosen; };
    QTest::mouseClick(child<QPushButton>(&view, "settings-browse"), Qt::LeftButton);
    QCOMPARE(view.model()->form.source, QStringLiteral("/home/me/src"));
    QCOMPARE(child<QLineEdit>(&view, "settings-source")->text(), QStringLiteral("/home/me/src"));
    chosen.reset();
    QTest::mouseClick(child<QPushButton>(&view, "settings-browse"), Qt::LeftButton);
    QCOMPARE(view.model()->form.source, QStringLiteral("/home/me/src"));
    QVERIFY(!child<QLineEdit>(&view, "settings-branch")->isVisible());

    // The branch field only for an https address.
    auto* source = child<QLineEdit>(&view, "settings-source");
    source->clear();
    // The capitals are deliberate: the scheme has to be recognised whatever its case.
    QTest::keyClicks(source, QStringLiteral("HTTPS://git.example.com/r.git"));
    QVERIFY(child<QLineEdit>(&view, "settings-branch")->isVisible());
    QVERIFY(!create->isEnabled());
    // One blank is enough to enable the button, so the key is tested for being empty and is not
    // trimmed first. The operator was not typed here, so the form must have filled it in.
    QTest::keyClicks(child<QLineEdit>(&view, "settings-key"), QStringLiteral(" "));
    QVERIFY(create->isEnabled());
    child<QLineEdit>(&view, "settings-operator")->clear();
    // clear() does not emit textEdited, while keys do. Typing a letter and deleting it makes a
    // real edit that ends in an empty field, and that must disable the button again.
    QTest::keyClicks(child<QLineEdit>(&view, "settings-operator"), QStringLiteral("x"));
    QTest::keyClick(child<QLineEdit>(&view, "settings-operator"), Qt::Key_Backspace);
    QVERIFY(!create->isEnabled());
    // The function refers to the local variable chosen, so it must not outlive this test.
    SourceFields::chooser() = nullptr;
}

void SettingsViewTest::aFailedLoadShowsInTheFooterAndRefreshRetries()
{
    // A failed load whose body carries a message: the footer has to show that sentence, not the
    // HTTP status.
    CannedServer server(CannedServer::answer("503 Service Unavailable", R"({"error":"Engine busy."})"));
    ProjectSettingsTarget target;
    target.address = server.url();
    ProjectSettingsView view(target, [] {});
    view.show();
    QTRY_VERIFY(!view.model()->busy());
    auto* status = child<BoundedText>(&view, "settings-status");
    QCOMPARE(status->text(), QStringLiteral("Engine busy."));
    auto* refresh = child<QPushButton>(&view, "settings-refresh");
    QVERIFY(refresh->isVisible());
    server.setAnswer(CannedServer::answer("200 OK", noProject));
    refresh->click();
    // No event loop has run since the click, so the button must disappear when the retry starts,
    // not when its answer arrives.
    QVERIFY(!refresh->isVisible());
    QTRY_VERIFY(!view.model()->busy());
    // status was looked up before the retry. The same widget must therefore stay in the window and
    // have its text emptied.
    QCOMPARE(status->text(), QString());
    QVERIFY(child<QPushButton>(&view, "settings-create")->isVisible());
}

void SettingsViewTest::stageButtonOnlyForWorkflowFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("shown");
    QTest::newRow("analysis workflow") << "config/workflow.json" << true;
    QTest::newRow("documentation workflow") << "system/workflow.json" << true;
    // This path ends in "config/workflow.json" too, so comparing just the end of the path would
    // wrongly show the button.
    QTest::newRow("same name elsewhere") << "templates/config/workflow.json" << false;
    QTest::newRow("other setup file") << "config/modules.json" << false;
}

void SettingsViewTest::stageButtonOnlyForWorkflowFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, shown);
    CannedServer server(CannedEngine::everyAnswer(workflowText, true, path));
    auto view = enginePage(server);
    QVERIFY(view->model()->file());
    // Checked first because the next line dereferences the optional file.
    QCOMPARE(view->model()->file()->path, path);
    auto* edit = child<QPushButton>(view.get(), "edit-workflow-stages");
    QCOMPARE(edit->isVisible(), shown);
    QCOMPARE(edit->text(), QStringLiteral("Edit workflow stages…"));
    // Enabled and visible are separate: this holds for the rows with a hidden button too, and the
    // busy phase below must change the first without touching the second.
    QVERIFY(edit->isEnabled());
    // Disabled while an action runs.
    child<QPushButton>(view.get(), "settings-refresh")->click();
    QVERIFY(view->model()->busy());
    QVERIFY(!edit->isEnabled());
    QTRY_VERIFY(!view->model()->busy());
    QVERIFY(edit->isEnabled());
    QCOMPARE(edit->isVisible(), shown);
}

void SettingsViewTest::stageEditorLocksTheWindow()
{
    CannedServer server(CannedEngine::everyAnswer(workflowText));
    int done = 0;
    auto view = enginePage(server, [&] { ++done; });
    ProjectSettingsModel* model = view->model();
    // A preview first, so that there is an approval to lock.
    child<QPushButton>(view.get(), "setup-preview")->click();
    QTRY_VERIFY(!model->busy());
    // The preview is closed again so that the page with the approve button is back on show for the
    // checks that follow.
    model->closePreview();
    QVERIFY(child<QPushButton>(view.get(), "setup-approve")->isVisible());
    QVERIFY(child<QPushButton>(view.get(), "setup-approve")->isEnabled());
    auto* editor = child<QPlainTextEdit>(view.get(), "stage-editor");
    QVERIFY(!editor->isVisible());

    child<QPushButton>(view.get(), "edit-workflow-stages")->click();
    // Opening the editor takes a request, so its text and focus can be checked only after the
    // model is idle.
    QTRY_VERIFY(!model->busy());
    QCOMPARE(model->problem(), QString());
    QVERIFY(editor->isVisible());
    QCOMPARE(view->focusWidget(), editor);
    QCOMPARE(editor->toPlainText(), *model->editStages());
    QVERIFY(editor->toPlainText().contains("\"a/b\""));
    QVERIFY(!child<QPushButton>(view.get(), "edit-workflow-stages")->isVisible());
    QVERIFY(!child<QPushButton>(view.get(), "expand-setup-preview")->isVisible());
    QVERIFY(!child<QListWidget>(view.get(), "setup-files")->isEnabled());
    QVERIFY(!child<QPushButton>(view.get(), "setup-preview")->isEnabled());
    QVERIFY(!child<QPushButton>(view.get(), "setup-approve")->isEnabled());
    for (const SettingsPage page : SettingsPages::allCases) {
        // Kept in a variable because constData() points into it and is used twice in the next
        // line.
        const QByteArray name = "settings-page-" + SettingsPages::rawValue(page).toUtf8();
        QVERIFY2(!child<QPushButton>(view.get(), name.constData())->isEnabled(), name.constData());
    }
    auto* refresh = child<QPushButton>(view.get(), "settings-refresh");
    QVERIFY(refresh->isVisible());
    QVERIFY(!refresh->isEnabled());
    // Saving and cancelling are the two ways out of the lock, so they have to stay enabled while
    // the controls checked above are not.
    QVERIFY(child<QPushButton>(view.get(), "stages-save")->isEnabled());
    QVERIFY(child<QPushButton>(view.get(), "stages-cancel")->isEnabled());

    // "Done" still closes, also by Escape from inside the editor.
    QTest::keyClick(editor, Qt::Key_Escape);
    QCOMPARE(done, 1);
    child<QPushButton>(view.get(), "settings-done")->click();
    QCOMPARE(done, 2);
}

void SettingsViewTest::stageEditorCancelAndSave()
{
    CannedServer server(CannedEngine::everyAnswer(workflowText));
    auto view = enginePage(server);
    ProjectSettingsModel* model = view->model();
    auto* open = child<QPushButton>(view.get(), "edit-workflow-stages");
    auto* editor = child<QPlainTextEdit>(view.get(), "stage-editor");
    open->click();
    QTRY_VERIFY(editor->isVisible());
    const QString fromFile = editor->toPlainText();

    // Cancel drops the typed text without a request; opening again starts
    // from the file.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral("typed"));
    QVERIFY(model->editStages()->endsWith("typed"));
    // The number of requests seen so far. Cancel must leave it unchanged.
    const qsizetype asked = server.heads.size();
    child<QPushButton>(view.get(), "stages-cancel")->click();
    QVERIFY(!editor->isVisible());
    QVERIFY(!model->editStages());
    QCOMPARE(server.heads.size(), asked);
    QVERIFY(open->isVisible());
    open->click();
    QTRY_VERIFY(editor->isVisible());
    QCOMPARE(editor->toPlainText(), fromFile);

    // Save: the edited text goes out as typed (a non-breaking space and a
    // line separator inside a string included), the row is disabled while
    // it runs, and the pane shows the engine's new file.
    editor->selectAll();
    // QTextDocument's plain text turns a non-breaking space into a blank and U+2028 into a line
    // break. Text read that way would reach the engine altered, and a raw line break inside a
    // string is not even valid JSON.
    editor->insertPlainText(QStringLiteral("[\n  {\"id\": \"a\u00a0b\u2028c\"}\n]"));
    // Differs from the typed array by its surrounding object, so the pane can show this text only
    // if it took it from the answer to the save.
    const QString saved = QStringLiteral("{\"stages\": [{\"id\": \"a\u00a0b\u2028c\"}]}\n");
    server.setAnswer(CannedEngine::everyAnswer(saved));
    child<QPushButton>(view.get(), "stages-save")->click();
    QVERIFY(model->busy());
    QVERIFY(!child<QPushButton>(view.get(), "stages-save")->isEnabled());
    QVERIFY(!child<QPushButton>(view.get(), "stages-cancel")->isEnabled());
    QTRY_VERIFY(!model->busy());
    QCOMPARE(model->problem(), QString());
    // One body is expected, so a second save would fail here too. Its keys stand in alphabetical
    // order, as QJsonObject writes them, and the typed line breaks and indentation between the
    // values are gone.
    QCOMPARE(
        CannedEngine::bodiesOf(server, "POST /api/settings/stages "),
        QList<QByteArray>{QStringLiteral("{\"engine\":\"analysis\",\"sha256\":\"abc\",\"stages\":[{\"id\":"
                                         "\"a\u00a0b\u2028c\"}],\"workspace\":\"%1\"}")
                              .arg(CannedEngine::analysisWorkspace)
                              .toUtf8()});
    QVERIFY(!editor->isVisible());
    QCOMPARE(model->file()->text, saved);
    QVERIFY(open->isVisible());
    QCOMPARE(child<BoundedText>(view.get(), "settings-status")->text(),
             QStringLiteral("Workflow saved. Preview the new version."));
}

void SettingsViewTest::pageTitlesAreNeverCut_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QStringLiteral("en");
    QTest::newRow("Russian") << QStringLiteral("ru");
}

// The sidebar keeps its width unless a title in the desktop's font needs more.
void SettingsViewTest::pageTitlesAreNeverCut()
{
    QFETCH(QString, language);
    // Set before the window is built, so that titles and sidebar width are worked out in this
    // language.
    Preferences::setValue(L10n::preferenceKey, language);
    CannedServer server(CannedEngine::everyAnswer(workflowText));
    auto view = enginePage(server);
    for (const SettingsPage page : SettingsPages::allCases) {
        auto* button =
            child<QPushButton>(view.get(), qPrintable("settings-page-" + SettingsPages::rawValue(page)));
        // sizeHint is the width the button asks for with its present text and font; anything
        // narrower could cut the title.
        QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
    }
    QVERIFY(child<QPushButton>(view.get(), "settings-page-source")->parentWidget()->width() >= 195);
    // The preference outlives the window, and the tests after this one compare English texts.
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
}

void SettingsViewTest::longTextsTakeAtMostFourLines_data()
{
    QTest::addColumn<QSize>("size");
    // The window's default and smallest sizes, which the settings cover fills.
    QTest::newRow("default") << QSize(1120, 755);
    QTest::newRow("smallest") << QSize(800, 560);
}

// The engine's error line and the footer's message show four lines at most;
// the rest scrolls within them and the whole text stays there to select.
void SettingsViewTest::longTextsTakeAtMostFourLines()
{
    QFETCH(QSize, size);
    QStringList lines;
    // Fourteen lines exceed four even where none of them wraps, so both window sizes need the
    // scroll bar.
    for (int line = 1; line <= 14; ++line)
        lines << QStringLiteral("Traceback line %1: a long engine message that wraps at narrow widths")
                     .arg(line);
    const QString error = lines.join(QLatin1Char('\n'));
    CannedServer server(withSetupError(CannedEngine::everyAnswer(workflowText), error));
    auto view = enginePage(
        server, [] {}, size);
    auto* shown = child<BoundedText>(view.get(), "setup-error");
    QTRY_VERIFY(shown->isVisible());
    QCOMPARE(shown->text(), error);
    const qreal fourLines = 4 * shown->lineStep();
    // The extra 1 leaves room for rounding to whole pixels. With a line step of 17.5 the limit is
    // 71, and the next check wants more than 52.5, so a box shrunk to three lines fails as well.
    QVERIFY(shown->viewport()->height() <= fourLines + 1);
    QVERIFY(shown->viewport()->height() > 3 * shown->lineStep());
    QVERIFY(shown->lineCount() > 4);
    // A maximum above 0 means there is text outside the visible part that can be scrolled to.
    QVERIFY(shown->verticalScrollBar()->maximum() > 0);
    // The file list keeps its room.
    QVERIFY(child<QListWidget>(view.get(), "setup-files")->height() > 2 * fourLines);

    // The same long text now arrives as the body of a failed request, which puts it in the footer
    // instead of on the page.
    server.setAnswer(CannedServer::answer("503 Service Unavailable",
                                          QJsonDocument(QJsonObject{{"error", error}}).toJson()));
    child<QPushButton>(view.get(), "settings-refresh")->click();
    QTRY_VERIFY(!view->model()->busy());
    auto* status = child<BoundedText>(view.get(), "settings-status");
    QCOMPARE(status->text(), error);
    // Retried because the layout may settle only after the text has been set.
    QTRY_VERIFY(status->viewport()->height() <= 4 * status->lineStep() + 1);
    QVERIFY(status->viewport()->height() > 3 * status->lineStep());
    QVERIFY(status->lineCount() > 4);
}

void SettingsViewTest::expandPreviewHasItsIcon()
{
    CannedServer server(CannedEngine::everyAnswer(workflowText));
    auto view = enginePage(server);
    const QIcon icon = child<QPushButton>(view.get(), "expand-setup-preview")->icon();
    // Asks for a pixmap because an icon made from a missing file need not be null itself, while
    // its pixmap is.
    QVERIFY(!icon.pixmap(16, 16).isNull());
}

// Creates a full QApplication, which widgets need. The include after it brings in moc's output,
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(SettingsViewTest)
#include "tst_settingsview.moc"
