#pragma once

#include "workspace/WorkspaceConversation.h"

#include <optional>
#include <QString>
#include <QUuid>

// The system note a run leaves in its chat: it takes the place of the run's
// reply while that is the last message and still empty, so a run that fails
// before writing shows the reason where its answer would have been.
namespace ChatNote {
void add(WorkspaceConversation& chat, const QString& text, const std::optional<QUuid>& emptyReply);
} // namespace ChatNote
