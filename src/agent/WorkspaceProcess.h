#pragma once

#include "agent/WorkspaceAgent.h"
#include "agent/WorkspaceEvent.h"
#include "agent/WorkspacePersona.h"

#include <functional>
#include <optional>
#include <QPointer>
#include <QString>

class WorkspaceRun;

// One run of an agent tool as a child process in a chat folder. The child
// gets a filtered environment, its own process group and no descriptor of
// ours but its three pipes; the prompt goes to its standard input, its
// standard output is decoded line by line, and the last 4096 bytes of its
// standard error come back with its end. Callbacks run on the main thread,
// events in output order and the end last. Dropping the object neither stops
// the child nor cancels the callbacks: owners call stop().
class WorkspaceProcess final
{
public:
    using Receive = std::function<void(const WorkspaceEvent&)>;
    // The exit status, or the signal's number when a signal ended the child.
    using Ended = std::function<void(qint32 status, const QString& errorTail)>;

    WorkspaceProcess();
    ~WorkspaceProcess();
    WorkspaceProcess(const WorkspaceProcess&) = delete;
    WorkspaceProcess& operator=(const WorkspaceProcess&) = delete;

    // Main thread, at most once. Returns once the child runs. Throws AppIssue
    // when the tool is not installed or cannot be launched; then neither
    // callback is ever called.
    void start(WorkspaceAgent agent, WorkspacePersona persona, const QString& at, const QString& prompt,
               const std::optional<QString>& session, Receive receive, Ended ended);

    // SIGTERM to the child's process group now, SIGKILL two seconds later if
    // the child still runs. Nothing when it does not run; safe to repeat.
    void stop();

    // For the application's exit, which would cut the delayed SIGKILL short:
    // waits until every group stopped so far has ended, at most until its two
    // seconds are up, and kills what remains. Main thread.
    static void awaitStopped();

    // The environment names the child receives from ours (PATH is always set
    // to WorkspaceAgent::commandPath()).
    static const QStringList passedEnvironment;

private:
    QPointer<WorkspaceRun> m_run;
    bool m_started = false;
};
