// The export of a saved design scene: after a codex designer run, asked for
// again in the composer, or by the chat view's retry. The exporter runs off
// the main thread and is checked against its receipt; a failure leaves what
// a later retry reads (the issue, the marked note and the retry flag).
#include "session/DesignExportFlow.h"

#include "connectors/DesignExport.h"
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/DashboardRuntime.h"
#include "foundation/L10n.h"
#include "session/SessionHost.h"

#include <QPointer>
#include <QRegularExpression>

namespace {

// Path relative to the chat folder: stem "checkout" with ".fig" gives "deliverables/checkout.fig".
QString designFile(const DesignWork& design, const QString& suffix)
{
    return QStringLiteral("deliverables/") + design.stem + suffix;
}

// The whole text has to be one of the phrases once spaces and punctuation are cut from both ends:
// " Retry!!" matches, "retry the login" does not.
bool retryPhrase(const QString& text)
{
    static const QStringList phrases{QStringLiteral("retry"),           QStringLiteral("try again"),
                                     QStringLiteral("repeat"),          QStringLiteral("повтори"),
                                     QStringLiteral("повторить"),       QStringLiteral("попробуй ещё раз"),
                                     QStringLiteral("попробуй еще раз")};
    const QString lower = text.toLower();
    qsizetype start = 0;
    qsizetype end = lower.size();
    const auto trimmable = [](QChar c) { return c.isSpace() || c.isPunct(); };
    while (start < end && trimmable(lower[start]))
        ++start;
    while (end > start && trimmable(lower[end - 1]))
        --end;
    return phrases.contains(lower.mid(start, end - start));
}

} // namespace

DesignExportFlow::DesignExportFlow(SessionHost& host) : m_host(host) {}

DesignExportFlow::~DesignExportFlow()
{
    // The worker that waits for it lets go once it has ended.
    stop();
}

// Only tells the exporter to end; exportScene, which waits for it, then lets go of it and reports
// the stop. Does nothing while no exporter is held, as during the search for Python.
void DesignExportFlow::stop()
{
    if (m_exporter)
        m_exporter->terminate();
}

QString DesignExportFlow::stoppedNote()
{
    return L10n::text(QStringLiteral("Export stopped."), QStringLiteral("Экспорт остановлен."));
}

// Without the saved scene there is nothing to export from, so such a package is left out whatever
// its flag says. A missing .fig or .svg counts even when the flag is clear, and an unset flag
// counts as clear.
QList<DesignWork> DesignExportFlow::retryable() const
{
    QList<DesignWork> result;
    for (const DesignWork& design : m_host.chat().designPackages.value_or(QList<DesignWork>())) {
        if (!design.hasFile(QStringLiteral(".design.json"), m_host.folder()))
            continue;
        if (design.exportNeedsRetry.value_or(false) ||
            !design.hasFile(QStringLiteral(".fig"), m_host.folder()) ||
            !design.hasFile(QStringLiteral(".svg"), m_host.folder()))
            result.append(design);
    }
    return result;
}

// Looks at the last message alone, so anything written after the failure note ends the link to
// that export.
std::optional<DesignWork> DesignExportFlow::lastFailedExport() const
{
    if (m_host.chat().messages.isEmpty() ||
        m_host.chat().messages.last().author != WorkspaceMessage::systemAuthor())
        return std::nullopt;
    const WorkspaceMessage& last = m_host.chat().messages.last();
    const QList<DesignWork> packages = m_host.chat().designPackages.value_or(QList<DesignWork>());
    // A marked note decides by itself: if its package is no longer recorded the answer is none,
    // and the wording is not tried.
    if (last.failedExportStem) {
        for (const DesignWork& design : packages) {
            if (design.stem == *last.failedExportStem)
                return design;
        }
        return std::nullopt;
    }
    // Notices written before failed exports were marked.
    const bool notice =
        last.body.startsWith(
            u"Changes requested. The following artifacts still need template corrections.") ||
        last.body.startsWith(u"Запрошены изменения. Следующим артефактам нужны правки по шаблону.");
    // The same heading also introduces ordinary template problems, so the text of a missing-file
    // error must be there too before the notice counts as a failed export.
    if (!notice || !last.body.contains(u"[Errno 2]") || !last.body.contains(u"No such file or directory"))
        return std::nullopt;
    for (const DesignWork& design : packages) {
        if (design.mentions(last.body, QStringLiteral(".fig")) ||
            design.mentions(last.body, QStringLiteral(".svg")))
            return design;
    }
    return std::nullopt;
}

// False means the text is no export request and nothing in the chat was changed. True means it was
// dealt with here, either by an export or by an issue that says why none began.
QCoro::Task<bool> DesignExportFlow::handle(QString text)
{
    const std::optional<DesignWork> failed = lastFailedExport();
    const QList<DesignWork> packages = m_host.chat().designPackages.value_or(QList<DesignWork>());
    QList<DesignWork> named;
    for (const DesignWork& design : packages) {
        if (design.mentions(text, QString()))
            named.append(design);
    }
    // Names of known packages are replaced by a neutral word, so that words inside a file name are
    // not read as part of the request. With stem "pay", "export deliverables/pay.fig again"
    // becomes "export namedfile again".
    QString reduced = text;
    for (const DesignWork& design : named) {
        reduced.replace(QRegularExpression(QStringLiteral("(?:deliverables/)?") +
                                               QRegularExpression::escape(design.stem) +
                                               QStringLiteral(R"((?:\.(?:fig|svg|design\.json))?)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::UseUnicodePropertiesOption),
                        QStringLiteral("namedfile"));
    }
    const bool reexport =
        (retryPhrase(text) && failed) || DesignWork::requestsReexport(reduced, failed.has_value());
    if (!reexport)
        co_return false;

    static const QRegularExpression filename(DesignWork::filenamePattern(),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::UseUnicodePropertiesOption);
    QList<DesignWork> candidates;
    // A file name still present in the reduced text belongs to no known package. The candidates
    // then stay empty and the request ends in the issue below, instead of exporting some other
    // scene. Otherwise the first source that has something wins: packages named in the text, the
    // last failed export, those waiting for a retry, then every package with a saved scene.
    if (!filename.match(reduced).hasMatch()) {
        if (!named.isEmpty()) {
            candidates = named;
        } else if (failed) {
            candidates = {*failed};
        } else if (const QList<DesignWork> pending = retryable(); !pending.isEmpty()) {
            candidates = pending;
        } else {
            for (const DesignWork& design : packages) {
                if (design.hasFile(QStringLiteral(".design.json"), m_host.folder()))
                    candidates.append(design);
            }
        }
    }
    // Named and failed packages were not yet checked for a saved scene, so the test is made here
    // for all sources. A single candidate without its scene gets the "no matching" issue.
    if (candidates.size() == 1 &&
        candidates.first().hasFile(QStringLiteral(".design.json"), m_host.folder())) {
        const WorkspaceMessage request(WorkspaceMessage::userAuthor(), text);
        m_host.changeChat([&](WorkspaceConversation& chat) { chat.messages.append(request); });
        // The draft is cleared only once a scene is settled on; the issue branch leaves the typed
        // text alone.
        m_host.setDraft(QString());
        co_await exportExisting(candidates.first());
        co_return true;
    }
    m_host.setIssue(
        candidates.size() >= 2
            ? L10n::text(QStringLiteral("Choose the saved scene to export."),
                         QStringLiteral("Выберите сохранённый макет для экспорта."))
            : L10n::text(QStringLiteral("No matching saved design scene was found in this chat."),
                         QStringLiteral("В этом чате не найден исходный файл указанного макета.")));
    co_return true;
}

// Holds the busy period from setRunning to finish(), with success, stop and failure all meeting at
// that last call. exportScene throws for the latter two, and the outcome is sorted out here.
QCoro::Task<> DesignExportFlow::exportExisting(DesignWork design)
{
    m_host.setRunning(true);
    // Set before exportScene, whose first remember() saves the chat, so the saved chat carries the
    // mark while the export runs.
    m_host.changeChat([](WorkspaceConversation& chat) { chat.interrupted = true; });
    m_host.setIssue(QString());
    // The flow can be destroyed while the export is awaited; after that neither its members nor
    // the host may be touched.
    QPointer<DesignExportFlow> self(this);
    std::optional<QString> failure;
    try {
        co_await exportScene(design);
    } catch (const std::exception& error) {
        failure = AppIssue::describe(error);
    }
    if (!self)
        co_return;
    if (!failure) {
        const WorkspaceMessage done(
            WorkspaceMessage::systemAuthor(),
            L10n::text(QStringLiteral("Exported and verified the saved scene."),
                       QStringLiteral("Сохранённый макет экспортирован и проверен.")) +
                QStringLiteral("\n`") + designFile(design, QStringLiteral(".fig")) + QStringLiteral("`\n`") +
                designFile(design, QStringLiteral(".svg")) + QLatin1Char('`'));
        // A stop arrives as an exception as well, so the host is asked before the failure is
        // recorded. A stopped export gets a plain note with no mark, yet its package keeps the
        // retry flag that exportScene set.
        m_host.changeChat([&](WorkspaceConversation& chat) { chat.messages.append(done); });
    } else if (m_host.stopRequested()) {
        m_host.recordIssue(stoppedNote());
    } else {
        recordFailure(design, *failure);
    }
    m_host.finish();
}

// An unknown stem, or a package whose scene is gone, ends quietly without a busy period.
QCoro::Task<> DesignExportFlow::retry(QString stem)
{
    for (const DesignWork& design : m_host.chat().designPackages.value_or(QList<DesignWork>())) {
        if (design.stem != stem)
            continue;
        if (design.hasFile(QStringLiteral(".design.json"), m_host.folder()))
            co_await exportExisting(design);
        co_return;
    }
}

QCoro::Task<> DesignExportFlow::exportScene(DesignWork design)
{
    const auto stopped = [] { return AppIssue(stoppedNote()); };
    m_host.setActivity(WorkspaceActivity::ExportingDesign);
    m_host.changeChat([](WorkspaceConversation& chat) { chat.artifactReview.reset(); });
    // The retry flag is raised before any work and lowered only at the very end, once the receipt
    // has passed. Whatever breaks off in between, even the program's end, leaves the package
    // marked for a retry.
    remember(m_host, design, {}, true);

    QPointer<DesignExportFlow> self(this);
    auto finding = Async::onWorker([] { return DashboardRuntime::python(); });
    const QString python = co_await finding;
    // A stop pressed during the search had no exporter to terminate, so it has to be noticed here,
    // before one is started.
    if (!self || m_host.stopRequested())
        throw stopped();
    m_exporter = DesignExport::start(m_host.folder(), design.stem + QStringLiteral(".design.json"),
                                     design.stem + QStringLiteral(".fig"), false, python);
    // The waiting thread shares ownership through this copy, so the exporter stays alive for it
    // even if the flow is destroyed and m_exporter with it.
    const std::shared_ptr<DesignExport::Exporter> exporter = m_exporter;
    std::optional<QString> output;
    std::exception_ptr failure;
    try {
        auto waiting = Async::onOwnThread([exporter] { return DesignExport::result(*exporter); });
        output = co_await waiting;
    } catch (...) {
        // Kept instead of thrown at once, so that m_exporter is released first and a stop takes
        // precedence: the error of a terminated exporter is then reported as a stop.
        failure = std::current_exception();
    }
    // Must come before m_exporter is reset, since that member is gone along with the flow.
    if (!self)
        throw stopped();
    m_exporter.reset();
    // Stop wins even when the exporter had already finished; the output is then not verified and
    // the flag stays raised.
    if (m_host.stopRequested())
        throw stopped();
    if (failure)
        std::rethrow_exception(failure);
    const DesignExport::ExportReceipt receipt = DesignExport::ExportReceipt::decode(*output);
    // A receipt without frames or without a checksum is treated as a failed export, although the
    // exporter itself reported no error.
    if (receipt.frames.isEmpty() || receipt.sha256.isEmpty())
        throw AppIssue::localized("The export could not be verified.", "Не удалось проверить экспорт.");
    remember(m_host, design, {}, false);
}

// Drops the stored review and raises the retry flag again, since the caller may have failed
// outside exportScene. The note carries the stem, which lets lastFailedExport find the package
// when the user answers "retry".
void DesignExportFlow::recordFailure(const DesignWork& design, const QString& detail)
{
    m_host.changeChat([](WorkspaceConversation& chat) { chat.artifactReview.reset(); });
    remember(m_host, design, {}, true);
    const QString issue = L10n::text(QStringLiteral("Figma export is incomplete. "),
                                     QStringLiteral("Экспорт Figma не завершён. ")) +
                          detail;
    m_host.setIssue(issue);
    const WorkspaceMessage note(WorkspaceMessage::systemAuthor(), issue, design.stem);
    m_host.changeChat([&](WorkspaceConversation& chat) { chat.messages.append(note); });
}

// Merges instead of replacing: a document once recorded for a stem is kept. An empty exportPending
// leaves the stored flag as it is, while true or false overwrites it.
void DesignExportFlow::remember(SessionHost& host, const DesignWork& design,
                                const std::set<QString>& documents, std::optional<bool> exportPending)
{
    QStringList paths = design.documents;
    const auto add = [&paths](const QString& path) {
        if (!paths.contains(path))
            paths.append(path);
    };
    for (const QString& path : documents)
        add(path);
    add(design.brd());
    host.changeChat([&](WorkspaceConversation& chat) {
        QList<DesignWork> packages = chat.designPackages.value_or(QList<DesignWork>());
        auto stored = std::find_if(packages.begin(), packages.end(),
                                   [&](const DesignWork& other) { return other.stem == design.stem; });
        if (stored != packages.end()) {
            // Stored paths are added last and duplicates skipped. A design with [a], new documents
            // {b}, BRD c and stored [a, d] gives a, b, c, d.
            for (const QString& path : stored->documents)
                add(path);
            *stored =
                DesignWork(design.stem, paths, exportPending ? exportPending : stored->exportNeedsRetry);
        } else {
            packages.append(DesignWork(design.stem, paths, exportPending));
        }
        // The list is worked on as a copy because the chat may have none yet; this also covers the
        // first package.
        chat.designPackages = packages;
    });
    host.persist();
}
