#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What a page reader gives, kept apart from the readers so that the module
// that holds them and the code that maps it both build on it.
namespace RovoPageSemantics {

struct Block
{
    QString kind;
    QString text;
    QStringList links;

    // Texts and links compare under canonical equivalence.
    bool operator==(const Block& other) const;
};

struct Content
{
    QList<Block> blocks;
    // The publication marker comment was found and taken out.
    bool marker = false;
};

} // namespace RovoPageSemantics
