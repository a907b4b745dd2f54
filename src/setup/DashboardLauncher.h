#pragma once

#include "setup/ProjectSettingsTarget.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

class EngineProcess;

// The owner of the engine servers, at most one per project folder, for the
// application's whole run. open() reuses a project's live server or starts
// one, learns its address from its handshake and publishes the settings
// window to show; shutdown() asks every server to end (SIGTERM) and waits
// for none. Main thread only.
class DashboardLauncher : public QObject
{
    Q_OBJECT
public:
    // Where engines come from.
    struct Engine
    {
        // The interpreter; blocks while it unpacks, so it runs off the main
        // thread. Throws AppIssue.
        std::function<QString()> python;
        // The folder the engine runs in; empty when the build has none.
        QString folder;
        // How long a started engine may take to write its address.
        int handshakeTimeoutMs = 30'000;

        // The program's own runtime and resources.
        static Engine bundled();
    };

    explicit DashboardLauncher(QObject* parent = nullptr);
    explicit DashboardLauncher(Engine engine, QObject* parent = nullptr);
    // Asks every engine still running to end, as shutdown() does.
    ~DashboardLauncher() override;

    // True while an engine server is being started.
    bool working() const { return m_working; }
    // The message of the last failed engine start, in the interface language.
    const std::optional<QString>& failure() const { return m_failure; }
    void setFailure(std::optional<QString> failure);
    // The project settings window to show.
    const std::optional<ProjectSettingsTarget>& settings() const { return m_settings; }
    void setSettings(std::optional<ProjectSettingsTarget> settings);
    bool quitting() const { return m_quitting; }

    // Returns at once; the outcome shows in working, failure and settings.
    // Ignored while another launch runs, also for another project.
    void open(const QString& folder, const std::optional<QString>& file,
              const std::optional<QString>& projectName);
    void shutdown();

    // The process id of the project's engine, while it runs.
    std::optional<qint64> serverProcess(const QString& folder) const;

    // The engine's environment: the application's own, with the interpreter's
    // folder first on PATH, the engine's markers set and no PYTHONPATH or
    // PYTHONHOME.
    static QProcessEnvironment environment(const QString& python, QProcessEnvironment inherited,
                                           qint64 parent);

signals:
    void workingChanged();
    void failureChanged();
    void settingsChanged();
    // An open() was asked for, before anything else happens.
    void openRequested(const QString& folder, const std::optional<QString>& file,
                       const std::optional<QString>& projectName);

private:
    struct Server
    {
        std::unique_ptr<EngineProcess> process;
        QUrl address;
    };

    QCoro::Task<> launch(QString folder, std::optional<QString> file, std::optional<QString> projectName);
    void setWorking(bool working);

    Engine m_engine;
    bool m_working = false;
    bool m_quitting = false;
    std::optional<QString> m_failure;
    std::optional<ProjectSettingsTarget> m_settings;
    // Keyed by the folder exactly as passed to open(); an entry stays when
    // its engine dies and is replaced by the next launch.
    std::map<QString, Server> m_servers;
    std::unique_ptr<EngineProcess> m_pending;
};
