/*
 * Removes the last message only when its id equals emptyReply and its body is empty, then appends
 * the note either way.
 */
#include "session/ChatNote.h"

namespace ChatNote {

void add(WorkspaceConversation& chat, const QString& text, const std::optional<QUuid>& emptyReply)
{
    if (emptyReply && !chat.messages.isEmpty() && chat.messages.last().id == *emptyReply &&
        chat.messages.last().body.isEmpty())
        chat.messages.removeLast();
    chat.messages.append(WorkspaceMessage(WorkspaceMessage::systemAuthor(), text));
}

} // namespace ChatNote
