/*
 * Writes a text as one quoted JSON string in a single pass over its UTF-8 bytes, copying stretches
 * that need no escape in one piece.
 */
#include "artifacts/JsonText.h"

namespace JsonText {

void append(QByteArray& out, const QString& text, Solidus solidus)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    const char* data = utf8.constData();
    const qsizetype size = utf8.size();
    out.reserve(out.size() + size + 2);
    out.append('"');
    qsizetype plain = 0; // start of the run of bytes written unchanged
    for (qsizetype i = 0; i < size; ++i) {
        // Bytes of multi-byte characters are 0x80 or more; as signed values they could be negative
        // and pass for control characters below.
        const auto c = static_cast<unsigned char>(data[i]);
        const char* escape = nullptr;
        switch (c) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case '/':
            escape = solidus == Solidus::Escaped ? "\\/" : nullptr;
            break;
        case '\b':
            escape = "\\b";
            break;
        case '\f':
            escape = "\\f";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\t':
            escape = "\\t";
            break;
        default:
            break;
        }
        if (!escape && c >= 0x20)
            continue;
        // For a"b the quote at index 1 flushes "a", plain moves to 2, and the append after the
        // loop writes "b".
        out.append(data + plain, i - plain);
        plain = i + 1;
        if (escape) {
            out.append(escape);
        } else {
            // Byte 0x1b gives the digits 1 and b. The array has no ending zero, so its size is
            // exactly the six bytes to write.
            const char unicode[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(unicode, sizeof unicode);
        }
    }
    out.append(data + plain, size - plain);
    out.append('"');
}

} // namespace JsonText
