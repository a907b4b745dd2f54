#pragma once

#include "agent/WorkspaceAgent.h"
#include "agent/WorkspacePersona.h"

#include <optional>
#include <QString>
#include <QStringList>

// The facts of an agent run's end that decide what follows it.
struct RunEnd
{
    WorkspaceAgent agent = WorkspaceAgent::Codex;
    WorkspacePersona role = WorkspacePersona::Analyst;
    // Stop was pressed since the busy period began.
    bool stopped = false;
    qint32 status = 0;
    // The tool reported a successful end.
    bool confirmed = false;
    // The last failure the tool reported and did not recover from.
    QString error;
    // The tail of the tool's standard error.
    QString tail;
    // The run left no reply text of its own.
    bool replyEmpty = false;
    // A request whose deliverables are checked against the templates.
    bool writes = false;
    // A correction pass of an earlier run.
    bool correction = false;
    // The deliverables' problems, once they were checked.
    std::optional<QStringList> problems;
    // The design package failed its verification; the problems say why.
    bool designFailed = false;
    // The request carries a design package for a designer.
    bool designAssigned = false;
    // The reply asks for the designer.
    bool handoffAsked = false;
};

// What follows an agent run's end.
struct FollowUp
{
    enum Kind {
        Stopped,           // the stop note ends the busy period
        Failed,            // the failure note ends it
        EmptyReply,        // the empty-reply note ends it
        CheckDeliverables, // the deliverables are read, then decided on again
        Correct,           // one template-correction run
        Incomplete,        // a correction left problems: the notice ends it
        FinishDesigner,    // a designer run without a package ends
        ReviewDesign,      // a designer run's package goes to the reviewer
        HandOff,           // a designer run follows
        Finish             // nothing follows
    };

    Kind kind = Finish;
    // The note of Stopped, Failed, EmptyReply and Incomplete.
    QString note;
    // A correction run's own outcome is dropped: the reply it corrects is
    // put back.
    bool restoresReply = false;

    friend bool operator==(const FollowUp&, const FollowUp&) = default;

    // Decided from the facts alone.
    static FollowUp decide(const RunEnd& end);
};
