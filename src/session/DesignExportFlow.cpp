// A repeated export of a saved design scene, asked for in the composer or
// by the chat view's retry. The exporter itself comes with the design area;
// until it is built in, a recognised request is consumed here with a plain
// line in the chat's issue and never reaches an agent.
#include "session/DesignExportFlow.h"

#include "foundation/L10n.h"
#include "session/SessionHost.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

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

DesignExportFlow::~DesignExportFlow() = default;

void DesignExportFlow::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->terminate();
}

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

std::optional<DesignWork> DesignExportFlow::lastFailedExport() const
{
    if (m_host.chat().messages.isEmpty() ||
        m_host.chat().messages.last().author != WorkspaceMessage::systemAuthor())
        return std::nullopt;
    const WorkspaceMessage& last = m_host.chat().messages.last();
    const QList<DesignWork> packages = m_host.chat().designPackages.value_or(QList<DesignWork>());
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
    if (!notice || !last.body.contains(u"[Errno 2]") || !last.body.contains(u"No such file or directory"))
        return std::nullopt;
    for (const DesignWork& design : packages) {
        if (design.mentions(last.body, QStringLiteral(".fig")) ||
            design.mentions(last.body, QStringLiteral(".svg")))
            return design;
    }
    return std::nullopt;
}

bool DesignExportFlow::handle(const QString& text)
{
    const std::optional<DesignWork> failed = lastFailedExport();
    const QList<DesignWork> packages = m_host.chat().designPackages.value_or(QList<DesignWork>());
    QList<DesignWork> named;
    for (const DesignWork& design : packages) {
        if (design.mentions(text, QString()))
            named.append(design);
    }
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
        return false;

    static const QRegularExpression filename(DesignWork::filenamePattern(),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::UseUnicodePropertiesOption);
    QList<DesignWork> candidates;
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
    if (candidates.size() == 1 &&
        candidates.first().hasFile(QStringLiteral(".design.json"), m_host.folder())) {
        exportExisting(candidates.first());
        return true;
    }
    m_host.setIssue(
        candidates.size() >= 2
            ? L10n::text(QStringLiteral("Choose the saved scene to export."),
                         QStringLiteral("Выберите сохранённый макет для экспорта."))
            : L10n::text(QStringLiteral("No matching saved design scene was found in this chat."),
                         QStringLiteral("В этом чате не найден исходный файл указанного макета.")));
    return true;
}

// The exporter itself is not part of this build; its absence is what an
// export of a saved scene reports.
void DesignExportFlow::exportExisting(const DesignWork& design)
{
    Q_UNUSED(design);
    m_host.setIssue(L10n::text(QStringLiteral("The design exporter is missing from this build."),
                               QStringLiteral("В сборке отсутствует экспорт макетов.")));
}

void DesignExportFlow::retry(const QString& stem)
{
    for (const DesignWork& design : m_host.chat().designPackages.value_or(QList<DesignWork>())) {
        if (design.stem != stem)
            continue;
        if (design.hasFile(QStringLiteral(".design.json"), m_host.folder()))
            exportExisting(design);
        return;
    }
}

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
            for (const QString& path : stored->documents)
                add(path);
            *stored =
                DesignWork(design.stem, paths, exportPending ? exportPending : stored->exportNeedsRetry);
        } else {
            packages.append(DesignWork(design.stem, paths, exportPending));
        }
        chat.designPackages = packages;
    });
    host.persist();
}
