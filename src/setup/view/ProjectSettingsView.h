#pragma once

#include "setup/ProjectSettingsTarget.h"

#include <functional>
#include <QWidget>

class QLabel;
class QPushButton;

// The project settings window for one target. This build shows only its
// frame (the project's name and a way out) until the engine's settings exist.
class ProjectSettingsView : public QWidget
{
    Q_OBJECT
public:
    ProjectSettingsView(ProjectSettingsTarget target, std::function<void()> onDone,
                        QWidget* parent = nullptr);

    const ProjectSettingsTarget& target() const { return m_target; }
    void retranslate();

    // Whether the file is one of the engine's setup files of the project
    // folder: inside <project>/.quillmark-dashboard, in an "analysis" or
    // "documentation" engine folder (directly or under
    // "source-setups/<name>/"), and one of the files the settings edit.
    static bool isSetupFile(const QString& file, const QString& project);

private:
    ProjectSettingsTarget m_target;
    QLabel* m_title;
    QPushButton* m_done;
};
