// What the chat pane costs with a long chat: building it, one streamed
// update of the last reply, and a change of the window's width.
#include "session/WorkspaceChatView.h"
#include "session/WorkspaceSession.h"

#include <cstdio>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir root;
    for (const int count : {100, 500, 2000}) {
        WorkspaceConversation chat;
        for (int i = 0; i < count; ++i) {
            const QString author =
                i % 2 ? WorkspaceMessage::agentAuthor(WorkspaceAgent::Codex, WorkspacePersona::Analyst)
                      : WorkspaceMessage::userAuthor();
            chat.messages.append(
                WorkspaceMessage(author, QStringLiteral("Paragraph %1 of the reply. ").arg(i).repeated(8)));
        }
        WorkspaceSession session(chat, root.path(), root.path(), root.path() + QStringLiteral("/chat.json"));
        QElapsedTimer timer;
        timer.start();
        WorkspaceChatView view(&session, [](const std::optional<QString>&) {});
        view.resize(900, 700);
        view.show();
        QApplication::processEvents();
        const qint64 build = timer.elapsed();

        timer.restart();
        const int updates = 50;
        for (int i = 0; i < updates; ++i) {
            chat.messages.last().body += QStringLiteral(" more");
            session.setChat(chat);
            QApplication::processEvents();
        }
        const double update = double(timer.elapsed()) / updates;

        timer.restart();
        view.resize(700, 700);
        QApplication::processEvents();
        const qint64 resize = timer.elapsed();
        std::printf(
            "chat view, %5d messages: build and show %6lld ms, streamed update %7.2f ms, resize %6lld ms\n",
            count, static_cast<long long>(build), update, static_cast<long long>(resize));
    }
    return 0;
}
