#pragma once

#include <QWidget>

class ProjectSettingsModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// Where tasks and pages are published: the project key, the task platform
// with its board, and the Confluence space.
class DestinationFields : public QWidget
{
    Q_OBJECT
public:
    DestinationFields(ProjectSettingsModel* model, QWidget* parent = nullptr);
    void refresh();

private:
    ProjectSettingsModel* m_model;
    QLineEdit* m_key;
    QLabel* m_tasks;
    QComboBox* m_platform;
    QLineEdit* m_boardURL;
    QLineEdit* m_boardName;
    QCheckBox* m_wiki;
    QWidget* m_wikiFields;
    QLineEdit* m_wikiSite;
    QLabel* m_spaceBy;
    QComboBox* m_spaceUsesID;
    QLineEdit* m_space;
    QLineEdit* m_parent;
    QLabel* m_note;
};
