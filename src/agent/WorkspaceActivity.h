#pragma once

#include "agent/WorkspaceAgent.h"

#include <QString>

// What an agent run is doing now, shown as the chat's one-line progress.
// Only starting and waiting carry the agent whose title they name.
class WorkspaceActivity
{
public:
    enum Kind : quint8 {
        Starting,
        Waiting,
        Idle,
        InspectingProject,
        ReadingService,
        CheckingSources,
        Writing,
        ApplyingTemplates,
        ExportingDesign,
        Reviewing,
        Stopping
    };

    // Every kind but Starting and Waiting.
    constexpr WorkspaceActivity(Kind kind = Idle) noexcept : m_kind(kind), m_agent(WorkspaceAgent::Codex) {}
    static constexpr WorkspaceActivity starting(WorkspaceAgent agent) { return {Starting, agent}; }
    static constexpr WorkspaceActivity waiting(WorkspaceAgent agent) { return {Waiting, agent}; }

    constexpr Kind kind() const noexcept { return m_kind; }
    // Meaningful for Starting and Waiting only.
    constexpr WorkspaceAgent agent() const noexcept { return m_agent; }
    QString title() const;

    friend constexpr bool operator==(WorkspaceActivity a, WorkspaceActivity b) noexcept
    {
        return a.m_kind == b.m_kind && (!a.hasAgent() || a.m_agent == b.m_agent);
    }

private:
    constexpr WorkspaceActivity(Kind kind, WorkspaceAgent agent) noexcept : m_kind(kind), m_agent(agent) {}
    constexpr bool hasAgent() const noexcept { return m_kind == Starting || m_kind == Waiting; }

    Kind m_kind;
    WorkspaceAgent m_agent;
};
