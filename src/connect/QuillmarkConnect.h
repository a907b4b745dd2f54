#pragma once

#include <optional>
#include <QCoroTask>
#include <QString>
#include <QStringList>

// The bridge to the agent tools the user installed and signed in to
// ("codex", "claude"): which one new chats use, where it is, whether it is
// signed in, the tool-server part of its command line, and the standing
// content of a chat folder.
namespace QuillmarkConnect {

// Application-wide (not per profile) user-defaults key, written by the
// connections screen.
inline const QString preferredAgentKey = QStringLiteral("preferredAgent");

// The stored value as written, "codex" when absent.
QString preferredAgent();

// The first executable file of that name in PATH, then in the fixed folders
// ~/.local/bin, ~/.npm-global/bin, /opt/homebrew/bin, /usr/local/bin, /usr/bin.
std::optional<QString> executable(const QString& name);

// Runs the tool's own status (or sign-out) command on a background thread,
// for at most 12 seconds. Without signOut: whether the tool is signed in;
// with signOut: true once it signed out. Throws AppIssue.
QCoro::Task<bool> agentAuthentication(QString agent, bool signOut);

// The tool-server entries of an agent's command line: one server per
// connected service, each running this executable with "--mcp <service>".
// "claude" selects the Claude form, any other value the Codex form. Codex
// hands its tool servers only a short default environment, so each of its
// entries also names toolServerEnvironment() (names only, never values).
QStringList agentArguments(const QString& agent, const std::optional<QString>& designWorkspace);

// The names beyond the agent tools' own that a tool server needs from the
// agent's environment to reach the window's profile on Linux: the session bus
// (keyring), the XDG folders (settings, data) and the standard proxies.
const QStringList& toolServerEnvironment();

// Makes a chat folder ready for both tools: the folder (0700), AGENTS.md and
// CLAUDE.md, and the two skills copies. Never replaces what exists, so it is
// safe to call again. Throws AppIssue with the system's reason.
void prepareSession(const QString& folder);
// The same with the skills taken from the given folder (none when it does
// not exist) instead of the resources' "engine/skills".
void prepareSession(const QString& folder, const QString& skillsSource);

// The standing instructions written to AGENTS.md and CLAUDE.md.
QString standingInstructions();

// A JSON string literal exactly as the agent tools are given it: quotes,
// backslashes and control characters escaped, "/" and non-ASCII left as is.
QString jsonString(const QString& text);

} // namespace QuillmarkConnect
