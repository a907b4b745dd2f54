#pragma once

#include "setup/ProjectSettingsTarget.h"

#include <functional>
#include <QList>
#include <QWidget>

class BoundedText;
class EnginePanel;
class ExpandedPreview;
class InitialSetupForm;
class ProjectSettingsModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QStackedWidget;
class SettingsForm;

// The project settings window for one target: the engine's state through
// its model, the initial form or the sidebar pages (or, on request, the
// engine's process queue), a footer with the last message, and the open
// setup file over the whole window when its preview is expanded.
class ProjectSettingsView : public QWidget
{
    Q_OBJECT
public:
    ProjectSettingsView(ProjectSettingsTarget target, std::function<void()> onDone,
                        QWidget* parent = nullptr);

    const ProjectSettingsTarget& target() const { return m_target; }
    ProjectSettingsModel* model() const { return m_model; }
    void retranslate();

private:
    QWidget* makeHeader(QWidget* parent);
    void makeExpanded();
    QWidget* makePages();
    QWidget* makeFooter();
    void showQueue(bool shown);

    ProjectSettingsTarget m_target;
    ProjectSettingsModel* m_model;
    QLabel* m_title = nullptr;
    QLabel* m_name = nullptr;
    QPushButton* m_queueSwitch = nullptr;
    QPushButton* m_done = nullptr;
    QShortcut* m_escape = nullptr;
    QStackedWidget* m_screens = nullptr;
    QStackedWidget* m_content = nullptr;
    InitialSetupForm* m_initial = nullptr;
    QWidget* m_sidebarPanel = nullptr;
    QList<QPushButton*> m_sidebar;
    QStackedWidget* m_pages = nullptr;
    // Made when the queue is shown, discarded when it is left.
    QWidget* m_queue = nullptr;
    SettingsForm* m_sourceForm = nullptr;
    SettingsForm* m_destinationsForm = nullptr;
    EnginePanel* m_engine = nullptr;
    QWidget* m_footer = nullptr;
    QWidget* m_footerLine = nullptr;
    QProgressBar* m_progress = nullptr;
    BoundedText* m_status = nullptr;
    QPushButton* m_refresh = nullptr;
    ExpandedPreview* m_expanded = nullptr;
};
