/*
 * Drives the main window as a user does, with clicks, keystrokes and menu actions, and compares
 * what the widgets show with the library, the sessions and the saved files. Most tests call
 * start(), which builds a state and a window on the current profile; some call quit() and start()
 * again to see what survives a restart. Widgets are found by object name inside the window, so the
 * shell must exist before a test looks for them. Agent runs are played by fake agents, whose
 * scripted steps can hold a reply until the test releases it.
 */
#include "app/view/AppState.h"
#include "app/view/LanguagePicker.h"
#include "app/view/QuillmarkApp.h"
#include "app/view/WorkspaceShell.h"
#include "FakeAgents.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "screens/view/ArtifactReviewView.h"
#include "screens/view/ConnectionsView.h"
#include "session/view/ChatComposer.h"
#include "session/view/WorkspaceBubble.h"
#include "session/view/WorkspaceChatView.h"
#include "session/view/WorkspaceView.h"
#include "session/WorkspaceLibrary.h"
#include "session/WorkspaceSession.h"
#include "setup/DashboardLauncher.h"
#include "setup/view/ProjectSettingsView.h"
#include "TestSupport.h"
#include "ui/ElidedLabel.h"
#include "ui/SelectableText.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <csignal>

namespace {
// Scripted replies share this one session id, so a second run in a chat reports the same agent
// session as the first.
const QString sessionA = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
} // namespace

class WindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppState> state;
    // Declared after the state whose plain pointer it is given: members are destroyed in reverse
    // order, so the window goes first.
    std::unique_ptr<QuillmarkWindow> window;

    // A window as the application starts it, on whatever the profile holds.
    void start()
    {
        // The old window must go before the next line replaces the state, or it would be left with
        // a pointer to a destroyed one.
        window.reset();
        state = std::make_unique<AppState>();
        window = std::make_unique<QuillmarkWindow>(state.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(window->shell());
    }
    void quit()
    {
        // Runs are stopped while the window and its views still exist; then the window goes, and
        // the state it points to goes last. Pointers to sessions or views taken before this call
        // must not be used after it.
        state->shutdown();
        window.reset();
        state.reset();
    }

    WorkspaceShell* shell() const { return window->shell(); }
    WorkspaceView* view() const { return shell()->workspaceView(); }
    WorkspaceLibrary* library() const { return state->library(); }
    template <class T> T* child(const char* name) const
    {
        // Searches the whole tree below the window and gives null if no object has both this name
        // and this type. A widget found under another type therefore counts as missing.
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    QAction* menuAction(const char* name)
    {
        // Sent by hand so that the menu brings its actions up to date as if it were opened,
        // without a popup on the screen. Tests fetch the action anew for each use instead of
        // keeping it.
        emit view()->projectMenu()->aboutToShow();
        return view()->projectMenu()->findChild<QAction*>(QString::fromLatin1(name));
    }

    void pickLanguage(int index)
    {
        LanguagePicker* picker = child<LanguagePicker>("interface-language");
        // Setting the index in code does not send activated(), which Qt keeps for a choice made by
        // the user, so the signal is sent separately. Index 0 is English and 1 is Russian.
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }

private slots:
    void init()
    {
        // Runs before each test. Projects and chats left by an earlier test would change the
        // counts, and a language left at Russian would change the texts that the tests compare.
        QDir(ContractProfile::directory()).removeRecursively();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        Preferences::remove(WorkspaceLibrary::selectionKey());
    }
    void cleanup()
    {
        // A failed check returns from the test at once, before any quit() further down, so both
        // objects are released here too. After a quit() the pointers are already empty and this
        // does nothing.
        window.reset();
        state.reset();
    }

    void titleAndSizes()
    {
        // Built without a state, unlike in start(); the window must then provide one itself, which
        // account() returns.
        QuillmarkWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Quillmark"));
        QCOMPARE(window.objectName(), QStringLiteral("workspace"));
        QCOMPARE(window.size(), QSize(1120, 755));
        QCOMPARE(window.minimumSize(), QSize(800, 560));
        // The state opens once the window is up; then the shell shows.
        QTRY_VERIFY(window.shell());
        QVERIFY(window.account()->hasOpenedWorkspace());
    }

    // After a sign-in the window comes to the front: only a minimized one is
    // restored, to what it was; a maximized or full-screen one stays so.
    void bringToFrontKeepsTheWindowState_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("normal") << int(Qt::WindowNoState) << int(Qt::WindowNoState);
        QTest::newRow("maximized") << int(Qt::WindowMaximized) << int(Qt::WindowMaximized);
        QTest::newRow("full screen") << int(Qt::WindowFullScreen) << int(Qt::WindowFullScreen);
        QTest::newRow("minimized") << int(Qt::WindowMinimized) << int(Qt::WindowNoState);
        // Minimized and maximized are separate flags that can be set together. Only the minimized
        // one may be dropped, so the window comes back maximized and not at its normal size.
        QTest::newRow("minimized when maximized")
            << int(Qt::WindowMinimized | Qt::WindowMaximized) << int(Qt::WindowMaximized);
    }
    void bringToFrontKeepsTheWindowState()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QuillmarkWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setWindowState(Qt::WindowStates(before));
        QCoreApplication::processEvents();
        window.bringToFront();
        QCoreApplication::processEvents();
        // The active flag is masked out, because whether the window has the focus is not part of
        // the expected value.
        QCOMPARE(int(window.windowState() & ~Qt::WindowActive), after);
        QVERIFY(window.isVisible());
        // The state opens only after the window is up, so the test waits for the shell before the
        // window goes out of scope.
        QTRY_VERIFY(window.shell());
    }

    void rootStateOpensOnceAndShutsDownSafely()
    {
        AppState idle;
        idle.shutdown(); // before opening: nothing to stop
        QVERIFY(!idle.library());
        idle.open();
        WorkspaceLibrary* first = idle.library();
        QVERIFY(first && idle.dashboard());
        // Opening a second time must keep the same library object, so that pointers already taken
        // from it stay valid.
        idle.open();
        QCOMPARE(idle.library(), first);
        // The second call must find nothing left to do and do no harm. The dashboard can still be
        // asked afterwards and reports that it is quitting.
        idle.shutdown();
        idle.shutdown();
        QVERIFY(idle.dashboard()->quitting());
    }

    void headerShowsMarkWordMarkTabsAndLanguage()
    {
        start();
        QVERIFY(child<QLabel>("mark"));
        QCOMPARE(child<QLabel>("wordmark")->text(), QStringLiteral("quillmark"));
        auto* chats = child<QToolButton>("tab-chats");
        auto* connections = child<QToolButton>("tab-connections");
        QCOMPARE(chats->text(), QStringLiteral("Chats"));
        QCOMPARE(connections->text(), QStringLiteral("Connections"));
        QVERIFY(chats->isChecked());
        LanguagePicker* picker = child<LanguagePicker>("interface-language");
        // The order of the entries matters beyond their look: pickLanguage() chooses by index.
        QCOMPARE(picker->count(), 2);
        QCOMPARE(picker->itemText(0), QStringLiteral("English"));
        QCOMPARE(picker->itemText(1), QStringLiteral("Русский"));
        QCOMPARE(picker->accessibleName(), QStringLiteral("Interface language"));
        // The engine indicator shows only while the launcher works.
        QVERIFY(!child<QWidget>("engine-progress")->isVisible());
    }

    void newUserCreatesProjectAndChatAndFindsThemAfterRestart()
    {
        FakeAgents::install();
        start();
        // A new profile starts with one project and its first chat.
        QCOMPARE(library()->projects().size(), 1);
        QCOMPARE(child<QToolButton>("project-picker")->text(), QStringLiteral("My project"));

        // New project: a blank name cannot be confirmed, a padded one is trimmed.
        menuAction("new-project")->trigger();
        // The editor comes and goes through the event loop, so both its opening and its closing
        // are waited for rather than checked at once.
        QTRY_VERIFY(view()->projectEditor());
        ProjectEditor* editor = view()->projectEditor();
        QCOMPARE(editor->field()->objectName(), QStringLiteral("project-name"));
        QTest::keyClicks(editor->field(), QStringLiteral("   "));
        QVERIFY(!editor->confirmButton()->isEnabled());
        editor->field()->clear();
        // The two spaces on each side may be typed and do not block the confirm button; they are
        // removed on the way to the library, where the title is exactly "Alpha".
        QTest::keyClicks(editor->field(), QStringLiteral("  Alpha  "));
        QVERIFY(editor->confirmButton()->isEnabled());
        QTest::keyClick(editor->field(), Qt::Key_Return);
        QTRY_VERIFY(!view()->projectEditor());
        QCOMPARE(library()->selectedProject()->title(), QStringLiteral("Alpha"));
        QCOMPARE(child<QToolButton>("project-picker")->text(), QStringLiteral("Alpha"));
        // Choosing the new project gave it its first chat.
        QCOMPARE(view()->rows().size(), 1);

        // A second chat, chosen at once.
        child<QPushButton>("new-chat")->click();
        // The new chat goes to the top of the list and becomes the selected one, which is why the
        // first row is checked next, not the last.
        QCOMPARE(view()->rows().size(), 2);
        QVERIFY(view()->rows().first()->selected());
        QCOMPARE(view()->rows().first()->titleText(), QStringLiteral("New chat"));
        WorkspaceSession* chosen = view()->chatView()->session();
        // The library's selection holds the id of the chat shown in the view. This is the value
        // that must bring the same chat back after the restart below.
        QCOMPARE(chosen->id(), *library()->selection());

        // Rename: the field starts with the current name; Escape changes nothing.
        menuAction("rename-project")->trigger();
        QTRY_VERIFY(view()->projectEditor());
        QCOMPARE(view()->projectEditor()->field()->text(), QStringLiteral("Alpha"));
        // Escape must close the editor and leave the title alone. The second rename replaces the
        // whole text, because the field starts filled and typing without selecting it would only
        // add to "Alpha".
        QTest::keyClick(view()->projectEditor()->field(), Qt::Key_Escape);
        QTRY_VERIFY(!view()->projectEditor());
        QCOMPARE(library()->selectedProject()->title(), QStringLiteral("Alpha"));
        menuAction("rename-project")->trigger();
        QTRY_VERIFY(view()->projectEditor());
        view()->projectEditor()->field()->selectAll();
        QTest::keyClicks(view()->projectEditor()->field(), QStringLiteral("Beta"));
        QTest::keyClick(view()->projectEditor()->field(), Qt::Key_Return);
        QTRY_VERIFY(!view()->projectEditor());
        QCOMPARE(child<QToolButton>("project-picker")->text(), QStringLiteral("Beta"));

        // The menu lists every project and checks the selected one.
        emit view()->projectMenu()->aboutToShow();
        // Every checked action is collected, not only the first, so a mark left on the other
        // project would give two entries and fail the comparison.
        QStringList checked;
        for (QAction* action : view()->projectMenu()->actions()) {
            if (action->isChecked())
                checked << action->text();
        }
        QCOMPARE(checked, QStringList{"Beta"});

        // A request typed in the composer.
        ChatComposer* composer = view()->chatView()->composer();
        QTest::keyClicks(composer->textView(), QStringLiteral("Prepare the BRD"));
        // Typing reaches the session's draft with no further step, so sending and saving can work
        // from the session and need not ask the text field.
        QCOMPARE(chosen->draft(), QStringLiteral("Prepare the BRD"));
        QVERIFY(child<QPushButton>("send")->isEnabled());

        // Restart: the projects, the chats and the chosen chat are all there.
        const QUuid chat = chosen->id();
        // The id was copied because the session it came from does not outlive the state that
        // quit() destroys.
        quit();
        start();
        // The two projects are the one a new profile starts with and Beta; the two rows are the
        // chats of Beta alone.
        QCOMPARE(library()->projects().size(), 2);
        QCOMPARE(child<QToolButton>("project-picker")->text(), QStringLiteral("Beta"));
        QCOMPARE(view()->rows().size(), 2);
        QCOMPARE(view()->chatView()->session()->id(), chat);
        QVERIFY(view()->rows().first()->selected());
    }

    void requestStreamsInCanBeStoppedAndSurvivesRestart()
    {
        FakeAgents::install();
        // Each entry of "runs" serves one request. The first run waits for "go" and then sends its
        // reply in three chunks; the second sends its reply and waits for "never", which this test
        // does not release, so only Stop can end it.
        FakeAgents::setScenario(QJsonObject{
            {"runs",
             QJsonArray{
                 QJsonObject{{"steps", QJsonArray{QJsonObject{{"wait_for", "go"}},
                                                  QJsonObject{{"reply", "The BRD is ready in three parts."},
                                                              {"session", sessionA},
                                                              {"chunks", 3}}}}},
                 QJsonObject{{"steps", QJsonArray{QJsonObject{{"reply", "Partial."}, {"session", sessionA}},
                                                  QJsonObject{{"wait_for", "never"}}}}},
             }}});
        start();
        WorkspaceChatView* chatView = view()->chatView();
        WorkspaceSession* session = chatView->session();
        auto* send = child<QPushButton>("send");
        auto* stop = child<QPushButton>("stop");
        QVERIFY(stop->isHidden());

        // Typed and sent with Return, as a user does.
        QTest::keyClicks(chatView->composer()->textView(), QStringLiteral("Write the BRD"));
        // Return sends the request and empties the field. The first step of the run is a wait, so
        // the session stays running while the controls are checked, however fast the machine is.
        QTest::keyClick(chatView->composer()->textView(), Qt::Key_Return);
        QTRY_VERIFY(session->running());
        QCOMPARE(chatView->composer()->textView()->toPlainText(), QString());
        QVERIFY(!stop->isHidden());
        QVERIFY(send->isHidden());
        QVERIFY(child<QWidget>("progress-text")->isVisible());
        QVERIFY(!child<QWidget>("agent-picker")->isEnabled());
        QVERIFY(!child<QWidget>("role-picker")->isEnabled());
        QVERIFY(!child<QWidget>("attach-files")->isEnabled());
        QVERIFY(!child<QLabel>("progress-text")->text().isEmpty());
        // Return during a run sends nothing more.
        QTest::keyClicks(chatView->composer()->textView(), QStringLiteral("again"));
        QTest::keyClick(chatView->composer()->textView(), Qt::Key_Return);
        // The draft is exactly "again": Return neither sent it nor added a line break to it.
        QCOMPARE(session->draft(), QStringLiteral("again"));
        // Cleared so that the text of the second request is not typed behind this leftover.
        session->setDraft(QString());

        // The language changes while the reply is on its way.
        pickLanguage(1);
        // The button changes its words at once and the run goes on; a language change must not
        // rebuild the view in a way that loses the running reply.
        QCOMPARE(stop->text(), QStringLiteral("Остановить"));
        QVERIFY(session->running());
        FakeAgents::release(QStringLiteral("go"));
        QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 20000);
        QVERIFY(stop->isHidden());
        QVERIFY(!send->isHidden());
        QVERIFY(child<QWidget>("agent-picker")->isEnabled());
        QVERIFY(child<QWidget>("attach-files")->isEnabled());
        QStringList shown;
        // There must be one bubble for the request and one for the reply. The three chunks have to
        // end up joined in a single message, with nothing lost or doubled by the change of
        // language.
        for (WorkspaceBubble* bubble : chatView->bubbles())
            shown << bubble->findChild<SelectableText*>()->toPlainText();
        QCOMPARE(shown, (QStringList{"Write the BRD", "The BRD is ready in three parts."}));
        QCOMPARE(chatView->bubbles().first()->findChild<QLabel*>(QStringLiteral("bubble-author"))->text(),
                 QStringLiteral("Вы"));
        // Back to English before the texts that follow are compared.
        pickLanguage(0);
        // The chat took its title from the request.
        QCOMPARE(view()->rows().first()->titleText(), session->chat().title);
        QVERIFY(session->chat().title != WorkspaceConversation::defaultTitle());

        // A second request: the reply starts, then Stop ends the run.
        QTest::keyClicks(chatView->composer()->textView(), QStringLiteral("Now the epics"));
        send->click();
        // Four bubbles are two requests and two replies. The body is awaited along with the count,
        // so that Stop comes after the partial text has arrived and not before it.
        QTRY_VERIFY_WITH_TIMEOUT(chatView->bubbles().size() == 4 &&
                                     chatView->bubbles().last()->message().body == QStringLiteral("Partial."),
                                 20000);
        QVERIFY(view()->rows().first()->findChild<QProgressBar*>()->isVisible());
        stop->click();
        QTRY_VERIFY_WITH_TIMEOUT(!session->running(), 20000);
        // The notice becomes a message of its own after the partial reply, which stays in the
        // chat. The bubble's text is polled, as it may follow the end of the run a little later.
        QTRY_COMPARE(chatView->bubbles().last()->findChild<SelectableText*>()->toPlainText(),
                     QStringLiteral("Stopped by the user."));
        QVERIFY(!view()->rows().first()->findChild<QProgressBar*>()->isVisible());

        // Restart: every message is still there.
        const QList<WorkspaceMessage> messages = session->chat().messages;
        // The messages were copied first, because the session is gone after this call.
        quit();
        start();
        QCOMPARE(view()->chatView()->session()->chat().messages, messages);
        // Two messages from the first run, then the second request, its partial reply and the stop
        // notice: 2 + 3 = 5.
        QCOMPARE(view()->chatView()->bubbles().size(), qsizetype(5));
    }

    void quitStopsEveryRunningChat()
    {
        FakeAgents::install();
        // There is no "runs" list here: the same steps serve both chats. Each replies and then
        // waits for a name that is not released, so neither run can end before the quit.
        FakeAgents::setScenario(
            QJsonObject{{"steps", QJsonArray{QJsonObject{{"reply", "Working."}, {"session", sessionA}},
                                             QJsonObject{{"wait_for", "never"}}}}});
        start();
        // Two running chats in two projects.
        WorkspaceSession* first = view()->chatView()->session();
        first->setDraft(QStringLiteral("First request"));
        view()->chatView()->send();
        QTRY_VERIFY(first->running());
        // Creating a project also selects it and gives it a chat, so chatView() now leads to
        // another session while the first keeps running out of sight.
        library()->createProject(QStringLiteral("Other"));
        WorkspaceSession* second = view()->chatView()->session();
        QVERIFY(second != first);
        second->setDraft(QStringLiteral("Second request"));
        view()->chatView()->send();
        QTRY_VERIFY(second->running());
        // The saved file is compared with this text below, so it must have arrived before the quit
        // begins.
        QTRY_COMPARE(second->chat().messages.last().body, QStringLiteral("Working."));
        // Quitting: the shell's view and the root state each stop them, and
        // what the runs wrote so far is on disk before the application ends.
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        // Read straight after the direct call, with no turn of the event loop between, so this
        // passes only if the handlers saved the chat before they returned. The runs have not been
        // waited for yet, hence the partial text as the last message and the interrupted mark.
        const WorkspaceConversation saved =
            WorkspaceConversation::decode(TestSupport::readFile(second->metadata()));
        QCOMPARE(saved.messages.last().body, QStringLiteral("Working."));
        QVERIFY(saved.interrupted);
        QTRY_VERIFY_WITH_TIMEOUT(!first->running() && !second->running(), 20000);
        // The stored notice is Russian although the interface is English in this test. The English
        // words seen in the stop test above are what a bubble shows, so compare with the message
        // here and not with the widget.
        QCOMPARE(first->chat().messages.last().body, QStringLiteral("Остановлено пользователем."));
        QCOMPARE(second->chat().messages.last().body, QStringLiteral("Остановлено пользователем."));
        const QList<WorkspaceMessage> messages = first->chat().messages;
        quit();
        start();
        bool found = false;
        // The restored chat is looked for by its messages among all chats, because the first
        // project is no longer the selected one and its chat is not the one on the screen.
        for (WorkspaceSession* session : library()->chats())
            found = found || session->chat().messages == messages;
        QVERIFY(found);
    }

    // The application's exit waits for the stop of every chat: closing the
    // window ends an agent and its helper even when both ignore SIGTERM.
    void closingTheWindowLeavesNoProcessOfARunningAgent()
    {
        FakeAgents::install();
        // The worst case for an exit: the agent never finishes, ignores SIGTERM and has a helper
        // that is just as stubborn, so a polite request to stop cannot be enough.
        FakeAgents::setScenario(
            QJsonObject{{"steps", QJsonArray{QJsonObject{{"reply", "Working."}, {"session", sessionA}},
                                             QJsonObject{{"wait_for", "never"}}}},
                        {"ignore_sigterm", true},
                        {"grandchild", "stubborn"}});
        // The window is closed in a separate program, because the test needs an application that
        // really exits and must itself live on to look for what was left. run() returns when that
        // program has ended.
        const TestSupport::Run closer =
            TestSupport::run(QCoreApplication::applicationDirPath() + "/window-closer", {});
        const qint64 group = FakeAgents::record().value("pgid").toInteger();
        // A missing record would give 0, and kill() with 0 signals the caller's own process group,
        // which is this test. The check must therefore stay ahead of the guard.
        QVERIFY(group > 0);
        // Whatever the outcome, nothing of this test stays behind.
        const auto cleanup = qScopeGuard([group] { ::kill(-pid_t(group), SIGKILL); });
        // Checked only once the guard is set, so that a failure here still kills the group.
        QCOMPARE(closer.exitCode, 0);
        // Killed before the application ended; only the reaping of the
        // orphans is left to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::liveMembers(group).isEmpty(), 5000);
    }

    void unnamedProjectKeepsItsShownNameWhenSaved()
    {
        start();
        // No name is stored yet; the "My project" seen below is supplied for display. While that
        // is so, the shown name follows the interface language, as the language test expects.
        QVERIFY(!library()->selectedProject()->name || library()->selectedProject()->name->isEmpty());
        menuAction("rename-project")->trigger();
        QTRY_VERIFY(view()->projectEditor());
        QCOMPARE(view()->projectEditor()->windowTitle(), QStringLiteral("Rename project"));
        QCOMPARE(view()->projectEditor()->field()->text(), QStringLiteral("My project"));
        QCOMPARE(view()->projectEditor()->confirmButton()->text(), QStringLiteral("Save"));
        // Confirmed without any edit. The name on display must still be written as the project's
        // own, not passed over as unchanged.
        QTest::keyClick(view()->projectEditor()->field(), Qt::Key_Return);
        QTRY_VERIFY(!view()->projectEditor());
        QCOMPARE(library()->selectedProject()->name, std::optional<QString>(QStringLiteral("My project")));
    }

    void projectNamesShowAsWritten()
    {
        start();
        // The name holds both kinds of text that Qt would interpret: an ampersand, which marks a
        // shortcut letter in buttons and menus, and tags, which a tooltip may render as rich text.
        library()->renameProject(QStringLiteral("R&D <b>x</b>"));
        auto* picker = child<QToolButton>("project-picker");
        // A doubled ampersand is drawn as one and defines no shortcut, so "R&D" has to reach the
        // button as "R&&D". Left single, it would show as "RD" and make Alt+D a shortcut.
        QVERIFY(QKeySequence::mnemonic(picker->text()).isEmpty());
        QVERIFY(picker->text().contains(QStringLiteral("&&D")));
        // Either form will do: a text that Qt takes for plain, or one with its tags escaped. What
        // must not happen is a rich text with a live bold tag in it.
        QVERIFY(!Qt::mightBeRichText(picker->toolTip()) ||
                picker->toolTip().contains(QStringLiteral("&lt;b&gt;")));
        emit view()->projectMenu()->aboutToShow();
        const QList<QAction*> items = view()->projectMenu()->actions();
        QVERIFY(std::any_of(items.begin(), items.end(), [](const QAction* item) {
            return item->text() == QStringLiteral("R&&D <b>x</b>");
        }));
    }

    void choosingAnotherChatBuildsItsView()
    {
        start();
        child<QPushButton>("new-chat")->click();
        QCOMPARE(view()->rows().size(), 2);
        // The new chat is on top and selected, so the last row is the older chat and a click on it
        // is a real change of selection.
        WorkspaceChatRow* other = view()->rows().last();
        QVERIFY(!other->selected());
        QTest::mouseClick(other, Qt::LeftButton);
        QVERIFY(other->selected());
        QCOMPARE(view()->chatView()->session(), other->session());
        QVERIFY(!view()->rows().first()->selected());

        // A long title is cut after its second line.
        WorkspaceConversation chat = other->session()->chat();
        chat.title =
            QStringLiteral("Prepare the detailed business requirements for the new reporting module");
        other->session()->setChat(chat);
        const QString shown = other->findChild<QLabel*>()->text();
        // One line break means two lines. Only the label is shortened; titleText() must go on
        // giving the whole title.
        QCOMPARE(shown.count(QLatin1Char('\n')), 1);
        QVERIFY(shown.endsWith(QStringLiteral("…")));
        QCOMPARE(other->titleText(), chat.title);
    }

    void languageSwitchKeepsDraftSelectionAndTab()
    {
        FakeAgents::install();
        start();
        WorkspaceChatView* chatView = view()->chatView();
        QTest::keyClicks(chatView->composer()->textView(), QStringLiteral("half typed"));
        QTextCursor cursor = chatView->composer()->textView()->textCursor();
        // In "half typed" position 5 lies just before the "t" and 10 is the end, so the selection
        // is "typed". A view that was rebuilt, or a field that was filled again, would lose it.
        cursor.setPosition(5);
        cursor.setPosition(10, QTextCursor::KeepAnchor);
        chatView->composer()->textView()->setTextCursor(cursor);

        pickLanguage(1);
        QCOMPARE(Preferences::string(L10n::preferenceKey), std::optional<QString>(QStringLiteral("ru")));
        QCOMPARE(child<QToolButton>("tab-chats")->text(), QStringLiteral("Чаты"));
        QCOMPARE(child<QToolButton>("tab-connections")->text(), QStringLiteral("Подключения"));
        QCOMPARE(child<QPushButton>("new-chat")->text(), QStringLiteral("Новый чат"));
        QCOMPARE(child<QToolButton>("project-picker")->text(), QStringLiteral("Мой проект"));
        QCOMPARE(child<QPushButton>("send")->text(), QStringLiteral("Отправить"));
        QCOMPARE(child<LanguagePicker>("interface-language")->accessibleName(),
                 QStringLiteral("Язык интерфейса"));
        QCOMPARE(chatView->composer()->textView()->placeholderText(), QStringLiteral("Сообщение"));
        // Qt's own dialogs and context menus speak the language too.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
        QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Copy"), QStringLiteral("&Копировать"));
        // The same chat view, the same draft and the same selection.
        QCOMPARE(view()->chatView(), chatView);
        QCOMPARE(chatView->composer()->textView()->textCursor().selectedText(), QStringLiteral("typed"));
        QCOMPARE(chatView->session()->draft(), QStringLiteral("half typed"));
        // The shown date is written anew in Russian.
        const QDate created = view()->rows().first()->session()->chat().created.toLocalTime().date();
        // The day is taken in local time, because near midnight the stored moment can fall on
        // another date. The expected text is built with the Russian locale, so the test holds on
        // whatever day it runs.
        QCOMPARE(view()->rows().first()->findChild<QLabel*>("chat-row-detail")->text(),
                 "Codex · " + QLocale(QStringLiteral("ru")).toString(created, QStringLiteral("d MMM yyyy")));

        // On the Connections tab the tab and its screen stay, in the new language.
        child<QToolButton>("tab-connections")->click();
        // A guarded pointer turns null if the screen is destroyed, so the check after the language
        // change shows that the same object lived on; a plain pointer could match a new view at
        // the same address.
        QPointer<ConnectionsView> before = shell()->connectionsView();
        pickLanguage(0);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        QVERIFY(shell()->connections());
        QVERIFY(before);
        QCOMPARE(shell()->connectionsView(), before.data());
        QCOMPARE(shell()->connectionsView()->findChild<QLabel*>()->text(), QStringLiteral("Connections"));
    }

    void connectionsTabKeepsTheChatAlive()
    {
        start();
        WorkspaceChatView* chatView = view()->chatView();
        chatView->session()->setDraft(QStringLiteral("kept"));
        child<QToolButton>("tab-connections")->click();
        QPointer<ConnectionsView> first = shell()->connectionsView();
        QVERIFY(first && first->isVisible());
        QVERIFY(!view()->isVisible());
        QVERIFY(child<QToolButton>("tab-connections")->isChecked());
        child<QToolButton>("tab-chats")->click();
        // The connections screen is destroyed as soon as the other tab is chosen: the guarded
        // pointer is null with no wait between. The chat view is only hidden, so its pointer and
        // its draft are the same afterwards.
        QVERIFY(!first);
        QVERIFY(view()->isVisible());
        QCOMPARE(view()->chatView(), chatView);
        QCOMPARE(chatView->composer()->textView()->toPlainText(), QStringLiteral("kept"));
        child<QToolButton>("tab-connections")->click();
        QVERIFY(shell()->connectionsView());
    }

    void projectSettingsCoverTheShellUntilClosed()
    {
        start();
        QSignalSpy requests(state->dashboard(), &DashboardLauncher::openRequested);
        child<QToolButton>("project-settings")->click();
        QCOMPARE(requests.size(), 1);
        // The request carries the project's folder, an optional that stays empty when the button
        // is used, and the name as shown, even though this project has no stored name.
        QCOMPARE(requests.first().at(0).toString(), library()->selectedProject()->folder(library()->base()));
        QCOMPARE(requests.first().at(1).value<std::optional<QString>>(), std::optional<QString>());
        QCOMPARE(requests.first().at(2).value<std::optional<QString>>(),
                 std::optional<QString>(QStringLiteral("My project")));

        // The shell shows the settings for whatever value the dashboard holds, so the test sets
        // that value itself instead of waiting for an answer to the request.
        ProjectSettingsTarget target;
        target.folder = QStringLiteral("/tmp/p");
        state->dashboard()->setSettings(target);
        QPointer<ProjectSettingsView> first = shell()->settingsView();
        QVERIFY(first && first->isVisible());
        QVERIFY(!view()->isVisible());
        QVERIFY(!child<QWidget>("header")->isEnabled());
        // A new opening gets a fresh window.
        state->dashboard()->setSettings(ProjectSettingsTarget{});
        // Even with the settings already open, a new value destroys the old view at once and
        // builds another, so nothing typed for one target can carry over to the next.
        QVERIFY(!first);
        QVERIFY(shell()->settingsView());
        shell()->settingsView()->findChild<QPushButton*>()->click();
        // Closing the view also clears the dashboard's value. The two must agree, as the shell
        // decides from that value whether the chats are covered and the header disabled.
        QCOMPARE(state->dashboard()->settings(), std::optional<ProjectSettingsTarget>());
        QVERIFY(!shell()->settingsView());
        QVERIFY(view()->isVisible());
        QVERIFY(child<QWidget>("header")->isEnabled());
    }

    // The chat asks and the shell opens the sheet over that chat's view,
    // publishing through its own publisher; the sheet's project-settings
    // action closes it, then opens the settings.
    void reviewSheetOpensOverTheChosenChat()
    {
        start();
        QSignalSpy requests(state->dashboard(), &DashboardLauncher::openRequested);
        WorkspaceChatView* chatView = view()->chatView();
        QVERIFY(!shell()->review());
        child<QToolButton>("review-artifacts")->click();
        QPointer<ArtifactReviewView> sheet = shell()->review();
        QVERIFY(sheet);
        QCOMPARE(sheet->session(), chatView->session());
        QCOMPARE(sheet->parentWidget(), chatView);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(sheet->hasProjectSettings());
        // Asking again while the sheet is open must keep the one already there and not stack a
        // second over it.
        emit chatView->reviewRequested();
        QCOMPARE(shell()->review(), sheet.data());
        sheet->openProjectSettings();
        QTRY_VERIFY(!sheet);
        // The request from the sheet names the folder of the chat's own session.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().at(0).toString(), chatView->session()->projectFolder());
        QCOMPARE(requests.first().at(1).value<std::optional<QString>>(), std::optional<QString>());
        child<QToolButton>("review-artifacts")->click();
        sheet = shell()->review();
        QVERIFY(sheet);
        // Closed without the settings action, the sheet must ask for nothing: the count stays at
        // the 1 from before.
        sheet->reject();
        QTRY_VERIFY(!sheet);
        QCOMPARE(requests.size(), 1);
    }

    void parkedSetupRequestOpensProjectSettings()
    {
        FakeAgents::install();
        start();
        QSignalSpy requests(state->dashboard(), &DashboardLauncher::openRequested);
        WorkspaceChatView* chatView = view()->chatView();
        QTest::keyClicks(chatView->composer()->textView(), QStringLiteral("/setup"));
        QTest::keyClick(chatView->composer()->textView(), Qt::Key_Return);
        // The session keeps the request as pending instead of running it, and that alone leads to
        // the opening of the settings, without a click.
        QTRY_VERIFY(chatView->session()->pendingSetup());
        QTRY_COMPARE(requests.size(), 1);
        QCOMPARE(requests.first().at(0).toString(), chatView->session()->projectFolder());
        QCOMPARE(requests.first().at(1).value<std::optional<QString>>(), std::optional<QString>());
        // The session's reason is the chat's issue line.
        QLabel* issue = child<QLabel>("chat-issue");
        QVERIFY(issue->isVisible());
        QCOMPARE(issue->text(), chatView->session()->issue());
        // The same parked request again opens nothing more.
        QTest::qWait(20);
        // The short wait runs the event loop, so a second request that was merely queued would
        // have arrived and been counted by now.
        QCOMPARE(requests.size(), 1);
    }

    void closingProjectSettingsResumesEveryParkedRequest()
    {
        FakeAgents::install();
        start();
        // A second chat in the same project, so that resuming only the chat on the screen would
        // not pass.
        library()->create();
        const QList<WorkspaceSession*> chats = library()->chats();
        QVERIFY(chats.size() >= 2);
        for (WorkspaceSession* session : chats) {
            session->setDraft(QStringLiteral("Set up this project"));
            session->requestSend();
            QTRY_VERIFY(session->pendingSetup());
        }
        // The repository is chosen in the settings; closing them sends every
        // parked request again.
        TestSupport::writeFile(chats.first()->projectFolder() + "/.quillmark-dashboard/dashboard-state.json",
                               R"({"project":{"source_repo":"x"}})");
        // The state file was written before this point because closing the settings sends the
        // requests again, and they have to find the repository then. Both chats belong to one
        // project, so one file serves them.
        state->dashboard()->setSettings(ProjectSettingsTarget{});
        shell()->settingsView()->findChild<QPushButton*>()->click();
        for (WorkspaceSession* session : chats) {
            // The changed issue shows that each request was really tried again: it got past the
            // choice of a repository and stopped at the next condition. The pending mark must be
            // gone as well, or the settings could open again for a request already dealt with.
            QTRY_COMPARE(session->issue(),
                         QStringLiteral("Finish repository setup in Project settings first."));
            QCOMPARE(session->pendingSetup(), std::nullopt);
        }
    }

    void engineFailureIsShownOnce()
    {
        start();
        state->dashboard()->setFailure(QStringLiteral("The engine did not start."));
        QTRY_VERIFY(shell()->failureAlert() && shell()->failureAlert()->isVisible());
        QMessageBox* alert = shell()->failureAlert();
        QCOMPARE(alert->windowTitle(), QStringLiteral("Could not open workflows"));
        QCOMPARE(alert->informativeText(), QStringLiteral("The engine did not start."));
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().first()->text(), QStringLiteral("Close"));
        // Closing the alert clears the failure in the dashboard, which is why it does not return
        // during the wait below. Were the value kept, the next update of the shell could show it
        // again.
        alert->buttons().first()->click();
        QTRY_VERIFY(!shell()->failureAlert());
        QCOMPARE(state->dashboard()->failure(), std::optional<QString>());
        QTest::qWait(20);
        QVERIFY(!shell()->failureAlert());
        // Only the failure already closed stays away; a new one must raise an alert again.
        state->dashboard()->setFailure(QStringLiteral("Again."));
        QTRY_VERIFY(shell()->failureAlert());
    }
};

// Widgets need a full QApplication, which this macro creates before the tests run.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
