#include "setup/view/LoadDeadline.h"

#include "setup/view/LoadOutcome.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

LoadDeadline::LoadDeadline(QWebEnginePage* page, std::function<void()> expired)
    : QObject(page), m_page(page), m_expired(std::move(expired))
{
    m_timer.setSingleShot(true);
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            m_arrived = false;
        if (LoadOutcome::of(info) != LoadOutcome::ongoing)
            m_timer.stop();
    });
    // Chromium reports progress between its first estimate (10) and the end
    // (100) only from the committed document: there is no signal for the
    // commit itself.
    connect(page, &QWebEnginePage::loadProgress, this, [this](int progress) {
        if (progress > 10 && progress < 100) {
            m_arrived = true;
            m_timer.stop();
        }
    });
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_page->triggerAction(QWebEnginePage::Stop);
        if (m_expired)
            m_expired();
    });
}

void LoadDeadline::arm()
{
    m_timer.start(intervalMs);
}
