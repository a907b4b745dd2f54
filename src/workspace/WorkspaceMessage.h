#pragma once

#include "agent/WorkspaceAgent.h"
#include "agent/WorkspacePersona.h"

#include <optional>
#include <QJsonObject>
#include <QString>
#include <QUuid>

// One message of a chat. Authors and the program's fixed notes are stored in
// their Russian form and translated only when shown.
struct WorkspaceMessage
{
    QUuid id;
    QString author;
    QString body;
    // Only on the note of a failed design export: the stem of its package.
    std::optional<QString> failedExportStem;

    WorkspaceMessage(QString author, QString body, std::optional<QString> failedExportStem = std::nullopt);
    WorkspaceMessage(QUuid id, QString author, QString body,
                     std::optional<QString> failedExportStem = std::nullopt);

    static QString userAuthor();   // "Вы"
    static QString systemAuthor(); // "Quillmark"
    // "<agent title> · <persona stored value>", for example "Codex · Аналитик".
    static QString agentAuthor(WorkspaceAgent agent, WorkspacePersona persona);

    QString displayAuthor() const;
    QString displayBody() const;

    QJsonObject toJson() const;
    // Throws AppIssue when the object is not a valid message.
    static WorkspaceMessage fromJson(const QJsonValue& value);

    bool operator==(const WorkspaceMessage&) const = default;
};
