#pragma once

#include "setup/QueueNavigation.h"

#include <optional>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

class LoadDeadline;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

// The engine's process-queue page and its rules: navigation stays on the
// engine server, other web addresses go to the default browser, the page's
// confirmations become a panel on the window, and a load that fails or a
// page process that ends leaves a failure for the view to show.
class QueueBrowser : public QWebEnginePage
{
    Q_OBJECT
public:
    // Loads the queue at once. The profile must outlive the browser.
    QueueBrowser(QUrl server, QWebEngineProfile* profile, QObject* parent = nullptr);

    const QUrl& server() const { return m_server; }
    bool canGoBack() const { return m_canGoBack; }
    const std::optional<QString>& failure() const { return m_failure; }
    LoadDeadline& deadline() { return *m_deadline; }

    void loadQueue();

signals:
    void changed();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;

private:
    // Carries out a decision that was not to let the navigation go on.
    void follow(const QUrl& url, QueueNavigation::Decision decision);
    void loaded(const QWebEngineLoadingInfo& info);
    void setFailure(std::optional<QString> failure);
    void followHistory();

    QUrl m_server;
    bool m_canGoBack = false;
    std::optional<QString> m_failure;
    LoadDeadline* m_deadline;
};
