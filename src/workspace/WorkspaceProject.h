#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <QUuid>

// A project, one JSON file "ProjectIndex/<id>.json".
struct WorkspaceProject
{
    QUuid id = QUuid::createUuid();
    // Projects made from an old chat have none.
    std::optional<QString> name;
    // Only on a project made for a chat saved without a project: that chat,
    // whose folder serves as the project folder.
    std::optional<QUuid> legacyChat;

    WorkspaceProject() = default;
    WorkspaceProject(QUuid id, std::optional<QString> name, std::optional<QUuid> legacyChat = std::nullopt);

    // The name, even an empty one, else "My project" / "Мой проект".
    QString title() const;
    // <base>/Projects/<id>, or the legacy chat's <base>/Sessions/<chat id>.
    QString folder(const QString& base) const;

    QByteArray encode() const;
    // Throws AppIssue.
    static WorkspaceProject decode(const QByteArray& json);

    bool operator==(const WorkspaceProject&) const = default;
};
