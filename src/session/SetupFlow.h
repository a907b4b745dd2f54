#pragma once

#include "setup/ProjectSetupRun.h"

#include <functional>
#include <memory>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class SessionHost;

// A project setup asked for in a chat: parked until the project has a
// repository, then run. The setup run itself comes with the project setup;
// until it is built in, a recognised request is consumed here with a plain
// line in the chat's issue and never reaches an agent.
class SetupFlow : public QObject
{
public:
    using Backend = std::function<QCoro::Task<ProjectSetupRun::PreviewResult>(
        QString projectFolder, ProjectSetupRun::Operation operation)>;

    explicit SetupFlow(SessionHost& host);
    ~SetupFlow() override;

    QCoro::Task<> run(QString text);
    // Whether the project has a repository, so a parked request can go again.
    bool ready() const;
    // Stops a setup run; false when none runs.
    bool stop();

private:
    SessionHost& m_host;
    std::shared_ptr<ProjectSetupRun> m_run;
    Backend m_backend;
};
