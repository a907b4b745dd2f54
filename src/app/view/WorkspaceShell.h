#pragma once

#include "screens/EngineReviewPublisher.h"
#include "setup/ProjectSettingsTarget.h"

#include <optional>
#include <QPointer>
#include <QWidget>

class ArtifactReviewView;
class ConnectionsView;
class DashboardLauncher;
class LanguagePicker;
class QLabel;
class QMessageBox;
class QProgressBar;
class QStackedWidget;
class QToolButton;
class ProjectSettingsView;
class WorkspaceChatView;
class WorkspaceLibrary;
class WorkspaceView;

// The window's shell: the header (mark, word mark, the Chats and Connections
// tabs, engine progress, language) over the chat window or the connections
// screen, covered by the project settings window while the engine launcher
// holds a settings target.
class WorkspaceShell : public QWidget
{
    Q_OBJECT
public:
    WorkspaceShell(DashboardLauncher* dashboard, WorkspaceLibrary* library, QWidget* parent = nullptr);

    DashboardLauncher* dashboard() const { return m_dashboard; }
    WorkspaceLibrary* library() const { return m_library; }
    bool connections() const { return m_connections; }
    void setConnections(bool connections);
    WorkspaceView* workspaceView() const { return m_workspace; }
    ConnectionsView* connectionsView() const;
    ProjectSettingsView* settingsView() const;
    QMessageBox* failureAlert() const;
    LanguagePicker* languagePicker() const { return m_language; }
    // The artifact review sheet of the chosen chat while it is open.
    ArtifactReviewView* review() const;

    // Closes the project settings window and resumes every chat's parked
    // setup request.
    void closeSettings();
    // Every text chosen again in the current language; state stays.
    void retranslate();

signals:
    void languageChanged();

private:
    void openDashboard(const QString& folder, const std::optional<QString>& file);
    void openReview(WorkspaceChatView* chat);
    void renderTabs();
    void renderProgress();
    void renderSettings();
    void renderFailure();

    DashboardLauncher* m_dashboard;
    WorkspaceLibrary* m_library;
    bool m_connections = false;
    QStackedWidget* m_cover;
    QWidget* m_main;
    QToolButton* m_chatsTab;
    QToolButton* m_connectionsTab;
    QProgressBar* m_progress;
    LanguagePicker* m_language;
    QStackedWidget* m_content;
    WorkspaceView* m_workspace;
    QPointer<ConnectionsView> m_connectionsView;
    QWidget* m_settingsPage;
    QPointer<ProjectSettingsView> m_settingsView;
    QPointer<QMessageBox> m_alert;
    // The review sheet publishes through it.
    EngineReviewPublisher m_publisher;
    QPointer<ArtifactReviewView> m_review;
};
