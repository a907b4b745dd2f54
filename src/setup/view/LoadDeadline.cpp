#include "setup/view/LoadDeadline.h"

#include "setup/view/LoadOutcome.h"

#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

LoadDeadline::LoadDeadline(QWebEnginePage* page, std::function<void()> expired)
    : QObject(page), m_page(page), m_expired(std::move(expired))
{
    m_timer.setSingleShot(true);
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (LoadOutcome::of(info) != LoadOutcome::ongoing)
            m_timer.stop();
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
