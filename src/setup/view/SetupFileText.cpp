/*
 * Feeds a text into the document slice by slice. setText() stores the whole text and inserts the
 * first slice at once; a zero-interval timer then calls fill() until m_filled reaches the end of
 * m_text.
 */
#include "setup/view/SetupFileText.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>

namespace {
// About a millisecond of work per slice.
constexpr qsizetype sliceSize = 64 * 1024;
} // namespace

SetupFileText::SetupFileText(QWidget* parent) : QPlainTextEdit(parent), m_filling(new QTimer(this))
{
    m_filling->setInterval(0);
    connect(m_filling, &QTimer::timeout, this, &SetupFileText::fill);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // No undo history for a text nobody edits.
    setUndoRedoEnabled(false);
    setPadding(0);
}

void SetupFileText::setText(const QString& text)
{
    // The same text arriving in the middle of filling changes nothing, and the timer carries on.
    if (text == m_text)
        return;
    m_text = text;
    m_filled = 0;
    clear();
    // Called directly, so the beginning is there before the next turn of the event loop. It also
    // starts or stops the timer, whatever the previous text left running.
    fill();
}

void SetupFileText::fill()
{
    // A slice ends at a line's end, so no line is laid out twice.
    qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_filled + sliceSize);
    // With a line break at 65540, the first slice ends at 65541 and the next search starts at
    // 131077. With no further break, all the rest goes in as one slice.
    end = end < 0 ? m_text.size() : end + 1;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringView(m_text).mid(m_filled, end - m_filled).toString());
    m_filled = end;
    if (complete())
        m_filling->stop();
    else
        m_filling->start();
}

void SetupFileText::setPadding(int padding)
{
    if (document()->documentMargin() != padding)
        document()->setDocumentMargin(padding);
}

int SetupFileText::padding() const
{
    return qRound(document()->documentMargin());
}

void SetupFileText::wheelEvent(QWheelEvent* event)
{
    // An ignored event travels on to the parent widget.
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore();
        return;
    }
    QPlainTextEdit::wheelEvent(event);
}
