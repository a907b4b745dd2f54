#pragma once

#include "agent/WorkspaceAgent.h"
#include "agent/WorkspacePersona.h"
#include "artifacts/ArtifactReviewRecord.h"
#include "connectors/DesignWork.h"
#include "workspace/WorkspaceMessage.h"

#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QUuid>

// The stored record of one chat, one JSON file "ChatHistory/<id>.json".
struct WorkspaceConversation
{
    QUuid id = QUuid::createUuid();
    QDateTime created = QDateTime::currentDateTimeUtc();
    // Absent in chats saved before projects existed.
    std::optional<QUuid> projectID;
    QString title = defaultTitle();
    WorkspaceAgent agent = WorkspaceAgent::Codex;
    WorkspacePersona persona = WorkspacePersona::Analyst;
    // The agent tool's own session to resume, keyed "<agent>/<persona>".
    QMap<QString, QString> sessions;
    QList<WorkspaceMessage> messages;
    // True while a run of the chat is in progress; true on load means the
    // application ended during the run.
    bool interrupted = false;
    std::optional<QStringList> pendingFiles;
    std::optional<ArtifactReviewRecord> artifactReview;
    std::optional<QList<DesignWork>> designPackages;

    WorkspaceConversation() = default;
    explicit WorkspaceConversation(WorkspaceAgent agent, std::optional<QUuid> projectID = std::nullopt);

    // "Новый чат", stored in Russian whatever the interface language.
    static QString defaultTitle();
    static QString sessionKey(WorkspaceAgent agent, WorkspacePersona persona);

    QString displayTitle() const;

    QByteArray encode() const;
    // Throws AppIssue; there is no partially read record.
    static WorkspaceConversation decode(const QByteArray& json);

    bool operator==(const WorkspaceConversation& other) const;
};
