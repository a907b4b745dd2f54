#pragma once

#include <functional>
#include <QObject>
#include <QTimer>

class QWebEnginePage;

// A time-out for a page's load, which Qt WebEngine lacks: armed before a
// load, it stops the page when no load has ended by then. A load that was
// only superseded does not end it.
class LoadDeadline : public QObject
{
    Q_OBJECT
public:
    explicit LoadDeadline(QWebEnginePage* page, std::function<void()> expired = {});

    // Replaceable for tests; applies from the next arm().
    int intervalMs = 60000;
    void arm();

private:
    QWebEnginePage* m_page;
    std::function<void()> m_expired;
    QTimer m_timer;
};
