#pragma once

#include <functional>
#include <QObject>
#include <QTimer>

class QWebEnginePage;

// A time-out for a page's document, which Qt WebEngine lacks: armed before a
// load, it stops the page when neither the document has arrived nor the load
// ended by then. A load that was only superseded does not end it; images or
// scripts still loading after the document do not count.
class LoadDeadline : public QObject
{
    Q_OBJECT
public:
    explicit LoadDeadline(QWebEnginePage* page, std::function<void()> expired = {});

    // Replaceable for tests; applies from the next arm().
    int intervalMs = 60000;
    void arm();
    // The document of the page's latest load has arrived: what fails after
    // that is the page's own business.
    bool arrived() const { return m_arrived; }

private:
    QWebEnginePage* m_page;
    std::function<void()> m_expired;
    QTimer m_timer;
    bool m_arrived = false;
};
