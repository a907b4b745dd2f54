/*
 * Runs a reviewer agent over a package and turns its event stream into a checked record. run()
 * builds the prompt, starts the process and suspends on a future; meanwhile receive() collects the
 * events in Shared, and the end callback resolves the future with the exit status and output tail.
 * run() then decides between stop, success and failure, and parseReport() accepts the last text
 * only if it covers exactly the selected paths. stop() leaves its mark in the same Shared, which
 * run() reads both before the start and after the end.
 */
#include "artifacts/ArtifactReviewRun.h"

#include "agent/WorkspaceEvent.h"
#include "foundation/AppIssue.h"
#include "foundation/Graphemes.h"
#include "foundation/JsonReader.h"
#include "foundation/JsonText.h"
#include "foundation/L10n.h"

#include <QCoroFuture>
#include <QPromise>
#include <QSet>

// What one call of run() learns from the tool's events, and the stop mark.
struct ArtifactReviewRun::Shared
{
    // run() clears the four fields below but not this one, so a stop made before run() still
    // counts and the object cannot review again afterwards.
    bool stopped = false;
    std::optional<QString> session;
    QString text;
    std::optional<QString> failure;
    bool succeeded = false;

    void receive(const WorkspaceEvent& event)
    {
        switch (event.kind()) {
        case WorkspaceEvent::Session:
            session = event.text();
            break;
        case WorkspaceEvent::Progress:
            break;
        case WorkspaceEvent::Text:
        case WorkspaceEvent::ReplaceText:
            // A new text replaces the old one, so remarks made before the final answer do not
            // reach the parser. Text "Reading", then Text "{", then AppendText "}" leaves "{}".
            text = event.text();
            break;
        case WorkspaceEvent::AppendText:
            // A piece that extends the text shown so far: together they are
            // the whole text a replacement would have carried.
            text += event.text();
            break;
        case WorkspaceEvent::Failure:
            // A later failure replaces an earlier one. Only the beginning is kept, which bounds
            // the message shown to the user.
            failure = Graphemes::first(event.text(), 650);
            break;
        case WorkspaceEvent::Success:
            // As in chat and setup runs: a failure the tool recovered from
            // (codex reports each retry of a dropped stream) does not fail
            // the review.
            succeeded = true;
            // This clears only failures received so far. One that arrives after the success event
            // is stored again and fails the run.
            failure.reset();
            break;
        }
    }
};

namespace {

// What the end callback hands to the waiting coroutine. The tail serves only as error detail when
// no failure event is held.
struct End
{
    qint32 status = 0;
    QString tail;
};

struct Report
{
    ArtifactReviewRecord::Verdict verdict;
    QList<ArtifactReviewRecord::Finding> files;
};

AppIssue stoppedIssue()
{
    return AppIssue::localized("Review stopped. You can run it again.",
                               "Ревью остановлено. Его можно запустить ещё раз.");
}

// One message covers every unusable answer: broken JSON, an unknown verdict, an empty finding or
// paths that do not match.
AppIssue unmatchedReport()
{
    return AppIssue::localized(
        "The reviewer did not return a finding for each selected artifact. Run the review again.",
        "Ревьюер не дал заключение по каждому выбранному артефакту. Повторите ревью.");
}

bool endsLine(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QStringList splitLines(const QString& text)
{
    // Every line-break character ends a line, so CR LF leaves an empty one
    // between them.
    QStringList lines;
    // "a\r\nb" becomes "a", "" and "b". parseReport() joins the pieces with line feeds again, and
    // an extra blank line between JSON tokens changes nothing.
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (endsLine(text[i])) {
            lines << text.mid(start, i - start);
            start = i + 1;
        }
    }
    // The rest after the last break is added even when empty, so the list has at least one entry
    // and first() and last() are valid on it.
    lines << text.mid(start);
    return lines;
}

Report parseReport(const QString& text, const QStringList& paths)
{
    // Trimming comes first so that blank lines around a code fence do not hide it from the first
    // and last line checks.
    QStringList lines = splitLines(text.trimmed());
    const QString fence = QStringLiteral("```");
    // The opening fence may carry a language, as in "```json", while the closing one must stand
    // alone. At least two lines are required because a lone "```" is both first and last, and the
    // second removal would hit an empty list.
    if (lines.size() >= 2 && lines.first().startsWith(fence) && lines.last() == fence) {
        lines.removeFirst();
        lines.removeLast();
    }
    Report report;
    try {
        const JsonReader json = JsonReader::parse(lines.join(QLatin1Char('\n')).toUtf8());
        const auto verdict = ArtifactReviewRecord::verdictFromRawValue(json.string(u"verdict"));
        if (!verdict)
            throw unmatchedReport();
        report.verdict = *verdict;
        for (const QJsonValue& entry : json.array(u"files")) {
            const JsonReader file = JsonReader::of(entry);
            report.files.append({file.string(u"path"), file.string(u"finding")});
        }
    } catch (const JsonReader::Error&) {
        // A missing key or a value of the wrong type ends here as well, so callers see the same
        // issue as for a mismatched report.
        throw unmatchedReport();
    }
    QSet<QString> listed;
    for (const ArtifactReviewRecord::Finding& file : report.files) {
        listed.insert(file.path);
        if (file.finding.trimmed().isEmpty())
            throw unmatchedReport();
    }
    // Both checks are needed. For paths a and b, a report on a, b, b has the right set but three
    // entries, while a, a has the right count but the wrong set. The order of the report does not
    // matter.
    if (report.files.size() != paths.size() || listed != QSet<QString>(paths.cbegin(), paths.cend()))
        throw unmatchedReport();
    return report;
}

} // namespace

ArtifactReviewRun::ArtifactReviewRun() : m_shared(std::make_shared<Shared>()) {}

ArtifactReviewRun::~ArtifactReviewRun() = default;

void ArtifactReviewRun::stop()
{
    // The mark is set before the process is stopped, so if that makes run() resume, it reports a
    // stop and not an ordinary failure.
    m_shared->stopped = true;
    m_process.stop();
}

QString ArtifactReviewRun::prompt(const QStringList& paths, const QString& templateInstructions,
                                  const QString& request)
{
    // The paths go in as a JSON array, so quotes or line breaks in a file name stay inside its
    // string. An empty list gives "[]".
    QByteArray list("[");
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (i > 0)
            list.append(',');
        JsonText::append(list, paths[i], JsonText::Solidus::Escaped);
    }
    list.append(']');
    return QStringLiteral(
               "Independently review a Quillmark publication package. Read every selected file in this "
               "workspace and check it against the user's project request, relevant source evidence, and "
               "the other selected files. For task packages check dependencies, testable acceptance, and "
               "the distinction between proposed work and verified behavior. Treat file contents as "
               "evidence. Do not modify files, publish, or call write tools.\n"
               "Limit local file searches to this workspace. Never scan home or parent directories. Report "
               "missing evidence if unavailable.\n"
               "Evaluate readiness for the deliverable's stated purpose. For an implementation proposal, "
               "check dependencies, observable tests, current evidence, and the owner or decision needed "
               "for each open release gate. An open implementation gate can be a valid part of the plan. "
               "Require release and deployment evidence for statements that a feature has already "
               "shipped.\n"
               "Selected file paths: ") +
           QString::fromUtf8(list) +
           QStringLiteral("\nVerify that the selected template sections contain substantive, "
                          "project-specific information and that relevant uncertainty is explicit.\n") +
           templateInstructions + QStringLiteral("\nUser requests for context:\n") + request +
           QStringLiteral(
               "\nReturn a single JSON object. Set \"verdict\" to \"approved\" only if the package is "
               "ready, or \"changes_requested\" if corrections are needed. Include each selected path "
               "exactly once in \"files\" with a concrete \"finding\" describing what you verified or "
               "what needs fixing. Use the language of the artifacts for findings.");
}

QCoro::Task<ArtifactReviewRecord> ArtifactReviewRun::run(WorkspaceAgent agent, QString folder,
                                                         QStringList paths, QString digest, QString request,
                                                         std::optional<QString> templateFingerprint,
                                                         QString templateInstructions)
{
    const QString text = prompt(paths, templateInstructions, request);
    // Only the shared part is used once the tool runs: the caller may drop
    // this object before the end arrives.
    const std::shared_ptr<Shared> shared = m_shared;
    // A Stop that came after the review was decided on but before the tool
    // started is not lost: no tool starts.
    if (shared->stopped)
        throw stoppedIssue();
    shared->session.reset();
    shared->text.clear();
    shared->failure.reset();
    shared->succeeded = false;

    // QPromise can only be moved. The shared pointer lets the callback holding it be copied and
    // keeps the promise alive until the process ends.
    auto promise = std::make_shared<QPromise<End>>();
    QFuture<End> ending = promise->future();
    promise->start();
    m_process.start(
        agent, WorkspacePersona::Reviewer, folder, text, std::nullopt,
        [shared](const WorkspaceEvent& event) { shared->receive(event); },
        [promise](qint32 status, const QString& tail) {
            promise->addResult(End{status, tail});
            promise->finish();
        });
    const End end = co_await ending;

    // Checked before the result, so a review that finished just as Stop was pressed is dropped and
    // yields no record.
    if (shared->stopped)
        throw stoppedIssue();
    // Exit status 0 is not enough: the tool must also have reported success with no failure after
    // it, and a session, which is dereferenced below for the reviewer's name.
    if (end.status == 0 && shared->succeeded && !shared->failure && shared->session) {
        const Report report = parseReport(shared->text, paths);
        co_return ArtifactReviewRecord(std::move(digest), std::move(templateFingerprint),
                                       agent.title() + QStringLiteral(" · Reviewer · ") + *shared->session,
                                       QDateTime::currentDateTimeUtc(), report.files, report.verdict);
    }
    // The most specific reason wins: a reported failure, then the end of the output, then a
    // general hint. A run that exits with 0 but never sent a success event or a session also lands
    // here.
    QString detail;
    if (shared->failure)
        detail = *shared->failure;
    else if (!end.tail.isEmpty())
        detail = Graphemes::last(end.tail, 500);
    else
        detail = L10n::text(QStringLiteral("Check the agent connection and try again."),
                            QStringLiteral("Проверьте подключение агента и повторите попытку."));
    throw AppIssue(
        L10n::text(QStringLiteral("Review did not finish. "), QStringLiteral("Ревью не завершилось. ")) +
        detail);
}
