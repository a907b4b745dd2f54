/*
 * Runs the exporter script as a child process and turns its output into text or a receipt. start
 * builds the arguments, environment and pipe, spawns the interpreter and hands the child to an
 * Exporter; result then drains the pipe through wait and throws the collected output when the
 * child failed. execute and verify chain these steps, and verify also decodes the text as JSON.
 * Each Exporter must be waited for or destroyed, since either way the child gets reaped.
 */
#include "connectors/DesignExport.h"

#include "foundation/AppIssue.h"
#include "foundation/DashboardRuntime.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/Resources.h"
#include "foundation/SystemError.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <QFile>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace DesignExport {

namespace {

// Owns the spawn attributes and file actions for the call that uses them.
struct Spawn
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    Spawn()
    {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~Spawn()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
};

// Called directly: this C library's header declares them without C linkage.
int pidfdOpen(pid_t pid)
{
    // A failed call gives -1, for instance on a kernel without it. The Exporter is still built
    // then, and terminate falls back to the process number.
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

void pidfdSignal(int pidfd, int signal)
{
    ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
}

// The application's environment, with the interface language the exporter
// words its failures in.
std::vector<QByteArray> exporterEnvironment()
{
    // The "=" belongs to the prefix, so a variable whose name merely begins with
    // QUILLMARK_LANGUAGE is still passed on.
    static constexpr QByteArrayView language = "QUILLMARK_LANGUAGE=";
    std::vector<QByteArray> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!QByteArrayView(*entry).startsWith(language))
            environment.emplace_back(*entry);
    }
    // Inherited entries were dropped above, so the child sees one value, such as
    // QUILLMARK_LANGUAGE=en.
    environment.push_back(language.toByteArray() + InterfaceLanguages::rawValue(L10n::language()).toLatin1());
    return environment;
}

// Builds the null-terminated array that posix_spawn expects. The pointers lead into the buffers of
// `texts`, which must outlive the result and stay unchanged while it is used.
std::vector<char*> pointers(std::vector<QByteArray>& texts)
{
    std::vector<char*> pointers;
    for (QByteArray& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ExportReceipt ExportReceipt::decode(const QString& text)
{
    const JsonReader reader = JsonReader::parse(text.toUtf8());
    return ExportReceipt{JsonReader::strings(reader.array(u"frames")), reader.string(u"sha256")};
}

Exporter::Exporter(pid_t pid, int pidfd, int output) noexcept : m_pid(pid), m_pidfd(pidfd), m_output(output)
{
}

Exporter::~Exporter()
{
    // After wait has reaped the child its number may belong to another process, so it must not be
    // signalled or waited for again.
    if (m_reaped)
        return;
    ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void Exporter::terminate() const noexcept
{
    // Through the process descriptor a signal can never reach another
    // process that got the number after this one was reaped.
    if (m_pidfd.valid())
        pidfdSignal(m_pidfd.get(), SIGTERM);
    else if (!m_reaped)
        ::kill(m_pid, SIGTERM);
}

std::pair<QByteArray, bool> Exporter::wait()
{
    // Reading first lets the exporter write any amount without blocking on
    // a full pipe.
    QByteArray output;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(m_output.get(), buffer, sizeof buffer);
        if (count > 0) {
            output.append(buffer, count);
        } else if (count == 0) {
            // End of file comes once every copy of the pipe's writing end is closed, which is why
            // start closes its own.
            break;
        } else if (errno != EINTR) {
            // Thrown before the child is reaped, so m_reaped stays false and the destructor kills
            // and reaps it.
            SystemError::raise(errno);
        }
    }
    int status = 0;
    pid_t waited;
    while ((waited = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited < 0)
        SystemError::raise(errno);
    // Set only after a successful waitpid. From here on the destructor and the fallback in
    // terminate leave the process number alone.
    m_reaped = true;
    // A child ended by a signal, such as the SIGTERM from terminate, has no exit status and counts
    // as failed.
    return {output, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

bool isBareName(const QString& name, QStringView suffix)
{
    // The size test refuses a name that is nothing but the ending: with ".fig", "a.fig" passes (5
    // > 4) and ".fig" does not.
    return name.size() > suffix.size() && name.endsWith(suffix) && !name.startsWith(QLatin1Char('.')) &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(u'\0'));
}

std::shared_ptr<Exporter> start(const QString& folder, const QString& source, const QString& filename,
                                bool verify, const QString& python)
{
    const QString script = Resources::path(QStringLiteral("engine/quillmark_control/design/export_fig.py"));
    if (script.isEmpty())
        throw AppIssue::localized("The design exporter is missing from this build.",
                                  "В сборке отсутствует экспорт макетов.");

    // "-I" keeps PYTHON* variables and the user's site packages from affecting the interpreter,
    // although the environment is passed on; "-B" stops it from writing bytecode files. Both must
    // stand before the script, or the script would receive them.
    std::vector<QByteArray> arguments{QFile::encodeName(python), "-I", "-B", QFile::encodeName(script)};
    if (verify)
        arguments.emplace_back("--verify");
    // After "--" a folder or file name that begins with a dash is read as a name and not as an
    // option.
    for (const QString& argument : {QStringLiteral("--"), folder, source, filename})
        arguments.push_back(QFile::encodeName(argument));
    std::vector<char*> argv = pointers(arguments);
    std::vector<QByteArray> environment = exporterEnvironment();
    std::vector<char*> envp = pointers(environment);

    // Close-on-exec keeps both ends out of other children the program may start meanwhile. The
    // copies made by dup2 below do not carry the flag, so the exporter keeps its output streams.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        SystemError::raise(errno);
    FileDescriptor reading(pipe[0]);
    FileDescriptor writing(pipe[1]);

    // Only the three standard streams reach the exporter, with no signal
    // blocked and the default action for a broken pipe.
    Spawn spawn;
    ::posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&spawn.actions, writing.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&spawn.actions, writing.get(), STDERR_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);
    // Both sets take effect only through the flags set below. A signal mask and ignored signals
    // would otherwise be inherited across the exec.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(&spawn.attributes, &none);
    ::posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    ::posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno. It does not search PATH, so
    // the interpreter has to be given as a path.
    const int error =
        ::posix_spawn(&pid, argv.front(), &spawn.actions, &spawn.attributes, argv.data(), envp.data());
    if (error != 0)
        SystemError::raise(error, python);
    // While this copy stays open, the read loop in wait never meets the end of the pipe and hangs
    // after the child has exited.
    writing.reset();
    return std::make_shared<Exporter>(pid, pidfdOpen(pid), reading.release());
}

QString result(Exporter& exporter)
{
    const auto [output, succeeded] = exporter.wait();
    // Both output streams share the pipe, so on failure this text holds the error messages. On
    // success the exporter must print nothing beside the receipt if verify is to decode it.
    const QString text = QString::fromUtf8(output).trimmed();
    if (!succeeded)
        throw AppIssue(text);
    return text;
}

ExportReceipt verify(const QString& folder, const QString& filename, const QString& python)
{
    // Only the last ending is replaced: "a.b.fig" is checked against "a.b.design.json".
    const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
    const QString scene = (dot < 0 ? filename : filename.left(dot)) + QStringLiteral(".design.json");
    const QString interpreter = python.isEmpty() ? DashboardRuntime::python() : python;
    const std::shared_ptr<Exporter> exporter = start(folder, scene, filename, true, interpreter);
    return ExportReceipt::decode(result(*exporter));
}

QString execute(const QString& folder, const QString& source, const QString& filename, bool verify,
                const QString& python)
{
    const QString interpreter = python.isEmpty() ? DashboardRuntime::python() : python;
    const std::shared_ptr<Exporter> exporter = start(folder, source, filename, verify, interpreter);
    return result(*exporter);
}

} // namespace DesignExport
