#include "session/view/MessageFeed.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {
constexpr qsizetype streamStep = 4000;
} // namespace

MessageFeed::Step MessageFeed::step(const QString& text, const QString& shown, bool streaming, bool scanned)
{
    qsizetype end = text.size();
    if ((streaming || !shown.isEmpty()) && end - shown.size() > streamStep && text.startsWith(shown)) {
        end = shown.size() + streamStep;
        if (text.at(end - 1).isHighSurrogate())
            ++end;
    }
    return Step{end, !streaming && end == text.size() && !scanned};
}

MessageFeed::MessageFeed(QAbstractScrollArea* list, QObject* parent)
    : QObject(parent), m_list(list), m_frame(new QTimer(this))
{
    m_frame->setSingleShot(true);
    m_frame->setInterval(16);
    connect(m_frame, &QTimer::timeout, this, &MessageFeed::refresh);
    QScrollBar* bar = m_list->verticalScrollBar();
    // The range grows whenever the layout has made room for new or longer
    // messages, however late that is: the bottom is followed from there.
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_following)
            scrollTo(maximum);
        else if (m_keepFromBottom)
            scrollTo(maximum - *m_keepFromBottom);
    });
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (m_scrolling)
            return;
        // Scrolled by the user: away from the bottom it stops following,
        // back at the bottom it follows again.
        m_following = value >= m_list->verticalScrollBar()->maximum();
        if (value < m_list->viewport()->height() / 2)
            QTimer::singleShot(0, this, &MessageFeed::olderWanted);
    });
}

void MessageFeed::scrollToLatest()
{
    // The layout grows the range only later; rangeChanged keeps to the
    // bottom from then on.
    m_following = true;
    scrollTo(m_list->verticalScrollBar()->maximum());
}

void MessageFeed::showLatest(const std::optional<QString>& text)
{
    if (text == m_latest)
        return;
    m_latest = text;
    scrollToLatest();
}

void MessageFeed::keepPlace(const std::function<void()>& grow)
{
    const QScrollBar* bar = m_list->verticalScrollBar();
    m_keepFromBottom = bar->maximum() - bar->value();
    grow();
    QTimer::singleShot(50, this, [this] { m_keepFromBottom.reset(); });
}

void MessageFeed::chatChanged(bool running)
{
    if (running)
        requestFrame();
    else
        refresh();
}

void MessageFeed::replyGrew(const QUuid& message)
{
    m_streamed = message;
    requestFrame();
}

void MessageFeed::runEnded()
{
    m_streamed.reset();
    refresh();
}

void MessageFeed::requestFrame()
{
    // A frame already due is not put off: a steady stream still shows.
    if (!m_frame->isActive())
        m_frame->start();
}

void MessageFeed::refresh()
{
    m_frame->stop();
    emit refreshDue();
}

void MessageFeed::scrollTo(int value)
{
    m_scrolling = true;
    m_list->verticalScrollBar()->setValue(value);
    m_scrolling = false;
}
