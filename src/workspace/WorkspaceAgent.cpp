/*
 * Maps an agent to its stored and shown names; fromRawValue() compares with rawValue() itself, so
 * reading and writing cannot drift apart.
 */
#include "workspace/WorkspaceAgent.h"

std::optional<WorkspaceAgent> WorkspaceAgent::fromRawValue(QStringView raw)
{
    for (const WorkspaceAgent agent : allCases()) {
        if (raw == agent.rawValue())
            return agent;
    }
    return std::nullopt;
}

QString WorkspaceAgent::rawValue() const
{
    return m_kind == Codex ? QStringLiteral("codex") : QStringLiteral("claude");
}

QString WorkspaceAgent::title() const
{
    return m_kind == Codex ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
}
