#pragma once

#include <optional>
#include <QString>
#include <QUrl>
#include <QUuid>

// One opening of the project settings window; a fresh id for every opening,
// so that each one gets a fresh window.
struct ProjectSettingsTarget
{
    QUuid id = QUuid::createUuid();
    QString folder;
    // The engine server of the project folder.
    QUrl address;
    // A setup file to show first.
    std::optional<QString> file;
    std::optional<QString> projectName;

    bool operator==(const ProjectSettingsTarget&) const = default;
};
