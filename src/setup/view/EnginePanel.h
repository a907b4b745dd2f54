#pragma once

#include <QWidget>

class BoundedText;
class ElidedLabel;
class ProjectSettingsModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class SelectableText;
class SetupPreview;
class StageEditor;

// An engine page: the engine's setup files, its setup preview and the
// approval of the previewed setup.
class EnginePanel : public QWidget
{
    Q_OBJECT
public:
    explicit EnginePanel(ProjectSettingsModel* model, QWidget* parent = nullptr);
    void refresh();

private:
    ProjectSettingsModel* m_model;
    QLabel* m_title;
    QPushButton* m_preview;
    QLabel* m_status;
    BoundedText* m_error;
    QListWidget* m_files;
    QStackedWidget* m_pane;
    QLabel* m_hint;
    ElidedLabel* m_path;
    QPushButton* m_expand;
    // The inline preview, which the stage editor replaces while it is open.
    SetupPreview* m_content;
    QPushButton* m_editStages;
    StageEditor* m_stages;
    QWidget* m_approval;
    SelectableText* m_digest;
    QLineEdit* m_approver;
    QPushButton* m_approve;
};
