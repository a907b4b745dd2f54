// The settings window's web views on a real display: the process queue of
// the engine stand-in, the queue browser's navigation rule, confirmations
// and failures against small pages of our own, and the setup preview page
// with its scripts off and no way off its document.
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "OpenedUrls.h"
#include "PageServer.h"
#include "setup/DashboardLauncher.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/QueueNavigation.h"
#include "setup/view/ExpandedPreview.h"
#include "setup/view/LoadDeadline.h"
#include "setup/view/ProcessQueueView.h"
#include "setup/view/ProjectSettingsView.h"
#include "setup/view/QueueBrowser.h"
#include "setup/view/SetupHTMLPreview.h"
#include "setup/view/SetupPreview.h"
#include "TestSupport.h"

#include <csignal>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineScript>

namespace {

// In milliseconds, and a limit rather than a delay: each wait ends as soon as its condition holds.
constexpr int loadTimeout = 60000;

// In a world of the test's own, which runs also where the page's scripts are off.
QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    // The answer comes later, through the callback, while the wait below runs the event loop. The
    // optional tells "no answer yet" from an answer that is itself an invalid QVariant, as a
    // script without a value gives.
    std::optional<QVariant> result;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                        [&](const QVariant& value) { result = value; });
    // Ends the process instead of returning: the callback holds a reference to the local result,
    // and a late answer would write to it after the function had left.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, loadTimeout))
        qFatal("no answer to %s", qPrintable(script));
    return *result;
}

// A real click on the element, as a user makes it: link clicks count only so.
void click(QWebEngineView* view, const QString& id)
{
    // The script gives the centre of the element in CSS pixels. If no element has the id, the
    // script throws, the answer converts to an empty list, and the size check below reports the
    // id.
    const QVariantList box =
        evaluate(view->page(), QStringLiteral("(() => { const r = document.getElementById('%1')"
                                              ".getBoundingClientRect();"
                                              " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                   .arg(id))
            .toList();
    QVERIFY2(box.size() == 2, qPrintable(id));
    // Widget positions grow with the page zoom, CSS positions do not. A centre at 58 by 28 on a
    // page at zoom 1.5 is clicked at 87 by 42.
    const qreal zoom = view->page()->zoomFactor();
    const QPoint point(qRound(box[0].toReal() * zoom), qRound(box[1].toReal() * zoom));
    // The engine takes input in an inner widget that it sets as the view's focus proxy; events
    // sent to the view itself would not reach the page.
    QWidget* target = view->focusProxy();
    QVERIFY(target);
    QTest::mouseMove(target, point);
    QTest::mouseClick(target, Qt::LeftButton, {}, point);
}

// The document of that title has loaded (not the empty one before it).
bool loaded(QWebEngineView* view, const QString& title)
{
    // State and title are read by one script, so both belong to the same document. The title alone
    // could match while the page is still being laid out. For "Queue" the answer must be exactly
    // "complete Queue".
    return QTest::qWaitFor(
        [&] {
            return evaluate(view->page(), QStringLiteral("document.readyState + ' ' + document.title"))
                       .toString() == QStringLiteral("complete ") + title;
        },
        loadTimeout);
}

// Answers the next confirmation panel with the button of the given text
// and keeps what it showed. Polled from a timer, since the panel runs its
// own event loop while the page waits.
class PanelAnswerer : public QObject
{
public:
    // Create it before the script that asks: the panel blocks the page until it is answered, and
    // polling starts here.
    explicit PanelAnswerer(QString button) : m_button(std::move(button))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible())
                    continue;
                // Everything is copied before the click, since the panel may be gone once its loop
                // ends. A look that finds no matching button leaves the timer running and adds the
                // button texts again, so a list of two also shows that the first look found its
                // button.
                text = box->text();
                modality = box->windowModality();
                parent = box->parentWidget();
                for (QAbstractButton* each : box->buttons())
                    buttons << each->text();
                for (QAbstractButton* each : box->buttons()) {
                    if (each->text() == m_button) {
                        // Stopped before the click, so that one answerer answers one panel and a
                        // later panel is left alone.
                        m_timer.stop();
                        each->click();
                        return;
                    }
                }
            }
        });
        m_timer.start(20);
    }

    QString text;
    QStringList buttons;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;

private:
    QString m_button;
    QTimer m_timer;
};

// What the desktop is asked to open, for the schemes given.
struct Desktop
{
    explicit Desktop(QStringList schemes) : schemes(std::move(schemes))
    {
        // Goes through the member, as the parameter of the same name has been moved from. Qt calls
        // the handler by the method name given as text, so a renamed method in OpenedUrls would
        // fail at run time and not when compiling.
        for (const QString& scheme : this->schemes)
            QDesktopServices::setUrlHandler(scheme, &opened, "open");
    }
    // URL handlers hold for the whole process. They are taken back here, while the receiver still
    // exists, because members are destroyed after this body has run.
    ~Desktop()
    {
        for (const QString& scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList schemes;
    OpenedUrls opened;
};

// Each link differs from the server's address in one respect: host name, scheme, or target window.
// PORT stands for the number known only once a server listens. The block style makes each link 40
// pixels high and as wide as the page, so the centre that click() computes lies on the link.
const QByteArray queuePage =
    "<!DOCTYPE html><html><head><title>Queue</title>\n"
    "<style>a { display: block; height: 40px; }</style></head><body>\n"
    "<a id=\"same\" href=\"/second\">Second page</a>\n"
    "<a id=\"outside\" href=\"http://localhost:PORT/elsewhere\">Same port by name</a>\n"
    "<a id=\"secure\" href=\"https://127.0.0.1:PORT/secure\">https on the same host</a>\n"
    "<a id=\"mail\" href=\"mailto:someone@example.com\">Mail</a>\n"
    "<a id=\"popup\" href=\"/popup\" target=\"_blank\">New window</a>\n"
    "</body></html>";

// Takes the page by value, because replace() works in place and the shared constant has to keep
// its marks for the next server.
QByteArray withPort(QByteArray page, quint16 port)
{
    return page.replace("PORT", QByteArray::number(port));
}

void showIn(QWidget& window, QWidget* content)
{
    // Adding the view to the layout makes it a child of the window, which from then on owns and
    // deletes it. Callers therefore create it with new and do not delete it themselves, unless
    // they want it gone early.
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(content);
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

const QByteArray project =
    "{\"project\":{\"name\":\"Web\",\"operator\":\"O\",\"source_repo\":\"/s\",\"project_key\":\"QM\",\n"
    "\"status\":\"ready\",\"board\":{\"platform\":\"local\"},\"workspaces\":{\"analysis\":\"/nowhere/"
    "a\",\"documentation\":\"/nowhere/d\"}},\n"
    "\"setup\":{},\"csrf_token\":\"t\"}";

// The text is the same for every digest, so a preview that is made anew can owe it to nothing but
// the changed sha256.
QByteArray previewFile(const QByteArray& sha256)
{
    return "{\"path\":\".quillmark/preview.html\",\"text\":\"ignored\",\"sha256\":\"" + sha256 + "\"}";
}

// The settings window over the server, shown, with its first load done.
std::unique_ptr<ProjectSettingsView> shownWindow(const PageServer& server)
{
    ProjectSettingsTarget target;
    target.address = server.url();
    auto view = std::make_unique<ProjectSettingsView>(target, [] {});
    view->resize(900, 600);
    view->show();
    // A state alone is not enough, as the model may still be busy with the rest of its first load.
    // On a time-out the result is null, so callers check it before they use the window.
    if (!QTest::qWaitForWindowExposed(view.get()) ||
        !QTest::qWaitFor([&] { return view->model()->state() && !view->model()->busy(); }, loadTimeout))
        return nullptr;
    return view;
}

} // namespace

class WebViewsTest : public QObject
{
    Q_OBJECT
private slots:
    void theEngineQueuePageLoads();
    void navigationStaysOnTheServer();
    void confirmationIsAPanelOnTheWindow();
    void failuresShowWithReload();
    void theQueueSwitchReplacesThePages();
    void thePreviewPageRunsNoScriptAndStaysPut();
    void thePreviewFollowsTheFileDigest();
};

void WebViewsTest::theEngineQueuePageLoads()
{
    const QString folder = TestSupport::home() + "/projects/queue";
    QVERIFY(QDir().mkpath(folder));
    DashboardLauncher launcher;
    launcher.open(folder, std::nullopt, std::nullopt);
    // open() returns before the engine is up; the settings appear once it has started. The address
    // is copied from them here and used for both views below.
    QTRY_VERIFY_WITH_TIMEOUT(launcher.settings().has_value(), loadTimeout);
    const QUrl address = launcher.settings()->address;

    QWidget window;
    auto* view = new ProcessQueueView(address);
    showIn(window, view);
    QTRY_COMPARE_WITH_TIMEOUT(view->webView()->title(), QStringLiteral("Process queue"), loadTimeout);
    // The title is awaited first, so the address compared here is that of the arrived page and not
    // of a blank one.
    QCOMPARE(view->webView()->url(), *QueueNavigation::queueURL(address));
    QVERIFY(evaluate(view->browser(), "document.getElementById('runs') !== null").toBool());
    QVERIFY(!view->browser()->failure());
    QVERIFY(!view->findChild<QPushButton*>("queue-back")->isVisible());
    // Browser data of its own, in memory only.
    QWebEngineProfile* profile = view->browser()->profile();
    QVERIFY(profile->isOffTheRecord());
    QVERIFY(profile != QWebEngineProfile::defaultProfile());
    // Same address, second view: a profile shared per server instead of per view would show up
    // here.
    ProcessQueueView other(address);
    QVERIFY(other.browser()->profile() != profile);
    launcher.shutdown();
}

void WebViewsTest::navigationStaysOnTheServer()
{
    PageServer server;
    server.page("/", withPort(queuePage, server.serverPort()));
    server.page("/second", "<title>Second</title><p>Second page</p>");
    server.page("/popup", "<title>Popup</title><p>Popup</p>");
    // Mail is caught too, although it should not be passed on. If the view did let it out, it
    // would be counted as one more opened address instead of starting a mail program on the test
    // machine.
    Desktop desktop({"http", "https", "mailto"});
    const QList<QUrl>& opened = desktop.opened.urls;

    QWidget window;
    // The address has a path of its own, yet the view is expected at "/#runs": the queue is found
    // from the root of the server, not below the path given.
    auto* view = new ProcessQueueView(server.url("/engine/"));
    showIn(window, view);
    QWebEngineView* web = view->webView();
    QTRY_COMPARE_WITH_TIMEOUT(web->title(), QStringLiteral("Queue"), loadTimeout);
    QCOMPARE(web->url(), server.url("/#runs"));
    // The title is known before the page is complete. The clicks below need the final layout,
    // since they go by position.
    QVERIFY(loaded(web, "Queue"));
    auto* back = view->findChild<QPushButton*>("queue-back");
    QVERIFY(!back->isVisible());

    // Outside the server: the default browser gets http and https links,
    // the view stays where it was, and mail goes nowhere.
    click(web, "outside");
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, loadTimeout);
    QCOMPARE(opened.last(), QUrl(QStringLiteral("http://localhost:%1/elsewhere").arg(server.serverPort())));
    click(web, "secure");
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 2, loadTimeout);
    QCOMPARE(opened.last(), QUrl(QStringLiteral("https://127.0.0.1:%1/secure").arg(server.serverPort())));
    click(web, "mail");
    // A page of the server afterwards: everything before it has been decided.
    click(web, "same");
    QTRY_COMPARE_WITH_TIMEOUT(web->title(), QStringLiteral("Second"), loadTimeout);
    // Still the two web links. A mail link that had been handed out would be the third entry by
    // now, because the click on it came before the page that has just loaded.
    QCOMPARE(opened.size(), 2);
    QVERIFY(!server.requested.contains("/elsewhere"));
    QTRY_VERIFY_WITH_TIMEOUT(back->isVisible(), loadTimeout);

    // Back, and the button goes with the history.
    back->click();
    QTRY_COMPARE_WITH_TIMEOUT(web->title(), QStringLiteral("Queue"), loadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!back->isVisible(), loadTimeout);

    // A new window to the server opens in the view itself.
    QVERIFY(loaded(web, "Queue"));
    click(web, "popup");
    QTRY_COMPARE_WITH_TIMEOUT(web->title(), QStringLiteral("Popup"), loadTimeout);
    QCOMPARE(web->url(), server.url("/popup"));
    QTRY_VERIFY_WITH_TIMEOUT(back->isVisible(), loadTimeout);
    // The new window was not given to the default browser either, which would have made the count
    // three.
    QCOMPARE(opened.size(), 2);
}

void WebViewsTest::confirmationIsAPanelOnTheWindow()
{
    PageServer server;
    server.page("/", "<title>Queue</title><p>Runs</p>");
    // The page writes the answer into its title, where the test can wait for it. The angle
    // brackets must come through to the panel's text as they are.
    const QString ask = QStringLiteral("document.title = confirm('Stop run <3>?') ? 'yes' : 'no'");

    QWidget window;
    auto* view = new ProcessQueueView(server.url());
    showIn(window, view);
    QTRY_COMPARE_WITH_TIMEOUT(view->webView()->title(), QStringLiteral("Queue"), loadTimeout);
    {
        // The braces end one answerer before the next is made, so two timers with different
        // buttons do not compete for the same panel.
        PanelAnswerer answerer(QStringLiteral("Continue"));
        // Returns at once. The panel opens later, within the event loop that the wait on the next
        // line runs, and the answerer's timer fires inside the panel's own loop.
        view->browser()->runJavaScript(ask);
        QTRY_COMPARE_WITH_TIMEOUT(view->webView()->title(), QStringLiteral("yes"), loadTimeout);
        QCOMPARE(answerer.text, QStringLiteral("Stop run <3>?"));
        QCOMPARE(answerer.buttons.size(), 2);
        QVERIFY(answerer.buttons.contains("Continue") && answerer.buttons.contains("Cancel"));
        QCOMPARE(answerer.modality, Qt::WindowModal);
        QCOMPARE(answerer.parent, &window);
    }
    {
        PanelAnswerer answerer(QStringLiteral("Cancel"));
        view->browser()->runJavaScript(ask);
        QTRY_COMPARE_WITH_TIMEOUT(view->webView()->title(), QStringLiteral("no"), loadTimeout);
    }

    // Not in a window: no at once, and no panel.
    ProcessQueueView hidden(server.url());
    QTRY_COMPARE_WITH_TIMEOUT(hidden.browser()->title(), QStringLiteral("Queue"), loadTimeout);
    // Set to "Continue" on purpose: if a panel did open, it would be answered with yes, and both
    // the title and the recorded text would show it.
    PanelAnswerer answerer(QStringLiteral("Continue"));
    hidden.browser()->runJavaScript(ask);
    QTRY_COMPARE_WITH_TIMEOUT(hidden.browser()->title(), QStringLiteral("no"), loadTimeout);
    QCOMPARE(answerer.text, QString());
}

void WebViewsTest::failuresShowWithReload()
{
    // Nobody listens on the port.
    quint16 closedPort = 0;
    {
        // The system picks a free port, and the probe closes it again at the end of the block.
        // What remains is a number on which a connection is refused at once, without waiting for a
        // time-out.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    QWidget window;
    auto* refused = new ProcessQueueView(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
    showIn(window, refused);
    // The engine being down reads as that, in the interface language.
    QTRY_COMPARE_WITH_TIMEOUT(refused->browser()->failure(),
                              std::optional<QString>("The local engine is not running. Close the settings "
                                                     "and open them again to start it."),
                              loadTimeout);
    auto* failure = refused->findChild<QLabel*>("queue-failure");
    QTRY_VERIFY(failure->isVisible());
    QCOMPARE(failure->text(), *refused->browser()->failure());
    QVERIFY(!refused->webView()->isVisible());
    QVERIFY(refused->findChild<QPushButton*>("queue-reload")->isVisible());
    // Switched before the reload, so that the second failure is the one that has to read in
    // Russian.
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
    refused->findChild<QPushButton*>("queue-reload")->click();
    QTRY_COMPARE_WITH_TIMEOUT(refused->browser()->failure(),
                              std::optional<QString>(QStringLiteral(
                                  "Локальный движок не запущен. Закройте настройки и откройте их снова, "
                                  "чтобы запустить его.")),
                              loadTimeout);
    // Put back because the failure texts further down are compared in English.
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    // Takes the view out of the window's layout as well, which makes room for the next view in the
    // same window.
    delete refused;

    // The page process ends; "Reload queue" brings the page back.
    PageServer server;
    server.page("/", "<title>Queue</title><p>Runs</p>");
    auto* view = new ProcessQueueView(server.url());
    window.layout()->addWidget(view);
    // The page answers from its own process first: until then the number
    // may still be that of the process Chromium started before the load.
    QVERIFY(loaded(view->webView(), "Queue"));
    // Must be above zero before it goes to kill(): zero would address the test's own process
    // group, and a negative number other groups.
    QTRY_VERIFY_WITH_TIMEOUT(view->browser()->renderProcessPid() > 0, loadTimeout);
    QCOMPARE(::kill(pid_t(view->browser()->renderProcessPid()), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(view->browser()->failure(),
                              std::optional<QString>("The process queue was interrupted."), loadTimeout);
    QTRY_VERIFY(view->findChild<QLabel*>("queue-failure")->isVisible());
    // Counted before the click, so the wait below is met by a request that the reload made and not
    // by the first load.
    const int requests = server.requested.count("/");
    view->findChild<QPushButton*>("queue-reload")->click();
    // Checked with no event loop in between: the click itself has to clear the failure, before any
    // answer of the server.
    QVERIFY(!view->browser()->failure());
    QTRY_VERIFY_WITH_TIMEOUT(server.requested.count("/") > requests, loadTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(view->webView()->isVisible(), loadTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view->browser(), "document.title").toString(), QStringLiteral("Queue"),
                              loadTimeout);

    // A page that has arrived is not cut off by the time-out of its load,
    // even while one of its images never comes.
    PageServer slowImage;
    slowImage.page("/", "<title>Queue</title><p>Runs</p><img src=\"/chart.png\">");
    slowImage.silence("/chart.png");
    ProcessQueueView arrived(slowImage.url());
    // Making the view already starts a load with the usual limit. The interval is shortened first
    // and loadQueue() called after it, so that the new load runs under the short limit.
    arrived.browser()->deadline().intervalMs = 1000;
    arrived.browser()->loadQueue();
    QTRY_VERIFY_WITH_TIMEOUT(slowImage.requested.contains("/chart.png"), loadTimeout);
    // The limit of 1000 ms began before the image was requested, so 1500 ms after that request it
    // has certainly passed. A limit still running after the page's arrival would have set a
    // failure by now.
    QTest::qWait(1500);
    QCOMPARE(arrived.browser()->failure(), std::nullopt);
    QCOMPARE(evaluate(arrived.browser(), "document.title").toString(), QStringLiteral("Queue"));

    // A server that never answers: the load ends at its time-out.
    PageServer silent;
    silent.silence("/");
    ProcessQueueView waiting(silent.url());
    // Far shorter than the 60000 ms that the wait below allows, so it is the view's own limit that
    // ends the load and not the test's.
    waiting.browser()->deadline().intervalMs = 300;
    waiting.browser()->loadQueue();
    QTRY_COMPARE_WITH_TIMEOUT(waiting.browser()->failure(), std::optional<QString>("The request timed out."),
                              loadTimeout);
}

void WebViewsTest::theQueueSwitchReplacesThePages()
{
    PageServer server;
    server.answer("/api/state", "application/json", project);
    server.page("/", "<title>Queue</title><p>Runs</p>");
    const auto view = shownWindow(server);
    QVERIFY(view);
    auto* queueSwitch = view->findChild<QPushButton*>("settings-queue");
    auto* refresh = view->findChild<QPushButton*>("settings-refresh");
    QVERIFY(queueSwitch->isVisible());
    QCOMPARE(queueSwitch->text(), QStringLiteral("Process queue"));
    QVERIFY(refresh->isVisible());

    queueSwitch->click();
    QVERIFY(view->model()->showsQueue());
    // The guarded pointer turns null when the view is destroyed, which is how the test sees below
    // that it was really discarded and not just hidden.
    QPointer<ProcessQueueView> queue = view->findChild<ProcessQueueView*>();
    QVERIFY(queue && queue->isVisible());
    QCOMPARE(queue->browser()->server(), server.url());
    QCOMPARE(queueSwitch->text(), QStringLiteral("Back to settings"));
    QVERIFY(!refresh->isVisible());
    QVERIFY(!view->findChild<QPushButton*>("settings-page-source")->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(queue->webView()->title(), QStringLiteral("Queue"), loadTimeout);

    // Leaving the queue discards its view; showing it again makes a new one.
    queueSwitch->click();
    QVERIFY(!view->model()->showsQueue());
    // Waits instead of checking at once, since a widget may be deleted only when control is back
    // in the event loop.
    QTRY_VERIFY(!queue);
    QVERIFY(refresh->isVisible());
    QVERIFY(view->findChild<QPushButton*>("settings-page-source")->isVisible());
    queueSwitch->click();
    QVERIFY(view->findChild<ProcessQueueView*>());
}

void WebViewsTest::thePreviewPageRunsNoScriptAndStaysPut()
{
    PageServer server;
    // Had the page's script run, it would have changed both the title and the paragraph. "Plain"
    // and "Before" together show that it did not, while evaluate() can still read them from its
    // separate world.
    server.page(
        "/api/setup/analysis/preview",
        withPort("<!DOCTYPE html><html><head><title>Plain</title>\n"
                 "<style>a { display: block; height: 40px; }</style></head><body>\n"
                 "<p id=\"text\">Before</p>\n"
                 "<script>document.title = 'Scripted'; document.getElementById('text').textContent = "
                 "'After';</script>\n"
                 "<a id=\"other\" href=\"/api/state\">State</a>\n"
                 "<a id=\"outside\" href=\"https://example.com/\">Outside</a>\n"
                 "<a id=\"self\" href=\"http://127.0.0.1:PORT/api/setup/analysis/preview\">Itself</a>\n"
                 "</body></html>",
                 server.serverPort()));
    server.answer("/api/state", "application/json", "{}");
    // A link to the other site that reached the desktop would be recorded here; the preview,
    // unlike the queue, may not hand it out.
    Desktop desktop({"https"});

    QWidget window;
    const QUrl document = server.url("/api/setup/analysis/preview");
    auto* preview = new SetupHTMLPreview(document, 1.5);
    showIn(window, preview);
    // The page's own script stays off; ours reads the page.
    QVERIFY(loaded(preview, "Plain"));
    QCOMPARE(evaluate(preview->page(), "document.getElementById('text').textContent").toString(),
             QStringLiteral("Before"));
    QCOMPARE(preview->title(), QStringLiteral("Plain"));
    QVERIFY(preview->page()->profile()->isOffTheRecord());
    QCOMPARE(preview->page()->profile()->httpCacheType(), QWebEngineProfile::NoCache);
    // The zoom given at creation is awaited, as loading a page can set it anew. The later
    // setZoom() has to take effect at once.
    QTRY_COMPARE_WITH_TIMEOUT(preview->page()->zoomFactor(), 1.5, loadTimeout);
    // The clicks below happen at this zoom, so click() doubles the positions it reads from the
    // page: a centre at 100 by 60 is clicked at 200 by 120.
    preview->setZoom(2.0);
    QCOMPARE(preview->page()->zoomFactor(), 2.0);

    // Another path of the server and another site go nowhere; a link to the
    // document itself goes through, after the others were decided.
    click(preview, "other");
    click(preview, "outside");
    // Taken just before the click on "self", so a higher count proves a new request for the
    // document.
    const int loads = server.requested.count("/api/setup/analysis/preview");
    click(preview, "self");
    QTRY_VERIFY_WITH_TIMEOUT(server.requested.count("/api/setup/analysis/preview") > loads, loadTimeout);
    QVERIFY(loaded(preview, "Plain"));
    QCOMPARE(preview->url(), document);
    // Means something only at this point: the clicks on the other links came before the one whose
    // page has now loaded, so their outcome is settled.
    QVERIFY(!server.requested.contains("/api/state"));
    QVERIFY(desktop.opened.urls.isEmpty());
}

void WebViewsTest::thePreviewFollowsTheFileDigest()
{
    PageServer server;
    server.answer("/api/state", "application/json", project);
    server.answer("/api/setup/analysis/files", "application/json",
                  "{\"files\":[\".quillmark/preview.html\"]}");
    // The digest "one" is replaced by "two" further down; the preview page that the server gives
    // stays the same throughout.
    server.answer("/api/setup/analysis/file", "application/json", previewFile("one"));
    server.page("/api/setup/analysis/preview", "<title>Preview</title><p>Setup</p>");
    const auto view = shownWindow(server);
    QVERIFY(view);
    ProjectSettingsModel* model = view->model();
    model->select(SettingsPage::analysis);
    QTRY_VERIFY_WITH_TIMEOUT(!model->busy(), loadTimeout);
    model->open(SetupPreview::previewFile);
    QTRY_VERIFY_WITH_TIMEOUT(model->file() && !model->busy(), loadTimeout);

    // The inline pane loads the engine's page of the selected engine, at zoom 1.
    auto inlinePage = [&]() -> SetupHTMLPreview* {
        // The inline and the expanded pane are of the same type, so the visible one is taken. Its
        // page may be missing, or not be a web page; the cast then gives null, and callers check
        // for that.
        for (auto* preview : view->findChildren<SetupPreview*>()) {
            if (preview->isVisible())
                return qobject_cast<SetupHTMLPreview*>(preview->htmlPreview());
        }
        return nullptr;
    };
    QPointer<SetupHTMLPreview> first = inlinePage();
    QVERIFY(first);
    QCOMPARE(first->navigation()->document(), server.url("/api/setup/analysis/preview"));
    QTRY_COMPARE_WITH_TIMEOUT(first->title(), QStringLiteral("Preview"), loadTimeout);
    QCOMPARE(first->page()->zoomFactor(), 1.0);

    // The same digest keeps the page; another one makes it anew.
    model->open(SetupPreview::previewFile);
    QTRY_VERIFY_WITH_TIMEOUT(!model->busy(), loadTimeout);
    // Compares the objects, not their content: a page made anew from the same file would look
    // alike but fail here.
    QCOMPARE(inlinePage(), first.data());
    server.answer("/api/setup/analysis/file", "application/json", previewFile("two"));
    model->open(SetupPreview::previewFile);
    QTRY_VERIFY_WITH_TIMEOUT(!model->busy(), loadTimeout);
    // The old page has to be destroyed, not only replaced on screen. The guarded pointer becomes
    // null at that moment.
    QTRY_VERIFY(!first);
    QVERIFY(inlinePage());

    // Expanded, the page takes the zoom.
    model->expandPreview();
    auto* expanded = view->findChild<ExpandedPreview*>();
    QVERIFY(expanded && expanded->isVisible());
    // The same lookup now finds the page in the expanded pane, because that is the visible one.
    SetupHTMLPreview* large = inlinePage();
    QVERIFY(large);
    // The expanded preview lies inside the settings window instead of being a window of its own,
    // so both conditions hold together.
    QVERIFY(large->window() == view.get() && expanded->isAncestorOf(large));
    view->findChild<QPushButton*>("preview-zoom-in")->click();
    // One step up from 1 gives 1.25. It is checked before the page has loaded, so the zoom may not
    // depend on the load.
    QCOMPARE(large->page()->zoomFactor(), 1.25);
    QTRY_COMPARE_WITH_TIMEOUT(large->title(), QStringLiteral("Preview"), loadTimeout);
}

QTEST_MAIN(WebViewsTest)
#include "tst_webviews.moc"
