#pragma once

#include "setup/ProjectSettingsTarget.h"

#include <optional>
#include <QObject>
#include <QString>

// The owner of the per-project engine servers. This build has no engine
// servers yet: the launcher stays idle, and open() only announces the request.
class DashboardLauncher : public QObject
{
    Q_OBJECT
public:
    explicit DashboardLauncher(QObject* parent = nullptr);

    // True while an engine server is being started.
    bool working() const { return m_working; }
    // The message of the last failed engine start, in the interface language.
    const std::optional<QString>& failure() const { return m_failure; }
    void setFailure(std::optional<QString> failure);
    // The project settings window to show.
    const std::optional<ProjectSettingsTarget>& settings() const { return m_settings; }
    void setSettings(std::optional<ProjectSettingsTarget> settings);
    bool quitting() const { return m_quitting; }

    void open(const QString& folder, const std::optional<QString>& file,
              const std::optional<QString>& projectName);
    void shutdown();

signals:
    void workingChanged();
    void failureChanged();
    void settingsChanged();
    void openRequested(const QString& folder, const std::optional<QString>& file,
                       const std::optional<QString>& projectName);

private:
    bool m_working = false;
    bool m_quitting = false;
    std::optional<QString> m_failure;
    std::optional<ProjectSettingsTarget> m_settings;
};
