// The end of an agent run and what follows it: the deliverable checks, a
// designer's export and verification (always before its review), the one
// template-correction run, the hand-off to a designer and the review of the
// designer's package.
#include "session/AgentFlow.h"

#include "artifacts/ArtifactReviewRun.h"
#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/L10n.h"
#include "session/DesignExportFlow.h"
#include "session/ReviewFlow.h"
#include "session/SessionHost.h"
#include "session/SessionPrompt.h"
#include "workspace/ProjectWorkflow.h"
#include "workspace/WorkspaceReferences.h"

#include <QPointer>

namespace {

// What the worker found: the paths the run answers for, and one text per problem found in them.
// With `unreadable` set, `paths` holds just the requested ones and `problems` the read error.
struct Check
{
    std::set<QString> paths;
    QStringList problems;
    // The deliverables could not be read at all.
    bool unreadable = false;
};

// Reads the deliverables and checks the ones the run touched or was asked to
// touch. Runs off the main thread: it only reads files.
Check checkDeliverables(const QString& folder, const QList<ReviewCatalog::MessageText>& messages,
                        const WorkspaceArtifactWrite& write,
                        const std::optional<std::set<QString>>& repairPaths)
{
    // The requested paths go in before anything is read, so a file that was asked for and is
    // absent is still looked at below and reported. A path found by comparison alone always has
    // contents.
    Check check;
    check.paths = write.revisionPaths;
    if (repairPaths)
        check.paths.insert(repairPaths->cbegin(), repairPaths->cend());
    QMap<QString, QString> contents;
    try {
        contents = ReviewCatalog::contents(folder, messages, [](const QString& text, const QString& root) {
            return workspaceReferences(text, root, std::nullopt);
        });
    } catch (const std::exception& error) {
        check.problems.append(AppIssue::describe(error));
        check.unreadable = true;
        return check;
    }
    // A file counts as touched when it is new or its text differs from the snapshot taken in
    // send(). With a="1" and b="2" before, and a="1", b="3" and c="4" now, b and c are added and a
    // is left out.
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        const auto before = write.previous.constFind(it.key());
        if (before == write.previous.cend() || *before != it.value())
            check.paths.insert(it.key());
    }
    for (const QString& path : check.paths) {
        const auto text = contents.constFind(path);
        if (text == contents.cend()) {
            check.problems.append(QStringLiteral("Restore the requested artifact at ") + path);
            continue;
        }
        // Caught per path, so one artifact that can't be parsed becomes a problem of its own and
        // the remaining paths are still checked.
        try {
            check.problems.append(write.templates.violations(ReviewCatalog::makeArtifact(path, *text)));
        } catch (const std::exception& error) {
            check.problems.append(path + QStringLiteral(" — ") + AppIssue::describe(error));
        }
    }
    return check;
}

} // namespace

// Decides in two passes over one RunEnd. The first uses what the run itself reported; if that
// calls for a check of the deliverables, they are read, a designer's package is exported and
// verified, and decide() is asked again with the problems found. Needs m_run to be set on entry.
QCoro::Task<> AgentFlow::ended(qint32 status, QString tail)
{
    // Both references point into objects that can go away during a co_await, so whatever is needed
    // after the first one is copied beforehand.
    const SessionRun& spec = m_run->spec();
    const WorkspaceConversation& chat = m_host.chat();
    RunEnd end;
    end.agent = spec.agent;
    end.role = spec.role;
    end.stopped = m_host.stopRequested();
    end.status = status;
    end.confirmed = m_run->confirmed();
    end.error = m_run->error();
    end.tail = tail;
    // A correction run that wrote nothing leaves the corrected reply standing
    // and is reported after it, as an empty reply.
    end.replyEmpty = chat.messages.isEmpty() || chat.messages.last().body.isEmpty() ||
                     (m_run->carried() && chat.messages.last().id == m_run->reply());
    end.writes = spec.write.has_value();
    end.correction = spec.repairPaths.has_value();
    end.designAssigned = spec.design.has_value();
    end.handoffAsked = !chat.messages.isEmpty() && chat.messages.last().body.contains(DesignWork::handoff());
    FollowUp followUp = FollowUp::decide(end);
    // Every other outcome is settled without touching the disk, hence the empty path set and
    // problem list.
    if (followUp.kind != FollowUp::CheckDeliverables) {
        follow(followUp, {}, {}, false);
        co_return;
    }

    // A local copy of the messages gets one extra entry citing the repair paths in backticks, so
    // the reference scan meets them even if no reply mentions them. For a.md and b.md the body is
    // `a.md` and `b.md` on two lines. The chat itself is not changed.
    QList<WorkspaceMessage> messages = chat.messages;
    if (spec.repairPaths) {
        QStringList cited;
        for (const QString& path : *spec.repairPaths)
            cited.append(QLatin1Char('`') + path + QLatin1Char('`'));
        messages.append(WorkspaceMessage(WorkspaceMessage::agentAuthor(spec.agent, spec.role),
                                         cited.join(QLatin1Char('\n'))));
    }
    // Two guards for the awaits below: `self` clears when the session drops this object, `run`
    // when the run that ended has been deleted. In either case the result belongs to nobody and is
    // discarded.
    QPointer<AgentFlow> self(this);
    QPointer<AgentRun> run(m_run.get());
    const QString folder = m_host.folder();
    const QList<ReviewCatalog::MessageText> texts = ReviewCatalog::messageTexts(messages);
    // Needs spec.write to be set; `end.writes` is what tells decide() whether it is.
    const WorkspaceArtifactWrite write = *spec.write;
    const std::optional<std::set<QString>> repairPaths = spec.repairPaths;
    // The lambda captures copies and not `this`, so the worker thread shares no state with the
    // chat, which may change meanwhile.
    auto reading = Async::onWorker(
        [folder, texts, write, repairPaths] { return checkDeliverables(folder, texts, write, repairPaths); });
    const Check check = co_await reading;
    if (!self || !run)
        co_return;
    // Stop pressed while the deliverables were read: nothing follows.
    end.stopped = m_host.stopRequested();
    QStringList problems = check.problems;
    bool designFailed = false;
    // Skipped when the files could not be read, since the package would be judged on top of an
    // error that already decides the outcome.
    if (!end.stopped && !check.unreadable && end.role == WorkspacePersona::Designer && end.designAssigned) {
        // False means the busy period was already ended inside or this object is gone, so nothing
        // here may call follow() after it.
        const bool goesOn = co_await finishDesign(problems, designFailed);
        if (!self || !goesOn || !run)
            co_return;
        // A Stop pressed while the package was exported or verified holds
        // too: neither a correction nor the review starts after it.
        end.stopped = m_host.stopRequested();
    }
    // Just the stop flag, the problems and the design flag differ from the first pass; the facts
    // about the run itself stay as they were taken at its end.
    end.problems = problems;
    end.designFailed = designFailed;
    follow(FollowUp::decide(end), check.paths, problems, designFailed);
}

// Both reference parameters live in the frame of the calling coroutine, so this must be awaited
// and not detached. Needs spec.design to be set.
QCoro::Task<bool> AgentFlow::finishDesign(QStringList& problems, bool& designFailed)
{
    QPointer<AgentFlow> self(this);
    const SessionRun& spec = m_run->spec();
    const DesignWork design = *spec.design;
    const QString folder = m_host.folder();
    // Taken once, before the export, because it later decides how a failed verification is read:
    // as a failed export or as an incomplete package.
    const bool scene = design.hasFile(QStringLiteral(".design.json"), folder);
    // The codex designer leaves its scene for us to export; the claude
    // designer exports it through its own tool during the run.
    if (spec.agent == WorkspaceAgent::Codex && scene) {
        // The error is carried out of the catch block so that `self` is tested before any member
        // is used; the export may have ended because the session went away.
        std::optional<QString> failure;
        try {
            QCoro::Task<> exporting = m_export.exportScene(design);
            co_await exporting;
        } catch (const std::exception& error) {
            failure = AppIssue::describe(error);
        }
        if (!self)
            co_return false;
        if (failure) {
            // An export that broke off because of a Stop gets the stopped note; any other error is
            // recorded as a failure of this package.
            if (m_host.stopRequested())
                m_host.recordIssue(DesignExportFlow::stoppedNote(), m_run->reply());
            else
                m_export.recordFailure(design, *failure);
            finish();
            co_return false;
        }
    }
    std::optional<QString> exportFailure;
    // Runs after the export, as the exported files are part of what is verified. The context that
    // reviewContext() returns is not used; what counts is whether it throws.
    try {
        auto verifying = Async::onOwnThread([design, folder] { return design.reviewContext(folder); });
        co_await verifying;
    } catch (const DesignWork::VerificationError& error) {
        // An exported file that does not verify is a failed export; without
        // a scene there was nothing to export, and the package is incomplete.
        if (scene) {
            exportFailure = AppIssue::describe(error);
        } else {
            problems.append(AppIssue::describe(error));
            designFailed = true;
        }
    } catch (const std::exception& error) {
        // An error of another type adds a problem even when there is a scene, so it leads back to
        // decide() and not to recordFailure().
        problems.append(AppIssue::describe(error));
        designFailed = true;
    }
    if (!self)
        co_return false;
    if (exportFailure) {
        m_export.recordFailure(design, *exportFailure);
        finish();
        co_return false;
    }
    co_return true;
}

// Turns a decision into its action. A branch either ends the busy period, through finish()
// directly or inside conclude(), or leaves it open for a detached coroutine that then has to end
// it.
void AgentFlow::follow(const FollowUp& followUp, const std::set<QString>& checked,
                       const QStringList& problems, bool designFailed)
{
    switch (followUp.kind) {
    case FollowUp::Stopped:
    case FollowUp::Failed:
    case FollowUp::EmptyReply:
        conclude(followUp.note, followUp.restoresReply);
        return;
    // Unlike the endings above, this one also shows the note as the session's issue, and it keeps
    // the reply as the run left it.
    case FollowUp::Incomplete:
        m_host.setIssue(followUp.note);
        conclude(followUp.note, false);
        return;
    case FollowUp::CheckDeliverables:
    case FollowUp::Finish:
        finish();
        return;
    case FollowUp::Correct:
        correct(checked, problems, designFailed);
        return;
    case FollowUp::FinishDesigner:
        finish();
        return;
    case FollowUp::ReviewDesign: {
        // Exported and verified: the package goes to the reviewer.
        DesignExportFlow::remember(m_host, *m_run->spec().design, checked, std::nullopt);
        // The hold has to be given back: each way out of reviewDesign() that still finds this
        // object alive calls m_review.release(), either itself or through correctDesign().
        std::shared_ptr<ArtifactReviewRun> reviewer = m_review.hold();
        m_host.setActivity(WorkspaceActivity::Reviewing);
        m_host.detach(reviewDesign(std::move(reviewer), checked));
        return;
    }
    case FollowUp::HandOff:
        // A run without an assigned design can still ask for the hand-off; the designer then
        // starts from a default DesignWork.
        handOff(checked, m_run->spec().design.value_or(DesignWork()));
        return;
    }
}

void AgentFlow::correct(const std::set<QString>& paths, const QStringList& problems, bool designFailed)
{
    // The reply of the run being corrected stays until the correction run
    // writes its own, so a correction that fails or is stopped cannot lose it.
    m_host.setActivity(WorkspaceActivity::ApplyingTemplates);
    // The reference stays readable while the new spec is filled, because m_run is replaced only
    // inside launch(), after this function has finished with it.
    const SessionRun& ended = m_run->spec();
    SessionRun correction;
    correction.agent = ended.agent;
    correction.role = ended.role;
    correction.prompt = SessionPrompt::correction(designFailed, problems, ended.prompt);
    correction.workflow = ended.workflow;
    correction.write = ended.write;
    correction.design = ended.design;
    // Setting the paths does two things when the correction ends: they are checked again even if
    // unchanged, and `end.correction` becomes true, which tells decide() that this was already the
    // correction.
    correction.repairPaths = paths;
    // Carried over so that a template correction in between does not earn the package another
    // round of design changes.
    correction.reviewedOnce = ended.reviewedOnce;
    correction.kind = SessionRun::Kind::Correction;
    const QUuid reply = m_run->reply();
    const QList<WorkspaceMessage>& messages = m_host.chat().messages;
    // Keeps the body for conclude(), which puts it back when asked to restore. If no message has
    // this id, correctedReply stays unset and nothing is restored.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->id == reply) {
            correction.correctedReply = it->body;
            break;
        }
    }
    m_host.detach(chain(std::move(correction), reply));
}

void AgentFlow::handOff(const std::set<QString>& checked, DesignWork design)
{
    const SessionRun ended = m_run->spec();
    // The marker is a signal to ended(), not text for the reader, so it is cut from the author's
    // reply. This comes before the findings are read below, which therefore lack it too.
    m_host.editReply(m_run->reply(),
                     [](QString& body) { body = body.remove(DesignWork::handoff()).trimmed(); });
    DesignExportFlow::remember(m_host, design, checked, std::nullopt);

    const WorkspaceMessage reply(WorkspaceMessage::agentAuthor(ended.agent, WorkspacePersona::Designer),
                                 QString());
    m_host.changeChat([&](WorkspaceConversation& chat) { chat.messages.append(reply); });
    m_host.persist();
    const QList<WorkspaceMessage>& messages = m_host.chat().messages;
    const qsizetype count = messages.size();
    // The last message is the empty designer reply just added, so the author's findings are the
    // one before it: index 3 of 5 messages.
    const QString findings = count >= 2 ? messages[count - 2].body : QString();

    SessionRun designer;
    designer.agent = ended.agent;
    designer.role = WorkspacePersona::Designer;
    designer.prompt =
        QStringLiteral("You are the product designer in a new, separate session. Use the original "
                       "request, project settings and author's evidence below. Read the documents "
                       "at the cited paths. Keep all files and UI copy in the requested interface "
                       "language.\n") +
        ended.prompt + QStringLiteral("\nAuthor's findings:\n") + findings +
        QStringLiteral("\nDesigner assignment:\n") + design.instructions(ended.agent);
    designer.workflow = ended.workflow;
    // Keeps the snapshot from before the author's run, so files the author changed still differ
    // from it and are checked again after the designer's run.
    designer.write = ended.write;
    designer.design = design;
    // A Stop pressed since the busy period began ends it here (the launch
    // checks first), so the designer never starts after it.
    m_host.detach(chain(std::move(designer), reply.id));
}

// Takes its arguments by value, since it is detached and outlives the caller's `checked`.
QCoro::Task<> AgentFlow::reviewDesign(std::shared_ptr<ArtifactReviewRun> reviewer, std::set<QString> checked)
{
    QPointer<AgentFlow> self(this);
    const DesignWork design = *m_run->spec().design;
    std::optional<ArtifactReviewRecord> record;
    std::optional<QString> failure;
    try {
        // Awaited for its effect and its errors; the returned text is dropped. A throw ends the
        // review as a failure.
        QCoro::Task<QString> preparing =
            ProjectWorkflow(m_host.projectFolder()).prepareContext(m_host.folder());
        co_await preparing;
        if (!self)
            co_return;
        // Only the documents recorded for the package are reviewed.
        QStringList documents;
        for (const DesignWork& stored : m_host.chat().designPackages.value_or(QList<DesignWork>())) {
            if (stored.stem == design.stem) {
                documents = stored.documents;
                break;
            }
        }
        QList<PublicationItem> items;
        const QList<ReviewArtifact> artifacts =
            ReviewCatalog::load(m_host.folder(), ReviewCatalog::messageTexts(m_host.chat().messages),
                                [](const QString& text, const QString& root) {
                                    return workspaceReferences(text, root, std::nullopt);
                                });
        for (const ReviewArtifact& artifact : artifacts) {
            if (documents.contains(artifact.id))
                items.append(artifact.items);
        }
        QCoro::Task<ArtifactReviewRecord> reviewing = m_review.reviewSelected(items, reviewer);
        record = co_await reviewing;
    } catch (const std::exception& error) {
        failure = AppIssue::describe(error);
    }
    if (!self)
        co_return;
    // A verdict asking for changes joins the same `failure` as a thrown error. They are told apart
    // below by the changesRequested() prefix, so feedback lacking it would end the work with an
    // issue.
    if (record && record->requiresChanges())
        failure = record->feedback();
    // No failure means the review await returned, so `record` is set and can be read here.
    if (!failure) {
        QStringList files;
        // For a stem of "login" the note cites deliverables/login.fig and deliverables/login.svg
        // beside the two documents.
        const QString stem = QStringLiteral("deliverables/") + design.stem;
        for (const QString& path :
             {design.brd(), design.diagram(), stem + QStringLiteral(".fig"), stem + QStringLiteral(".svg")})
            files << QLatin1Char('`') + path + QLatin1Char('`');
        const WorkspaceMessage approval(
            WorkspaceMessage::systemAuthor(),
            L10n::text(QStringLiteral("Design reviewed by "), QStringLiteral("Дизайн проверил ")) +
                record->reviewer + QLatin1Char('\n') + files.join(QLatin1Char('\n')));
        m_host.changeChat([&](WorkspaceConversation& chat) { chat.messages.append(approval); });
        m_review.release();
        finish();
        co_return;
    }
    // A stop or any other failure is no request for changes.
    if (!m_run->spec().reviewedOnce && failure->startsWith(L10n::changesRequested())) {
        correctDesign(checked, *failure);
        co_return;
    }
    m_host.setIssue(*failure);
    m_host.recordIssue(*failure);
    m_review.release();
    finish();
}

// Unlike correct(), this adds a new reply for the run to fill, so the reviewed one stays in the
// chat. correctedReply is left unset, as there is nothing to put back.
void AgentFlow::correctDesign(const std::set<QString>& checked, const QString& findings)
{
    m_review.release();
    m_host.recordIssue(findings);
    const SessionRun& ended = m_run->spec();
    const WorkspaceMessage reply(WorkspaceMessage::agentAuthor(ended.agent, WorkspacePersona::Designer),
                                 QString());
    m_host.changeChat([&](WorkspaceConversation& chat) { chat.messages.append(reply); });
    m_host.persist();

    SessionRun correction;
    correction.agent = ended.agent;
    correction.role = WorkspacePersona::Designer;
    correction.prompt =
        ended.prompt +
        QStringLiteral("\nCorrect the independent review findings and export the revised design:\n") +
        findings;
    correction.workflow = ended.workflow;
    correction.write = ended.write;
    correction.design = ended.design;
    correction.repairPaths = checked;
    // A second request for changes then fails the test in reviewDesign() and ends the work with an
    // issue, which keeps the two from calling each other without end.
    correction.reviewedOnce = true;
    // Resumes the designer's session and shows that templates are applied.
    correction.kind = SessionRun::Kind::Correction;
    m_host.detach(chain(std::move(correction), reply.id));
}
