#pragma once

#include <functional>
#include <optional>
#include <QWidget>

class ProjectSettingsModel;
class QLabel;
class QLineEdit;
class QPushButton;

// The repository fields: an https address or a local folder, with a branch
// field only for an https address.
class SourceFields : public QWidget
{
    Q_OBJECT
public:
    // The folder chooser; the system's by default, replaced in tests.
    using Chooser = std::function<std::optional<QString>(QWidget* parent)>;
    static Chooser& chooser();

    SourceFields(ProjectSettingsModel* model, QWidget* parent = nullptr);
    void refresh();

private:
    ProjectSettingsModel* m_model;
    QLabel* m_heading;
    QLineEdit* m_source;
    QPushButton* m_browse;
    QLineEdit* m_branch;
};
