/*
 * Starts an agent's sign-in in a terminal by way of a temporary shell script. writeScript() stores
 * the text from scriptText() and returns its path, which openTerminal() hands to the first
 * terminal that terminal() can find. The script deletes itself once it runs, so each sign-in needs
 * a newly written one.
 */
#include "screens/AgentSignIn.h"

#include "foundation/AtomicFile.h"
#include "foundation/L10n.h"
#include "foundation/SystemError.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <sys/stat.h>

namespace AgentSignIn {

QByteArray scriptText(const QString& executable, const QString& agent)
{
    QString quoted = executable;
    // Ends the quoted string, adds an escaped quote and opens the string again: it's becomes
    // 'it'\''s' in the script.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    const QString arguments = agent == u"codex" ? QStringLiteral(" login") : QStringLiteral(" auth login");
    // The removal comes before exec, which replaces the shell and so leaves nothing to run
    // afterwards. Both values go into one arg() call, so a %2 inside the path is not taken for a
    // placeholder.
    return QStringLiteral(
               "#!/bin/sh\nrm -f -- \"$0\"\nrmdir -- \"$(dirname \"$0\")\" 2>/dev/null\nexec '%1'%2\n")
        .arg(quoted, arguments)
        .toUtf8();
}

QString writeScript(const QString& executable, const QString& agent)
{
    const QString folder = QDir::tempPath() + QStringLiteral("/quillmark-signin-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    AtomicFile::makeFolders(folder);
    const QString script = folder + QLatin1Char('/') +
                           L10n::text(QStringLiteral("Sign in.command"), QStringLiteral("Вход.command"));
    AtomicFile::write(script, scriptText(executable, agent));
    if (::chmod(QFile::encodeName(script).constData(), 0700) != 0)
        SystemError::raise(errno, script);
    return script;
}

std::optional<Command> terminal(const QString& script, const QString& preferred, const Finder& find)
{
    const QStringList shell{QStringLiteral("/bin/sh"), script};
    const QString e = QStringLiteral("-e");
    // Each list ends with /bin/sh and the script as separate arguments, so the space in the
    // script's name needs no quoting.
    const QList<std::pair<QString, QStringList>> candidates{
        {QStringLiteral("x-terminal-emulator"), QStringList{e} + shell},
        {preferred, QStringList{e} + shell},
        {QStringLiteral("gnome-terminal"), QStringList{QStringLiteral("--")} + shell},
        {QStringLiteral("xterm"), QStringList{e} + shell},
    };
    for (const auto& [name, arguments] : candidates) {
        // An unset TERMINAL arrives as an empty name and is passed over.
        if (name.trimmed().isEmpty())
            continue;
        if (const std::optional<QString> program = find(name.trimmed()))
            return Command{*program, arguments};
    }
    return std::nullopt;
}

bool openTerminal(const QString& script)
{
    const auto find = [](const QString& name) -> std::optional<QString> {
        const QString found = QStandardPaths::findExecutable(name);
        if (found.isEmpty())
            return std::nullopt;
        return found;
    };
    const std::optional<Command> command = terminal(script, qEnvironmentVariable("TERMINAL"), find);
    // True means that the terminal process started; it says nothing about how the sign-in ended.
    return command && QProcess::startDetached(command->program, command->arguments);
}

} // namespace AgentSignIn
