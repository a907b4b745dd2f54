#pragma once

#include <array>
#include <optional>
#include <QString>

// The role an agent run plays. The stored value is the Russian word in both
// interface languages: chat records, message authors and session keys are
// built from it.
class WorkspacePersona
{
public:
    enum Kind : quint8 { Analyst, Author, Reviewer, Designer };

    constexpr WorkspacePersona(Kind kind) noexcept : m_kind(kind) {}
    constexpr operator Kind() const noexcept { return m_kind; }

    static constexpr std::array<WorkspacePersona, 4> allCases();
    // Exactly the four stored values; anything else (also "Analyst") is none.
    static std::optional<WorkspacePersona> fromRawValue(QStringView raw);

    QString rawValue() const;
    QString title() const;
    // The English sentence the prompt gives the agent for this role.
    QString instructions() const;

private:
    Kind m_kind;
};

constexpr std::array<WorkspacePersona, 4> WorkspacePersona::allCases()
{
    return {Analyst, Author, Reviewer, Designer};
}
