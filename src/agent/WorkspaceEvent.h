#pragma once

#include "agent/WorkspaceActivity.h"

#include <QString>

// One event decoded from an agent tool's output. In memory only.
class WorkspaceEvent
{
public:
    enum Kind : quint8 {
        Session,     // the tool's own session identifier, to resume next time
        Progress,    // activity()
        Text,        // one finished piece of reply text to add
        ReplaceText, // the whole reply so far
        Failure,     // a failure the tool reported, for the user
        Success      // the tool reported a successful end of the run
    };

    static WorkspaceEvent session(QString id) { return {Session, std::move(id)}; }
    static WorkspaceEvent progress(WorkspaceActivity activity) { return {activity}; }
    static WorkspaceEvent text(QString text) { return {Text, std::move(text)}; }
    static WorkspaceEvent replaceText(QString text) { return {ReplaceText, std::move(text)}; }
    static WorkspaceEvent failure(QString text) { return {Failure, std::move(text)}; }
    static WorkspaceEvent success() { return {Success, QString()}; }

    Kind kind() const noexcept { return m_kind; }
    // The payload of Session, Text, ReplaceText and Failure.
    const QString& text() const noexcept { return m_text; }
    WorkspaceActivity activity() const noexcept { return m_activity; }

    friend bool operator==(const WorkspaceEvent& a, const WorkspaceEvent& b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_activity == b.m_activity;
    }

private:
    WorkspaceEvent(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}
    WorkspaceEvent(WorkspaceActivity activity) : m_kind(Progress), m_activity(activity) {}

    Kind m_kind;
    QString m_text;
    WorkspaceActivity m_activity;
};
