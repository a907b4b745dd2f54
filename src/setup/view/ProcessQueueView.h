#pragma once

#include <memory>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QueueBrowser;
class QWebEngineProfile;
class QWebEngineView;

// The engine's process queue inside the settings window: a back button
// while the page can go back, and the failure with "Reload queue" instead
// of the page while a load failed. Its browser data lives in memory, in a
// profile of its own, and goes with the view.
class ProcessQueueView : public QWidget
{
    Q_OBJECT
public:
    explicit ProcessQueueView(const QUrl& server, QWidget* parent = nullptr);
    ~ProcessQueueView() override;

    QueueBrowser* browser() const { return m_browser.get(); }
    QWebEngineView* webView() const { return m_webView; }

private:
    void refresh();

    // Declared first, so that it goes after the page that uses it; the
    // page goes before its view, which unbinds itself from it.
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QueueBrowser> m_browser;
    QWidget* m_backBar;
    QPushButton* m_back;
    QStackedWidget* m_content;
    QWebEngineView* m_webView;
    QLabel* m_failure;
    QPushButton* m_reload;
};
