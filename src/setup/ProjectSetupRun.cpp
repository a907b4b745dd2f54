/*
 * Takes one project through its setup: it claims the project root, waits out a running
 * installation, passes the interface language to the backend, then handles the engines that have a
 * workspace one after another. For each of them an agent edits a draft of the engine folder, and
 * the draft is applied and then previewed, with the agent's reply and the preview each handed to
 * the caller's report callback. The run's stop flag and current process are shared between the
 * coroutine and stop(), which may be called while the coroutine is suspended. Failures and
 * cancellation leave as exceptions, and local guard objects then give back the claim and the
 * draft.
 */
#include "setup/ProjectSetupRun.h"

#include "agent/WorkspaceProcess.h"
#include "foundation/AppIssue.h"
#include "foundation/FileDescriptor.h"
#include "foundation/FilePaths.h"
#include "foundation/FileTree.h"
#include "foundation/Graphemes.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/SystemError.h"
#include "setup/SetupDraft.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>

namespace {

// The data roots of the projects whose setup runs now, across all chats.
QSet<QString>& active()
{
    // The set has no lock, so runs must start, resume and end on one thread.
    static QSet<QString> roots;
    return roots;
}

// A project's place in active(), given back on every way out of the run.
class Claim
{
public:
    // Stores the root without inserting it. Construct it only after the check in run() has passed,
    // since a refused second run would otherwise release the first run's claim.
    explicit Claim(QString root) : m_root(std::move(root)) {}
    ~Claim() { active().remove(m_root); }
    // A copy would release the root when the first of the two is destroyed, while the run still
    // goes on.
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

private:
    QString m_root;
};

// The draft folder goes on every way out once the draft exists.
class DraftRemoval
{
public:
    // Keeps a reference, so it must be declared after its draft; locals are destroyed in reverse
    // order, and the draft is then still alive here.
    explicit DraftRemoval(const SetupDraft& draft) : m_draft(draft) {}
    ~DraftRemoval() { m_draft.remove(); }
    DraftRemoval(const DraftRemoval&) = delete;
    DraftRemoval& operator=(const DraftRemoval&) = delete;

private:
    const SetupDraft& m_draft;
};

bool installing(const std::optional<ProjectWorkflow::Configuration>& config)
{
    return config && config->project && config->project->status == QStringLiteral("installing");
}

// True guarantees a project with at least one workspace, which is why run() may dereference both
// afterwards without checking.
bool usable(const std::optional<ProjectWorkflow::Configuration>& config)
{
    return config && config->project && config->project->status != QStringLiteral("failed") &&
           config->project->workspaces && !config->project->workspaces->isEmpty();
}

// Only a file directly in inputs/, reached without a link anywhere below the
// chat folder.
bool qualifies(const QString& path, const QString& chat)
{
    // "inputs/spec.pdf" has two parts and passes; "inputs/a/spec.pdf" has three and "inputs/" has
    // one, so both are refused. Two dots anywhere refuse the path, even inside a file name.
    if (!path.startsWith(QStringLiteral("inputs/")) || path.contains(QStringLiteral("..")) ||
        path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() != 2)
        return false;
    // The left side resolves links in the whole path, the right side only those in the chat folder
    // itself. A link at inputs or at the file makes the two differ, while a chat folder that is
    // reached through a link still qualifies.
    return FilePaths::resolved(chat + QLatin1Char('/') + path) ==
           FilePaths::resolved(chat) + QLatin1Char('/') + path;
}

void copyFile(const QString& source, const QString& target)
{
    // O_NOFOLLOW makes the open fail if the file has become a link since qualifies() looked at it,
    // and O_NONBLOCK keeps a named pipe from holding up the open until a writer appears.
    const FileDescriptor in(
        ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.valid())
        SystemError::raise(errno, source);
    // O_EXCL turns an existing target into an error instead of overwriting it. The new file is
    // accessible to its owner only.
    const FileDescriptor out(::open(QFile::encodeName(target).constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid())
        SystemError::raise(errno, target);
    // The error names the file whose side failed: the target for a write, the source for a read.
    if (const FileTree::DataCopy copied = FileTree::copyData(in.get(), out.get()); copied.error != 0)
        SystemError::raise(copied.error, copied.writing ? target : source);
}

// An attachment that does not qualify is skipped without a message, but a failed copy throws and
// ends the setup.
void copyAttachments(const QStringList& attachments, const QString& chat, const QString& draft)
{
    for (const QString& path : attachments) {
        if (!qualifies(path, chat))
            continue;
        const QString target = draft + QLatin1Char('/') + path;
        const QString parent = target.left(target.lastIndexOf(QLatin1Char('/')));
        if (!QDir().mkpath(parent))
            SystemError::raise(errno, parent);
        copyFile(chat + QLatin1Char('/') + path, target);
    }
}

// The prepared context and the user's own words go last, after the fixed instructions, with the
// request under its own heading.
QString prompt(const QString& engine, const QString& model, InterfaceLanguage language,
               const QString& context, const QString& request)
{
    return QStringLiteral("Configure the shared Quillmark ") + engine +
           QStringLiteral(
               " engine in this setup draft. Read AGENTS.md, .quillmark/setup-job.json, the supplied "
               "inventories and pinned product evidence. Derive the actual semantic model from code "
               "and tests. Complete ") +
           model +
           QStringLiteral(
               ", roles, responsibilities, workflow stages and templates for the user's project, in ") +
           (language == InterfaceLanguage::English ? QStringLiteral("English") : QStringLiteral("Russian")) +
           QStringLiteral(
               ". Inspect requested attachments in inputs/. The application applies these files to "
               "every chat in this project and validates the plan in Project settings. Do not change "
               "source evidence, issue approvals, publish, or run setup init. Record real unknowns. "
               "Explain your findings and any remaining gaps.\n") +
           context + QStringLiteral("\nUser request:\n") + request;
}

// Any status other than the two named here, including one unknown to this code, gets the title
// that asks for more analysis.
QString previewTitle(const ProjectSetupRun::PreviewResult& result)
{
    if (result.status == QStringLiteral("ready-for-user-confirmation") ||
        result.status == QStringLiteral("approved"))
        return L10n::text(QStringLiteral("Setup preview"), QStringLiteral("Просмотр настройки"));
    return L10n::text(QStringLiteral("Setup needs further analysis"),
                      QStringLiteral("Настройка требует дополнительного анализа"));
}

struct AgentEnd
{
    qint32 status = 0;
    QString tail;
};

// What one agent run said of its outcome.
struct AgentOutcome
{
    // Text starts a new paragraph, AppendText continues the last one, and ReplaceText discards
    // what came before. Text "A", Text "B", AppendText "C" give "A", a blank line, then "BC".
    QString reply;
    bool succeeded = false;
    std::optional<QString> failure;

    void receive(const WorkspaceEvent& event)
    {
        switch (event.kind()) {
        case WorkspaceEvent::Text:
            if (!reply.isEmpty())
                reply += QStringLiteral("\n\n");
            reply += event.text();
            break;
        case WorkspaceEvent::ReplaceText:
            reply = event.text();
            break;
        case WorkspaceEvent::AppendText:
            // The new end of the reply so far, carried as the piece only.
            reply += event.text();
            break;
        case WorkspaceEvent::Failure:
            // Leaves succeeded as it is, so a failure reported after a success still fails the run
            // through the check in runAgent().
            failure = event.text();
            break;
        case WorkspaceEvent::Success:
            // As in a chat run: a failure the tool recovered from (codex
            // reports each retry of a dropped stream) does not fail the setup.
            succeeded = true;
            failure.reset();
            break;
        case WorkspaceEvent::Session:
        case WorkspaceEvent::Progress:
            break;
        }
    }
};

// One analyst run of the agent in `folder`, in a fresh tool session; its reply.
QCoro::Task<QString> runAgent(ProjectSetupRun& run, WorkspaceAgent agent, QString folder, QString text)
{
    // A stop that came while the draft was being made starts no agent.
    if (run.stopped)
        throw ProjectSetupRun::Cancelled();
    const auto process = std::make_shared<WorkspaceProcess>();
    // Lets stop() reach the process while this coroutine is suspended.
    run.process = process;
    // The process may report after this run has ended; both callbacks own
    // what they touch.
    const auto outcome = std::make_shared<AgentOutcome>();
    // A QPromise can be moved but not copied; the shared pointer lets the callback holding it be
    // copied.
    auto promise = std::make_shared<QPromise<AgentEnd>>();
    QFuture<AgentEnd> ending = promise->future();
    promise->start();
    try {
        process->start(
            agent, WorkspacePersona::Analyst, folder, text, std::nullopt,
            [outcome](const WorkspaceEvent& event) { outcome->receive(event); },
            [promise](qint32 status, const QString& tail) {
                promise->addResult(AgentEnd{status, tail});
                promise->finish();
            });
    } catch (...) {
        // A process that failed to start must not stay behind as the one stop() would act on.
        run.process.reset();
        throw;
    }
    const AgentEnd end = co_await ending;
    run.process.reset();
    // Checked before the outcome, so that a process ended by stop() counts as cancelled and not as
    // a failed analysis.
    if (run.stopped)
        throw ProjectSetupRun::Cancelled();
    // Exit status 0 alone is not enough: a run without a reported success or with an empty reply
    // falls through to the errors below, which prefer the agent's own failure message, then the
    // end of its output, then a general text.
    if (end.status == 0 && outcome->succeeded && !outcome->failure && !outcome->reply.isEmpty())
        co_return outcome->reply;
    if (outcome->failure)
        throw AppIssue(*outcome->failure);
    if (!end.tail.isEmpty())
        throw AppIssue(Graphemes::last(end.tail, 650));
    throw AppIssue::localized("Setup analysis did not finish.", "Анализ настройки не завершился.");
}

} // namespace

std::optional<ProjectSetupRun::PreviewResult>
ProjectSetupRun::PreviewResult::fromJson(const QJsonValue& value)
{
    return JsonReader::attempt([&] {
        const JsonReader reader = JsonReader::of(value);
        return PreviewResult{reader.string(u"status"), reader.optionalString(u"error")};
    });
}

void ProjectSetupRun::stop()
{
    // Set before the process is stopped, so that runAgent() finds it when the process end resumes
    // it. With no process running, the flag takes effect at the next check in run() or runAgent().
    stopped = true;
    if (process)
        process->stop();
}

// The parameters are taken by value because the coroutine uses them after suspensions, when the
// caller's own objects may be gone. The run object itself must outlive the task.
QCoro::Task<> ProjectSetupRun::run(ProjectWorkflow workflow, QString chat, WorkspaceAgent agent,
                                   QString request, QStringList attachments, Backend backend,
                                   Report didPrepare)
{
    const QString root = workflow.root();
    // Nothing suspends between this check and the insert, so two runs on the same thread cannot
    // both pass.
    if (active().contains(root))
        throw AppIssue::localized("Another chat is setting up this project.",
                                  "Настройка проекта уже запущена в другом чате.");
    active().insert(root);
    const Claim claim(root);

    std::optional<ProjectWorkflow::Configuration> config = workflow.configuration();
    // Reads the configuration anew each second; a stop during the pause is noticed when the pause
    // ends.
    while (installing(config) && !stopped) {
        co_await QCoro::sleepFor(std::chrono::seconds(1));
        config = workflow.configuration();
    }
    if (stopped)
        throw Cancelled();
    if (!usable(config))
        throw AppIssue::localized("Finish repository setup in Project settings first.",
                                  "Сначала подключите репозиторий в настройках проекта.");

    // Read once, so the synchronized language and every engine's prompt agree even if the
    // interface language changes during the run.
    const InterfaceLanguage language = L10n::language();
    auto synchronizing = backend(root, Operation::synchronize(language));
    co_await synchronizing;

    // Refers into config, which must not be reassigned from here on.
    const QMap<QString, QString>& workspaces = *config->project->workspaces;
    for (const QString& engine : ProjectWorkflow::engines()) {
        if (!workspaces.contains(engine))
            continue;
        const QString folder = workflow.engineFolder(engine, config);
        const SetupDraft draft(engine, folder);
        const DraftRemoval removal(draft);
        copyAttachments(attachments, chat, draft.folder());
        auto preparing = workflow.prepareContext(draft.folder());
        const QString context = co_await preparing;
        auto working =
            runAgent(*this, agent, draft.folder(), prompt(engine, draft.model(), language, context, request));
        const QString reply = co_await working;
        if (stopped)
            throw Cancelled();
        // Asks for the folder again, this time without the configuration read at the start. A
        // different answer ends the run before the draft is applied to a folder that is no longer
        // the engine's.
        if (workflow.engineFolder(engine) != folder)
            throw AppIssue::localized(
                "The repository changed during setup. Run setup for the current source.",
                "Репозиторий изменился во время настройки. Запустите настройку для текущего источника.");
        // Comes before the preview, which gets the project root and engine name but not the draft.
        // An engine applied here stays applied if a later one fails.
        draft.apply();
        // Names the model file in the engine folder, since the draft's copy goes away with the
        // draft.
        didPrepare(reply + QStringLiteral("\n\n`") + folder + QLatin1Char('/') + draft.model() +
                   QLatin1Char('`'));
        auto previewing = backend(root, Operation::preview(engine));
        const PreviewResult result = co_await previewing;
        QString text = previewTitle(result) + QStringLiteral(" \u00B7 ") + engine + QStringLiteral("\n`") +
                       folder + QStringLiteral("/.quillmark/system-plan.json`");
        // An error in the preview result becomes part of the report and is not thrown, so the next
        // engine still gets its turn.
        if (result.error)
            text += QLatin1Char('\n') + *result.error;
        didPrepare(text);
    }
}

bool ProjectSetupRun::requested(const QString& text)
{
    // Russian words next to \b and \s need Unicode classes.
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^(?:(?:please\s+)?(?:run\s+)?|(?:пожалуйста[, ]+)?(?:запусти(?:ть)?\s+)?))"
            R"((?:[\$/]?quillmark-setup\b|/?setup(?:$|\s+(?:project|workflow|repo(?:sitory)?|analysis|documentation)\b))"
            R"(|set up (?:this |the )?(?:project|workflow|repo(?:sitory)?)\b)"
            R"(|сетап(?:$|\s+(?:проекта|репо(?:зитория)?|воркфлоу?)\b))"
            R"(|(?:настрой|настроить) (?:этот |этого )?(?:проект|репозиторий|воркфлоу?|рабочи(?:й процесс|е процессы))\b))"),
        QRegularExpression::UseUnicodePropertiesOption);
    // The pattern is written in lower case and anchored at the start only. "Please run setup" and
    // "setup project now" match; "setup guide" does not, because a bare "setup" must end the text
    // or be followed by one of the listed words.
    return pattern.match(text.trimmed().toLower()).hasMatch();
}
