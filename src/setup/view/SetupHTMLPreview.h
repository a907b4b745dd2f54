#pragma once

#include "setup/view/WebPreview.h"

#include <memory>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineProfile;

// The engine's rendered setup preview page: scripts off, no cache, browser
// data only in memory and only for this view, and no navigation away from
// the page. A page that fails to load stays empty.
class SetupHTMLPreview : public QWebEngineView, public WebPreview
{
    Q_OBJECT
public:
    // Lets only its document load; a refused navigation is dropped.
    class Navigation : public QWebEnginePage
    {
    public:
        Navigation(QUrl document, QWebEngineProfile* profile);
        const QUrl& document() const { return m_document; }

    protected:
        bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

    private:
        QUrl m_document;
    };

    SetupHTMLPreview(const QUrl& url, qreal zoom, QWidget* parent = nullptr);
    ~SetupHTMLPreview() override;

    Navigation* navigation() const { return m_navigation.get(); }
    qreal zoom() const { return m_zoom; }

    QWidget* widget() override { return this; }
    QUrl document() const override { return m_navigation->document(); }
    void setZoom(qreal zoom) override;

private:
    // Declared first, so that it goes after the page that uses it.
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<Navigation> m_navigation;
    qreal m_zoom;
};
