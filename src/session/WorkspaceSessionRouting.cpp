// Requests that do not become an agent run: a repeated design export and a
// project setup. The export and the setup run themselves live with their own
// areas; until they are built in, a recognised request is consumed here with
// a plain line in the chat's issue and never reaches an agent.
#include "session/WorkspaceSession.h"

#include "session/SessionRun.h"

#include "connectors/DesignWork.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "workspace/ProjectWorkflow.h"

#include <QRegularExpression>

namespace {

// Matches only when the whole message is one of the phrases, ignoring case and any spaces or
// punctuation around it. "Retry!" becomes "retry" and matches; "retry the login page" does not.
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
    // A text of nothing but punctuation moves start up to end; the empty remainder is in no
    // phrase, so the answer is false.
    while (start < end && trimmable(lower[start]))
        ++start;
    while (end > start && trimmable(lower[end - 1]))
        --end;
    return phrases.contains(lower.mid(start, end - start));
}

} // namespace

// A design qualifies only if its .design.json scene exists, since that is what an export starts
// from. It is then listed if it is flagged for retry or either output is missing: a scene with a
// .fig but no .svg is listed even when the flag was never set.
QList<DesignWork> WorkspaceSession::retryableDesigns() const
{
    QList<DesignWork> result;
    for (const DesignWork& design : m_chat.designPackages.value_or(QList<DesignWork>())) {
        if (!design.hasFile(QStringLiteral(".design.json"), m_folder))
            continue;
        if (design.exportNeedsRetry.value_or(false) || !design.hasFile(QStringLiteral(".fig"), m_folder) ||
            !design.hasFile(QStringLiteral(".svg"), m_folder))
            result.append(design);
    }
    return result;
}

// Only the chat's very last message counts, and it must come from the system author. Any later
// message therefore ends the context in which a bare "retry" refers to a failed export.
std::optional<DesignWork> WorkspaceSession::lastFailedExport() const
{
    if (m_chat.messages.isEmpty() || m_chat.messages.last().author != WorkspaceMessage::systemAuthor())
        return std::nullopt;
    const WorkspaceMessage& last = m_chat.messages.last();
    const QList<DesignWork> packages = m_chat.designPackages.value_or(QList<DesignWork>());
    if (last.failedExportStem) {
        for (const DesignWork& design : packages) {
            if (design.stem == *last.failedExportStem)
                return design;
        }
        // A marked stem that matches no stored package ends the search; the wording of the notice
        // is not consulted as a second guess.
        return std::nullopt;
    }
    // Notices written before failed exports were marked.
    const bool notice =
        last.body.startsWith(
            u"Changes requested. The following artifacts still need template corrections.") ||
        last.body.startsWith(u"Запрошены изменения. Следующим артефактам нужны правки по шаблону.");
    // The template notice alone is not enough: it must also carry both parts of the missing-file
    // error, so ordinary template corrections are not taken for a failed export.
    if (!notice || !last.body.contains(u"[Errno 2]") || !last.body.contains(u"No such file or directory"))
        return std::nullopt;
    for (const DesignWork& design : packages) {
        if (design.mentions(last.body, QStringLiteral(".fig")) ||
            design.mentions(last.body, QStringLiteral(".svg")))
            return design;
    }
    return std::nullopt;
}

// Returns true when the text was consumed, even if the only result is an issue shown to the user,
// and false when it is no export request and the caller should route it elsewhere.
QCoro::Task<bool> WorkspaceSession::handleExportRequest(QString text)
{
    const std::optional<DesignWork> failed = lastFailedExport();
    const QList<DesignWork> packages = m_chat.designPackages.value_or(QList<DesignWork>());
    QList<DesignWork> named;
    for (const DesignWork& design : packages) {
        if (design.mentions(text, QString()))
            named.append(design);
    }
    // Names of known designs are masked so that words inside a stem cannot be read as part of the
    // request. With the stem "login", "export deliverables/login.fig again" becomes "export
    // namedfile again". The stem is escaped because it may hold characters that are special in a
    // pattern.
    QString reduced = text;
    for (const DesignWork& design : named) {
        reduced.replace(QRegularExpression(QStringLiteral("(?:deliverables/)?") +
                                               QRegularExpression::escape(design.stem) +
                                               QStringLiteral(R"((?:\.(?:fig|svg|design\.json))?)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::UseUnicodePropertiesOption),
                        QStringLiteral("namedfile"));
    }
    // A bare retry phrase needs a failed export to refer to; otherwise the masked wording has to
    // ask for an export by itself.
    const bool reexport =
        (retryPhrase(text) && failed) || DesignWork::requestsReexport(reduced, failed.has_value());
    if (!reexport)
        co_return false;

    static const QRegularExpression filename(DesignWork::filenamePattern(),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::UseUnicodePropertiesOption);
    QList<DesignWork> candidates;
    // A file name still present after masking was matched to no stored design. The candidates then
    // stay empty and the user is told so, instead of a different design being exported. Without
    // one, the most specific source wins: named designs, the failed export, retryable designs,
    // then every design with a scene.
    if (!filename.match(reduced).hasMatch()) {
        if (!named.isEmpty()) {
            candidates = named;
        } else if (failed) {
            candidates = {*failed};
        } else if (const QList<DesignWork> retryable = retryableDesigns(); !retryable.isEmpty()) {
            candidates = retryable;
        } else {
            for (const DesignWork& design : packages) {
                if (design.hasFile(QStringLiteral(".design.json"), m_folder))
                    candidates.append(design);
            }
        }
    }
    // Named and failed designs were not checked for a scene yet, so a single candidate is checked
    // here. One without a scene gets the "not found" issue, two or more get the request to choose.
    if (candidates.size() == 1 && candidates.first().hasFile(QStringLiteral(".design.json"), m_folder)) {
        exportExistingDesign(candidates.first());
        co_return true;
    }
    setIssue(candidates.size() >= 2
                 ? L10n::text(QStringLiteral("Choose the saved scene to export."),
                              QStringLiteral("Выберите сохранённый макет для экспорта."))
                 : L10n::text(QStringLiteral("No matching saved design scene was found in this chat."),
                              QStringLiteral("В этом чате не найден исходный файл указанного макета.")));
    co_return true;
}

// The exporter itself is not part of this build; its absence is what an
// export of a saved scene reports.
void WorkspaceSession::exportExistingDesign(const DesignWork& design)
{
    Q_UNUSED(design);
    setIssue(L10n::text(QStringLiteral("The design exporter is missing from this build."),
                        QStringLiteral("В сборке отсутствует экспорт макетов.")));
}

// Does nothing while a run, an import or a publication is going on. The stem is looked up again in
// the current chat, and an unknown stem or a missing scene ends quietly.
QCoro::Task<> WorkspaceSession::retryDesignExport(QString stem)
{
    if (m_running || m_importing || m_publishingArtifacts)
        co_return;
    for (const DesignWork& design : m_chat.designPackages.value_or(QList<DesignWork>())) {
        if (design.stem != stem)
            continue;
        if (design.hasFile(QStringLiteral(".design.json"), m_folder))
            exportExistingDesign(design);
        co_return;
    }
}

QCoro::Task<> WorkspaceSession::resumePendingSetup()
{
    if (!m_pendingSetup)
        co_return;
    const QString parked = *m_pendingSetup;
    // Cleared before the request is sent again, so one parked text is resumed at most once and a
    // setup that parks its text anew is not wiped afterwards. The copy above is needed because
    // this call empties the optional.
    setPendingSetup(std::nullopt);
    // The user changed or sent the text meanwhile.
    if (m_draft.trimmed() != parked)
        co_return;
    // Resuming without a configured project would only lead runProjectSetup() to park the text
    // again.
    try {
        const auto configuration = ProjectWorkflow(m_projectFolder).configuration();
        if (!configuration || !configuration->project)
            co_return;
    } catch (const std::exception&) {
        co_return;
    }
    co_await requestSend();
}

// With no project configured, the text is parked for resumePendingSetup(), which compares it with
// the trimmed draft. The text must therefore arrive trimmed, or it will never match.
QCoro::Task<> WorkspaceSession::runProjectSetup(QString text)
{
    std::optional<ProjectWorkflow::Configuration> configuration;
    try {
        configuration = ProjectWorkflow(m_projectFolder).configuration();
    } catch (const AppIssue& issue) {
        setIssue(issue.message());
        co_return;
    } catch (const std::exception& error) {
        setIssue(QString::fromLocal8Bit(error.what()));
        co_return;
    }
    if (!configuration || !configuration->project) {
        setPendingSetup(text);
        setIssue(L10n::text(QStringLiteral("Choose the project's repository to continue setup."),
                            QStringLiteral("Для продолжения настройки выберите репозиторий проекта.")));
        co_return;
    }
    setIssue(L10n::text(QStringLiteral("Project setup from a chat is not available in this build."),
                        QStringLiteral("Настройка проекта из чата недоступна в этой сборке.")));
}

void WorkspaceSession::finishDesignerRun(SessionRun run, std::set<QString> checked)
{
    // The export, verification and design review of a designer run come with
    // the design area; the run ends here for now.
    finish();
}

// Adds a design to the chat or merges it into the entry with the same stem. An empty exportPending
// leaves a stored retry flag as it was, while true or false replaces it. Paths keep their first
// position: documents [a], checked {a, b}, brd c and stored [b, d] give [a, b, c, d].
void WorkspaceSession::remember(const DesignWork& design, const std::set<QString>& documents,
                                std::optional<bool> exportPending)
{
    QStringList paths = design.documents;
    const auto add = [&paths](const QString& path) {
        if (!paths.contains(path))
            paths.append(path);
    };
    for (const QString& path : documents)
        add(path);
    add(design.brd());
    changeChat([&](WorkspaceConversation& chat) {
        QList<DesignWork> packages = chat.designPackages.value_or(QList<DesignWork>());
        // Looking up by stem keeps one entry per design, which the searches that stop at the first
        // matching stem rely on.
        auto stored = std::find_if(packages.begin(), packages.end(),
                                   [&](const DesignWork& other) { return other.stem == design.stem; });
        if (stored != packages.end()) {
            // The stored paths must be gathered before the entry is overwritten below, or
            // documents known only from earlier runs would be lost.
            for (const QString& path : stored->documents)
                add(path);
            *stored =
                DesignWork(design.stem, paths, exportPending ? exportPending : stored->exportNeedsRetry);
        } else {
            packages.append(DesignWork(design.stem, paths, exportPending));
        }
        // The edits above were made on a copy of the list, so they reach the chat only through
        // this assignment.
        chat.designPackages = packages;
    });
    persist();
}
