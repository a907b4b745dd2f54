/*
 * Runs the process-queue page: it loads the queue under a deadline, puts requested addresses
 * through one decision, and signals changed() for the view. Page navigations arrive in
 * acceptNavigationRequest() and requests for new windows in the newWindowRequested handler;
 * follow() then carries out what was decided. Failures come from the deadline, a failed load or an
 * ended render process, and all of them end in setFailure(). changed() goes out only when the
 * failure or the back state differs from the stored one.
 */
#include "setup/view/QueueBrowser.h"

#include "foundation/L10n.h"
#include "setup/view/LoadDeadline.h"
#include "setup/view/LoadOutcome.h"

#include <QAction>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

using QueueNavigation::Decision;

QueueBrowser::QueueBrowser(QUrl server, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), m_server(std::move(server)), m_deadline(new LoadDeadline(this, [this] {
          setFailure(L10n::text(QStringLiteral("The request timed out."),
                                QStringLiteral("Время ожидания запроса истекло.")));
      }))
{
    // A failure shows our own error state, not the engine's error page.
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // Other schemes (mail, say) never reach the desktop from here.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    connect(this, &QWebEnginePage::loadingChanged, this, &QueueBrowser::loaded);
    connect(this, &QWebEnginePage::renderProcessTerminated, this, [this] {
        setFailure(L10n::text(QStringLiteral("The process queue was interrupted."),
                              QStringLiteral("Просмотр очереди прервался.")));
    });
    // New windows come here with their address, since createWindow() makes none.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // The last argument is true here and false in acceptNavigationRequest(), so the same
        // address can get a different decision when it asks for a new window.
        const QUrl url = request.requestedUrl();
        follow(url, QueueNavigation::decide(url, m_server, request.isUserInitiated(), true));
    });
    // The back action's state is the history's, kept current by the engine.
    connect(action(QWebEnginePage::Back), &QAction::changed, this, &QueueBrowser::followHistory);
    // Listening to two signals costs nothing extra, as followHistory() stays silent unless the
    // back state has flipped.
    connect(this, &QWebEnginePage::urlChanged, this, &QueueBrowser::followHistory);
    loadQueue();
}

void QueueBrowser::loadQueue()
{
    // A retry starts by taking down the old failure. Without a queue address the method ends here,
    // with no load and no deadline running.
    setFailure(std::nullopt);
    const std::optional<QUrl> url = QueueNavigation::queueURL(m_server);
    if (!url)
        return;
    // Armed before load(), so the deadline covers the request from its start.
    m_deadline->arm();
    load(*url);
}

bool QueueBrowser::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // Only a link clicked in the main frame counts as the user's own step. A click inside a
    // subframe gives true but isMainFrame false, so false is passed, as it is for redirects, form
    // posts and scripted navigations.
    const Decision decision =
        QueueNavigation::decide(url, m_server, isMainFrame && type == NavigationTypeLinkClicked, false);
    if (decision == Decision::allow)
        return true;
    // Returning false stops the navigation in the page; follow() has by then started the
    // replacement, if there is one.
    follow(url, decision);
    return false;
}

QWebEnginePage* QueueBrowser::createWindow(WebWindowType)
{
    return nullptr;
}

void QueueBrowser::follow(const QUrl& url, Decision decision)
{
    switch (decision) {
    case Decision::loadInPlace:
        load(url);
        break;
    case Decision::openInBrowser:
        QDesktopServices::openUrl(url);
        break;
    // An allowed new window lands here too, since its handler passes on every decision, and it
    // opens nothing.
    case Decision::allow:
    case Decision::cancel:
        break;
    }
}

bool QueueBrowser::javaScriptConfirm(const QUrl&, const QString& message)
{
    // The page's script waits for this answer. With no visible view there is nowhere to ask, so
    // the answer is the same as Cancel.
    QWidget* view = QWebEngineView::forPage(this);
    if (!view || !view->isVisible())
        return false;
    // On the heap: closing the window while the panel waits takes it along.
    QPointer<QMessageBox> box = new QMessageBox(view->window());
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    // The message comes from the page, so any markup in it is shown as typed instead of being
    // rendered.
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    QPushButton* proceed = box->addButton(
        L10n::text(QStringLiteral("Continue"), QStringLiteral("Продолжить")), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(L10n::text(QStringLiteral("Cancel"), QStringLiteral("Отмена")),
                                         QMessageBox::RejectRole);
    box->setDefaultButton(proceed);
    box->setEscapeButton(cancel);
    // exec() runs its own event loop, in which the window and the box with it can be destroyed.
    // The QPointer is then null, and the method returns at once without touching a member.
    box->exec();
    if (!box)
        return false;
    const bool confirmed = box->clickedButton() == proceed;
    delete box;
    return confirmed;
}

void QueueBrowser::loaded(const QWebEngineLoadingInfo& info)
{
    // When arrived() is true, a failed load leaves the stored failure as it is.
    if (LoadOutcome::of(info) == LoadOutcome::failed && !m_deadline->arrived())
        setFailure(LoadOutcome::failureText(info));
}

void QueueBrowser::setFailure(std::optional<QString> failure)
{
    // Two empty optionals are equal, so clearing a failure that was not there, as on the first
    // load, emits nothing.
    if (m_failure == failure)
        return;
    m_failure = std::move(failure);
    emit changed();
}

void QueueBrowser::followHistory()
{
    const bool canGoBack = history()->canGoBack();
    if (canGoBack == m_canGoBack)
        return;
    m_canGoBack = canGoBack;
    emit changed();
}
