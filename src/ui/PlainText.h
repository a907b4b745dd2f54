#pragma once

#include <QString>

// Names, titles and paths shown exactly as written: Qt reads markup into a
// tooltip that looks like rich text and a mnemonic into every "&" of a
// button or menu label.
namespace PlainText {
QString toolTip(const QString& text);
QString label(const QString& text);
} // namespace PlainText
