#pragma once

#include <array>
#include <optional>
#include <QString>

// Which agent tool a run uses. Stored (in chat records and session keys) as
// its raw value "codex" or "claude".
class WorkspaceAgent
{
public:
    enum Kind : quint8 { Codex, Claude };

    constexpr WorkspaceAgent(Kind kind) noexcept : m_kind(kind) {}
    constexpr operator Kind() const noexcept { return m_kind; }

    static constexpr std::array<WorkspaceAgent, 2> allCases();
    // Exactly "codex" and "claude".
    static std::optional<WorkspaceAgent> fromRawValue(QStringView raw);

    QString rawValue() const;
    // "Codex" or "Claude Code" in both languages.
    QString title() const;

private:
    Kind m_kind;
};

constexpr std::array<WorkspaceAgent, 2> WorkspaceAgent::allCases()
{
    return {Codex, Claude};
}
