/*
 * Declares a form whose page is chosen at construction and whose contents follow the model through
 * refresh().
 */
#pragma once

#include "setup/ProjectSettingsModel.h"

#include <QWidget>

class DestinationFields;
class QLabel;
class QPushButton;
class SelectableText;
class SourceFields;

// The form of the "Repository" or the "Publication" page.
class SettingsForm : public QWidget
{
    Q_OBJECT
public:
    SettingsForm(ProjectSettingsModel* model, SettingsPage page, QWidget* parent = nullptr);
    void refresh();

private:
    ProjectSettingsModel* m_model;
    SettingsPage m_page;
    QLabel* m_title;
    // Set only for the source page; refresh() tells the two layouts apart by it.
    SourceFields* m_source = nullptr;
    DestinationFields* m_destinations = nullptr;
    QPushButton* m_save;
    // Null on the source page, like m_destinations.
    QPushButton* m_check = nullptr;
    QWidget* m_commit = nullptr;
    QLabel* m_commitHeading = nullptr;
    SelectableText* m_commitText = nullptr;
};
