#pragma once

#include <functional>
#include <optional>
#include <QString>
#include <QStringList>

// The agent tool's own interactive sign-in, run in a terminal window: a small
// script in a private temporary folder that removes itself and hands over to
// the tool.
namespace AgentSignIn {

// "#!/bin/sh" that removes the script and its folder, then execs the tool
// ("login" for codex, "auth login" for any other agent).
QByteArray scriptText(const QString& executable, const QString& agent);
// Writes the script (0700) into a new folder "quillmark-signin-<UUID>" (0700)
// of the temporary folder, named after the interface language; returns its
// path. Throws AppIssue with the system's reason.
QString writeScript(const QString& executable, const QString& agent);

struct Command
{
    QString program;
    QStringList arguments;
    friend bool operator==(const Command&, const Command&) = default;
};
using Finder = std::function<std::optional<QString>(const QString& name)>;
// The terminal that runs the script as one argument: x-terminal-emulator,
// then the user's $TERMINAL (`preferred`), gnome-terminal, xterm; none when
// `find` locates none of them.
std::optional<Command> terminal(const QString& script, const QString& preferred, const Finder& find);
// Starts that terminal detached, with an argument vector; false when there
// is none or it did not start.
bool openTerminal(const QString& script);

} // namespace AgentSignIn
