/*
 * Checks which file references in a message body turn into buttons on a bubble, and where a click
 * on such a button leads: to project settings, to a preview window or to the file manager. The
 * tests share one temporary root with a chat folder and a project folder, made in initTestCase(),
 * and files that one test creates there stay for the later ones. A handler registered for file
 * URLs collects what would have been opened, and init() empties it before each test. The last
 * tests cover the text itself: copying, alignment and wrapping.
 */
#include "OpenedUrls.h"
#include "session/view/WorkspaceBubble.h"
#include "setup/SetupFiles.h"
#include "TestSupport.h"
#include "ui/SelectableText.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Makes the missing parent folders first, since opening a file for writing does not create them.
// The file ends up empty even if it had content before.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class BubbleViewTest : public QObject
{
    Q_OBJECT

    QTemporaryDir root;
    QString chat;
    QString project;
    OpenedUrls opened;

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        // The temporary directory may itself be reached through a link. Its resolved form is used
        // because the tests compare the paths a bubble reports as exact strings.
        chat = QDir(root.path()).canonicalPath() + QStringLiteral("/Sessions/chat");
        project = QDir(root.path()).canonicalPath() + QStringLiteral("/Projects/p");
        QDir().mkpath(chat);
        QDir().mkpath(project);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    }
    // The handler is registered for the whole process, so it is taken back once the tests are
    // over.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void init() { opened.urls.clear(); }

    // Paths are relative to the project's .quillmark-dashboard folder. The accepted rows sit under
    // analysis or documentation, directly or below source-setups with a name in between. The
    // refused rows each break one condition: a .txt among the templates, an unlisted state file,
    // another engine's folder, or no engine folder in the path.
    void setupFiles_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("setup");
        QTest::newRow("template") << "analysis/templates/brd.md" << true;
        QTest::newRow("deep template") << "documentation/templates/a/b.md" << true;
        QTest::newRow("config json") << "analysis/config/stages.json" << true;
        QTest::newRow("system json") << "documentation/system/x.json" << true;
        QTest::newRow("plan") << "analysis/analysis/plan.json" << true;
        QTest::newRow("knowledge inventory") << "documentation/knowledge/inventory.json" << true;
        QTest::newRow("state file") << "analysis/.quillmark/setup-job.json" << true;
        QTest::newRow("source setup") << "source-setups/api/analysis/config/a.json" << true;
        QTest::newRow("text in templates") << "analysis/templates/notes.txt" << false;
        QTest::newRow("other state file") << "analysis/.quillmark/secret.json" << false;
        QTest::newRow("other engine") << "design/config/a.json" << false;
        QTest::newRow("dashboard state") << "dashboard-state.json" << false;
        QTest::newRow("source setup without engine") << "source-setups/api/config/a.json" << false;
    }
    void setupFiles()
    {
        QFETCH(QString, relative);
        QFETCH(bool, setup);
        // This test creates none of these files, so the answer is expected even for a path with
        // nothing behind it.
        const QString file = project + QStringLiteral("/.quillmark-dashboard/") + relative;
        QCOMPARE(SetupFiles::isSetupFile(file, project), setup);
        // Outside the engine's data folder nothing counts.
        QVERIFY(!SetupFiles::isSetupFile(project + QLatin1Char('/') + relative, project));
    }

    // The path reads as one inside the project's data folder, but its documentation part is a link
    // to a different temporary directory. Comparing path text alone would accept the location, so
    // the link has to be resolved for the refusal.
    void setupFileThroughLinkOutsideIsRefused()
    {
        QTemporaryDir outside;
        touch(outside.path() + QStringLiteral("/config/a.json"));
        const QString engine = project + QStringLiteral("/.quillmark-dashboard/documentation");
        // Makes just the parent folder: the link can be created only while nothing else has the
        // name documentation.
        QDir().mkpath(QFileInfo(engine).absolutePath());
        QVERIFY(QFile::link(outside.path(), engine));
        QVERIFY(!SetupFiles::isSetupFile(engine + QStringLiteral("/config/a.json"), project));
        // Removes the link and leaves its target alone, so later tests find no redirected folder
        // in the shared project.
        QFile::remove(engine);
    }

    // The body names ten deliverables, a settings file, a README, a missing file and a path that
    // climbs out of the chat folder. Nine references are expected: f0 to f7 in the order of the
    // text, then the settings file, which survives the limit of eight although it is named after
    // f8 and f9.
    void referencesAreCappedAndOrdered()
    {
        QString body;
        for (int i = 0; i < 10; ++i) {
            touch(chat + QStringLiteral("/deliverables/f%1.md").arg(i));
            body += QStringLiteral("`deliverables/f%1.md` ").arg(i);
        }
        const QString setup = project + QStringLiteral("/.quillmark-dashboard/analysis/config/stages.json");
        const QString plain = project + QStringLiteral("/README.md");
        touch(setup);
        touch(plain);
        body += QStringLiteral("`%1` `%2` `deliverables/missing.md` `../../../etc/passwd`").arg(setup, plain);
        WorkspaceBubble bubble(WorkspaceMessage(QStringLiteral("Codex · Аналитик"), body), chat, project);
        const QStringList references = bubble.references();
        QCOMPARE(references.size(), 9);
        QCOMPARE(references.first(), chat + QStringLiteral("/deliverables/f0.md"));
        QCOMPARE(references.at(7), chat + QStringLiteral("/deliverables/f7.md"));
        QCOMPARE(references.last(), setup);
        // Buttons pair with references one to one and in the same order; the button shows the bare
        // file name and its tooltip the full path.
        const QList<QToolButton*> buttons = bubble.findChildren<QToolButton*>();
        QCOMPARE(buttons.size(), 9);
        QCOMPARE(buttons.first()->text(), QStringLiteral("f0.md"));
        QCOMPARE(buttons.first()->toolTip(), references.first());
    }

    void fileNamesShowAsWritten()
    {
        const QString file = chat + QStringLiteral("/deliverables/R&D <b>x.md");
        touch(file);
        WorkspaceBubble bubble(
            WorkspaceMessage(QStringLiteral("Quillmark"), QStringLiteral("`deliverables/R&D <b>x.md`")), chat,
            project);
        QCOMPARE(bubble.references(), QStringList{file});
        const QToolButton* button = bubble.findChild<QToolButton*>();
        // Qt takes a single ampersand in button text as a shortcut marker and does not draw it.
        // Doubling it keeps the character visible, so R&D is set as R&&D and creates no shortcut.
        QVERIFY(QKeySequence::mnemonic(button->text()).isEmpty());
        QCOMPARE(button->text(), QStringLiteral("R&&D <b>x.md"));
        // Tooltips are drawn as rich text when they look like markup, so the angle brackets of a
        // file name have to be escaped there, unlike in the button text.
        QVERIFY(button->toolTip().contains(QStringLiteral("&lt;b&gt;x.md")));
    }

    // Passes one folder as both chat and project, and names the same file first by relative and
    // then by absolute path. Both spellings have to come down to a single reference.
    void sameFolderNamesAFileOnce()
    {
        // A legacy chat's folder is also its project's folder.
        const QString setup = chat + QStringLiteral("/.quillmark-dashboard/analysis/templates/brd.md");
        touch(setup);
        const QString body =
            QStringLiteral("`.quillmark-dashboard/analysis/templates/brd.md` and `%1`").arg(setup);
        QStringList seen;
        WorkspaceBubble bubble(WorkspaceMessage(QStringLiteral("Quillmark"), body), chat, chat);
        connect(&bubble, &WorkspaceBubble::settingsFileRequested, this,
                [&seen](const QString& file) { seen << file; });
        QCOMPARE(bubble.references(), QStringList{setup});
        // A setup file opens project settings at it, never the file manager.
        bubble.findChild<QToolButton*>()->click();
        QCOMPARE(seen, QStringList{setup});
        QVERIFY(opened.urls.isEmpty());
    }

    void otherFilesAreOnlyRevealed_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("document") << "inputs/brief.pdf";
        QTest::newRow("script") << "deliverables/run.sh";
        QTest::newRow("svg outside deliverables") << "inputs/screen.svg";
    }
    void otherFilesAreOnlyRevealed()
    {
        QFETCH(QString, relative);
        const QString file = chat + QLatin1Char('/') + relative;
        touch(file);
        // Gives the owner the right to execute the file in every row, so that being runnable is
        // shown to make no difference to what a click does.
        QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOwner);
        bool settings = false;
        WorkspaceBubble bubble(
            WorkspaceMessage(QStringLiteral("Codex · Аналитик"), QStringLiteral("`%1`").arg(relative)), chat,
            project);
        connect(&bubble, &WorkspaceBubble::settingsFileRequested, this,
                [&settings](const QString&) { settings = true; });
        bubble.findChild<QToolButton*>()->click();
        QVERIFY(!settings);
        // Only the folder that holds it goes to the file manager.
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(file).absolutePath())});
    }

    // The window column is the object name of the dialog a click should bring up, or empty when
    // none is expected. The revealed column tells whether the click should hand a URL to the file
    // manager instead.
    void designFilesOpenThePreview_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("revealed");
        QTest::newRow("mermaid source") << "deliverables/flow.mmd"
                                        << "design-file-diagram" << false;
        QTest::newRow("svg copy") << "deliverables/screen.svg"
                                  << "design-file-preview" << false;
        QTest::newRow("figma file") << "deliverables/screen.fig"
                                    << "" << true;
    }
    void designFilesOpenThePreview()
    {
        QFETCH(QString, relative);
        QFETCH(QString, window);
        QFETCH(bool, revealed);
        const QString file = chat + QLatin1Char('/') + relative;
        // The three files get the same text whatever their extension, so the differing results
        // come from the file name and not from the content.
        TestSupport::writeFile(file, "flowchart TD\n  A --> B\n");
        WorkspaceBubble bubble(
            WorkspaceMessage(QStringLiteral("Codex · Дизайнер"), QStringLiteral("`%1`").arg(relative)), chat,
            project);
        bubble.show();
        bubble.findChild<QToolButton*>()->click();
        // The file is read off the main thread; its window follows.
        if (!window.isEmpty()) {
            QTRY_VERIFY(bubble.findChild<QDialog*>(window));
            auto* shown = bubble.findChild<QDialog*>(window);
            QVERIFY(shown->isVisible());
            shown->reject();
        }
        // For the preview rows this holds as long as nothing was handed over; for the .fig row it
        // waits until the URL arrives.
        QTRY_COMPARE(opened.urls.isEmpty(), !revealed);
    }

    void textIsVerbatimAndSelectable()
    {
        // Mixes Markdown and HTML in one body. If either were interpreted, the plain text would
        // lose its markers and differ from the original.
        const QString body = QStringLiteral("# Title\n**bold** <b>tag</b> [link](x)");
        WorkspaceBubble bubble(WorkspaceMessage(QStringLiteral("Вы"), body), chat, project);
        bubble.resize(500, 200);
        bubble.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bubble));
        auto* text = bubble.findChild<SelectableText*>();
        QCOMPARE(text->toPlainText(), body);
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Goes through the real clipboard, so the comparison covers what a user would paste and
        // not just what the widget holds.
        text->selectAll();
        text->copy();
        QCOMPARE(QApplication::clipboard()->text(), body);
    }

    void usersMessageSitsAtTheTrailingSide()
    {
        QWidget host;
        host.resize(600, 300);
        auto* mine = new WorkspaceBubble(WorkspaceMessage(QStringLiteral("Вы"), QStringLiteral("short")),
                                         chat, project, &host);
        auto* theirs =
            new WorkspaceBubble(WorkspaceMessage(QStringLiteral("Codex · Аналитик"), QStringLiteral("short")),
                                chat, project, &host);
        mine->setGeometry(0, 0, 600, 100);
        theirs->setGeometry(0, 120, 600, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto* myText = mine->findChild<SelectableText*>();
        auto* theirText = theirs->findChild<SelectableText*>();
        // Both bubbles are 600 wide, so it is the text inside that shifts. The user's text has to
        // start in the right half, beyond 300, and the agent's within 20 pixels of the left edge.
        // The positions are valid only after the host has been shown and laid out.
        QVERIFY(myText->mapTo(mine, QPoint(0, 0)).x() > 300);
        QVERIFY(theirText->mapTo(theirs, QPoint(0, 0)).x() < 20);
        // The author is stored in Russian and translated for display, so the label differs from
        // the string given to the message.
        QCOMPARE(mine->findChild<QLabel*>(QStringLiteral("bubble-author"))->text(), QStringLiteral("You"));
        QCOMPARE(theirs->findChild<QLabel*>(QStringLiteral("bubble-author"))->text(),
                 QStringLiteral("Codex · Analyst"));
    }

    void longTextWrapsInsideTheWidth()
    {
        // Two hundred short words are followed by a 540-character path without a space, which fits
        // the width only if lines may also break inside a word.
        const QString body =
            QStringLiteral("word ").repeated(200) + QStringLiteral("/a/very/long/path/").repeated(30);
        QWidget host;
        auto* bubble = new WorkspaceBubble(WorkspaceMessage(QStringLiteral("Codex · Аналитик"), body), chat,
                                           project, &host);
        // The height is asked for the same width the bubble then gets; a height computed for
        // another width would not match the wrapping.
        bubble->setGeometry(0, 0, 400, bubble->heightForWidth(400));
        host.resize(400, 1000);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto* text = bubble->findChild<SelectableText*>();
        QVERIFY(text->width() <= 400);
        // At 400 pixels the text has to need more than ten lines, which shows that it wraps rather
        // than being cut off at the edge.
        QVERIFY(text->heightForWidth(text->width()) > 10 * text->fontMetrics().height());
    }
};

QTEST_MAIN(BubbleViewTest)
#include "tst_bubbleview.moc"
