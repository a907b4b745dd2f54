#pragma once

#include <QTextEdit>

// Read-only plain text that can be selected and copied, wrapped to the width
// it gets (also inside long words and paths) and as tall as its text.
class SelectableText : public QTextEdit
{
    Q_OBJECT
public:
    explicit SelectableText(QWidget* parent = nullptr);

    // Shown verbatim: no markup of any kind is interpreted.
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
    QString m_text;
    // The last answer of heightForWidth(): layouts ask the same width often.
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
    mutable QSize m_hint;
};
