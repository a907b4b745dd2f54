/*
 * Gives each role its stored word, its title in the interface language and its instructions for
 * the agent. The stored word doubles as the key that fromRawValue() looks up, so a record reads
 * back whatever the language is.
 */
#include "agent/WorkspacePersona.h"

#include "foundation/L10n.h"

std::optional<WorkspacePersona> WorkspacePersona::fromRawValue(QStringView raw)
{
    for (const WorkspacePersona persona : allCases()) {
        if (raw == persona.rawValue())
            return persona;
    }
    return std::nullopt;
}

// Independent of L10n on purpose of storage: these words equal the Russian titles now, but
// changing one here would make existing records unreadable, while a title can change freely.
QString WorkspacePersona::rawValue() const
{
    switch (m_kind) {
    case Analyst:
        return QStringLiteral("Аналитик");
    case Author:
        return QStringLiteral("Автор");
    case Reviewer:
        return QStringLiteral("Ревьюер");
    case Designer:
        return QStringLiteral("Дизайнер");
    }
    Q_UNREACHABLE();
    return {};
}

QString WorkspacePersona::title() const
{
    switch (m_kind) {
    case Analyst:
        return L10n::text(QStringLiteral("Analyst"), QStringLiteral("Аналитик"));
    case Author:
        return L10n::text(QStringLiteral("Author"), QStringLiteral("Автор"));
    case Reviewer:
        return L10n::text(QStringLiteral("Reviewer"), QStringLiteral("Ревьюер"));
    case Designer:
        return L10n::text(QStringLiteral("Designer"), QStringLiteral("Дизайнер"));
    }
    Q_UNREACHABLE();
    return {};
}

// Not translated, so the agent gets the same text in both interface languages.
QString WorkspacePersona::instructions() const
{
    switch (m_kind) {
    case Analyst:
        return QStringLiteral("Inspect sources, distinguish implemented behavior from requested changes, and "
                              "record findings with evidence.");
    case Author:
        return QStringLiteral(
            "Prepare the requested deliverables in this workspace, using project evidence and "
            "relevant Quillmark skills.");
    // Findings go into the answer because a reviewer's run has no tools or permission to write
    // files.
    case Reviewer:
        return QStringLiteral(
            "Independently verify the current artifacts against sources. Report specific "
            "findings and paths in your answer. Never claim another reviewer participated.");
    case Designer:
        return QStringLiteral("Design the requested states and interaction flow. Produce the editable design "
                              "files and business requirements in the workspace.");
    }
    Q_UNREACHABLE();
    return {};
}
