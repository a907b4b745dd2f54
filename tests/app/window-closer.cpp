// Plays a user who closes the window while an agent runs: the application's
// own windowed main starts, a request goes out in the chosen chat and, once
// the agent has answered, the window is closed and the application ends the
// way it always does.
#include "app/view/QuillmarkApp.h"
#include "app/view/WorkspaceShell.h"
#include "session/view/WorkspaceChatView.h"
#include "session/view/WorkspaceView.h"
#include "session/WorkspaceSession.h"

#include <QApplication>
#include <QTimer>

namespace {

QuillmarkWindow* window()
{
    for (QWidget* each : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<QuillmarkWindow*>(each))
            return found;
    }
    return nullptr;
}

// The window and its shell appear only once the event loop runs, so the
// steps are taken as they become possible.
void closeWhileAnAgentRuns()
{
    auto* step = new QTimer(qApp);
    QObject::connect(step, &QTimer::timeout, [sent = false]() mutable {
        QuillmarkWindow* shown = window();
        if (!shown || !shown->shell() || !shown->shell()->workspaceView()->chatView())
            return;
        WorkspaceChatView* chat = shown->shell()->workspaceView()->chatView();
        if (!sent) {
            chat->session()->setDraft(QStringLiteral("Write the BRD"));
            chat->send();
            sent = true;
            return;
        }
        const QList<WorkspaceMessage>& messages = chat->session()->chat().messages;
        if (chat->session()->running() && !messages.isEmpty() && messages.last().body == "Working.")
            shown->close();
    });
    step->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(closeWhileAnAgentRuns)

int main(int argc, char** argv)
{
    return quillmark_gui_main(argc, argv);
}
