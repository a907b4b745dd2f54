/*
 * Drives a chat view on top of a real session and checks that the two stay in step. make() builds
 * a fresh pair from a given conversation; the tests then change the session or operate widgets
 * found by object name, and look at the screen, the session and sometimes the stored record.
 * init() resets the language, the collected requests and the agent tools, so a test that sends a
 * message has to install the fake agents itself. Tests about scrolling call settle() before they
 * measure, because layout changes arrive as posted events.
 */
#include "FakeAgents.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "OpenedUrls.h"
#include "session/view/ChatComposer.h"
#include "session/view/WorkspaceBubble.h"
#include "session/view/WorkspaceChatView.h"
#include "session/WorkspaceSession.h"
#include "TestSupport.h"
#include "ui/ElidedLabel.h"
#include "ui/SelectableText.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace {

WorkspaceMessage user(const QString& body)
{
    return WorkspaceMessage(WorkspaceMessage::userAuthor(), body);
}

// Always signed as Codex in the Analyst role, whichever agent the conversation itself has
// selected.
WorkspaceMessage reply(const QString& body)
{
    return WorkspaceMessage(WorkspaceMessage::agentAuthor(WorkspaceAgent::Codex, WorkspacePersona::Analyst),
                            body);
}

// Just stores the preference. Tests set it before make(), or call retranslate() afterwards when a
// view already exists.
void setLanguage(const char* raw)
{
    Preferences::setValue(L10n::preferenceKey, QString::fromLatin1(raw));
}

} // namespace

class ChatViewTest : public QObject
{
    Q_OBJECT

    QTemporaryDir root;
    // Declared before the view, so that it is destroyed after it: the view is given a plain
    // pointer to this session.
    std::unique_ptr<WorkspaceSession> session;
    std::unique_ptr<WorkspaceChatView> view;
    // One entry for each settings request. A request that names no file is kept as an empty
    // optional, so it still counts.
    QList<std::optional<QString>> settingsOpened;
    OpenedUrls opened;

    // The file the session is given for its record; tests decode it to see what has really been
    // stored.
    QString record() const { return root.path() + QStringLiteral("/chat.json"); }

    // Replaces session and view and returns with the window exposed. The fixed size of 800 by 600
    // matters to the tests that count on the message list overflowing.
    void make(const WorkspaceConversation& chat)
    {
        // The old view goes first, because the next line destroys the session it points to.
        view.reset();
        session = std::make_unique<WorkspaceSession>(chat, root.path() + QStringLiteral("/Sessions/c"),
                                                     root.path() + QStringLiteral("/Projects/p"), record());
        view = std::make_unique<WorkspaceChatView>(session.get());
        connect(view.get(), &WorkspaceChatView::settingsRequested, this,
                [this](const std::optional<QString>& file) { settingsOpened.append(file); });
        view->resize(800, 600);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    // Finds a widget by object name and type. The result is null when no descendant matches both,
    // so the names used in this class have to change together with those set in the view.
    template <class T> T* child(const char* name) const
    {
        return view->findChild<T*>(QString::fromLatin1(name));
    }

    // Until every posted layout and geometry change has been handled.
    static void settle()
    {
        // Handling one layout request can post another, as when a new height changes a scroll
        // range, so a single pass may not be enough. No time is waited for, so a timer due later
        // can still be pending afterwards.
        for (int round = 0; round < 10; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // The list is at its end and the last message's bottom edge is visible.
    bool latestInView() const
    {
        // Needs at least one bubble, since last() may not be called on an empty list. Both
        // conditions matter: a bar at its maximum proves little while the range is out of date. In
        // a viewport 400 high, a bottom edge at 390 is in view and one at 410 is not.
        auto* list = child<QScrollArea>("message-list");
        const QScrollBar* bar = list->verticalScrollBar();
        const WorkspaceBubble* last = view->bubbles().last();
        const int bottom = last->mapTo(list->viewport(), QPoint(0, last->height())).y();
        return bar->value() == bar->maximum() && bottom > 0 && bottom <= list->viewport()->height();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        QDir().mkpath(root.path() + QStringLiteral("/Sessions/c"));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void init()
    {
        setLanguage("en");
        settingsOpened.clear();
        opened.urls.clear();
        // Takes away tools that an earlier test installed in the test home, so each test starts as
        // if no agent were present.
        QFile::remove(TestSupport::home() + QStringLiteral("/.local/bin/codex"));
        QFile::remove(TestSupport::home() + QStringLiteral("/.local/bin/claude"));
    }
    // Also runs after a failed test, so neither a view nor its session is carried into the next
    // one. The view goes first here too.
    void cleanup()
    {
        view.reset();
        session.reset();
    }

    // The stored default title is Russian. While a chat has no messages its title is shown in the
    // interface language; once it has some, the stored title is shown unchanged, as the third row
    // expects even in English.
    void title_data()
    {
        QTest::addColumn<bool>("messages");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shown");
        QTest::newRow("new, English") << false << "en"
                                      << "New chat";
        QTest::newRow("new, Russian") << false << "ru"
                                      << "Новый чат";
        QTest::newRow("with messages, English") << true << "en"
                                                << "Новый чат";
    }
    void title()
    {
        QFETCH(bool, messages);
        QFETCH(QString, language);
        QFETCH(QString, shown);
        setLanguage(language.toLatin1().constData());
        WorkspaceConversation chat;
        if (messages)
            chat.messages = {user(QStringLiteral("hi"))};
        make(chat);
        QCOMPARE(child<ElidedLabel>("chat-title")->fullText(), shown);
    }

    void emptyStateOnlyWithoutMessages()
    {
        make(WorkspaceConversation());
        QVERIFY(child<QWidget>("empty-state")->isVisible());
        QVERIFY(view->bubbles().isEmpty());
        WorkspaceConversation chat = session->chat();
        chat.messages = {user(QString()), reply(QString())};
        session->setChat(chat);
        // Messages whose bodies are empty take no place, and the empty
        // state is gone all the same.
        QVERIFY(!child<QWidget>("empty-state")->isVisible());
        QVERIFY(view->bubbles().isEmpty());
        chat.messages.append(reply(QStringLiteral("Here it is")));
        session->setChat(chat);
        // Three messages are stored but one bubble exists, so a position in bubbles() is not a
        // position in the conversation.
        QCOMPARE(view->bubbles().size(), 1);
        QCOMPARE(view->bubbles().first()->message().body, QStringLiteral("Here it is"));
    }

    void missingToolWarnsAndBlocksSending()
    {
        WorkspaceConversation chat(WorkspaceAgent::Claude);
        make(chat);
        QLabel* warning = child<QLabel>("tool-warning");
        QVERIFY(warning->isVisible());
        QCOMPARE(warning->text(), QStringLiteral("Install Claude Code CLI and sign in."));
        QTest::keyClicks(view->composer()->textView(), QStringLiteral("Draft it"));
        QCOMPARE(session->draft(), QStringLiteral("Draft it"));
        QVERIFY(!child<QPushButton>("send")->isEnabled());
        // With the tool missing, Return may neither start a run nor clear the draft, nor put a
        // line break into it.
        QTest::keyClick(view->composer()->textView(), Qt::Key_Return);
        QCOMPARE(session->draft(), QStringLiteral("Draft it"));
        QVERIFY(!session->running());
        // Found again at the next update once installed.
        FakeAgents::install();
        // Changing the draft is what triggers the update here; the installation alone does not
        // notify the view.
        session->setDraft(QStringLiteral("Draft it now"));
        QVERIFY(!warning->isVisible());
        QVERIFY(child<QPushButton>("send")->isEnabled());
    }

    void blankDraftCannotBeSent()
    {
        FakeAgents::install();
        make(WorkspaceConversation());
        auto* send = child<QPushButton>("send");
        QVERIFY(!send->isEnabled());
        QTest::keyClicks(view->composer()->textView(), QStringLiteral("  "));
        QTest::keyClick(view->composer()->textView(), Qt::Key_Return, Qt::ShiftModifier);
        // The draft keeps its white space exactly as typed, yet two spaces and a line break still
        // count as blank for sending.
        QCOMPARE(session->draft(), QStringLiteral("  \n"));
        QVERIFY(!send->isEnabled());
        QVERIFY(child<QPushButton>("stop")->isHidden());
        QTest::keyClicks(view->composer()->textView(), QStringLiteral("x"));
        QVERIFY(send->isEnabled());
    }

    void pickersWriteTheRecordAtOnce()
    {
        make(WorkspaceConversation());
        auto* agent = child<QComboBox>("agent-picker");
        auto* role = child<QComboBox>("role-picker");
        QCOMPARE(agent->currentText(), QStringLiteral("Codex"));
        QCOMPARE(role->currentText(), QStringLiteral("Analyst"));
        agent->setCurrentIndex(1);
        // Setting the index from code does not emit activated(), which Qt reserves for a choice by
        // the user, so the test emits it by hand.
        emit agent->activated(1);
        role->setCurrentIndex(3);
        emit role->activated(3);
        QCOMPARE(session->chat().agent, WorkspaceAgent(WorkspaceAgent::Claude));
        QCOMPARE(session->chat().persona, WorkspacePersona(WorkspacePersona::Designer));
        // Read from disk without waiting, so the write has to be finished by the time the picker's
        // signal returns.
        const WorkspaceConversation stored = WorkspaceConversation::decode(TestSupport::readFile(record()));
        QCOMPARE(stored.agent, WorkspaceAgent(WorkspaceAgent::Claude));
        QCOMPARE(stored.persona, WorkspacePersona(WorkspacePersona::Designer));
        QVERIFY(!session->running());
    }

    // Starts with three entries, two of them the same path. Removing the first chip drops both
    // copies of a.pdf and leaves b.txt alone.
    void removingAChipForgetsEveryCopyOfItsPath()
    {
        WorkspaceConversation chat;
        chat.pendingFiles = QStringList{"inputs/a.pdf", "inputs/b.txt", "inputs/a.pdf"};
        make(chat);
        QWidget* chips = child<QWidget>("attachments");
        QVERIFY(chips->isVisible());
        QList<QToolButton*> removes = chips->findChildren<QToolButton*>(QStringLiteral("remove-attachment"));
        QCOMPARE(removes.size(), 3);
        QCOMPARE(removes.first()->toolTip(), QStringLiteral("Remove attachment"));
        // A real mouse click: the chip goes while its button still handles the release.
        QTest::mouseClick(removes.first(), Qt::LeftButton);
        QCOMPARE(session->chat().pendingFiles, std::optional<QStringList>(QStringList{"inputs/b.txt"}));
        // Looked up anew, since buttons in the earlier list may be gone after the first removal.
        chips->findChild<QToolButton*>(QStringLiteral("remove-attachment"))->click();
        // After the last removal the list is present but empty, which is not the same as an
        // optional without a value; the stored record has to keep that difference.
        QCOMPARE(session->chat().pendingFiles, std::optional<QStringList>(QStringList()));
        QVERIFY(!chips->isVisible());
        const WorkspaceConversation stored = WorkspaceConversation::decode(TestSupport::readFile(record()));
        QCOMPARE(stored.pendingFiles, std::optional<QStringList>(QStringList()));
    }

    void retryControlFollowsTheRetryableDesigns()
    {
        const QString deliverables = root.path() + QStringLiteral("/Sessions/c/deliverables/");
        QDir().mkpath(deliverables);
        const DesignWork first(QStringLiteral("design-one"), {}, true);
        const DesignWork second(QStringLiteral("design-two"), {}, true);
        TestSupport::writeFile(deliverables + first.stem + QStringLiteral(".design.json"), "{}");

        WorkspaceConversation chat;
        make(chat);
        auto* retry = child<QToolButton>("retry-design-export");
        // The package file already lies on disk, but the conversation names no design yet, so the
        // control stays hidden.
        QVERIFY(!retry->isVisible());

        chat.designPackages = QList<DesignWork>{first};
        session->setChat(chat);
        QVERIFY(retry->isVisible());
        QCOMPARE(retry->text(), QStringLiteral("Retry Figma export"));
        QCOMPARE(retry->toolTip(), QStringLiteral("deliverables/design-one.design.json"));
        // A single design needs no choice: the button stands for it directly and its tooltip names
        // the package. With two designs below, a menu appears with one item per design.
        QVERIFY(!retry->menu());

        TestSupport::writeFile(deliverables + second.stem + QStringLiteral(".design.json"), "{}");
        chat.designPackages = QList<DesignWork>{first, second};
        session->setChat(chat);
        QVERIFY(retry->menu());
        QStringList items;
        for (QAction* action : retry->menu()->actions())
            items << action->text();
        QCOMPARE(items, (QStringList{"design-one.fig", "design-two.fig"}));
        // The root folder is shared by the whole class, so the packages are removed to keep them
        // out of later tests.
        QDir(deliverables).removeRecursively();
    }

    void chatFilesOpensTheChatFolder()
    {
        make(WorkspaceConversation());
        auto* files = child<QToolButton>("chat-files");
        QCOMPARE(files->toolTip(), session->folder());
        files->click();
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(session->folder())});
    }

    // The sheet is the shell's to open; the chat view only asks for it.
    void reviewButtonAsksForTheReview()
    {
        make(WorkspaceConversation());
        QSignalSpy asked(view.get(), &WorkspaceChatView::reviewRequested);
        child<QToolButton>("review-artifacts")->click();
        QCOMPARE(asked.size(), 1);
        QVERIFY(!view->findChild<QDialog*>());
        QVERIFY(settingsOpened.isEmpty());
    }

    // The number selects the kind of change in the test body: 0 lengthens the last reply, 1
    // appends another one, 2 writes a note into a reply whose body was empty.
    void listFollowsTheLatestMessage_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("the last reply grows") << 0;
        QTest::newRow("a new reply") << 1;
        QTest::newRow("a note in place of an empty reply") << 2;
    }
    void listFollowsTheLatestMessage()
    {
        QFETCH(int, change);
        WorkspaceConversation chat;
        for (int i = 0; i < 40; ++i)
            chat.messages.append(i % 2 ? reply(QStringLiteral("reply %1\nsecond line").arg(i))
                                       : user(QStringLiteral("ask %1").arg(i)));
        // This reply has no bubble at first, so filling it in makes a bubble appear without the
        // number of messages changing.
        if (change == 2)
            chat.messages.append(reply(QString()));
        make(chat);
        QScrollBar* bar = child<QScrollArea>("message-list")->verticalScrollBar();
        settle();
        QVERIFY(bar->maximum() > 0);
        QVERIFY(latestInView());
        // Looked at only once the layout has made room for the change.
        for (int step = 0; step < 5; ++step) {
            // Each step adds more lines than the one before, five at first and nine at the end, so
            // the content outgrows the previous scroll range every time.
            const QString more = QStringLiteral("\nmore text ").repeated(5 + step);
            if (change == 0)
                chat.messages.last().body += more;
            else if (change == 1)
                chat.messages.append(reply(QStringLiteral("new") + more));
            else
                chat.messages.last().body = QStringLiteral("Stopped by the user.") + more;
            session->setChat(chat);
            settle();
            QVERIFY2(latestInView(), qPrintable(QString::number(step)));
            // Each step fills a reply of its own, so the next one is added here; after the final
            // step none is needed.
            if (change == 2 && step < 4)
                chat.messages.append(reply(QString()));
        }
        // The wheel over a message's text is left to the list around it.
        QTest::qWait(10);
        SelectableText* text = view->bubbles().last()->findChild<SelectableText*>();
        const QPoint inside = text->viewport()->rect().center();
        // One notch upwards, 120 units of angle. Qt offers a wheel turn to the parent widgets when
        // the receiver leaves it unaccepted, which is what lets the list scroll with the pointer
        // over a message.
        QWheelEvent wheel(inside, text->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(text->viewport(), &wheel);
        QVERIFY(!wheel.isAccepted());
        // A change to an earlier message leaves the position alone.
        bar->setValue(0);
        // Ten lines in the first message make the content longer, just as a new reply would, but a
        // reader at the top must not be pulled to the end by it.
        chat.messages.first().body = QStringLiteral("edited\n").repeated(10);
        session->setChat(chat);
        QTest::qWait(20);
        QCOMPARE(bar->value(), 0);
    }

    void noBlankSpaceBelowTheLastMessageInAWidePane()
    {
        WorkspaceConversation chat;
        for (int i = 0; i < 12; ++i)
            chat.messages.append(
                reply(QStringLiteral("A long paragraph of the reply, wrapped. ").repeated(20)));
        make(chat);
        // The view was laid out at 800 first. At 1700 the paragraphs need fewer lines, and heights
        // kept from the narrow layout would leave a gap at the bottom.
        view->resize(1700, 600);
        settle();
        auto* list = child<QScrollArea>("message-list");
        const WorkspaceBubble* last = view->bubbles().last();
        // The content has to be taller than the viewport, otherwise blank space at the end would
        // be natural and the next check would mean nothing.
        QVERIFY(list->widget()->height() > list->viewport()->height());
        // Below the last message lies only the spacing before the bottom anchor.
        QVERIFY2(
            list->widget()->height() - last->geometry().bottom() <= 24,
            qPrintable(
                QStringLiteral("%1 after %2").arg(list->widget()->height()).arg(last->geometry().bottom())));
        QVERIFY(latestInView());
    }

    void olderMessagesAreBuiltWhenScrolledTo()
    {
        WorkspaceConversation chat;
        for (int i = 0; i < 100; ++i)
            chat.messages.append(reply(QStringLiteral("message %1").arg(i)));
        make(chat);
        QScrollBar* bar = child<QScrollArea>("message-list")->verticalScrollBar();
        // The first move to the end has to be over before the test scrolls, or it could interfere
        // with the jumps to the top below.
        QTRY_COMPARE(bar->value(), bar->maximum());
        const qsizetype first = view->bubbles().size();
        QVERIFY(first < 100);
        QCOMPARE(view->bubbles().last()->message().body, QStringLiteral("message 99"));
        QTest::qWait(10);
        // Going to the top makes the view build more of the older messages. Five rounds are the
        // limit, so a view that stops adding fails the check after the loop and does not hang the
        // test.
        for (int round = 0; round < 5 && view->bubbles().size() < 100; ++round) {
            const qsizetype before = view->bubbles().size();
            bar->setValue(0);
            QTRY_VERIFY(view->bubbles().size() > before);
            // What was on screen stays there: the list did not jump to the top.
            QTRY_VERIFY(bar->value() > 0);
        }
        QTRY_COMPARE(view->bubbles().size(), qsizetype(100));
        QCOMPARE(view->bubbles().first()->message().body, QStringLiteral("message 0"));
    }

    void streamedReplyShowsWhileTheRunGoesOn()
    {
        // Sixty lines are enough to overflow the list. Trimming drops the final line break,
        // because the bubble's text is compared exactly.
        const QString longReply = QStringLiteral("A line of the answer.\n").repeated(60).trimmed();
        FakeAgents::install();
        // The first step delivers the reply in three chunks. The second waits for something this
        // test does not supply, so the run goes on until Stop is pressed.
        FakeAgents::setScenario(
            QJsonObject{{"steps", QJsonArray{QJsonObject{{"reply", longReply},
                                                         {"session", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                                                         {"chunks", 3}},
                                             QJsonObject{{"wait_for", "never"}}}}});
        // initTestCase() makes the chat folder but not this one, so it is created before a run
        // starts in the project.
        QDir().mkpath(root.path() + QStringLiteral("/Projects/p"));
        make(WorkspaceConversation(WorkspaceAgent::Claude, QUuid::createUuid()));
        // Without an active window QApplication reports no focus widget, and the focus checks
        // below could not pass.
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QTest::keyClicks(view->composer()->textView(), QStringLiteral("Write it"));
        // Clicked with the mouse: the button takes the focus, then hides.
        QTest::mouseClick(child<QPushButton>("send"), Qt::LeftButton);
        // The count is tested first: with a single bubble, last() would be the user's own message.
        QTRY_VERIFY_WITH_TIMEOUT(view->bubbles().size() == 2 &&
                                     view->bubbles().last()->findChild<SelectableText*>()->toPlainText() ==
                                         longReply,
                                 20000);
        QVERIFY(session->running());
        // A hidden button cannot keep the focus, so it has to land in the message field, where
        // typing can go on. The same is checked after Stop.
        QCOMPARE(QApplication::focusWidget(), view->composer()->textView());
        QScrollBar* bar = child<QScrollArea>("message-list")->verticalScrollBar();
        settle();
        QVERIFY(bar->maximum() > 0);
        QVERIFY(latestInView());
        QTest::mouseClick(child<QPushButton>("stop"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 20000);
        QVERIFY(child<QPushButton>("stop")->isHidden());
        QCOMPARE(QApplication::focusWidget(), view->composer()->textView());
        settle();
        QVERIFY(latestInView());
    }

    void namesShowAsWritten()
    {
        WorkspaceConversation chat;
        chat.pendingFiles = QStringList{"inputs/<b>x.txt"};
        make(chat);
        const QList<QLabel*> labels = child<QWidget>("attachments")->findChildren<QLabel*>();
        const auto name = std::find_if(labels.begin(), labels.end(),
                                       [](const QLabel* label) { return label->text() == "<b>x.txt"; });
        QVERIFY(name != labels.end());
        // With Qt's default automatic format the label would read the tag in the file name as
        // markup and hide it.
        QCOMPARE((*name)->textFormat(), Qt::PlainText);
    }

    void longIssueScrollsWithinFewLines()
    {
        QStringList missing;
        for (int i = 0; i < 25; ++i)
            missing.append(root.path() + QStringLiteral("/missing-%1.pdf").arg(i));
        make(WorkspaceConversation());
        session->importFiles(missing);
        // Waits for the import to end as well as for the text, so the area is measured with the
        // complete issue in it.
        QTRY_VERIFY_WITH_TIMEOUT(!session->issue().isEmpty() && !session->importing(), 20000);
        settle();
        auto* issue = child<QWidget>("chat-issue-area");
        QVERIFY(issue->isVisible());
        // The label is taller than the area around it, so the rest is reached by scrolling. The
        // area is held to six lines at most, which leaves the message list more than 200 of the
        // window's 600 pixels.
        QVERIFY(child<QLabel>("chat-issue")->height() > issue->height());
        QVERIFY(issue->height() <= issue->fontMetrics().lineSpacing() * 6);
        QVERIFY(child<QScrollArea>("message-list")->height() > 200);
    }

    void verticalWheelReachesChipsBeyondTheRow()
    {
        WorkspaceConversation chat;
        QStringList files;
        for (int i = 0; i < 30; ++i)
            files.append(QStringLiteral("inputs/attached-file-number-%1.pdf").arg(i));
        chat.pendingFiles = files;
        make(chat);
        auto* chips = child<QScrollArea>("attachments");
        settle();
        QScrollBar* across = chips->horizontalScrollBar();
        QVERIFY(across->maximum() > 0);
        const QPoint inside = chips->viewport()->rect().center();
        // The turn is purely vertical, one notch down, while the row can move only sideways. The
        // horizontal bar has to leave zero all the same.
        QWheelEvent wheel(inside, chips->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chips->viewport(), &wheel);
        QVERIFY(across->value() > 0);
    }

    void textsFollowTheLanguageWithoutLosingTheDraft()
    {
        FakeAgents::install();
        make(WorkspaceConversation());
        QTest::keyClicks(view->composer()->textView(), QStringLiteral("keep me"));
        QTextCursor cursor = view->composer()->textView()->textCursor();
        // Selects the first four characters, the word keep. Setting the text again during
        // retranslation would lose this selection even if the draft came out equal.
        cursor.setPosition(0);
        cursor.setPosition(4, QTextCursor::KeepAnchor);
        view->composer()->textView()->setTextCursor(cursor);
        setLanguage("ru");
        view->retranslate();
        QCOMPARE(child<QPushButton>("send")->text(), QStringLiteral("Отправить"));
        QCOMPARE(child<QToolButton>("review-artifacts")->text(), QStringLiteral("Проверить артефакты"));
        auto* role = child<QComboBox>("role-picker");
        QCOMPARE(role->currentText(), QStringLiteral("Аналитик"));
        // Wide enough for the longest title of the new language.
        int widest = 0;
        for (int i = 0; i < role->count(); ++i)
            widest = qMax(widest, role->fontMetrics().horizontalAdvance(role->itemText(i)));
        // The width has to be worked out again when the item texts change. It must exceed the
        // widest text, because the arrow and the frame need room too.
        QVERIFY(role->sizeHint().width() > widest);
        QCOMPARE(view->composer()->textView()->placeholderText(), QStringLiteral("Сообщение"));
        QCOMPARE(child<ElidedLabel>("chat-title")->fullText(), QStringLiteral("Новый чат"));
        QCOMPARE(view->composer()->textView()->toPlainText(), QStringLiteral("keep me"));
        QCOMPARE(view->composer()->textView()->textCursor().selectedText(), QStringLiteral("keep"));
    }
};

QTEST_MAIN(ChatViewTest)
#include "tst_chatview.moc"
