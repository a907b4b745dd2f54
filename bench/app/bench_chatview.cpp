// What the chat pane costs: building it with a long chat, one streamed
// update of the last reply, a change of the window's width, and a reply
// streamed in many small pieces through a real session and the fake agent
// tool, with the longest stall of the main loop while it streams.
#include "BenchHome.h"
#include "BenchTiming.h"
#include "FakeAgents.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "session/view/WorkspaceBubble.h"
#include "session/view/WorkspaceChatView.h"
#include "session/WorkspaceSession.h"
#include "ui/SelectableText.h"

#include <cstdio>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

namespace {

void longChat(const QString& root)
{
    for (const int count : {100, 500, 2000}) {
        WorkspaceConversation chat;
        for (int i = 0; i < count; ++i) {
            const QString author =
                i % 2 ? WorkspaceMessage::agentAuthor(WorkspaceAgent::Codex, WorkspacePersona::Analyst)
                      : WorkspaceMessage::userAuthor();
            chat.messages.append(
                WorkspaceMessage(author, QStringLiteral("Paragraph %1 of the reply. ").arg(i).repeated(8)));
        }
        WorkspaceSession session(chat, root, root, root + QStringLiteral("/chat.json"));
        QElapsedTimer timer;
        timer.start();
        WorkspaceChatView view(&session);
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
}

// A reply of `characters` in `pieces` deltas from the fake claude, shown in
// a chat view: the whole time until the reply is shown complete and the run
// has ended, and the longest gap between two turns of the main loop.
void streamed(const QString& root, int characters, int pieces)
{
    QString text;
    for (int i = 0; text.size() < characters; ++i)
        text += i % 12 == 11 ? QStringLiteral("word.\n\n") : QStringLiteral("word ");
    text.truncate(characters);
    FakeAgents::setScenario(
        QJsonObject{{"steps", QJsonArray{QJsonObject{{"reply", text},
                                                     {"session", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                                                     {"chunks", pieces}}}}});
    const QString base = root + QStringLiteral("/stream-%1").arg(pieces);
    const QString folder = base + QStringLiteral("/Sessions/x");
    QDir().mkpath(folder);
    QDir().mkpath(base + QStringLiteral("/ChatHistory"));
    WorkspaceSession session(WorkspaceConversation(WorkspaceAgent::Claude, QUuid::createUuid()), folder, base,
                             base + QStringLiteral("/ChatHistory/x.json"));
    WorkspaceChatView view(&session);
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();

    const auto shownComplete = [&] {
        const QList<WorkspaceBubble*> bubbles = view.bubbles();
        return !bubbles.isEmpty() &&
               bubbles.last()->findChild<SelectableText*>()->toPlainText().size() >= characters;
    };

    QElapsedTimer total;
    total.start();
    const StallProbe probe;
    session.setDraft(QStringLiteral("Write it all"));
    session.requestSend();
    while (session.running() || !shownComplete()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (total.elapsed() > 600'000)
            break;
    }
    const qint64 totalMs = total.elapsed();
    const double longest = probe.longestMs();
    std::printf("chat view, %6d characters in %6d pieces streamed: total %7lld ms, longest main-loop stall "
                "%6lld ms%s\n",
                characters, pieces, static_cast<long long>(totalMs), static_cast<long long>(longest),
                shownComplete() ? "" : " (reply incomplete)");
}

} // namespace

int main(int argc, char** argv)
{
    const BenchHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    FakeAgents::installAsOnlyAgents();
    longChat(home.path());
    for (const auto& [characters, pieces] : {std::pair{40'000, 10'000}, std::pair{100'000, 2'000}})
        streamed(home.path(), characters, pieces);
    return 0;
}
