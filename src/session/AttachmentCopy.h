#pragma once

#include <QString>
#include <QStringList>

// Copies chosen files into a chat folder's inputs/, never replacing a file
// there: a taken name gets a counter before its extension. Blocking; run it
// off the main thread. Touches no session state.
namespace AttachmentCopy {

struct Result
{
    QStringList paths;    // chat-relative "inputs/<name>", in order
    QStringList failures; // one line per refused or failed file
};

Result copyFiles(const QStringList& files, const QString& folder);

// "<stem> (<counter>)<suffix>" for a taken name, e.g. "a.tar (2).gz".
QString numberedName(const QString& name, int counter);

} // namespace AttachmentCopy
