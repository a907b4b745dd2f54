#pragma once

#include "agent/WorkspaceAgent.h"
#include "agent/WorkspacePersona.h"
#include "connectors/DesignWork.h"
#include "session/WorkspaceArtifactWrite.h"

#include <optional>
#include <QString>
#include <set>

// One agent run of a chat as its launch received it; its end is judged with
// these values and its follow-up runs are built from them.
struct SessionRun
{
    enum class Kind { Request, Correction };

    WorkspaceAgent agent = WorkspaceAgent::Codex;
    WorkspacePersona role = WorkspacePersona::Analyst;
    QString prompt;
    QString workflow;
    std::optional<WorkspaceArtifactWrite> write;
    std::optional<DesignWork> design;
    // Set for a correction pass.
    std::optional<std::set<QString>> repairPaths;
    bool reviewedOnce = false;
    // A correction run's reply still shows the text of the run it corrects:
    // its first text replaces it, and a run that ends without text leaves it
    // standing.
    Kind kind = Kind::Request;
    // For a correction run: the reply it corrects, put back when the
    // correction fails, is stopped or gives up.
    std::optional<QString> correctedReply;
};
