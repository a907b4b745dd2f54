#pragma once

#include <optional>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>

// The read-only view of a project folder as the local engine configured it:
// its state file, its engines' work folders, and the project context that
// every agent run of a chat receives. Every path taken from the engine's
// configuration must lie inside the engine's data root and be reached without
// a symbolic link. Holds no state; each call reads the disk afresh.
class ProjectWorkflow
{
public:
    struct Configuration
    {
        struct Project
        {
            struct Snapshot
            {
                QString snapshotPath;
                QString snapshotCommit;
                QString sourceHead;
            };
            std::optional<QString> name;
            std::optional<QString> status;
            std::optional<QString> sourceRepo;
            std::optional<QString> sourceRef;
            std::optional<Snapshot> snapshot;
            std::optional<QMap<QString, QString>> workspaces;
        };
        struct Setup
        {
            std::optional<QString> status;
        };
        std::optional<Project> project;
        std::optional<QMap<QString, Setup>> setup;

        // Throws AppIssue for anything but a JSON object of the known shape.
        static Configuration decode(const QByteArray& json);
    };

    // "analysis" then "documentation".
    static const QStringList& engines();

    explicit ProjectWorkflow(QString projectFolder);

    const QString& projectFolder() const { return m_projectFolder; }
    // <project>/.quillmark-dashboard, standardized and resolved.
    QString root() const;
    QString state() const;

    // Absent when there is no state file. Throws AppIssue, or what reading
    // and decoding throw.
    std::optional<Configuration> configuration() const;
    // The path resolved, when it lies strictly inside root() and no symbolic
    // link is on the way; throws otherwise.
    QString checkedFolder(const QString& path) const;
    QString engineFolder(const QString& engine, const std::optional<Configuration>& config) const;
    QString engineFolder(const QString& engine) const;

    // The project context of an agent run of the chat in `chatFolder`; empty
    // without an engine configuration. With `materialize` the model and source
    // copies are made or refreshed in the chat folder; without it nothing is
    // written, and for unchanged folders both give the same text.
    QString instructions(const QString& chatFolder, bool materialize) const;
    // instructions() with copying, on a background thread.
    QCoro::Task<QString> prepareContext(const QString& chatFolder) const;

    // The snapshot copy ".quillmark-source/<commit>" of the checked folder.
    QString sourceCopy(const QString& snapshotFolder, const QString& commit, const QString& chatFolder,
                       bool materialize) const;

private:
    QString m_projectFolder;
};
