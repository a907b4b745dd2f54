#pragma once

#include <QString>

// The program's own Python runtime: an archive among the resources, unpacked
// once per digest into <data location>/Quillmark/Runtimes/<digest>/ and
// reused from there. All state lives in the file system.
namespace DashboardRuntime {

// Where one runtime comes from and where it is unpacked to.
struct Locations
{
    QString archive;  // gzip-compressed tar with python/bin/python3.11 at its top
    QString digest;   // text file naming the runtime
    QString runtimes; // the cache folder that holds one folder per digest
};

// The path of the interpreter, unpacking the runtime first when the cache
// does not hold it yet. Blocks while it unpacks, so callers call it off the
// main thread. Throws AppIssue.
QString python();
// The same for a runtime of the caller's choosing.
QString python(const Locations& locations);

} // namespace DashboardRuntime
