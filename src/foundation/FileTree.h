#pragma once

#include <optional>
#include <QList>
#include <QString>
#include <QStringList>
#include <sys/stat.h>

// Folder listings, copies and moves that never follow a symbolic link inside
// the tree they work on.
namespace FileTree {

struct Entry
{
    QString name;
    // The entry's own status (links not followed); zeroed unless asked for.
    struct stat status = {};
};

struct ListOptions
{
    bool hidden = false;     // include names beginning with "."
    bool status = true;      // read each entry's status
    bool followLink = false; // accept a folder that is reached through a link
};

// The entries of a folder without "." and "..", in ascending name order.
// Names that are not valid UTF-8 are left out: no text can name them again,
// so they could be neither opened through a path nor shown faithfully.
// Absent, with errno set, when the folder cannot be opened; throws AppIssue
// naming the folder or the entry when the listing or an entry's status
// cannot be read.
std::optional<QList<Entry>> list(const QString& folder, const ListOptions& options = {});

// Copies the folder `source` to a new folder `target`, everything in it
// included except the top-level names in `excluded`. Symbolic links are
// recreated with their target text, never followed, so a planted link cannot
// pull outside files in; sockets, pipes, devices and what list() leaves out
// are left out. `target`
// itself is private (0700); folders inside keep their mode plus full access
// for the owner (so a copy can always be removed), files their permission
// bits. Throws AppIssue naming the path.
void copy(const QString& source, const QString& target, const QStringList& excluded = {});

// Moves the folder `from` to `to` in one step, where nothing is at `to`.
// Otherwise, with `replace` the two are exchanged (the earlier folder ends up
// at `from`, or is removed where the file system cannot exchange) and true is
// returned; without it nothing moves and the result is false. Throws AppIssue.
bool moveFolder(const QString& from, const QString& to, bool replace);

// Copies everything left to read from `in` to `out`, retrying interrupted
// calls. On failure, the errno and whether writing (else reading) failed.
struct DataCopy
{
    int error = 0;
    bool writing = false;
};
DataCopy copyData(int in, int out);

// Removes a tree without following any link in it; failures are ignored,
// since a leftover only costs space.
void remove(const QString& path);

} // namespace FileTree
