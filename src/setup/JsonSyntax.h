#pragma once

#include <QByteArray>
#include <QJsonParseError>

// Where Qt's JSON reader found a text wrong, as the line and column (both
// from 1) a reader of the text looks for.
namespace JsonSyntax {

struct Place
{
    qsizetype line = 1;
    qsizetype column = 1;
};

Place place(const QByteArray& data, const QJsonParseError& error);
// Whether a text the reader refused is one bare value (a string, a number,
// true, false or null), which is valid JSON but no object or array.
bool isBareValue(const QByteArray& data);

} // namespace JsonSyntax
