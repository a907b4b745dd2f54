/*
 * Maps the two agent tools to their stored names, titles and installed programs, and builds the
 * command line of one run. The persona decides what a run may touch: a reviewer gets read access
 * only, the others may edit in the workspace. WorkspaceProcess::start() takes both the arguments
 * and the child's PATH from here, and the prompt is in neither, because it goes to the child's
 * standard input.
 */
#include "agent/WorkspaceAgent.h"

#include "connect/QuillmarkConnect.h"
#include "connect/SourceConnection.h"
#include "foundation/FilePaths.h"

#include <QDir>

std::optional<WorkspaceAgent> WorkspaceAgent::fromRawValue(QStringView raw)
{
    // The comparison is case-sensitive, so the title "Codex" is not accepted for "codex".
    for (const WorkspaceAgent agent : allCases()) {
        if (raw == agent.rawValue())
            return agent;
    }
    return std::nullopt;
}

QString WorkspaceAgent::rawValue() const
{
    return m_kind == Codex ? QStringLiteral("codex") : QStringLiteral("claude");
}

QString WorkspaceAgent::title() const
{
    return m_kind == Codex ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
}

std::optional<QString> WorkspaceAgent::executable() const
{
    return QuillmarkConnect::executable(rawValue());
}

QString WorkspaceAgent::commandPath()
{
    // Lookup in PATH takes the first match, so a tool in these folders wins over one of the same
    // name further on.
    QStringList entries{QDir::homePath() + QStringLiteral("/.local/bin"), QStringLiteral("/opt/homebrew/bin"),
                        QStringLiteral("/usr/local/bin")};
    // The fallback is for an unset PATH only. One that is set but empty splits into a single empty
    // entry, which the loop below drops.
    entries << (qEnvironmentVariableIsSet("PATH") ? qEnvironmentVariable("PATH")
                                                  : QStringLiteral("/usr/bin:/bin"))
                   .split(QLatin1Char(':'));
    QStringList kept;
    // An empty or relative entry would be looked up from the child's working folder, which is the
    // workspace. "/usr/bin::bin" therefore adds just /usr/bin.
    for (const QString& entry : std::as_const(entries)) {
        if (entry.startsWith(QLatin1Char('/')))
            kept << entry;
    }
    return kept.join(QLatin1Char(':'));
}

namespace {

QStringList toolList(WorkspacePersona persona)
{
    if (persona == WorkspacePersona::Reviewer)
        return {QStringLiteral("Read"), QStringLiteral("Glob"), QStringLiteral("Grep")};
    return {QStringLiteral("Read"), QStringLiteral("Glob"), QStringLiteral("Grep"), QStringLiteral("Edit"),
            QStringLiteral("Write")};
}

// Builds the inline table for the "review" profile that arguments() selects by
// default_permissions; the two names must agree.
QString reviewFilesystem(const std::optional<QString>& workspace)
{
    QStringList keys{QStringLiteral(":minimal")};
    if (workspace)
        // The path the reviewer may read: links resolved, "." and ".." gone.
        keys << FilePaths::resolved(*workspace);
    // A fixed order keeps the argument the same for the same workspace: a path comes before
    // ":minimal", since '/' sorts below ':'.
    keys.sort();
    QStringList entries;
    for (const QString& key : std::as_const(keys))
        entries << QuillmarkConnect::jsonString(key) + QStringLiteral("=\"read\"");
    return QStringLiteral("permissions.review.filesystem={") + entries.join(QLatin1Char(',')) +
           QLatin1Char('}');
}

} // namespace

QStringList WorkspaceAgent::arguments(const std::optional<QString>& session, WorkspacePersona persona,
                                      const std::optional<QString>& workspace) const
{
    QStringList vector;
    if (m_kind == Claude) {
        const bool designer = persona == WorkspacePersona::Designer;
        vector << QuillmarkConnect::agentArguments(rawValue(), designer ? workspace : std::nullopt);
        // No prompt follows -p, as it arrives on standard input. The decoder depends on
        // stream-json for its lines and on the partial messages for its stream_event deltas.
        vector << QStringLiteral("-p") << QStringLiteral("--verbose") << QStringLiteral("--output-format")
               << QStringLiteral("stream-json") << QStringLiteral("--include-partial-messages")
               << QStringLiteral("--restricted") << QStringLiteral("--disable-slash-commands")
               << QStringLiteral("--permission-mode") << QStringLiteral("dontAsk");
        // --tools lists the built-in tools the run has at all, while --allowedTools lists what
        // runs without a question. With dontAsk nobody is asked, so a service tool absent from the
        // second list is refused.
        const QStringList tools = toolList(persona);
        QStringList allowed = tools;
        for (const SourceService service : SourceServices::allCases) {
            if (SourceServices::enabled(service))
                allowed << QStringLiteral("mcp__quillmark-") + SourceServices::id(service) +
                               QStringLiteral("__*");
        }
        if (designer)
            allowed << QStringLiteral("mcp__quillmark-figma__export_mockup");
        vector << QStringLiteral("--tools") << tools.join(QLatin1Char(','))
               << QStringLiteral("--allowedTools") << allowed.join(QLatin1Char(','));
        if (session)
            vector << QStringLiteral("--resume") << *session;
        return vector;
    }

    // Codex takes these as options of the program itself, so they, and the sandbox choice below,
    // stand before the exec subcommand.
    vector << QStringLiteral("-a") << QStringLiteral("never") << QStringLiteral("-c")
           << QStringLiteral("web_search=\"disabled\"");
    vector << QuillmarkConnect::agentArguments(rawValue(), std::nullopt);
    if (persona == WorkspacePersona::Reviewer)
        vector << QStringLiteral("-c") << QStringLiteral("default_permissions=\"review\"")
               << QStringLiteral("-c") << reviewFilesystem(workspace);
    else
        vector << QStringLiteral("-s") << QStringLiteral("workspace-write") << QStringLiteral("-c")
               << QStringLiteral("sandbox_workspace_write.network_access=false");
    vector << QStringLiteral("exec") << QStringLiteral("--ignore-user-config")
           << QStringLiteral("--ignore-rules");
    if (session)
        vector << QStringLiteral("resume") << QStringLiteral("--json")
               << QStringLiteral("--skip-git-repo-check") << *session;
    else
        vector << QStringLiteral("--json") << QStringLiteral("--skip-git-repo-check");
    // The lone dash tells Codex to read the prompt from standard input, which the reader writes
    // and then closes.
    vector << QStringLiteral("-");
    return vector;
}
