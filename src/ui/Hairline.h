#pragma once

#include <QFrame>

// The faint separating line between panes and sections.
namespace Hairline {
QFrame* make(QFrame::Shape shape, QWidget* parent, qreal strength = 0.15);
} // namespace Hairline
