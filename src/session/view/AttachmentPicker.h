#pragma once

#include <memory>

class QFileDialog;
class QWidget;
class WorkspaceSession;

// The chat's attach action: the user picks files, the session imports them.
namespace AttachmentPicker {
// Several existing files may be chosen, folders cannot.
std::unique_ptr<QFileDialog> dialog(QWidget* parent);
// Nothing while the chat is busy, and nothing (not even the issue) when the
// user cancels.
void attach(WorkspaceSession& session, QWidget* parent);
} // namespace AttachmentPicker
