#pragma once

class QProcess;

// What a child process of ours starts with: standard input, output and error
// only (no lock, socket or pipe of ours reaches it), and, where its stop must
// reach the programs it starts, a process group of its own.
namespace ChildProcess {
enum class Group { Inherited, Own };

// Installs the child modifier on the process; call before starting it.
void confine(QProcess& process, Group group = Group::Inherited);

// The descriptor step of the modifier, for a modifier of the caller's own.
// Runs between fork and exec, so it makes only async-signal-safe calls.
void closeInheritedDescriptors() noexcept;
} // namespace ChildProcess
