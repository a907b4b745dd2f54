#pragma once

#include "connect/SourceService.h"

#include <optional>
#include <QString>
#include <QStringList>
#include <variant>

// The process entry: chooses between the windowed application and the tool
// server from the command line, before any application object exists.
namespace QuillmarkEntry {

struct Windowed
{
};
struct Serve
{
    SourceService service;
    std::optional<QString> designWorkspace;
};
struct Exit
{
    int status;
};
using Mode = std::variant<Windowed, Serve, Exit>;

// Argument 0 is the executable. Pure: the Keychain switch is not part of it.
Mode decide(const QStringList& arguments);

int main(int argc, char** argv);

} // namespace QuillmarkEntry
