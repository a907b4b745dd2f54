#pragma once

#include <QByteArray>
#include <QString>

// Unicode text as the publication data compares it: canonical equivalence,
// and ordering by the scalar values of the composed form.
namespace UnicodeText {
QString composed(const QString& text);
bool equivalent(const QString& a, const QString& b);
// UTF-8 of the NFC form: its byte order is the order of scalar values.
QByteArray orderKey(const QString& text);
bool less(const QString& a, const QString& b);
} // namespace UnicodeText
