#pragma once

#include "agent/WorkspacePersona.h"
#include "session/AgentRun.h"
#include "session/FollowUp.h"

#include <memory>
#include <QCoro/QCoroTask>
#include <QObject>
#include <set>

class ArtifactReviewRun;
class DesignExportFlow;
class ReviewFlow;
class SessionHost;

// An agent request of a chat from its send to the end of its last run: the
// prompt, the launch of each run, and what follows a run's end (a designer's
// export and verification, one template correction, the hand-off to a
// designer, the design review, or nothing).
class AgentFlow : public QObject
{
public:
    AgentFlow(SessionHost& host, ReviewFlow& review, DesignExportFlow& designExport);
    ~AgentFlow() override;

    // Builds the request and launches its first run; false when nothing started.
    QCoro::Task<bool> send(QString text, WorkspacePersona role, bool fromComposer,
                           std::set<QString> revisionPaths);
    // Stops the current run's tool; its end follows as usual.
    void stop();

private:
    // AgentFlow.cpp
    QCoro::Task<bool> launch(SessionRun spec, QUuid reply);
    // The launch of a follow-up run, which nobody awaits.
    QCoro::Task<> chain(SessionRun spec, QUuid reply);
    // Drops the current run and ends the busy period.
    void finish();
    // Ends the busy period with a note; `restore` puts a corrected reply back.
    void conclude(const QString& note, bool restore);

    // AgentFlowFollowUp.cpp
    QCoro::Task<> ended(qint32 status, QString tail);
    // A designer's package after its deliverables were checked: the saved
    // scene exported (codex), then the package verified. False when that
    // ended the work; a verification that found the package incomplete adds
    // to the problems.
    QCoro::Task<bool> finishDesign(QStringList& problems, bool& designFailed);
    void follow(const FollowUp& followUp, const std::set<QString>& checked, const QStringList& problems,
                bool designFailed);
    void correct(const std::set<QString>& paths, const QStringList& problems, bool designFailed);
    void handOff(const std::set<QString>& checked, DesignWork design);
    // The independent review of a designer run's package, and the one
    // design correction it may ask for.
    QCoro::Task<> reviewDesign(std::shared_ptr<ArtifactReviewRun> reviewer, std::set<QString> checked);
    void correctDesign(const std::set<QString>& checked, const QString& findings);

    struct Later
    {
        void operator()(AgentRun* run) const;
    };

    SessionHost& m_host;
    ReviewFlow& m_review;
    DesignExportFlow& m_export;
    std::unique_ptr<AgentRun, Later> m_run;
};
