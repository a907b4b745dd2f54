#pragma once

#include <functional>
#include <optional>
#include <QObject>
#include <QString>
#include <QUuid>

class QAbstractScrollArea;
class QTimer;

// How the message list keeps up with its chat. The list follows its bottom
// until the user scrolls away from it, and is brought back there whenever the
// last message changes, also when a reply grows in place. While a run goes on,
// its changes are shown at most once a frame, so a reply streamed in
// thousands of pieces leaves the window responsive. Not a widget: it watches
// the list's scroll bar and says when the chat is to be shown again.
class MessageFeed : public QObject
{
    Q_OBJECT
public:
    // What a message's bubble shows at one step of rendering it.
    struct Step
    {
        // How much of the text to show: a text that grew by much at once is
        // laid out a step at a time, so no single update holds the window up.
        qsizetype end;
        // Whether the files the text names are to be looked for now: once the
        // reply has settled and shows whole, and once per text.
        bool scanReferences;
    };
    // The step from `shown` towards `text`; `scanned` says whether the
    // references of this text were looked for already.
    static Step step(const QString& text, const QString& shown, bool streaming, bool scanned);

    // `list` is the message list, which outlives the feed.
    explicit MessageFeed(QAbstractScrollArea* list, QObject* parent = nullptr);

    // Following the bottom.
    bool following() const { return m_following; }
    // Goes to the bottom and follows it from now on, as the layout makes the
    // range grow however late, until the user scrolls away.
    void scrollToLatest();
    // The last message's text as just shown: a change goes to the bottom.
    void showLatest(const std::optional<QString>& text);
    // Keeps what the user looks at in place while `grow` builds items above
    // it and the layout grows the range.
    void keepPlace(const std::function<void()>& grow);

    // The chat changed: shown within the frame while a run goes on, else at once.
    void chatChanged(bool running);
    // The streamed reply grew: shown within the frame.
    void replyGrew(const QUuid& message);
    // The run ended: the streamed reply has settled and is shown complete at once.
    void runEnded();
    // One more frame, for a text still being shown a step at a time.
    void requestFrame();
    // The reply the running session streams into.
    const std::optional<QUuid>& streamed() const { return m_streamed; }

signals:
    // The chat is to be shown again.
    void refreshDue();
    // The user scrolled close to the top: older messages are to be built.
    void olderWanted();

private:
    void refresh();
    void scrollTo(int value);

    QAbstractScrollArea* m_list;
    QTimer* m_frame;
    std::optional<QUuid> m_streamed;
    std::optional<QString> m_latest;
    bool m_following = true;
    // Set while the feed itself moves the list, which is no user's scroll.
    bool m_scrolling = false;
    std::optional<int> m_keepFromBottom;
};
