#pragma once

#include <QWidget>

class DestinationFields;
class ProjectSettingsModel;
class QLabel;
class QLineEdit;
class QPushButton;
class SourceFields;

// The form of a project the engine has not set up yet: everything the
// engine needs to create the project's workflow setup in one step.
class InitialSetupForm : public QWidget
{
    Q_OBJECT
public:
    InitialSetupForm(ProjectSettingsModel* model, QWidget* parent = nullptr);
    void refresh();

private:
    ProjectSettingsModel* m_model;
    QLabel* m_title;
    QLineEdit* m_name;
    SourceFields* m_source;
    QLineEdit* m_operator;
    DestinationFields* m_destinations;
    QPushButton* m_create;
};
