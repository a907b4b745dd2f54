#include "ui/SelectableText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

namespace {
// Extra space between lines, as the chat's typography asks.
constexpr qreal lineSpacing = 2;
constexpr int widestMessage = 640;
} // namespace

SelectableText::SelectableText(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Only the height for the width it gets is its height; its hint (at the
    // widest a message gets) is no lower bound in a wider pane.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // Wheel events belong to the message list around it.
    setFocusPolicy(Qt::ClickFocus);
}

void SelectableText::setText(const QString& text)
{
    if (text == m_text)
        return;
    QTextCursor cursor(document());
    if (!m_text.isEmpty() && text.startsWith(m_text)) {
        // New blocks take the format of the block they are split from.
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text.mid(m_text.size()));
        // Only the lines that changed can be wider than before.
        if (m_widest >= 0)
            m_widest =
                qMax(m_widest, widestLine(text, text.lastIndexOf(QLatin1Char('\n'), m_text.size() - 1) + 1));
    } else {
        m_widest = -1;
        setPlainText(text);
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.mergeBlockFormat(format);
    }
    m_text = text;
    changed();
}

int SelectableText::widestLine(const QString& text, qsizetype from) const
{
    // Up to the widest a message gets; a line is measured only so far as it
    // can still be narrower than that.
    const QFontMetrics metrics(font());
    int widest = 0;
    while (from <= text.size() && widest < widestMessage) {
        qsizetype to = text.indexOf(QLatin1Char('\n'), from);
        if (to < 0)
            to = text.size();
        widest = qMax(widest,
                      metrics.horizontalAdvance(text.mid(from, qMin<qsizetype>(to - from, widestMessage))));
        from = to + 1;
    }
    return widest;
}

void SelectableText::changed()
{
    m_measuredWidth = -1;
    m_hintWidth = -1;
    updateGeometry();
}

int SelectableText::heightForWidth(int width) const
{
    width = qMax(1, width);
    // The text is laid out at its own width already, and only where it
    // changed: that height costs nothing to read.
    if (qRound(document()->textWidth()) == width)
        return qCeil(document()->size().height());
    if (width == m_measuredWidth)
        return m_measuredHeight;
    QTextDocument* measure = document()->clone();
    measure->setTextWidth(width);
    m_measuredHeight = qCeil(measure->size().height());
    m_measuredWidth = width;
    delete measure;
    return m_measuredHeight;
}

QSize SelectableText::sizeHint() const
{
    if (m_hintWidth < 0) {
        if (m_widest < 0)
            m_widest = widestLine(m_text, 0);
        m_hintWidth = qMin(widestMessage, m_widest + 2);
    }
    // Its height as laid out now: measuring another width of a long text
    // costs a whole layout, and layouts take the height from
    // heightForWidth() at the width they give anyway.
    return QSize(m_hintWidth, qCeil(document()->size().height()));
}

QSize SelectableText::minimumSizeHint() const
{
    return QSize(40, fontMetrics().height());
}

void SelectableText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    const int wanted = heightForWidth(width());
    if (wanted != height())
        updateGeometry();
}

void SelectableText::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_widest = -1;
        changed();
    }
}

void SelectableText::wheelEvent(QWheelEvent* event)
{
    // The whole text is always shown: the wheel scrolls the list around it.
    event->ignore();
}
