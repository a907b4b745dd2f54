#include "atlassian/RovoPageContent.h"

#include "artifacts/UnicodeText.h"

#include <cstring>
#include <QStringDecoder>

namespace RovoPageSemantics {

namespace {

bool unreserved(uchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The delimiters whose escaped and literal forms mean different addresses.
bool reserved(uchar c)
{
    return c != '\0' && std::strchr(":/?#[]@!$&'()*+,;=", c);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One spelling of an address for all the ways of writing it: unreserved
// characters and non-ASCII text as characters, delimiters as written, and
// every other character escaped in upper-case hex. Escapes that are no
// UTF-8 text stay escaped, so no two of them become the same character.
QString address(const QString& link)
{
    const QByteArray utf8 = link.toUtf8();
    QByteArray decoded;
    QByteArray escaped;
    decoded.reserve(utf8.size());
    escaped.reserve(utf8.size());
    const auto escape = [&escaped](uchar c) {
        static constexpr char digits[] = "0123456789ABCDEF";
        escaped += '%';
        escaped += digits[c >> 4];
        escaped += digits[c & 0xf];
    };
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        uchar c = uchar(utf8.at(i));
        bool wasEscaped = false;
        if (c == '%' && i + 2 < utf8.size() && hexValue(utf8.at(i + 1)) >= 0 &&
            hexValue(utf8.at(i + 2)) >= 0) {
            c = uchar(hexValue(utf8.at(i + 1)) * 16 + hexValue(utf8.at(i + 2)));
            wasEscaped = true;
            i += 2;
        }
        if (c >= 0x80 || unreserved(c) || (reserved(c) && !wasEscaped)) {
            decoded += char(c);
            if (c >= 0x80)
                escape(c);
            else
                escaped += char(c);
        } else {
            const qsizetype before = escaped.size();
            escape(c);
            decoded += escaped.sliced(before);
        }
    }
    QStringDecoder toText(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = toText.decode(decoded);
    return UnicodeText::composed(toText.hasError() ? QString::fromLatin1(escaped) : text);
}

bool sameAddress(const QString& a, const QString& b)
{
    return a == b || address(a) == address(b);
}

} // namespace

bool Block::operator==(const Block& other) const
{
    if (!UnicodeText::equivalent(kind, other.kind) || !UnicodeText::equivalent(text, other.text) ||
        links.size() != other.links.size())
        return false;
    for (qsizetype i = 0; i < links.size(); ++i) {
        if (!sameAddress(links.at(i), other.links.at(i)))
            return false;
    }
    return true;
}

} // namespace RovoPageSemantics
