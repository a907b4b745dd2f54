#include "session/SelectableText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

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
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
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
    m_text = text;
    setPlainText(text);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
    updateGeometry();
}

int SelectableText::heightForWidth(int width) const
{
    QTextDocument* measure = document()->clone();
    measure->setTextWidth(qMax(1, width));
    const int height = qCeil(measure->size().height());
    delete measure;
    return height;
}

QSize SelectableText::sizeHint() const
{
    QTextDocument* measure = document()->clone();
    measure->setTextWidth(-1);
    const int width = qMin(widestLine, qCeil(measure->idealWidth()) + 2);
    measure->setTextWidth(width);
    const QSize size(width, qCeil(measure->size().height()));
    delete measure;
    return size;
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
