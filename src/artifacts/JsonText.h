#pragma once

#include <QByteArray>
#include <QString>

// Byte-exact JSON strings for the values that are hashed and compared across
// runs. Quotation mark, backslash and the control characters are escaped
// (\b \f \n \r \t, others as \u00xx in lower case); everything else is
// written as its UTF-8 bytes. The approval digest leaves "/" as it is; the
// template fingerprint writes it as "\/", as the platform encoder does.
namespace JsonText {
enum class Solidus { Plain, Escaped };
void append(QByteArray& out, const QString& text, Solidus solidus);
} // namespace JsonText
