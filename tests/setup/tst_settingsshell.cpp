// The project settings window inside the application's shell: keys reach it
// as soon as it opens, and typing goes back to the chat when it closes. And
// the setup drafts across the application's start and end.
#include "app/view/AppState.h"
#include "app/view/QuillmarkApp.h"
#include "app/view/WorkspaceShell.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "session/view/ChatComposer.h"
#include "session/view/WorkspaceChatView.h"
#include "session/view/WorkspaceView.h"
#include "session/WorkspaceLibrary.h"
#include "setup/DashboardLauncher.h"
#include "setup/SetupDraft.h"
#include "setup/view/ProjectSettingsView.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QtTest>
#include <QUuid>

// Both tests drive a real AppState and end it with shutdown(); only the first one opens a window.
class SettingsShellTest : public QObject
{
    Q_OBJECT
private slots:
    void escapeRightAfterOpeningAndTypingAfterClosing();
    void draftsGoAtTheNextStartAndAtQuit();
};

void SettingsShellTest::escapeRightAfterOpeningAndTypingAfterClosing()
{
    QDir(ContractProfile::directory()).removeRecursively();
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    AppState state;
    // Declared after state, so it is destroyed first and its pointer to state stays valid
    // throughout.
    QuillmarkWindow window(&state);
    window.show();
    window.activateWindow();
    // A widget reports hasFocus() only in the active window, so the focus checks below depend on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(window.shell());
    WorkspaceShell* shell = window.shell();
    ChatInputTextView* composer = shell->workspaceView()->chatView()->composer()->textView();
    composer->setFocus();
    QTRY_VERIFY(composer->hasFocus());

    // The second round shows that the window can be opened and closed again after focus has
    // returned once.
    for (int round = 0; round < 2; ++round) {
        state.dashboard()->setSettings(ProjectSettingsTarget{});
        QVERIFY(shell->settingsView() && shell->settingsView()->isVisible());
        // No click first: the key goes through the window as a user's does.
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        // The state has to clear at once, while the view may take a few event loop turns to go,
        // hence the retry below.
        QCOMPARE(state.dashboard()->settings(), std::nullopt);
        QTRY_VERIFY(!shell->settingsView());
        QCOMPARE(QApplication::focusWidget(), composer);
    }
    // Keys go to the window, not to the composer, so the text arrives there only if the composer
    // really holds the focus.
    for (const char key : {'n', 'e', 'x', 't'})
        QTest::keyClick(window.windowHandle(), key);
    QCOMPARE(composer->toPlainText(), QStringLiteral("next"));
    state.shutdown();
}

void SettingsShellTest::draftsGoAtTheNextStartAndAtQuit()
{
    const QString temp = TestSupport::home() + QStringLiteral("/draft-tmp");
    QDir(temp).removeRecursively();
    const QString leftover = temp + QStringLiteral("/quillmark-setup-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    TestSupport::writeFile(leftover + QStringLiteral("/config/modules.json"), "{}");
    const QString engine = TestSupport::home() + QStringLiteral("/draft-engine");
    TestSupport::writeFile(engine + QStringLiteral("/config/modules.json"), "{}");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Has to be set before open() and before the draft is made, so that both work in this private
    // folder, where the leftover is already waiting.
    qputenv("TMPDIR", QFile::encodeName(temp));

    AppState state;
    state.open();
    QTRY_VERIFY(!QFileInfo::exists(leftover));
    // Created only once the leftover is gone, which keeps the cleanup at start apart from the one
    // at quit.
    const SetupDraft running(QStringLiteral("analysis"), engine);
    QVERIFY(QFileInfo::exists(running.folder()));
    state.shutdown();
    // The draft object is still alive here, so its destructor can't be what removed the folder;
    // shutdown() did.
    QVERIFY(!QFileInfo::exists(running.folder()));
    qputenv("TMPDIR", savedTemp);
}

// Widgets need a full QApplication, which the guiless variant doesn't create.
QTEST_MAIN(SettingsShellTest)
#include "tst_settingsshell.moc"
