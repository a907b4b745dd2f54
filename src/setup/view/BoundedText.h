#pragma once

#include <QTextEdit>

// Read-only plain text, selectable, wrapped to its width and as tall as its
// text up to a number of lines; a longer text scrolls within those lines,
// so all of it stays reachable without pushing the rest of the window.
class BoundedText : public QTextEdit
{
    Q_OBJECT
public:
    explicit BoundedText(int maximumLines, QWidget* parent = nullptr);

    // Shown verbatim: no markup is interpreted.
    void setText(const QString& text);
    QString text() const { return m_text; }
    // Lines as wrapped at the current width, all of them, not only those shown.
    int lineCount() const;
    int maximumLines() const { return m_maximumLines; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int limit() const;

    int m_maximumLines;
    QString m_text;
    mutable int m_measuredWidth = -1;
    mutable int m_measuredHeight = 0;
};
