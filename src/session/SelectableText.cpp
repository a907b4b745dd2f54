/*
 * Shows plain text in a text edit without scroll bars, so the surrounding layout has to give it
 * the height its wrapped text needs. Heights and the preferred size are measured on copies of the
 * document and kept until the text or the font changes. A resize that leaves the height wrong asks
 * the layout to measure again.
 */
#include "session/SelectableText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

namespace {
// Extra space between lines, as the chat's typography asks.
constexpr qreal lineSpacing = 2;
constexpr int widestLine = 640;
} // namespace

SelectableText::SelectableText(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Has to follow setReadOnly(), which sets interaction flags of its own.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // Wheel events belong to the message list around it.
    setFocusPolicy(Qt::ClickFocus);
}

// The block format is merged after the text is in place, since it applies to the paragraphs that
// exist. Both stored measurements are dropped before the layout asks again.
void SelectableText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setPlainText(text);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
    m_measuredWidth = -1;
    m_hint = QSize();
    updateGeometry();
}

int SelectableText::heightForWidth(int width) const
{
    if (width == m_measuredWidth)
        return m_measuredHeight;
    // Measured on a copy, because a new text width would lay out the visible document again. The
    // copy has no parent and is deleted here.
    QTextDocument* measure = document()->clone();
    // At least 1, since a negative text width would turn wrapping off.
    measure->setTextWidth(qMax(1, width));
    m_measuredHeight = qCeil(measure->size().height());
    m_measuredWidth = width;
    delete measure;
    return m_measuredHeight;
}

QSize SelectableText::sizeHint() const
{
    if (m_hint.isValid())
        return m_hint;
    QTextDocument* measure = document()->clone();
    measure->setTextWidth(-1);
    // An ideal width of 200.3 gives 201 + 2 = 203; one of 900 is cut to 640, and the height is
    // then taken at that width.
    const int width = qMin(widestLine, qCeil(measure->idealWidth()) + 2);
    measure->setTextWidth(width);
    m_hint = QSize(width, qCeil(measure->size().height()));
    delete measure;
    return m_hint;
}

QSize SelectableText::minimumSizeHint() const
{
    return QSize(40, fontMetrics().height());
}

void SelectableText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // At a fixed width the stored height answers this, and once the heights agree no further
    // layout is requested.
    const int wanted = heightForWidth(width());
    if (wanted != height())
        updateGeometry();
}

void SelectableText::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_measuredWidth = -1;
        m_hint = QSize();
        updateGeometry();
    }
}

void SelectableText::wheelEvent(QWheelEvent* event)
{
    // The whole text is always shown: the wheel scrolls the list around it.
    event->ignore();
}
