#pragma once

class QFont;
class QLabel;
class QString;
class QWidget;

// The few text sizes of the screens, relative to the widget's own font so
// they follow the desktop's font size.
enum class TextStyle { LargeTitle, Title2, Title3, Headline, Callout, Caption };

namespace TextStyles {
// The style's font for text inside `widget`.
QFont font(TextStyle style, const QWidget* widget, bool bold = false);
// Sets the widget's font to the style; `bold` adds weight beyond the style's own.
void apply(QWidget* widget, TextStyle style, bool bold = false);
// A wrapping label in the style that shows its text as written, never as markup.
QLabel* label(const QString& text, TextStyle style, QWidget* parent, bool bold = false);
} // namespace TextStyles
