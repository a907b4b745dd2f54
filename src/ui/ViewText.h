#pragma once

#include <QColor>
#include <QString>

class QWidget;

// The texts of a view: written in both languages where they are used, and
// coloured the same way whether the widget draws its text as a label does or
// as an editor does.
namespace ViewText {
QString tr2(const char* english, const char* russian);
void setColor(QWidget* widget, const QColor& color);
} // namespace ViewText
