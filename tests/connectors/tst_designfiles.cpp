#include "connectors/DesignFileSelection.h"
#include "connectors/view/DesignFilePreview.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <sys/stat.h>

class DesignFilesTest : public QObject
{
    Q_OBJECT

    QString m_chat;

    static QUrl file(const QString& path) { return QUrl::fromLocalFile(path); }

private slots:
    void init()
    {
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
        TestSupport::writeFile(m_chat + "/deliverables/bad.svg", QByteArray("\xff\xfe", 2));
        TestSupport::writeFile(m_chat + "/inputs/brief.svg", "<svg/>");
        TestSupport::writeFile(TestSupport::home() + "/outside.svg", "<svg/>");
        QDir().mkpath(m_chat + "/deliverables/folder.svg");
        QFile::link(TestSupport::home() + "/outside.svg", m_chat + "/deliverables/link.svg");
        QFile::link(m_chat + "/deliverables/sub", m_chat + "/deliverables/linked");
    }

    void resolve_data()
    {
        QTest::addColumn<QUrl>("link");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("expected");
        const QString d = QStringLiteral("/chat/deliverables/");
        QTest::newRow("file url") << QUrl() << "" << d + "screen.svg";
        QTest::newRow("chat-relative") << QUrl("deliverables/flow.mmd") << "" << d + "flow.mmd";
        QTest::newRow("beside its document")
            << QUrl("inner.svg") << "deliverables/sub/notes.md" << d + "sub/inner.svg";
        QTest::newRow("climbing out of its document's folder")
            << QUrl("../inputs/brief.svg") << "deliverables/notes.md"
            << "";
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
        const auto resolved = DesignFileSelection::resolve(link, document, m_chat);
        QCOMPARE(resolved.value_or(QString()),
                 expected.isEmpty() ? QString() : TestSupport::home() + expected);
    }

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
        const QFileInfo copy(*selection.preview);
        QCOMPARE(copy.fileName(), QStringLiteral("screen.svg"));
        QVERIFY(copy.absolutePath().startsWith(QDir::tempPath() + "/quillmark-preview-"));
        QCOMPARE(copy.absolutePath() == m_chat + "/deliverables", false);
        QCOMPARE(TestSupport::readFile(*selection.preview),
                 TestSupport::readFile(m_chat + "/deliverables/screen.svg"));
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(copy.absolutePath()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));

        // Not a design file of this chat: nothing changes.
        DesignFileSelection untouched;
        untouched.open(file(m_chat + "/deliverables/link.svg"), m_chat, reveal);
        QVERIFY(!untouched.preview && !untouched.diagram && !untouched.error);
        QCOMPARE(revealed.size(), 1);

        // A file that is no valid text fails into the alert.
        untouched.open(QUrl("deliverables/bad.svg"), m_chat, reveal);
        QVERIFY(untouched.error && !untouched.error->isEmpty());
        QVERIFY(!untouched.preview);
    }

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

        selection.error = QStringLiteral("Broken");
        DesignFilePreview::present(selection, &host);
        auto* alert = host.findChild<QMessageBox*>("design-file-error");
        QVERIFY(alert && alert->isVisible());
        QCOMPARE(alert->text(), QStringLiteral("Broken"));
        alert->done(QMessageBox::Ok);
        QVERIFY(!selection.error);
    }

    void previewFoldersAreRemoved()
    {
        const auto folderOf = [](const DesignFileSelection& selection) {
            return QFileInfo(*selection.preview).absolutePath();
        };
        const auto visiblePreviews = [](QWidget& host) {
            int count = 0;
            for (auto* dialog : host.findChildren<QDialog*>("design-file-preview"))
                count += dialog->isVisible();
            return count;
        };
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
            QVERIFY(second != first);
            QVERIFY(!QFileInfo::exists(first));
            QVERIFY(QFileInfo::exists(second));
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
            QVERIFY(QFileInfo::exists(folderOf(selection)));
        }
        // The view went: its copy goes with it, the selection stays.
        QVERIFY(selection.preview);
        QVERIFY(!QFileInfo::exists(folderOf(selection)));
    }
};

QTEST_MAIN(DesignFilesTest)
#include "tst_designfiles.moc"
