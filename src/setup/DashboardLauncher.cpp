#include "setup/DashboardLauncher.h"

DashboardLauncher::DashboardLauncher(QObject* parent) : QObject(parent) {}

void DashboardLauncher::setFailure(std::optional<QString> failure)
{
    if (m_failure == failure)
        return;
    m_failure = std::move(failure);
    emit failureChanged();
}

void DashboardLauncher::setSettings(std::optional<ProjectSettingsTarget> settings)
{
    if (m_settings == settings)
        return;
    m_settings = std::move(settings);
    emit settingsChanged();
}

void DashboardLauncher::open(const QString& folder, const std::optional<QString>& file,
                             const std::optional<QString>& projectName)
{
    if (m_quitting)
        return;
    emit openRequested(folder, file, projectName);
}

void DashboardLauncher::shutdown()
{
    setSettings(std::nullopt);
    m_quitting = true;
}
