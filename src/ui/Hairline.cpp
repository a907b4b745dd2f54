#include "ui/Hairline.h"

namespace Hairline {

QFrame* make(QFrame::Shape shape, QWidget* parent, qreal strength)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Plain);
    // A fraction of the text colour keeps it faint in light and dark themes.
    QPalette palette = frame->palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(strength);
    palette.setColor(QPalette::WindowText, color);
    frame->setPalette(palette);
    return frame;
}

} // namespace Hairline
