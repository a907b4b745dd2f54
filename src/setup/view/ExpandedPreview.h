#pragma once

#include <QWidget>

class ElidedLabel;
class ProjectSettingsModel;
class QLabel;
class QPushButton;
class SetupPreview;

// The open setup file over the whole settings window, with its zoom: back
// to the settings with Escape, zoom out and in by 25 percent with Ctrl+-
// and Ctrl+= between 100 and 300 percent.
class ExpandedPreview : public QWidget
{
    Q_OBJECT
public:
    explicit ExpandedPreview(ProjectSettingsModel* model, QWidget* parent = nullptr);
    void refresh();

    // Where the keyboard goes when the preview opens, so that its keys work.
    QPushButton* backButton() const { return m_back; }

private:
    ProjectSettingsModel* m_model;
    QPushButton* m_back;
    ElidedLabel* m_path;
    QPushButton* m_zoomOut;
    QLabel* m_zoom;
    QPushButton* m_zoomIn;
    SetupPreview* m_content;
};
