/*
 * Shows the open setup file across the full window, under a header with a back button, the file's
 * path and the zoom controls. Keys and clicks take one path: a shortcut clicks its button, the
 * button calls the model, and the model's new state comes back through refresh(). The widget
 * itself listens to no model signal, so its owner has to call refresh() after a change. It keeps a
 * plain pointer to the model, which has to outlive it.
 */
#include "setup/view/ExpandedPreview.h"

#include "foundation/L10n.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/view/SetupPreview.h"
#include "ui/ElidedLabel.h"
#include "ui/Hairline.h"
#include "ui/PlainText.h"
#include "ui/TextStyle.h"
#include "ui/ThemeIcon.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Makes the key an alias of the button, so that both obey the same enabled state. The shortcut is
// a child of owner and goes with it.
void bindKey(QWidget* owner, const QKeySequence& keys, QPushButton* button)
{
    auto* shortcut = new QShortcut(keys, owner);
    // The key works only while the focus is on owner or a widget inside it; with the focus
    // elsewhere in the window nothing happens.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    // A disabled button ignores the click, and so the key.
    QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
}

} // namespace

ExpandedPreview::ExpandedPreview(ProjectSettingsModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_back(new QPushButton(this)), m_path(new ElidedLabel(this)),
      m_zoomOut(new QPushButton(this)), m_zoom(new QLabel(this)), m_zoomIn(new QPushButton(this)),
      m_content(new SetupPreview(model, SetupPreview::Placement::fullWindow, this))
{
    setObjectName(QStringLiteral("expanded-preview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 10);
    header->setSpacing(8);
    m_back->setObjectName(QStringLiteral("close-expanded-preview"));
    m_back->setIcon(ThemeIcon::named(QStringLiteral("go-previous"), QStringLiteral("chevron-left")));
    header->addWidget(m_back);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    TextStyles::apply(m_path, TextStyle::Callout);
    // The path takes its size from the text style but its family from the system's fixed font, so
    // the style is applied before the size is read.
    fixed.setPointSizeF(m_path->font().pointSizeF());
    m_path->setFont(fixed);
    m_path->setElideMode(Qt::ElideMiddle);
    m_path->setObjectName(QStringLiteral("expanded-preview-path"));
    header->addWidget(m_path, 1);
    m_zoomOut->setObjectName(QStringLiteral("preview-zoom-out"));
    m_zoomOut->setIcon(ThemeIcon::named(QStringLiteral("zoom-out"), QStringLiteral("zoom-out")));
    header->addWidget(m_zoomOut);
    m_zoom->setObjectName(QStringLiteral("preview-zoom"));
    m_zoom->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_zoom->setAlignment(Qt::AlignCenter);
    // Room for the widest value, so that the header does not shift as the zoom changes.
    m_zoom->setMinimumWidth(m_zoom->fontMetrics().horizontalAdvance(QStringLiteral("300%")) + 8);
    header->addWidget(m_zoom);
    m_zoomIn->setObjectName(QStringLiteral("preview-zoom-in"));
    m_zoomIn->setIcon(ThemeIcon::named(QStringLiteral("zoom-in"), QStringLiteral("zoom-in")));
    header->addWidget(m_zoomIn);
    layout->addLayout(header);
    layout->addWidget(Hairline::make(QFrame::HLine, this));
    layout->addWidget(m_content, 1);

    bindKey(this, QKeySequence(Qt::Key_Escape), m_back);
    bindKey(this, QKeySequence(Qt::CTRL | Qt::Key_Minus), m_zoomOut);
    bindKey(this, QKeySequence(Qt::CTRL | Qt::Key_Equal), m_zoomIn);
    connect(m_back, &QPushButton::clicked, model, &ProjectSettingsModel::closePreview);
    connect(m_zoomOut, &QPushButton::clicked, model, &ProjectSettingsModel::zoomOut);
    connect(m_zoomIn, &QPushButton::clicked, model, &ProjectSettingsModel::zoomIn);
    refresh();
}

void ExpandedPreview::refresh()
{
    const ProjectSettingsModel& model = *m_model;
    m_back->setText(
        PlainText::label(L10n::text(QStringLiteral("Back to settings"), QStringLiteral("К настройкам"))));
    m_path->setFullText(model.file() ? model.file()->path : QString());
    const QString zoomOut = L10n::text(QStringLiteral("Zoom out"), QStringLiteral("Уменьшить"));
    m_zoomOut->setToolTip(zoomOut);
    m_zoomOut->setAccessibleName(zoomOut);
    // At 100 percent this turns off both the button and Ctrl+-, which goes through it; at 125 both
    // work again.
    m_zoomOut->setEnabled(model.zoomPercent() > 100);
    m_zoom->setText(QStringLiteral("%1%").arg(model.zoomPercent()));
    const QString zoomIn = L10n::text(QStringLiteral("Zoom in"), QStringLiteral("Увеличить"));
    m_zoomIn->setToolTip(zoomIn);
    m_zoomIn->setAccessibleName(zoomIn);
    m_zoomIn->setEnabled(model.zoomPercent() < 300);
    m_content->refresh();
}
