#pragma once

#include "artifacts/ReviewArtifact.h"

#include <functional>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Finds, reads and cuts a chat's Markdown deliverables, and holds the one safe
// text reader and the one Markdown heading reader of the program.
namespace ReviewCatalog {

// Reads the file at `path` (relative to `root`, "/" between components)
// without following any symbolic link, regular files of at most 10 MB in
// strict UTF-8 only. Throws AppIssue naming `path`; an operating-system read
// error is thrown as std::system_error.
QString loadText(const QString& path, const QString& root);

struct Heading
{
    int level = 0;
    QString label;
    // UTF-16 offsets into the text given to headings(): where the line
    // begins, and just past its terminator.
    qsizetype start = 0;
    qsizetype after = 0;

    // Lower case, with ":" and " " trimmed from both ends.
    QString normalized() const;
    bool operator==(const Heading&) const = default;
};

// The ATX headings of a Markdown text, outside fenced code blocks.
QList<Heading> headings(const QString& text);

} // namespace ReviewCatalog
