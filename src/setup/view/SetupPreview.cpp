/*
 * Switches between a rendered page and plain text for the model's open file. refresh() makes that
 * choice, and showing or hiding the widget drives it too: a show builds the page, a hide drops it.
 * Whenever no rendered page can be used, the text view is the fallback.
 */
#include "setup/view/SetupPreview.h"

#include "setup/PreviewNavigation.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/view/SetupFileText.h"
#include "setup/view/WebPreview.h"
#include "setup/view/WebViews.h"

#include <QApplication>
#include <QFontDatabase>
#include <QShowEvent>
#include <QStackedLayout>

SetupPreview::SetupPreview(const ProjectSettingsModel* model, Placement placement, QWidget* parent)
    : QWidget(parent), m_model(model), m_placement(placement), m_stack(new QStackedLayout(this)),
      m_text(new SetupFileText(this))
{
    setObjectName(QStringLiteral("setup-preview-content"));
    m_text->setObjectName(QStringLiteral("setup-preview-text"));
    m_stack->addWidget(m_text);
    refresh();
}

void SetupPreview::refresh()
{
    const std::optional<SetupFile>& file = m_model->file();
    // A model zoom of 150 percent gives 1.5 in the full window; the inline pane stays at 1.0.
    const qreal zoom = m_placement == Placement::fullWindow ? m_model->zoomPercent() / 100.0 : 1.0;
    if (file && file->path == previewFile) {
        const QUrl url = PreviewNavigation::previewURL(m_model->target().address,
                                                       SettingsPages::rawValue(m_model->page()));
        // The address alone does not tell whether the contents changed, so the digest must match
        // as well. If both do, the loaded page stays and only its zoom is updated.
        if (m_html && m_identity == file->sha256 && m_html->document() == url) {
            m_html->setZoom(zoom);
            return;
        }
        dropPage();
        // While hidden, no page is built; showEvent() calls refresh() again later.
        if (!isVisible())
            return;
        m_html = WebViews::setupPreview(url, zoom, this);
        // If no view could be made, the code goes on below and shows the file's text instead.
        if (m_html) {
            m_identity = file->sha256;
            m_stack->addWidget(m_html->widget());
            m_stack->setCurrentWidget(m_html->widget());
            return;
        }
    }
    dropPage();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(QApplication::font(this).pointSizeF() * zoom);
    // Setting a font lays the text out again, so an equal one is skipped.
    if (m_text->font() != font)
        m_text->setFont(font);
    m_text->setPadding(m_model->previewExpanded() ? 16 : 0);
    m_text->setText(file ? file->text : QString());
}

QWidget* SetupPreview::htmlPreview() const
{
    return m_html ? m_html->widget() : nullptr;
}

void SetupPreview::dropPage()
{
    m_identity.clear();
    m_stack->setCurrentWidget(m_text);
    if (m_html) {
        m_stack->removeWidget(m_html->widget());
        // Deletion waits for the event loop, so a page still handling an event is not destroyed
        // under it. The pointer is cleared at once, and htmlPreview() returns null from here on.
        m_html->widget()->deleteLater();
        m_html = nullptr;
    }
}

void SetupPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimized and
    // restored. The page survives those; only a show or hide made by the application rebuilds or
    // drops it.
    if (!event->spontaneous())
        refresh();
}

void SetupPreview::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        dropPage();
}
