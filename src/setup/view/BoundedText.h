#pragma once

#include "ui/SelectableText.h"

// Selectable text as tall as its text up to a number of lines; a longer text
// scrolls within those lines, so all of it stays reachable without pushing
// the rest of the window.
class BoundedText : public SelectableText
{
    Q_OBJECT
public:
    explicit BoundedText(int maximumLines, QWidget* parent = nullptr);

    // Lines as wrapped at the current width, all of them, not only those shown.
    int lineCount() const;
    // The height one line of the text takes, its spacing included.
    qreal lineStep() const;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    // The wheel scrolls the text's own lines.
    void wheelEvent(QWheelEvent* event) override;

private:
    int m_maximumLines;
};
