/*
 * Shows one document in a web page with a profile of its own. The constructor makes the profile,
 * then the page on it, and sets the zoom and the deadline before it starts the load; later
 * navigations are checked against the same document address.
 */
#include "setup/view/SetupHTMLPreview.h"

#include "setup/PreviewNavigation.h"
#include "setup/view/LoadDeadline.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

SetupHTMLPreview::Navigation::Navigation(QUrl document, QWebEngineProfile* profile)
    : QWebEnginePage(profile), m_document(std::move(document))
{
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // Other schemes (mail, say) never reach the desktop from here.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

// The navigation type and the frame are ignored, so subframes are held to the same rule as the
// main frame.
bool SetupHTMLPreview::Navigation::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    return PreviewNavigation::allows(url, m_document);
}

SetupHTMLPreview::SetupHTMLPreview(const QUrl& url, qreal zoom, QWidget* parent)
    : QWebEngineView(parent), m_profile(std::make_unique<QWebEngineProfile>()), m_zoom(zoom)
{
    setObjectName(QStringLiteral("setup-html-preview"));
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_navigation = std::make_unique<Navigation>(url, m_profile.get());
    setPage(m_navigation.get());
    setZoom(zoom);
    // A new document starts at the engine's own zoom; ours applies again.
    connect(m_navigation.get(), &QWebEnginePage::loadFinished, this, [this] { setZoom(m_zoom); });
    auto* deadline = new LoadDeadline(m_navigation.get());
    deadline->arm();
    m_navigation->load(url);
}

// Defined here, where QWebEngineProfile is a complete type, as its unique_ptr needs for deletion.
SetupHTMLPreview::~SetupHTMLPreview() = default;

void SetupHTMLPreview::setZoom(qreal zoom)
{
    // Stored even when the page already has this factor, because the loadFinished handler applies
    // it again.
    m_zoom = zoom;
    if (!qFuzzyCompare(m_navigation->zoomFactor(), zoom))
        m_navigation->setZoomFactor(zoom);
}
