#pragma once

#include <QWidget>

class ProjectSettingsModel;
class QPlainTextEdit;
class QPushButton;

// The workflow-stage editor of an engine page: the "stages" JSON of the open
// workflow file as editable text, with "Cancel" and "Save stages" below.
class StageEditor : public QWidget
{
    Q_OBJECT
public:
    explicit StageEditor(ProjectSettingsModel* model, QWidget* parent = nullptr);
    void refresh();

    // The text exactly as it stands: toPlainText() would turn non-breaking
    // and line separators inside JSON strings into other characters.
    static QString textOf(const QPlainTextEdit* edit);

private:
    ProjectSettingsModel* m_model;
    QPlainTextEdit* m_text;
    QWidget* m_row;
    QPushButton* m_cancel;
    QPushButton* m_save;
};
