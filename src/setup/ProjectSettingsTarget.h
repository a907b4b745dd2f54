#pragma once

#include <optional>
#include <QString>
#include <QUrl>
#include <QUuid>

// One opening of the project settings window; a fresh id for every opening,
// also of the same project, so that each one gets a fresh window.
struct ProjectSettingsTarget
{
    QUuid id = QUuid::createUuid();
    // The project folder, as it was passed to the launcher.
    QString folder;
    // The engine's base address from its handshake: http on 127.0.0.1 with
    // the engine's port, and any path the engine gave.
    QUrl address;
    // A setup file to show first.
    std::optional<QString> file;
    std::optional<QString> projectName;

    bool operator==(const ProjectSettingsTarget&) const = default;
};
