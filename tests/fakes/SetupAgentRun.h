#pragma once

#include "FakeAgents.h"
#include "setup/SetupDraft.h"

#include <QJsonArray>
#include <QJsonObject>

// One fake analyst run in a setup draft: it writes the engine's model file,
// lists what the draft held and replies.
inline QJsonObject setupAgentRun(const QString& engine, const QString& reply, const QJsonArray& before = {})
{
    QJsonArray steps = before;
    steps.append(QJsonObject{{"reply", reply}});
    return FakeAgents::steps(
        steps, {{"files", QJsonObject{{SetupDraft::modelFile(engine), "{\"engine\": \"" + engine + "\"}"}}},
                {"list_cwd", true}});
}
