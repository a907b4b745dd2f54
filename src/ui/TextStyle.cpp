/*
 * Turns a named style into a font by scaling the application's font for the widget's class and
 * choosing a weight; the other helpers set that font on a widget or a new label.
 */
#include "ui/TextStyle.h"

#include <QLabel>

#include <QApplication>
#include <QWidget>

namespace TextStyles {

QFont font(TextStyle style, const QWidget* widget, bool bold)
{
    // Starts from the application's font, not the widget's current one, so applying a style twice
    // does not compound: at 10 points LargeTitle stays 19.
    QFont font = QApplication::font(widget);
    // A font sized in pixels reports -1 points, hence the fallback.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    qreal scale = 1.0;
    QFont::Weight weight = QFont::Normal;
    switch (style) {
    case TextStyle::LargeTitle:
        scale = 1.9;
        break;
    case TextStyle::Title2:
        scale = 1.45;
        break;
    case TextStyle::Title3:
        scale = 1.3;
        break;
    case TextStyle::Headline:
        weight = QFont::DemiBold;
        break;
    case TextStyle::Callout:
        scale = 0.95;
        break;
    case TextStyle::Caption:
        scale = 0.85;
        weight = QFont::Medium;
        break;
    }
    font.setPointSizeF(base * scale);
    font.setWeight(bold ? QFont::Bold : weight);
    return font;
}

void apply(QWidget* widget, TextStyle style, bool bold)
{
    widget->setFont(font(style, widget, bold));
}

QLabel* label(const QString& text, TextStyle style, QWidget* parent, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    apply(label, style, bold);
    return label;
}

} // namespace TextStyles
