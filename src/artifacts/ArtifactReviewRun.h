#pragma once

#include "agent/WorkspaceAgent.h"
#include "agent/WorkspaceProcess.h"
#include "artifacts/ArtifactReviewRecord.h"

#include <memory>
#include <optional>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

// One independent review of a package by a second agent: a fixed prompt
// around the selected paths, a reviewer run in a new tool session, and its
// final answer read as a report with one finding per selected file. One
// object serves one call of run(); main thread only. Nothing is written to
// disk here: the caller decides whether to keep the record.
class ArtifactReviewRun
{
public:
    ArtifactReviewRun();
    ~ArtifactReviewRun();
    ArtifactReviewRun(const ArtifactReviewRun&) = delete;
    ArtifactReviewRun& operator=(const ArtifactReviewRun&) = delete;

    // Fails with the stop message when stop() came first (also before the
    // tool started), with the tool's launch error, when the run did not
    // finish properly, or when its report does not match the paths.
    // `paths` are chat-relative, each once, in the caller's order.
    QCoro::Task<ArtifactReviewRecord> run(WorkspaceAgent agent, QString folder, QStringList paths,
                                          QString digest, QString request,
                                          std::optional<QString> templateFingerprint,
                                          QString templateInstructions);
    // Safe at any time; a pending or later run() then fails with the stop
    // message.
    void stop();

    // The reviewer's whole prompt (English in both interface languages).
    static QString prompt(const QStringList& paths, const QString& templateInstructions,
                          const QString& request);

private:
    struct Shared;

    WorkspaceProcess m_process;
    // Outlives this object while the tool runs, so a late end finds it.
    std::shared_ptr<Shared> m_shared;
};
