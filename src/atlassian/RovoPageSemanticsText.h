#pragma once

#include <QChar>

namespace RovoPageSemantics {
// The characters that end a line: LF, VT, FF, CR, NEL, LS and PS.
inline bool lineEnd(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r' || u == u'\u0085' || u == u'\u2028' ||
           u == u'\u2029';
}
} // namespace RovoPageSemantics
