#pragma once

#include "agent/WorkspacePersona.h"

#include <array>
#include <optional>
#include <QString>
#include <QStringList>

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

    // The installed tool's path, none when it is not installed.
    std::optional<QString> executable() const;
    // PATH for the child: ~/.local/bin, /opt/homebrew/bin, /usr/local/bin,
    // then this process's PATH (or /usr/bin:/bin), absolute entries only.
    static QString commandPath();

    // The whole argument vector (without the program) of one run. Every
    // element is part of the interface with the tool and is built exactly.
    // session: the tool's own session to continue; workspace: the folder the
    // run works in.
    QStringList arguments(const std::optional<QString>& session, WorkspacePersona persona,
                          const std::optional<QString>& workspace) const;

private:
    Kind m_kind;
};

constexpr std::array<WorkspaceAgent, 2> WorkspaceAgent::allCases()
{
    return {Codex, Claude};
}
