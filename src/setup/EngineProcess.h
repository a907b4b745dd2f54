#pragma once

#include <QString>

class QProcess;

// One engine server's child process. It is never waited for: ending it
// sends SIGTERM, and a process still running when its owner lets go is
// handed to the event loop, which drops it once it has ended. So no process
// object is destroyed while its child runs, and the application's exit never
// waits for an engine.
class EngineProcess
{
public:
    EngineProcess();
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // For setting up and starting; start failures are the process's own.
    QProcess& process() { return *m_process; }
    bool running() const;
    qint64 processId() const;
    // SIGTERM, when it runs; no wait, no escalation.
    void terminate();

private:
    QProcess* m_process;
};
