#pragma once

#include <QString>
#include <QWidget>

class ProjectSettingsModel;
class QStackedLayout;
class SetupFileText;
class WebPreview;

// The open setup file as the engine panel and the full-window preview show
// it: the engine's rendered page for the preview file, plain monospaced
// text at the zoom for every other file. The rendered page's view is kept
// while the file's digest stays the same, and made anew for another one;
// a preview that is not on screen holds none.
class SetupPreview : public QWidget
{
    Q_OBJECT
public:
    enum class Placement { inlinePane, fullWindow };
    static inline const QString previewFile = QStringLiteral(".quillmark/preview.html");

    SetupPreview(const ProjectSettingsModel* model, Placement placement, QWidget* parent = nullptr);
    void refresh();

    SetupFileText* text() const { return m_text; }
    // The rendered page while one is shown.
    QWidget* htmlPreview() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void dropPage();

    const ProjectSettingsModel* m_model;
    Placement m_placement;
    QStackedLayout* m_stack;
    SetupFileText* m_text;
    WebPreview* m_html = nullptr;
    QString m_identity;
};
