/*
 * Digests a text and tests whether it is a plain ASCII identifier.
 */
#include "artifacts/PublicationIdentifiers.h"

#include "foundation/Digest.h"

QString digestHex(const QString& text)
{
    return Digest::sha256(text.toUtf8());
}

bool validID(const QString& text)
{
    // size() counts UTF-16 units, which equal bytes for accepted texts because the loop admits
    // ASCII only.
    if (text.isEmpty() || text.size() > 128)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                        u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}
