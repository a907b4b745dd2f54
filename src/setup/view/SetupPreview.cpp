#include "setup/view/SetupPreview.h"

#include "setup/PreviewNavigation.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/view/WebPreview.h"
#include "setup/view/WebViews.h"
#include "ui/SelectableText.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

SetupPreview::SetupPreview(const ProjectSettingsModel* model, Placement placement, QWidget* parent)
    : QWidget(parent), m_model(model), m_placement(placement), m_stack(new QStackedLayout(this)),
      m_scroll(new QScrollArea(this)), m_text(new SelectableText)
{
    setObjectName(QStringLiteral("setup-preview-content"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* page = new QWidget(m_scroll);
    m_textLayout = new QVBoxLayout(page);
    m_text->setParent(page);
    m_text->setObjectName(QStringLiteral("setup-preview-text"));
    m_textLayout->addWidget(m_text);
    m_textLayout->addStretch(1);
    m_scroll->setWidget(page);
    m_stack->addWidget(m_scroll);
    refresh();
}

void SetupPreview::refresh()
{
    const std::optional<SetupFile>& file = m_model->file();
    const qreal zoom = m_placement == Placement::fullWindow ? m_model->zoomPercent() / 100.0 : 1.0;
    if (file && file->path == previewFile) {
        const QUrl url = PreviewNavigation::previewURL(m_model->target().address,
                                                       SettingsPages::rawValue(m_model->page()));
        if (m_html && m_identity == file->sha256 && m_html->document() == url) {
            m_html->setZoom(zoom);
            return;
        }
        dropPage();
        if (!isVisible())
            return;
        m_html = WebViews::setupPreview(url, zoom, this);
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
    if (m_text->font() != font)
        m_text->setFont(font);
    const int padding = m_model->previewExpanded() ? 16 : 0;
    m_textLayout->setContentsMargins(padding, padding, padding, padding);
    m_text->setText(file ? file->text : QString());
}

QWidget* SetupPreview::htmlPreview() const
{
    return m_html ? m_html->widget() : nullptr;
}

void SetupPreview::dropPage()
{
    m_identity.clear();
    m_stack->setCurrentWidget(m_scroll);
    if (m_html) {
        m_stack->removeWidget(m_html->widget());
        m_html->widget()->deleteLater();
        m_html = nullptr;
    }
}

void SetupPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        refresh();
}

void SetupPreview::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        dropPage();
}
