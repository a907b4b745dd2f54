#pragma once

#include <QPlainTextEdit>

class QTimer;

// A setup file's text, read-only and selectable, in a scrolling view that
// lays out only the lines it shows: resizing or zooming a file of megabytes
// costs what the visible part costs. A long text goes in a slice per turn of
// the event loop, its beginning first, so that the window never stalls on it.
class SetupFileText : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit SetupFileText(QWidget* parent = nullptr);

    // Replaced only when it differs, so a re-read of the same file keeps the
    // scroll position and the selection.
    void setText(const QString& text);
    QString text() const { return m_text; }
    // Whether all of the text is in the view yet.
    bool complete() const { return m_filled == m_text.size(); }
    // Space around the text, inside the scrolling area.
    void setPadding(int padding);
    int padding() const;

protected:
    // Ctrl and the wheel would change the size behind the zoom's back.
    void wheelEvent(QWheelEvent* event) override;

private:
    void fill();

    QString m_text;
    // How much of m_text the document holds.
    qsizetype m_filled = 0;
    QTimer* m_filling;
};
