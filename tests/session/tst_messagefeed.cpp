/*
 * Checks the logic between a scroll area and a growing chat: when the view sticks to the bottom,
 * when older items are asked for, how often a refresh is signalled and how much of a long text is
 * shown at a time. A real, shown QScrollArea is needed because its range follows the layout, later
 * than the change of height. The scroll cases replay short written steps from a data table. Each
 * feed is a local of its test and so is gone before cleanup() deletes the list.
 */
#include "session/view/MessageFeed.h"

#include <memory>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

class MessageFeedTest : public QObject
{
    Q_OBJECT

    static constexpr int viewportHeight = 300;
    std::unique_ptr<QScrollArea> list;
    // Owned by the list through setWidget(), so it dies with the list and must not be used after
    // cleanup().
    QWidget* content = nullptr;

    QScrollBar* bar() const { return list->verticalScrollBar(); }

    // The content becomes `height` tall; the layout grows the range later.
    void grow(int height)
    {
        content->setFixedHeight(height);
        // The range is the content height less the 300 visible pixels, so 1000 gives a maximum of
        // 700. Waiting for it lets the feed react before the next step runs.
        QTRY_COMPARE(bar()->maximum(), height - viewportHeight);
    }

private slots:
    void init()
    {
        list = std::make_unique<QScrollArea>();
        // A frame or a horizontal bar would take pixels from the viewport, and the expected
        // distances count on exactly 300.
        list->setFrameShape(QFrame::NoFrame);
        list->setWidgetResizable(true);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        content = new QWidget;
        content->setFixedHeight(viewportHeight);
        list->setWidget(content);
        list->resize(200, viewportHeight);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        QCOMPARE(list->viewport()->height(), viewportHeight);
    }
    void cleanup() { list.reset(); }

    // Each step: "grow <height>" (the layout makes room), "user <value>" (the
    // user scrolls), "latest <text>" (the last message as shown), "older
    // <height>" (items built above what is shown).
    void followsTheBottomUntilTheUserScrollsAway_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("fromBottom");
        QTest::addColumn<bool>("following");
        QTest::addColumn<int>("olderWanted");
        QTest::newRow("the list grows")
            << QStringList{"latest a", "grow 1000", "grow 1600"} << 0 << true << 0;
        // The maximum ends at 1600 - 300 = 1300 while the view stays at 200, which leaves 1100
        // below.
        QTest::newRow("the user scrolled away")
            << QStringList{"latest a", "grow 1000", "user 200", "grow 1600"} << 1100 << false << 0;
        // 700 is the maximum for a height of 1000, so the user has reached the bottom and
        // following resumes.
        QTest::newRow("the user is back at the bottom")
            << QStringList{"grow 1000", "user 200", "user 700", "grow 1600"} << 0 << true << 0;
        // A changed last message takes the view back to the bottom even after the user scrolled
        // away; the next row shows that the same text does not.
        QTest::newRow("the last message grew in place")
            << QStringList{"latest a", "grow 1000", "user 200", "latest ab", "grow 1600"} << 0 << true << 0;
        QTest::newRow("the last message is unchanged")
            << QStringList{"latest a", "grow 1000", "user 200", "latest a", "grow 1600"} << 1100 << false
            << 0;
        QTest::newRow("a first message")
            << QStringList{"grow 1000", "user 200", "latest a"} << 0 << true << 0;
        // The distance to the bottom is what keepPlace() holds: 700 - 200 = 500 before, so the
        // value must become 1300 - 500 = 800.
        QTest::newRow("older items appear above")
            << QStringList{"grow 1000", "user 200", "older 1600"} << 500 << false << 0;
        // A value of 100 asks for older items, while 200 in the other rows does not.
        QTest::newRow("the user nears the top") << QStringList{"grow 1000", "user 100"} << 600 << false << 1;
        // The maximum is only 100, so following the bottom also ends near the top. That is the
        // feed's own move and must not ask for older items.
        QTest::newRow("the feed itself nears the top") << QStringList{"grow 400"} << 0 << true << 0;
    }
    void followsTheBottomUntilTheUserScrollsAway()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, fromBottom);
        QFETCH(bool, following);
        QFETCH(int, olderWanted);
        MessageFeed feed(list.get());
        QSignalSpy older(&feed, &MessageFeed::olderWanted);
        for (const QString& step : std::as_const(steps)) {
            const QString what = step.section(QLatin1Char(' '), 0, 0);
            // Takes everything after the first space, so the value may itself contain spaces.
            const QString value = step.section(QLatin1Char(' '), 1);
            if (what == QStringLiteral("grow")) {
                grow(value.toInt());
            } else if (what == QStringLiteral("user")) {
                // A value set from outside the feed counts as the user's scrolling; the feed has
                // to tell it from its own moves.
                bar()->setValue(value.toInt());
            } else if (what == QStringLiteral("latest")) {
                feed.showLatest(value);
            } else {
                feed.keepPlace([&] { content->setFixedHeight(value.toInt()); });
                QTRY_COMPARE(bar()->maximum(), value.toInt() - viewportHeight);
            }
        }
        QCoreApplication::processEvents();
        QCOMPARE(bar()->maximum() - bar()->value(), fromBottom);
        QCOMPARE(feed.following(), following);
        QCOMPARE(older.size(), olderWanted);
    }

    void aRunShowsItsChangesOnceAFrame()
    {
        MessageFeed feed(list.get());
        QSignalSpy shown(&feed, &MessageFeed::refreshDue);
        const QUuid reply = QUuid::createUuid();
        for (int piece = 0; piece < 100; ++piece) {
            feed.replyGrew(reply);
            feed.chatChanged(true);
            feed.requestFrame();
        }
        // The event loop has not run yet, so the 300 calls above must have signalled nothing.
        // streamed(), in contrast, is up to date at once.
        QCOMPARE(shown.size(), 0);
        QCOMPARE(feed.streamed(), reply);
        QVERIFY(shown.wait());
        // Gives a second, wrongly queued refresh the chance to arrive before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(shown.size(), 1);
    }

    void aSteadyStreamIsNotPutOff()
    {
        MessageFeed feed(list.get());
        QSignalSpy shown(&feed, &MessageFeed::refreshDue);
        const QUuid reply = QUuid::createUuid();
        // Pieces keep coming more often than frames: the first frame still comes.
        for (int piece = 0; piece < 2000 && shown.isEmpty(); ++piece) {
            // A timer restarted by each piece would never fire here, since the pieces come about a
            // millisecond apart. The first request has to fix the time of the frame.
            feed.replyGrew(reply);
            QTest::qWait(1);
        }
        QCOMPARE(shown.size(), 1);
    }

    void withoutARunChangesShowAtOnce()
    {
        MessageFeed feed(list.get());
        QSignalSpy shown(&feed, &MessageFeed::refreshDue);
        feed.chatChanged(false);
        QCOMPARE(shown.size(), 1);
        // The streamed reply settles: shown complete at once, no longer streamed.
        const QUuid reply = QUuid::createUuid();
        feed.replyGrew(reply);
        // Growth only schedules a refresh, so the count has not moved. runEnded() then signals
        // directly, without waiting for that frame.
        QCOMPARE(shown.size(), 1);
        feed.runEnded();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(feed.streamed(), std::nullopt);
    }

    void aBubbleShowsALongTextAStepAtATime_data()
    {
        // 4000 characters are the size of one step, so two of these make a text that needs two.
        const QString a4k = QString(4000, QLatin1Char('a'));
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<qsizetype>("end");
        QTest::addColumn<bool>("scanReferences");
        QTest::newRow("a streamed piece") << "abcd"
                                          << "abc" << true << false << qsizetype(4) << false;
        QTest::newRow("settled and whole") << "abc"
                                           << "abc" << false << false << qsizetype(3) << true;
        QTest::newRow("references looked for once") << "abc"
                                                    << "abc" << false << true << qsizetype(3) << false;
        QTest::newRow("a long streamed start")
            << a4k + a4k << QString() << true << false << qsizetype(4000) << false;
        // 8001 characters with 4000 shown: the step ends at 8000 and one character is left, so
        // references are not looked for yet. In the next row the step reaches the end and they
        // are.
        QTest::newRow("a long growth of a settled text")
            << a4k + a4k + "b" << a4k << false << false << qsizetype(8000) << false;
        QTest::newRow("the last step of a settled text")
            << a4k + a4k << a4k + "a" << false << false << qsizetype(8000) << true;
        // With nothing shown before, a settled text appears whole and is not stepped; a streaming
        // one in the same place stops at 4000.
        QTest::newRow("a settled text shown first")
            << a4k + a4k << QString() << false << false << qsizetype(8000) << true;
        // Steps only make sense when the shown text is a beginning of the new one. Otherwise the
        // whole text replaces it at once.
        QTest::newRow("a text that does not continue the shown one")
            << a4k + a4k << "b" << true << false << qsizetype(8000) << false;
        // The emoji takes two UTF-16 units, at 3999 and 4000. Ending at 4000 would cut it in half,
        // so the step takes one unit more.
        QTest::newRow("a step keeps a surrogate pair whole")
            << QString(3999, QLatin1Char('a')) + QStringLiteral("\U0001F600") + a4k << QString() << true
            << false << qsizetype(4001) << false;
    }
    void aBubbleShowsALongTextAStepAtATime()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, streaming);
        QFETCH(bool, scanned);
        QFETCH(qsizetype, end);
        QFETCH(bool, scanReferences);
        const MessageFeed::Step step = MessageFeed::step(text, shown, streaming, scanned);
        QCOMPARE(step.end, end);
        QCOMPARE(step.scanReferences, scanReferences);
    }
};

QTEST_MAIN(MessageFeedTest)
#include "tst_messagefeed.moc"
