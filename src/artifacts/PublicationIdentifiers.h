#pragma once

#include <QString>

// SHA-256 of a text's UTF-8 bytes as 64 lower-case hexadecimal digits.
QString digestHex(const QString& text);

// Whether a text may stand as a key or id in an Atlassian request: 1 to 128
// bytes of ASCII letters, digits, "_" and "-".
bool validID(const QString& text);
