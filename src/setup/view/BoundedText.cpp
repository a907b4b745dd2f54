/*
 * Caps a text's height at a number of lines: sizeHint() asks heightForWidth(), which builds the
 * cap from lineStep(), so both keep one limit.
 */
#include "setup/view/BoundedText.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

BoundedText::BoundedText(int maximumLines, QWidget* parent)
    : SelectableText(parent), m_maximumLines(maximumLines)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

int BoundedText::lineCount() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() ? block.layout()->lineCount() : 0;
    return lines;
}

qreal BoundedText::lineStep() const
{
    // Only the first block is asked, so the step fits the whole text only while its blocks share
    // one line height.
    const QTextBlockFormat format = document()->firstBlock().blockFormat();
    const qreal extra =
        format.lineHeightType() == QTextBlockFormat::LineDistanceHeight ? format.lineHeight() : 0;
    return fontMetrics().lineSpacing() + extra;
}

int BoundedText::heightForWidth(int width) const
{
    // With 4 lines, a step of 18.3 and a frame of 1, the cap is 74 + 2 = 76 pixels.
    return qMin(SelectableText::heightForWidth(width), qCeil(m_maximumLines * lineStep()) + 2 * frameWidth());
}

QSize BoundedText::sizeHint() const
{
    const QSize hint = SelectableText::sizeHint();
    return QSize(hint.width(), qMin(hint.height(), heightForWidth(hint.width())));
}

void BoundedText::wheelEvent(QWheelEvent* event)
{
    QTextEdit::wheelEvent(event);
}
