// Times loading a profile of 1,000 chats of 50 messages each into the
// workspace library, as the window does at start.
#include "session/WorkspaceLibrary.h"
#include "session/WorkspaceSession.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Fills a scratch profile with one project record and its chat records, each produced by the
// type's own encode, then constructs a WorkspaceLibrary over that folder five times and prints the
// spread of the load times. The profile is written once, before the first timed load, and every
// load reads the same folder. A file that cannot be opened for writing ends the program with code
// 1.
void write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::exit(1);
    file.write(data);
}

} // namespace

int main(int argc, char** argv)
{
    // Settings go to a private folder, never the user's own.
    QTemporaryDir scratch;
    // Set before the application object exists, so that later lookups of the home or config folder
    // already find the scratch one.
    qputenv("HOME", scratch.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (scratch.path() + "/.config").toUtf8());
    QCoreApplication app(argc, argv);

    const QString base = scratch.path() + "/profile";
    QDir().mkpath(base + "/ChatHistory");
    QDir().mkpath(base + "/ProjectIndex");
    const WorkspaceProject project(QUuid::createUuid(), QStringLiteral("Bench"));
    write(base + "/ProjectIndex/" + project.id.toString(QUuid::WithoutBraces).toUpper() + ".json",
          project.encode());
    qint64 bytes = 0;
    for (int c = 0; c < 1000; ++c) {
        WorkspaceConversation chat(WorkspaceAgent::Codex, project.id);
        chat.title = QStringLiteral("Chat %1").arg(c);
        // Steps each chat one more second into the past, so that they do not all share one
        // creation time: chat 999 goes back 999 seconds.
        chat.created = chat.created.addSecs(-c);
        for (int m = 0; m < 50; ++m) {
            const bool user = m % 2 == 0;
            // Even messages are the user's and odd ones the agent's, 25 of each; arg fills the %1
            // in all eight repeats with the same number.
            chat.messages << WorkspaceMessage(
                user ? WorkspaceMessage::userAuthor()
                     : WorkspaceMessage::agentAuthor(WorkspaceAgent::Codex, WorkspacePersona::Analyst),
                user ? QStringLiteral("Please update the requirements for module %1.").arg(m)
                     : QStringLiteral(
                           "Updated `deliverables/plan.md` with section %1 and its acceptance criteria. ")
                           .repeated(8)
                           .arg(m));
        }
        const QByteArray data = chat.encode();
        bytes += data.size();
        write(base + "/ChatHistory/" + chat.id.toString(QUuid::WithoutBraces).toUpper() + ".json", data);
    }

    QList<double> runs;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        WorkspaceLibrary library(base);
        // The time is taken right after construction, so neither the checks below nor the
        // library's destruction counts.
        runs << timer.nsecsElapsed() / 1e6;
        // A load that dropped chats or reported an issue would give a meaningless time, so it ends
        // the benchmark.
        if (library.chats().size() != 1000 || !library.issue().isEmpty()) {
            std::printf("library load failed: %d chats, %s\n", int(library.chats().size()),
                        qPrintable(library.issue()));
            return 1;
        }
    }
    // Once sorted, index 5 / 2 = 2 is the median, the first entry the best and the last the worst.
    std::sort(runs.begin(), runs.end());
    std::printf(
        "WorkspaceLibrary load, 1000 chats x 50 messages (%.1f MB): median %.1f ms, best %.1f ms, worst %.1f "
        "ms over %d runs\n",
        bytes / 1e6, runs[runs.size() / 2], runs.first(), runs.last(), int(runs.size()));
    return 0;
}
