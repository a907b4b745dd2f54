#pragma once

#include "artifacts/PublicationDestinations.h"

#include <optional>
#include <QMap>
#include <QString>

class JsonReader;

// The engine's configuration of one project, its state file's "project"
// object as the engine writes it; the application only reads it.
struct SettingsProject
{
    struct Board
    {
        // The board's Confluence space.
        struct Wiki
        {
            QString site;
            std::optional<QString> space_key;
            std::optional<QString> space_id;
            std::optional<QString> parent_id;
        };
        QString platform; // "jira", "trello", "local"
        std::optional<QString> url;
        std::optional<QString> name;
        std::optional<Wiki> confluence;
    };
    struct Snapshot
    {
        std::optional<QString> source_head;
        std::optional<qint64> file_count;
    };

    QString name;
    QString operatorName;
    QString source_repo;
    std::optional<QString> source_ref;
    QString project_key;
    QString status;
    Board board;
    std::optional<Snapshot> snapshot;
    // Engine name to its workspace folder, as the engine wrote it.
    QMap<QString, QString> workspaces;

    // Strict: a missing required member, a null one or one of another type
    // fails with JsonReader::Error.
    static SettingsProject decode(const JsonReader& object);

    // The project of the folder's state file; nothing without a state file
    // or a project in it. A data root or state file reached through a
    // symbolic link is refused as unreadable. Throws what reading and
    // decoding throw.
    static std::optional<SettingsProject> load(const QString& projectFolder);

    // The destinations the board names.
    PublicationDestinations destinations() const;
    // destinations(), with the Confluence space of the analysis engine's
    // one enabled Confluence target when the board names none. Throws what
    // reading the engine's configuration throws.
    PublicationDestinations publication(const QString& projectFolder) const;
};
