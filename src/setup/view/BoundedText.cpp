#include "setup/view/BoundedText.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

BoundedText::BoundedText(int maximumLines, QWidget* parent) : QTextEdit(parent), m_maximumLines(maximumLines)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    setFocusPolicy(Qt::ClickFocus);
}

void BoundedText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setPlainText(text);
    m_measuredWidth = -1;
    updateGeometry();
}

int BoundedText::lineCount() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() ? block.layout()->lineCount() : 0;
    return lines;
}

int BoundedText::limit() const
{
    return m_maximumLines * fontMetrics().lineSpacing() + frameWidth() * 2;
}

int BoundedText::heightForWidth(int width) const
{
    width = qMax(1, width - frameWidth() * 2);
    if (width != m_measuredWidth) {
        // The text's height at that width, measured on a copy: the shown
        // document keeps its own layout.
        QTextDocument* measure = document()->clone();
        measure->setTextWidth(width);
        m_measuredHeight = qCeil(measure->size().height()) + frameWidth() * 2;
        m_measuredWidth = width;
        delete measure;
    }
    return qMin(m_measuredHeight, limit());
}

QSize BoundedText::sizeHint() const
{
    const int width = QTextEdit::sizeHint().width();
    return QSize(width, heightForWidth(width));
}

QSize BoundedText::minimumSizeHint() const
{
    return QSize(40, fontMetrics().lineSpacing() + frameWidth() * 2);
}

void BoundedText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    if (heightForWidth(width()) != height())
        updateGeometry();
}

void BoundedText::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_measuredWidth = -1;
        updateGeometry();
    }
}
