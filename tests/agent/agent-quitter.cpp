// Plays an application that quits while an agent runs: starts the agent
// (argv[1], "codex" or "claude") in the folder argv[2], stops it at its first
// event and ends the way the application's exit does.
#include "agent/WorkspaceProcess.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3)
        return 2;
    const std::optional<WorkspaceAgent> agent = WorkspaceAgent::fromRawValue(QString::fromUtf8(argv[1]));
    if (!agent)
        return 2;
    bool running = false;
    WorkspaceProcess process;
    process.start(
        *agent, WorkspacePersona::Analyst, QString::fromLocal8Bit(argv[2]), QStringLiteral("Hi"),
        std::nullopt, [&](const WorkspaceEvent&) { running = true; }, [](qint32, const QString&) {});
    while (!running)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    process.stop();
    WorkspaceProcess::awaitStopped();
    return 0;
}
