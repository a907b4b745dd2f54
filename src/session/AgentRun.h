#pragma once

#include "agent/WorkspaceProcess.h"
#include "session/SessionRun.h"

#include <functional>
#include <optional>
#include <QObject>
#include <QString>
#include <QUuid>

class SessionHost;
class WorkspaceEvent;

// One agent run of a chat while it lives: its tool process, the reply it
// writes, and what its events said of its outcome. Its live events edit the
// chat through the host; once it is dropped nothing of its tool lands.
class AgentRun : public QObject
{
public:
    using Ended = std::function<void(qint32 status, QString tail)>;

    AgentRun(SessionHost& host, SessionRun spec, QUuid reply);
    ~AgentRun() override;

    const SessionRun& spec() const { return m_spec; }
    // The message this run's text goes to.
    const QUuid& reply() const { return m_reply; }
    // The tool reported a successful end.
    bool confirmed() const { return m_confirmed; }
    // The last failure the tool reported and did not recover from.
    const QString& error() const { return m_error; }
    // The reply still shows the text of the run this one corrects.
    bool carried() const { return m_carried; }

    // Starts the tool in the chat folder, resuming `session`. Throws AppIssue.
    void start(const QString& folder, const std::optional<QString>& session, Ended ended);
    void stop();

private:
    void receive(const WorkspaceEvent& event);

    SessionHost& m_host;
    SessionRun m_spec;
    QUuid m_reply;
    WorkspaceProcess m_process;
    bool m_confirmed = false;
    QString m_error;
    bool m_carried;
};
