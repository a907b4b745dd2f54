// The end of an agent run: outcome, deliverable checks and the one
// template-correction run.
#include "session/WorkspaceSession.h"

#include "session/SessionRun.h"

#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "session/Graphemes.h"
#include "session/SessionPrompt.h"
#include "workspace/WorkspaceReferences.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

namespace {

// The result of one check: the paths that were examined, which a correction run then receives as
// its repair paths, and the problems found. No problems means the deliverables passed.
struct Check
{
    std::set<QString> paths;
    QStringList problems;
};

// Reads the deliverables and checks the ones the run touched or was asked to
// touch. Runs off the main thread: it only reads files.
Check checkDeliverables(const QString& folder, const QList<ReviewCatalog::MessageText>& messages,
                        const WorkspaceArtifactWrite& write,
                        const std::optional<std::set<QString>>& repairPaths)
{
    Check check;
    // Requested paths are checked even when the run left them unchanged.
    check.paths = write.revisionPaths;
    if (repairPaths)
        check.paths.insert(repairPaths->cbegin(), repairPaths->cend());
    QMap<QString, QString> contents;
    try {
        contents = ReviewCatalog::contents(folder, messages, [](const QString& text, const QString& root) {
            return workspaceReferences(text, root, std::nullopt);
        });
    } catch (const std::exception& error) {
        // Nothing can be compared without the contents, so the failure becomes the only problem
        // and the paths hold just the requested ones.
        check.problems.append(AppIssue::describe(error));
        return check;
    }
    for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
        // Adds new and changed files. With previous texts a=1, b=2 and current texts a=1, b=3,
        // c=4, b and c are added and a is not.
        const auto before = write.previous.constFind(it.key());
        if (before == write.previous.cend() || *before != it.value())
            check.paths.insert(it.key());
    }
    for (const QString& path : check.paths) {
        const auto text = contents.constFind(path);
        // Only a requested path can be missing here, since the loop above adds paths taken from
        // the contents themselves.
        if (text == contents.cend()) {
            check.problems.append(QStringLiteral("Restore the requested artifact at ") + path);
            continue;
        }
        // Caught per artifact, so one that cannot be checked does not hide the problems of the
        // others.
        try {
            check.problems.append(write.templates.violations(ReviewCatalog::makeArtifact(path, *text)));
        } catch (const std::exception& error) {
            check.problems.append(path + QStringLiteral(" — ") + AppIssue::describe(error));
        }
    }
    return check;
}

} // namespace

// Tests the outcomes in a fixed order, and the first that fits decides: outdated run, stop,
// failure, empty reply, nothing to check, problems, then the designer steps. A path that leads to
// no further run ends in finish(), without which the chat would stay busy.
QCoro::Task<> WorkspaceSession::runEnded(SessionRun run, qint32 status, QString tail)
{
    // The end of a run that is no longer the current one must not touch the chat.
    if (m_runID != run.id)
        co_return;
    if (endIfStopped(run.correctedReply))
        co_return;

    // startCorrection sets this to true. If it is still true at the end, the correction wrote no
    // reply of its own and the text standing in the chat is the old one.
    const bool carried = *run.carriedReply;
    // A correction that fails or writes nothing gives the corrected reply back.
    const auto restore = [&] {
        if (run.correctedReply)
            editReply([&](QString& body) { body = *run.correctedReply; });
    };
    // Exit code 0 is not enough: without a confirmation, or with a recorded error, the run still
    // counts as failed.
    if (status != 0 || !m_confirmed || !m_runError.isEmpty()) {
        // The recorded error goes before the process output. If both are empty the note falls back
        // to the code, so an unconfirmed run with status 0 reads "(code 0)".
        const QString detail = !m_runError.isEmpty() ? m_runError : tail.trimmed();
        const QString note =
            !detail.isEmpty()
                ? Graphemes::last(detail, 700)
                : L10n::text(
                      run.agent.title() + QStringLiteral(" ended without confirming a response (code ") +
                          QString::number(status) + QStringLiteral(")."),
                      run.agent.title() + QStringLiteral(" завершился без подтверждения ответа (код ") +
                          QString::number(status) + QStringLiteral(")."));
        // Put back before the note is added and before finish() saves, so the stored record holds
        // the corrected reply.
        restore();
        recordIssue(note);
        finish();
        co_return;
    }
    // A correction run that wrote nothing leaves the corrected reply standing
    // and is reported after it, as an empty reply.
    const bool emptyReply = m_chat.messages.isEmpty() || m_chat.messages.last().body.isEmpty() ||
                            (carried && m_assistantID && m_chat.messages.last().id == *m_assistantID);
    if (emptyReply) {
        restore();
        recordIssue(QStringLiteral("Исполнитель завершил запрос без текста ответа."));
        finish();
        co_return;
    }
    // Without a write record there are no earlier texts or templates to check against.
    if (!run.write) {
        finish();
        co_return;
    }

    // A local copy: the message appended below serves only the check and never enters the chat. It
    // cites each repaired path in backticks, one per line, so the files are found even if the
    // correction's reply does not name them.
    QList<WorkspaceMessage> messages = m_chat.messages;
    if (run.repairPaths) {
        QStringList cited;
        for (const QString& path : *run.repairPaths)
            cited.append(QLatin1Char('`') + path + QLatin1Char('`'));
        messages.append(WorkspaceMessage(WorkspaceMessage::agentAuthor(run.agent, run.role),
                                         cited.join(QLatin1Char('\n'))));
    }
    QPointer<WorkspaceSession> self(this);
    // Kept to recognise, after the wait, whether this run is still the current one. The worker
    // gets copies only, never the session.
    const QUuid runID = run.id;
    const QString folder = m_folder;
    const QList<ReviewCatalog::MessageText> texts = ReviewCatalog::messageTexts(messages);
    const WorkspaceArtifactWrite write = *run.write;
    const std::optional<std::set<QString>> repairPaths = run.repairPaths;
    // The future is named: a temporary with captures inside the co_await
    // expression is destroyed twice by this compiler.
    QFuture<Check> reading = QtConcurrent::run(
        [folder, texts, write, repairPaths] { return checkDeliverables(folder, texts, write, repairPaths); });
    const Check check = co_await reading;
    // The pointer is tested first, because reading m_runID of a destroyed session would be
    // invalid.
    if (!self || m_runID != runID)
        co_return;
    // Stop pressed while the deliverables were read: nothing follows.
    if (endIfStopped())
        co_return;

    const bool designFailure = false;
    if (!check.problems.isEmpty()) {
        // Only a correction carries repair paths, which limits corrections to one: the first run's
        // problems start it, and problems left after it are reported below.
        if (!run.repairPaths) {
            startCorrection(std::move(run), check.paths, check.problems, designFailure);
            co_return;
        }
        const QString notice =
            (designFailure
                 ? L10n::text(QStringLiteral("The design package is incomplete."),
                              QStringLiteral("Комплект макета неполон."))
                 : L10n::text(QStringLiteral("Changes requested. The following artifacts still need "
                                             "template corrections."),
                              QStringLiteral("Запрошены изменения. Следующим артефактам нужны правки "
                                             "по шаблону."))) +
            QLatin1Char('\n') + check.problems.join(QLatin1Char('\n'));
        setIssue(notice);
        recordIssue(notice);
        finish();
        co_return;
    }
    // Decided before the hand-off tests, so a designer's reply that contains the hand-off mark
    // does not start another designer run.
    if (run.role == WorkspacePersona::Designer) {
        finishDesignerRun(std::move(run), check.paths);
        co_return;
    }
    const QString reply = m_chat.messages.isEmpty() ? QString() : m_chat.messages.last().body;
    if (run.design) {
        // Copied out first, because run is moved from in the same call.
        const DesignWork design = *run.design;
        handOffToDesigner(std::move(run), check.paths, design);
        co_return;
    }
    // Design work already attached to the run takes precedence; the mark in the reply starts with
    // an empty DesignWork.
    if (reply.contains(DesignWork::handoff())) {
        handOffToDesigner(std::move(run), check.paths, DesignWork());
        co_return;
    }
    finish();
}

// Builds the follow-up run from the ended one and launches it without finish() in between, so the
// chat stays running across both.
void WorkspaceSession::startCorrection(SessionRun ended, const std::set<QString>& paths,
                                       const QStringList& problems, bool designFailure)
{
    // The reply of the run being corrected stays until the correction run
    // writes its own, so a correction that fails or is stopped cannot lose it.
    setActivity(WorkspaceActivity::ApplyingTemplates);
    SessionRun correction;
    correction.agent = ended.agent;
    correction.role = ended.role;
    correction.prompt = SessionPrompt::correction(designFailure, problems, ended.prompt);
    correction.workflow = ended.workflow;
    // The same write record is kept, so the second check compares with the texts from before the
    // first run, not with the first run's result.
    correction.write = ended.write;
    correction.design = ended.design;
    // Holds every path that was checked, not just the faulty ones, so the second check also
    // notices a file the correction removed.
    correction.repairPaths = paths;
    correction.reviewedOnce = ended.reviewedOnce;
    correction.kind = SessionRun::Kind::Correction;
    *correction.carriedReply = true;
    if (m_assistantID) {
        // Looks for the reply from the newest message back. If it is not found, correctedReply
        // stays unset and runEnded has nothing to restore.
        for (auto it = m_chat.messages.crbegin(); it != m_chat.messages.crend(); ++it) {
            if (it->id == *m_assistantID) {
                correction.correctedReply = it->body;
                break;
            }
        }
    }
    launchAgent(std::move(correction));
}
