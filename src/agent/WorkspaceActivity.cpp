/*
 * Words an activity as the chat's progress line, in the interface language, through pairs of
 * English and Russian text handed to L10n::text.
 */
#include "agent/WorkspaceActivity.h"

#include "foundation/L10n.h"

QString WorkspaceActivity::title() const
{
    switch (m_kind) {
    case Starting:
        // The trailing space inside each wording is the only separator: Starting with Claude gives
        // "Starting Claude Code" in English.
        return L10n::text(QStringLiteral("Starting "), QStringLiteral("Запуск ")) + m_agent.title();
    case Waiting:
        return L10n::text(QStringLiteral("Waiting for "), QStringLiteral("Ожидание ответа ")) +
               m_agent.title();
    // Idle yields a null string, so it has no line of its own to show.
    case Idle:
        return QString();
    case InspectingProject:
        return L10n::text(QStringLiteral("Inspecting the project"), QStringLiteral("Изучает проект"));
    case ReadingService:
        return L10n::text(QStringLiteral("Reading a connected service"),
                          QStringLiteral("Запрашивает подключённый сервис"));
    case CheckingSources:
        return L10n::text(QStringLiteral("Checking sources"), QStringLiteral("Изучает источники"));
    case Writing:
        return L10n::text(QStringLiteral("Writing a response"), QStringLiteral("Формирует ответ"));
    case ApplyingTemplates:
        return L10n::text(QStringLiteral("Applying artifact templates"),
                          QStringLiteral("Применяю шаблоны артефактов"));
    case ExportingDesign:
        return L10n::text(QStringLiteral("Exporting the Figma file"),
                          QStringLiteral("Экспортирую файл Figma"));
    case Reviewing:
        return L10n::text(QStringLiteral("Reviewing artifacts"), QStringLiteral("Проверяю артефакты"));
    case Stopping:
        return L10n::text(QStringLiteral("Stopping"), QStringLiteral("Остановка"));
    }
    // The switch has no default, so the compiler can warn about a kind added without a title;
    // running into this line is undefined behavior in a release build.
    Q_UNREACHABLE();
    return {};
}
