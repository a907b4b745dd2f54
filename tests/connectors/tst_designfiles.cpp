/*
 * Qt Test cases that follow a link to a design file from the check that it lies in a chat's
 * deliverables, through opening it by kind, to the windows that show it. DesignFileSelection holds
 * the outcome as a preview copy, a diagram or an error; DesignFileOpener produces the same outcome
 * on worker threads, and DesignFilePreview::present turns it into dialogs. SelfContainedSvg and
 * SvgPreview are also tested directly, for what gets drawn and at which size. The cases share a
 * file tree on disk that init() rebuilds each time, and they count preview folders in the system's
 * temporary directory.
 */
#include "connectors/DesignFileOpener.h"
#include "connectors/DesignFileSelection.h"
#include "connectors/view/DesignFilePreview.h"
#include "connectors/view/SelfContainedSvg.h"
#include "connectors/view/SvgPreview.h"
#include "TestSupport.h"

#include <atomic>
#include <fcntl.h>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A picture in one solid colour keeps that colour however it is scaled, so a test can tell from a
// single pixel whether it was drawn.
QByteArray redPng()
{
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    return png;
}

// A 10 by 10 picture: white, with `content` drawn over it.
QByteArray picture(const QByteArray& content)
{
    // The white ground gives a known colour wherever the content draws nothing. The xlink prefix
    // is bound here, so content may use xlink:href without declaring it.
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
           "width='10' height='10'><rect width='10' height='10' fill='white'/>" +
           content + "</svg>";
}

// Waits until the preview has drawn what it was asked for.
void settle(SvgPreview& preview)
{
    // The spy exists before busy() is first read, and wait() turns the event loop so that results
    // can arrive. A wait that times out fails the test but returns only from this helper; the
    // caller runs on.
    QSignalSpy changed(&preview, &SvgPreview::changed);
    while (preview.busy())
        QVERIFY(changed.wait());
}

// A named pipe that records whether anyone opened it; opening it blocks
// until someone does, so no preview may ever do that.
class Trap
{
public:
    explicit Trap(const QString& path) : m_path(QFile::encodeName(path))
    {
        QCOMPARE(::mkfifo(m_path.constData(), 0600), 0);
        // Opening a pipe for writing blocks until some reader opens it, so this thread sleeps
        // until then and the open itself is the signal.
        m_waiter = std::thread([this] {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_CLOEXEC);
            // By the time the open returns, the reader may be the destructor below, which must not
            // count as a visit.
            if (!m_releasing)
                m_opened = true;
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~Trap()
    {
        // The flag has to be set before the pipe is opened, or the waiter could wake and record
        // the destructor's own open.
        m_releasing = true;
        // A non-blocking open for reading succeeds at once and releases a waiter still blocked in
        // its open. If something had opened the pipe before, the thread is already past that point
        // and join() returns just the same.
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_waiter.join();
        if (fd >= 0)
            ::close(fd);
    }
    bool opened() const { return m_opened; }

private:
    QByteArray m_path;
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_releasing{false};
    std::thread m_waiter;
};

// Returns bare folder names, not paths; callers join them to QDir::temp() themselves. It sees
// folders left by earlier tests too, which is why init() clears them.
QStringList previewFolders()
{
    return QDir::temp().entryList({QStringLiteral("quillmark-preview-*")}, QDir::Dirs | QDir::Hidden);
}

} // namespace

class DesignFilesTest : public QObject
{
    Q_OBJECT

    QString m_chat;

    static QUrl file(const QString& path) { return QUrl::fromLocalFile(path); }

private slots:
    void init()
    {
        // Qt Test calls init() before every test function and every data row, so each starts from
        // the same tree. Only the chat folder is emptied here; files written beside it in home()
        // stay until they are overwritten.
        m_chat = TestSupport::home() + "/chat";
        QDir(m_chat).removeRecursively();
        TestSupport::writeFile(m_chat + "/deliverables/screen.svg",
                               "<svg xmlns='http://www.w3.org/2000/svg'/>");
        TestSupport::writeFile(m_chat + "/deliverables/flow.mmd", "flowchart TD\n  A --> B\n");
        TestSupport::writeFile(m_chat + "/deliverables/screen.fig", "fig");
        TestSupport::writeFile(m_chat + "/deliverables/UPPER.SVG", "<svg/>");
        TestSupport::writeFile(m_chat + "/deliverables/sub/inner.svg", "<svg/>");
        TestSupport::writeFile(m_chat + "/deliverables/.hidden/x.svg", "<svg/>");
        TestSupport::writeFile(m_chat + "/deliverables/picture.png", "png");
        // Neither byte can occur in UTF-8, so reading this file as text has to fail. The explicit
        // length keeps the array at exactly these two bytes.
        TestSupport::writeFile(m_chat + "/deliverables/bad.svg", QByteArray("\xff\xfe", 2));
        TestSupport::writeFile(m_chat + "/inputs/brief.svg", "<svg/>");
        TestSupport::writeFile(TestSupport::home() + "/outside.svg", "<svg/>");
        QDir().mkpath(m_chat + "/deliverables/folder.svg");
        // Both links have targets that exist and would pass by extension, so a refusal comes from
        // the link and not from a missing file. Removing the chat folder first matters here as
        // well, because QFile::link does not replace an existing name.
        QFile::link(TestSupport::home() + "/outside.svg", m_chat + "/deliverables/link.svg");
        QFile::link(m_chat + "/deliverables/sub", m_chat + "/deliverables/linked");
        // Tests compare the number of these folders with exact counts, so a leftover from an
        // earlier test would make them fail.
        for (const QString& folder : previewFolders())
            QDir(QDir::temp().filePath(folder)).removeRecursively();
    }

    void resolve_data()
    {
        // Rows are built before init() has run for them, so m_chat cannot be relied on here.
        // Expected paths are therefore written relative to home(), and an empty one means that the
        // link is refused.
        QTest::addColumn<QUrl>("link");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("expected");
        const QString d = QStringLiteral("/chat/deliverables/");
        // The empty link is replaced in resolve(), where m_chat is known and a full file URL can
        // be built.
        QTest::newRow("file url") << QUrl() << "" << d + "screen.svg";
        QTest::newRow("chat-relative") << QUrl("deliverables/flow.mmd") << "" << d + "flow.mmd";
        // The link is taken relative to the folder of its document: inner.svg beside
        // deliverables/sub/notes.md becomes deliverables/sub/inner.svg. The document is only a
        // path here; no notes.md is written.
        QTest::newRow("beside its document")
            << QUrl("inner.svg") << "deliverables/sub/notes.md" << d + "sub/inner.svg";
        // This leads to inputs/brief.svg, which init() does write, so the refusal is about the
        // place and not about a missing file.
        QTest::newRow("climbing out of its document's folder")
            << QUrl("../inputs/brief.svg") << "deliverables/notes.md"
            << "";
        // The file exists in deliverables, but without a document nothing says that the name is
        // meant relative to that folder.
        QTest::newRow("relative without document") << QUrl("screen.svg") << ""
                                                   << "";
        QTest::newRow("rooted relative path") << QUrl("/deliverables/screen.svg") << ""
                                              << "";
        QTest::newRow("extension in capitals") << QUrl("deliverables/UPPER.SVG") << "" << d + "UPPER.SVG";
        QTest::newRow("with a host") << QUrl("file://elsewhere/chat/deliverables/screen.svg") << ""
                                     << "";
        QTest::newRow("with a query") << QUrl("deliverables/screen.svg?x=1") << ""
                                      << "";
        QTest::newRow("web address") << QUrl("https://example.invalid/screen.svg") << ""
                                     << "";
        QTest::newRow("outside deliverables") << QUrl("inputs/brief.svg") << ""
                                              << "";
        QTest::newRow("climbing out") << QUrl("deliverables/../inputs/brief.svg") << ""
                                      << "";
        QTest::newRow("hidden folder") << QUrl("deliverables/.hidden/x.svg") << ""
                                       << "";
        QTest::newRow("other extension") << QUrl("deliverables/picture.png") << ""
                                         << "";
        QTest::newRow("a folder") << QUrl("deliverables/folder.svg") << ""
                                  << "";
        QTest::newRow("a link") << QUrl("deliverables/link.svg") << ""
                                << "";
        // The row "beside its document" accepts the very same file as sub/inner.svg, so what is
        // refused here is the way through the link.
        QTest::newRow("through a linked folder") << QUrl("deliverables/linked/inner.svg") << ""
                                                 << "";
        QTest::newRow("missing") << QUrl("deliverables/none.svg") << ""
                                 << "";
    }
    void resolve()
    {
        QFETCH(QUrl, link);
        QFETCH(QString, document);
        QFETCH(QString, expected);
        if (link.isEmpty())
            link = file(m_chat + "/deliverables/screen.svg");
        // A refusal counts as an empty string in the comparison. For an accepted link, home() is
        // put before the row's path: "/chat/deliverables/flow.mmd" becomes the flow.mmd under
        // m_chat, since m_chat is home() plus "/chat".
        const auto resolved = DesignFileSelection::resolve(link, document, m_chat);
        QCOMPARE(resolved.value_or(QString()),
                 expected.isEmpty() ? QString() : TestSupport::home() + expected);
    }

    // Each kind ends in its own place: a .fig goes to the callback, an .mmd becomes a diagram with
    // its source text, and an .svg becomes a copy in a temporary folder. The calls share one
    // selection, while the refused and failing links use a fresh one so that its empty parts can
    // be checked.
    void openByKind()
    {
        QStringList revealed;
        const auto reveal = [&](const QString& path) { revealed << path; };

        DesignFileSelection selection;
        selection.open(file(m_chat + "/deliverables/screen.fig"), m_chat, reveal);
        QCOMPARE(revealed, QStringList{m_chat + "/deliverables/screen.fig"});
        QVERIFY(!selection.preview && !selection.diagram && !selection.error);

        selection.open(QUrl("deliverables/flow.mmd"), m_chat, reveal);
        QVERIFY(selection.diagram);
        QCOMPARE(selection.diagram->id, QStringLiteral("flow.mmd"));
        QCOMPARE(selection.diagram->source, QStringLiteral("flowchart TD\n  A --> B\n"));

        selection.open(file(m_chat + "/deliverables/screen.svg"), m_chat, reveal);
        QVERIFY(selection.preview);
        // The copy keeps the file's name but sits in a folder of its own, so the path in the
        // selection is not the one in the chat.
        const QFileInfo copy(*selection.preview);
        QCOMPARE(copy.fileName(), QStringLiteral("screen.svg"));
        QVERIFY(copy.absolutePath().startsWith(QDir::tempPath() + "/quillmark-preview-"));
        QCOMPARE(copy.absolutePath() == m_chat + "/deliverables", false);
        QCOMPARE(TestSupport::readFile(*selection.preview),
                 TestSupport::readFile(m_chat + "/deliverables/screen.svg"));
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(copy.absolutePath()).constData(), &info), 0);
        // The mask drops the file type bits and leaves the permissions. 0700 means that only the
        // owner can list or enter the folder.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));

        // Not a design file of this chat: nothing changes.
        DesignFileSelection untouched;
        untouched.open(file(m_chat + "/deliverables/link.svg"), m_chat, reveal);
        QVERIFY(!untouched.preview && !untouched.diagram && !untouched.error);
        // The count is still the one from the .fig above, so the refused link did not reach the
        // callback either.
        QCOMPARE(revealed.size(), 1);

        // A file that is no valid text fails into the alert.
        untouched.open(QUrl("deliverables/bad.svg"), m_chat, reveal);
        QVERIFY(untouched.error && !untouched.error->isEmpty());
        QVERIFY(!untouched.preview);
    }

    // The window's loop turns while the file is read, checked and copied:
    // with every worker held nothing arrives, however long the loop runs;
    // once a worker is free the copy does.
    void openerWorksOffTheMainThread()
    {
        DesignFileOpener opener;
        QSignalSpy ready(&opener, &DesignFileOpener::ready);
        {
            // The worker is held before open() is called, so the job cannot start until release().
            // Taking it afterwards would let a quick job finish first and the checks below would
            // fail at random.
            TestSupport::HeldWorker held;
            opener.open(QUrl("deliverables/screen.svg"), m_chat);
            QCoreApplication::processEvents();
            QVERIFY(ready.isEmpty() && !opener.selection().preview);
            // No folder exists yet, so the copying itself waits for the worker too, not just the
            // report of it.
            QVERIFY(previewFolders().isEmpty());
            held.release();
            QVERIFY(ready.wait());
        }
        QVERIFY(opener.selection().preview);
        QCOMPARE(TestSupport::readFile(*opener.selection().preview),
                 TestSupport::readFile(m_chat + "/deliverables/screen.svg"));

        // A failure takes its part and leaves the rest as it was.
        // A worker that ends before the open awaits it reports at once, so
        // the spies are read rather than waited on.
        opener.open(QUrl("deliverables/bad.svg"), m_chat);
        QTRY_COMPARE(ready.size(), 2);
        // The preview is the one from the first open: a failure adds its error without clearing
        // the copy that is already there.
        QVERIFY(opener.selection().error && opener.selection().preview);

        // A Figma file is only revealed, and the selection stays.
        QSignalSpy revealed(&opener, &DesignFileOpener::revealRequested);
        // A copy of the selection, taken so that the state after the reveal can be compared with
        // the state before it.
        const DesignFileSelection before = opener.selection();
        opener.open(file(m_chat + "/deliverables/screen.fig"), m_chat);
        QTRY_COMPARE(revealed.size(), 1);
        QCOMPARE(revealed.first().first().toString(), m_chat + "/deliverables/screen.fig");
        // A reveal is announced by its own signal alone, so ready keeps the count of the two
        // earlier opens.
        QCOMPARE(ready.size(), 2);
        QCOMPARE(opener.selection().preview, before.preview);
        QCOMPARE(opener.selection().error, before.error);
        QVERIFY(!opener.selection().diagram);
    }

    // An open that nobody will present, because a newer one came or the
    // opener went, leaves no copy behind.
    void droppedOpensLeaveNoCopy()
    {
        {
            DesignFileOpener opener;
            QSignalSpy ready(&opener, &DesignFileOpener::ready);
            opener.open(QUrl("deliverables/screen.svg"), m_chat);
            opener.open(QUrl("deliverables/flow.mmd"), m_chat);
            // Both have been read and the first one copied.
            QThreadPool::globalInstance()->waitForDone();
            QCOMPARE(previewFolders().size(), 1);
            // From here on the loop turns. The newer open is presented, the older one has its
            // folder removed, and ready is counted again afterwards to show that the dropped open
            // did not announce itself late.
            QTRY_COMPARE(ready.size(), 1);
            QTRY_VERIFY(previewFolders().isEmpty());
            QCOMPARE(ready.size(), 1);
            QVERIFY(!opener.selection().preview && !opener.selection().error);
            QCOMPARE(opener.selection().diagram->id, QStringLiteral("flow.mmd"));

            // Again the copy is finished but undelivered, and this time the opener is destroyed at
            // the end of the block before it can take the result.
            opener.open(QUrl("deliverables/screen.svg"), m_chat);
            QThreadPool::globalInstance()->waitForDone();
            QCOMPARE(previewFolders().size(), 1);
        }
        // Polled with the loop turning, so the folder may also go some time after the destructor
        // has returned.
        QTRY_VERIFY(previewFolders().isEmpty());
    }

    // A dialog keeps working on the selection it was given: closing it, by reject(), by its button
    // or by done(), empties the part that it showed. The selection must therefore stay alive as
    // long as an open dialog does.
    void previewWindowsClearTheirPart()
    {
        QWidget host;
        host.show();
        DesignFileSelection selection;
        selection.open(QUrl("deliverables/screen.svg"), m_chat, [](const QString&) {});
        DesignFilePreview::present(selection, &host);
        auto* preview = host.findChild<QDialog*>("design-file-preview");
        QVERIFY(preview && preview->isVisible());
        preview->reject();
        QVERIFY(!selection.preview);

        selection.open(QUrl("deliverables/flow.mmd"), m_chat, [](const QString&) {});
        DesignFilePreview::present(selection, &host);
        auto* diagram = host.findChild<QDialog*>("design-file-diagram");
        QVERIFY(diagram && diagram->isVisible());
        QCOMPARE(diagram->windowTitle(), QStringLiteral("flow.mmd"));
        auto* done = diagram->findChild<QPushButton*>("design-file-diagram-done");
        QVERIFY(done);
        QCOMPARE(done->text(), QStringLiteral("Done"));
        QCOMPARE(diagram->findChild<QPlainTextEdit*>()->toPlainText(),
                 QStringLiteral("flowchart TD\n  A --> B\n"));
        done->click();
        QVERIFY(!selection.diagram);

        // The error is set by hand, since present() needs only the selection and no file behind
        // it.
        selection.error = QStringLiteral("Broken");
        DesignFilePreview::present(selection, &host);
        auto* alert = host.findChild<QMessageBox*>("design-file-error");
        QVERIFY(alert && alert->isVisible());
        QCOMPARE(alert->text(), QStringLiteral("Broken"));
        alert->done(QMessageBox::Ok);
        QVERIFY(!selection.error);
    }

    // Only what the document holds is drawn: a picture it names elsewhere
    // never shows, however it is named.
    void selfContained_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("red");
        // Only the path is needed while the rows are built; selfContained() writes the file before
        // it draws.
        const QByteArray red = QFile::encodeName(TestSupport::home() + "/red.png");
        const QByteArray redData = "data:image/png;base64," + redPng().toBase64();
        // Left open on purpose: each row appends its own reference and closes the element.
        const QByteArray image = "<image width='10' height='10' ";
        QTest::newRow("an absolute path") << image + "xlink:href='" + red + "'/>" << false;
        QTest::newRow("a file URL") << image + "xlink:href='file://" + red + "'/>" << false;
        QTest::newRow("a plain href") << image + "href='" + red + "'/>" << false;
        QTest::newRow("padded with spaces") << image + "xlink:href='  " + red + " '/>" << false;
        QTest::newRow("a fragment") << image + "xlink:href='#" + red + "'/>" << false;
        // The counterpart to the refused rows: it shows that an image element covering the picture
        // does turn the centre red when its data is in the document.
        QTest::newRow("a raster data URI") << image + "xlink:href='" + redData + "'/>" << true;
        // A whole SVG that itself names red.png, encoded so that the reference cannot be seen in
        // the outer document's text.
        const QByteArray inner = picture(image + "xlink:href='" + red + "'/>").toBase64();
        QTest::newRow("an SVG in a data URI")
            << image + "xlink:href='data:image/svg+xml;base64," + inner + "'/>" << false;
        // The same bytes under a raster type, so the type that a data URI claims is not enough to
        // have its content drawn.
        QTest::newRow("an SVG passed off as PNG")
            << image + "xlink:href='data:image/png;base64," + inner + "'/>" << false;
        // The prefix l is bound to the same namespace as xlink, so the attribute means the same
        // although its written name differs. Matching on the text "xlink:href" would miss it.
        QTest::newRow("another prefix")
            << "<g xmlns:l='http://www.w3.org/1999/xlink'>" + image + "l:href='" + red + "'/></g>" << false;
        QTest::newRow("a use within the document")
            << QByteArray(
                   "<defs><rect id='r' width='10' height='10' fill='red'/></defs><use xlink:href='#r'/>")
            << true;
        // other.svg holds a red rectangle with the id r, so following this reference would show.
        QTest::newRow("a use of another file")
            << QByteArray("<use xlink:href='") + QFile::encodeName(TestSupport::home()) + "/other.svg#r'/>"
            << false;
    }

    void selfContained()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, red);
        // Both files are really there and red. Without them the rows that expect no red would pass
        // merely because nothing could be loaded.
        TestSupport::writeFile(TestSupport::home() + "/red.png", redPng());
        TestSupport::writeFile(TestSupport::home() + "/other.svg",
                               "<svg xmlns='http://www.w3.org/2000/svg'><rect id='r' width='10' height='10' "
                               "fill='red'/></svg>");
        const auto document = SelfContainedSvg::clean(picture(content));
        // Cleaning succeeds in every row; a document with an outside reference is still drawn,
        // just without that picture.
        QVERIFY(document);
        const QImage image = document->render(QSize(10, 10));
        QCOMPARE(image.size(), QSize(10, 10));
        // Compares two truth values: whether the centre pixel is exactly red, and whether the row
        // expects it to be.
        QCOMPARE(image.pixelColor(5, 5) == QColor(Qt::red), red);
    }

    // Fitted to the area by the view box, else by the picture's own size,
    // with the view box filling the whole image.
    void drawnAtItsViewBoxAspect_data()
    {
        QTest::addColumn<QByteArray>("root");
        QTest::addColumn<QSize>("drawn");
        // All rows are fitted into 40 by 40. Here the square view box decides and gives 40 by 40;
        // the size of 100 by 50 would have given 40 by 20.
        QTest::newRow("view box over another size")
            << QByteArray("width='100' height='50' viewBox='0 0 10 10'") << QSize(40, 40);
        QTest::newRow("view box alone, commas") << QByteArray("viewBox='0,0,20,10'") << QSize(40, 20);
        // The height is the limit: 40 / 30 * 10 is 13.3, which becomes 13.
        QTest::newRow("own size alone") << QByteArray("width='10' height='30'") << QSize(13, 40);
        // The ratio has to be taken from the fractions themselves: 0.2 to 0.4 gives 20 by 40,
        // while rounding to whole units first would leave 0 by 0.
        QTest::newRow("view box under a unit") << QByteArray("viewBox='0 0 0.2 0.4'") << QSize(20, 40);
        // A view box without width has no aspect ratio, so the picture's own 30 by 10 is used: 40
        // / 30 * 10 gives a height of 13.
        QTest::newRow("empty view box")
            << QByteArray("width='30' height='10' viewBox='0 0 0 10'") << QSize(40, 13);
    }

    void drawnAtItsViewBoxAspect()
    {
        QFETCH(QByteArray, root);
        QFETCH(QSize, drawn);
        // The rectangle spans -50 to 150 both ways and so reaches past every view box and size in
        // the rows. The last pixel can then only miss the red if the picture does not fill its
        // image.
        const auto document = SelfContainedSvg::clean("<svg xmlns='http://www.w3.org/2000/svg' " + root +
                                                      "><rect x='-50' y='-50' width='200' height='200' "
                                                      "fill='red'/></svg>");
        QVERIFY(document);
        const QImage image = document->render(QSize(40, 40));
        QCOMPARE(image.size(), drawn);
        QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::red));
    }

    void selfContainedRefusesBrokenXml()
    {
        // The g element is not closed, so this is not well-formed and there is no document at all.
        QVERIFY(!SelfContainedSvg::clean("<svg><g></svg>"));
        // Declarations, comments and instructions go; the entities a DTD
        // declares stay in place, resolved.
        const auto document = SelfContainedSvg::clean(
            "<?xml version='1.0'?><?xml-stylesheet href='/etc/style.css'?>"
            "<!DOCTYPE svg [<!ENTITY name 'inner'><!ENTITY outside SYSTEM '/etc/hostname'>]>"
            "<svg xmlns='http://www.w3.org/2000/svg'><!-- note --><title>&name;</title></svg>");
        QVERIFY(document);
        // An exact comparison of the text as written back, so it also fixes the form: the
        // single-quoted attribute returns in double quotes, and &name; has become its value.
        QCOMPARE(document->text(),
                 QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><title>inner</title></svg>"));
    }

    // The window never opens the file nor waits on it, and the picture keeps
    // its aspect ratio in the dialog's size.
    void previewDrawsOffTheMainThread()
    {
        // The picture names this pipe as an image, so any attempt to load it has to open the pipe.
        // The trap is declared before the host and therefore outlives the dialog.
        const QString fifo = TestSupport::home() + "/fifo.png";
        Trap trap(fifo);
        TestSupport::writeFile(
            m_chat + "/deliverables/wide.svg",
            "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
            "width='200' height='100'><rect width='200' height='100' fill='red'/>"
            "<image width='10' height='10' xlink:href='" +
                QFile::encodeName(fifo) + "'/></svg>");
        QWidget host;
        host.show();
        DesignFileSelection selection;
        selection.open(QUrl("deliverables/wide.svg"), m_chat, [](const QString&) {});
        DesignFilePreview::present(selection, &host);
        auto* dialog = host.findChild<QDialog*>("design-file-preview");
        QVERIFY(dialog && dialog->isVisible());
        auto* picture = dialog->findChild<QWidget*>("design-file-picture");
        auto* preview = picture->findChild<SvgPreview*>();
        // The dialog is already visible while the drawing is still pending, with the progress bar
        // shown in place of a result.
        QVERIFY(preview->busy());
        QVERIFY(dialog->findChild<QProgressBar*>("design-file-preview-progress")->isVisible());
        settle(*preview);
        QVERIFY(!dialog->findChild<QProgressBar*>("design-file-preview-progress")->isVisible());
        QVERIFY(!trap.opened());

        const QSize drawn = preview->image().size();
        // The widget's size is in logical pixels and the image's in device pixels, so the area is
        // scaled before the two are compared.
        const QSize area = picture->size() * picture->devicePixelRatioF();
        // A fitted picture touches the area in at least one direction, and the check after this
        // one makes sure that it exceeds it in neither.
        QVERIFY2(drawn.width() == area.width() || drawn.height() == area.height(),
                 qPrintable(QString("%1x%2 in %3x%4")
                                .arg(drawn.width())
                                .arg(drawn.height())
                                .arg(area.width())
                                .arg(area.height())));
        QVERIFY(drawn.width() <= area.width() && drawn.height() <= area.height());
        // The file is 200 by 100, so the width should be twice the height. Rounding to whole
        // pixels can shift this a little: 301 by 150 differs by 1.
        QVERIFY(qAbs(drawn.width() - 2 * drawn.height()) <= 2);

        // A new size is drawn anew.
        dialog->resize(dialog->width() + 100, dialog->height() + 100);
        // settle() waits only while the preview is busy, so the resize must have asked for the new
        // drawing by the time it is called.
        settle(*preview);
        QVERIFY(preview->image().size() != drawn);
        dialog->reject();
    }

    // Uses SvgPreview without a dialog: request() starts the work, and a failure ends it with a
    // null image and a message instead of leaving it busy.
    void previewOfBrokenSvgSaysSo()
    {
        TestSupport::writeFile(m_chat + "/deliverables/broken.svg", "<svg><g></svg>");
        SvgPreview preview(m_chat + "/deliverables/broken.svg");
        preview.request(QSize(100, 100));
        settle(preview);
        QVERIFY(preview.image().isNull());
        QCOMPARE(preview.error().value_or(QString()),
                 QStringLiteral("The picture is not a well-formed SVG file."));
    }

    void previewFoldersAreRemoved()
    {
        // Needs a selection that holds a preview. It only takes the path apart, so it also works
        // once the folder is gone.
        const auto folderOf = [](const DesignFileSelection& selection) {
            return QFileInfo(*selection.preview).absolutePath();
        };
        // Counts visible dialogs only, because a closed one can still be found among the host's
        // children until it is deleted.
        const auto visiblePreviews = [](QWidget& host) {
            int count = 0;
            for (auto* dialog : host.findChildren<QDialog*>("design-file-preview"))
                count += dialog->isVisible();
            return count;
        };
        // Declared outside the block so that it outlives the host and can still be read after the
        // dialogs are destroyed.
        DesignFileSelection selection;
        {
            QWidget host;
            host.show();
            selection.open(QUrl("deliverables/screen.svg"), m_chat, [](const QString&) {});
            DesignFilePreview::present(selection, &host);
            const QString first = folderOf(selection);
            QVERIFY(QFileInfo::exists(first));

            // A second copy takes the first one's place, and its folder goes.
            selection.open(QUrl("deliverables/sub/inner.svg"), m_chat, [](const QString&) {});
            DesignFilePreview::present(selection, &host);
            const QString second = folderOf(selection);
            // Each copy gets a folder of its own, so removing the first cannot touch the second.
            QVERIFY(second != first);
            QVERIFY(!QFileInfo::exists(first));
            QVERIFY(QFileInfo::exists(second));
            // The second file does not add a window beside the first; one preview is visible at a
            // time.
            QCOMPARE(visiblePreviews(host), 1);

            // Closing the preview removes its copy.
            for (auto* dialog : host.findChildren<QDialog*>("design-file-preview")) {
                if (dialog->isVisible())
                    dialog->reject();
            }
            QVERIFY(!selection.preview);
            QVERIFY(!QFileInfo::exists(second));

            selection.open(QUrl("deliverables/screen.svg"), m_chat, [](const QString&) {});
            DesignFilePreview::present(selection, &host);
            // Checked just before the block ends, so that the missing folder below can only be due
            // to the host's destruction.
            QVERIFY(QFileInfo::exists(folderOf(selection)));
        }
        // The view went: its copy goes with it, the selection stays.
        QVERIFY(selection.preview);
        QVERIFY(!QFileInfo::exists(folderOf(selection)));
    }
};

// Creates the application object that the widgets need and runs the slots in the order of their
// declaration. The moc file is included below because a Q_OBJECT class defined in a source file
// has its meta-object code compiled with it.
QTEST_MAIN(DesignFilesTest)
#include "tst_designfiles.moc"
