/*
 * Builds a rounded banner from a ConnectionNotice: a symbol, a title with a detail text, and a
 * dismiss button if a callback is given. The contents are set once in the constructor, so a
 * different message needs a new view. The notice's kind selects the symbol through symbolOf() and
 * the colour through tint(), which the symbol, the fill and the border share.
 */
#include "screens/view/NoticeView.h"

#include "ui/TextStyle.h"
#include "ui/ThemeIcon.h"
#include "ui/ViewText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Error shares the final return, so the warning symbol is also the fallback for a kind without a
// case of its own. The style is needed only for the icon used when the theme has no matching one.
QIcon symbolOf(FeedbackKind kind, const QStyle* style)
{
    switch (kind) {
    case FeedbackKind::Connected:
        return QIcon::fromTheme(QStringLiteral("emblem-ok-symbolic"),
                                style->standardIcon(QStyle::SP_DialogApplyButton));
    case FeedbackKind::Disconnected:
        return ThemeIcon::named(QStringLiteral("list-remove-symbolic"), QStringLiteral("minus-circle"));
    case FeedbackKind::Error:
        break;
    }
    return ThemeIcon::named(QStringLiteral("dialog-warning-symbolic"), QStringLiteral("warning"));
}

QLabel* textLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// m_notice is set in the initializer list because tint() reads the kind from it while the symbol
// is being made.
NoticeView::NoticeView(const ConnectionNotice& notice, std::function<void()> close, QWidget* parent)
    : QFrame(parent), m_notice(notice), m_symbol(new QLabel(this)), m_title(textLabel(this)),
      m_detail(textLabel(this))
{
    setObjectName(QStringLiteral("notice"));
    // With Minimum the height hint is a lower bound, so a layout may stretch the banner but does
    // not squeeze its wrapped text.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    TextStyles::apply(m_symbol, TextStyle::Title3);
    // Measured after the text style is applied, so the symbol is as tall as a line in that font.
    const int size = QFontMetrics(m_symbol->font()).height();
    m_symbol->setPixmap(ThemeIcon::tinted(symbolOf(notice.kind, style()), tint(), size, devicePixelRatioF()));
    m_symbol->setFixedSize(size, size);
    row->addWidget(m_symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title->setObjectName(QStringLiteral("notice-title"));
    TextStyles::apply(m_title, TextStyle::Headline);
    m_title->setText(notice.title);
    m_detail->setObjectName(QStringLiteral("notice-detail"));
    TextStyles::apply(m_detail, TextStyle::Callout);
    m_detail->setText(notice.detail);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);

    if (close) {
        m_dismiss = new QToolButton(this);
        m_dismiss->setObjectName(QStringLiteral("notice-dismiss"));
        m_dismiss->setAutoRaise(true);
        m_dismiss->setIcon(QIcon::fromTheme(QStringLiteral("window-close-symbolic"),
                                            style()->standardIcon(QStyle::SP_TitleBarCloseButton)));
        m_dismiss->setAccessibleName(ViewText::tr2("Dismiss message", "Скрыть сообщение"));
        m_dismiss->setToolTip(m_dismiss->accessibleName());
        // The click only runs the callback; the view neither hides nor deletes itself, so removing
        // it is up to the caller. The callback is moved into the connection, and the parameter
        // must not be used after this.
        connect(m_dismiss, &QToolButton::clicked, this, [close = std::move(close)] { close(); });
        row->addWidget(m_dismiss, 0, Qt::AlignTop);
    }
    // One element for assistive technology, named by its whole message.
    setAccessibleName(notice.announcement());
}

// The colour is worked out at each call, so the grey of Disconnected comes from the current
// palette, while the other two are fixed.
QColor NoticeView::tint() const
{
    switch (m_notice.kind) {
    case FeedbackKind::Connected:
        return QColor(0x28, 0xa7, 0x45);
    case FeedbackKind::Disconnected:
        return palette().color(QPalette::PlaceholderText);
    case FeedbackKind::Error:
        break;
    }
    return QColor(0xf0, 0x8a, 0x00);
}

// Paints the background under the child widgets, which Qt draws afterwards. A pen 1 wide is
// centred on its path, so the shape is inset by 0.5: at a width of 100 it runs from 0.5 to 99.5,
// and the border covers 0 to 1 and 99 to 100 without being clipped.
void NoticeView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = tint();
    fill.setAlphaF(0.1);
    QColor border = tint();
    border.setAlphaF(0.5);
    // The border lies inside the shape.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, 9, 9);
    QFrame::paintEvent(event);
}
