#pragma once

#include "agent/WorkspaceAgent.h"
#include "agent/WorkspaceEvent.h"

#include <QByteArrayView>
#include <QList>
#include <QStringList>

// Turns the JSON lines of one run's standard output into events: `claude`
// stream-json or `codex` exec --json. One decoder per run; it keeps the
// Claude reply text across lines. No line makes it fail: whatever does not
// match a rule yields nothing and leaves the state alone.
class WorkspaceDecoder
{
public:
    explicit WorkspaceDecoder(WorkspaceAgent agent) : m_agent(agent) {}

    // One line without its line feed.
    QList<WorkspaceEvent> decode(QByteArrayView line);

private:
    QList<WorkspaceEvent> decodeClaude(const class QJsonObject& object, const QString& type);
    QList<WorkspaceEvent> decodeCodex(const class QJsonObject& object, const QString& type) const;
    QString reply() const;

    WorkspaceAgent m_agent;
    QString m_streamingText;
    QStringList m_finishedBlocks;
};
