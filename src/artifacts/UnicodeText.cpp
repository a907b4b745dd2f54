/*
 * Composes both sides to NFC before comparing, so a precomposed letter and its base letter plus
 * combining mark count as equal.
 */
#include "artifacts/UnicodeText.h"

namespace UnicodeText {

QString composed(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

bool equivalent(const QString& a, const QString& b)
{
    return a == b || composed(a) == composed(b);
}

QByteArray orderKey(const QString& text)
{
    return composed(text).toUtf8();
}

bool less(const QString& a, const QString& b)
{
    return orderKey(a) < orderKey(b);
}

} // namespace UnicodeText
