#pragma once

#include <QTextEdit>

// Read-only plain text that can be selected and copied, wrapped to the width
// it gets (also inside long words and paths) and as tall as its text.
class SelectableText : public QTextEdit
{
    Q_OBJECT
public:
    explicit SelectableText(QWidget* parent = nullptr);

    // Shown verbatim: no markup of any kind is interpreted. A text that
    // continues the current one only adds its new end, so a streamed reply
    // costs what it grew by.
    void setText(const QString& text);
    QString text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void changed();
    // The widest of the text's lines from the one at `from` on.
    int widestLine(const QString& text, qsizetype from) const;

    QString m_text;
    // The last answer of heightForWidth() for a width other than the one the
    // text is laid out at: layouts ask the same width often.
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
    mutable int m_hintWidth = -1;
    // The widest line of the text (up to the widest a message gets), or -1.
    mutable int m_widest = -1;
};
