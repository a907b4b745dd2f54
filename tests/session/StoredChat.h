#pragma once

#include "session/WorkspaceLibrary.h"
#include "session/WorkspaceSession.h"
#include "TestSupport.h"
#include "workspace/WorkspaceConversation.h"
#include "workspace/WorkspaceProject.h"

#include <QDir>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <optional>

// A chat of a fresh project, laid out under a base folder as the library keeps
// it, so that a restarted library reads it back.
namespace StoredChat {

inline QString id(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// A base folder of its own for each test case.
inline QString freshBase()
{
    return TestSupport::home() + "/store-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

inline QString folder(const QString& base, const WorkspaceConversation& chat)
{
    return base + "/Sessions/" + id(chat.id);
}

inline QString projectFolder(const QString& base, const WorkspaceConversation& chat)
{
    return base + "/Projects/" + id(*chat.projectID);
}

inline QString record(const QString& base, const WorkspaceConversation& chat)
{
    return base + "/ChatHistory/" + id(chat.id) + ".json";
}

inline std::unique_ptr<WorkspaceSession> make(const QString& base, WorkspaceAgent agent,
                                              const QList<WorkspaceMessage>& messages = {},
                                              std::optional<ArtifactReviewRecord> review = std::nullopt)
{
    const WorkspaceProject project(QUuid::createUuid(), QStringLiteral("Demo"));
    TestSupport::writeFile(base + "/ProjectIndex/" + id(project.id) + ".json", project.encode());
    WorkspaceConversation chat(agent, project.id);
    chat.messages = messages;
    chat.artifactReview = std::move(review);
    QDir().mkpath(base + "/ChatHistory");
    QDir().mkpath(folder(base, chat));
    QDir().mkpath(projectFolder(base, chat));
    return std::make_unique<WorkspaceSession>(chat, folder(base, chat), projectFolder(base, chat),
                                              record(base, chat));
}

// The library's chat with the session's id; null when it has none.
inline const WorkspaceSession* find(const WorkspaceLibrary& library, const WorkspaceSession& session)
{
    const auto found =
        std::find_if(library.chats().cbegin(), library.chats().cend(),
                     [&](const WorkspaceSession* other) { return other->id() == session.id(); });
    return found == library.chats().cend() ? nullptr : *found;
}

// Each message as "author: body".
inline QStringList bodies(const WorkspaceConversation& chat)
{
    QStringList list;
    for (const WorkspaceMessage& message : chat.messages)
        list << message.author + ": " + message.body;
    return list;
}

} // namespace StoredChat
