#pragma once

#include "agent/WorkspaceAgent.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTest>

// Test side of the fake agent tools (fake_agent.py, installed as `codex` and
// `claude`). The scenario format is described at the top of that script.
namespace FakeAgents {
// Links both fakes into the folder (default: $HOME/.local/bin, which the
// child's search path starts with) and returns the folder.
QString install(const QString& folder = {});
// Installs them in the default folder and leaves this process's search path
// with only that folder, /usr/bin and /bin.
void installAsOnlyAgents();
// Replaces the scenario and forgets every earlier run.
void setScenario(const QJsonObject& scenario);
// A scenario of one run: the steps, beside the run's other keys.
QJsonObject steps(const QJsonArray& steps, const QJsonObject& extra = {});
// Creates $HOME/.fake-agents/<name>, releasing a {"wait_for": name} step.
void release(const QString& name);
int runCount();
// What run n (from 1) received; an empty object when it has not started.
QJsonObject record(int run = 1);
QByteArray input(int run = 1);

// The data of a test run once with each agent tool: an "agent" column, a row
// named by each tool's raw value.
inline void eachAgent()
{
    QTest::addColumn<WorkspaceAgent>("agent");
    for (const WorkspaceAgent agent : WorkspaceAgent::allCases())
        QTest::newRow(qPrintable(agent.rawValue())) << agent;
}
} // namespace FakeAgents
