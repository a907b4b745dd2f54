#pragma once

#include "setup/ProjectSetupRun.h"

#include <memory>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class SessionHost;

// A project setup asked for in a chat: parked until the project has a
// repository, then one setup run of the chat's agent on the engine's setup
// files, its progress posted as the analyst's messages and its end as a note.
class SetupFlow : public QObject
{
public:
    explicit SetupFlow(SessionHost& host);
    // Stops a run still in progress, whose late reports then go nowhere.
    ~SetupFlow() override;

    QCoro::Task<> run(QString text);
    // Whether the project has a repository, so a parked request can go again.
    bool ready() const;
    // Stops a setup run; false when none runs.
    bool stop();
    // The engine operations of every later run (by default the engine's own).
    void setBackend(ProjectSetupRun::Backend backend) { m_backend = std::move(backend); }

private:
    SessionHost& m_host;
    std::shared_ptr<ProjectSetupRun> m_run;
    ProjectSetupRun::Backend m_backend;
};
