// Start-up of the window against a plain Qt Widgets window in the same run:
// time from starting the process to its first window being mapped on an X
// server of the bench's own, and resident memory once it idles with an empty
// library. Rounds alternate, so both see the same machine, and each ratio is
// the median of the rounds' own ratios.
//     bench-startup [program]     (default: this build's quillmark)
#include "BenchHome.h"
#include "BenchTiming.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QLabel>
#include <QMainWindow>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

constexpr int rounds = 11;
constexpr auto idle = std::chrono::milliseconds(2000);

struct Sample
{
    double startMs;
    double cpuMs;
    double residentMiB;
};

// A server of the bench's own that names itself on a pipe: the X server its
// display, the session bus its address. "{fd}" in the command is the pipe.
struct Daemon
{
    pid_t pid = -1;
    std::string name;

    bool start(std::vector<std::string> command)
    {
        int names[2];
        if (pipe(names) != 0)
            return false;
        for (std::string& word : command) {
            if (const auto at = word.find("{fd}"); at != std::string::npos)
                word.replace(at, 4, std::to_string(names[1]));
        }
        pid = fork();
        if (pid == 0) {
            close(names[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 2);
            std::vector<char*> argv;
            for (std::string& word : command)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(names[1]);
        char buffer[512] = {};
        const ssize_t got = read(names[0], buffer, sizeof buffer - 1);
        close(names[0]);
        if (got <= 0)
            return false;
        name.assign(buffer, std::strcspn(buffer, "\n"));
        return true;
    }

    ~Daemon()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

double residentMiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Time the process's main thread has run, which a busy machine disturbs
// less than the wall clock.
double cpuMs(pid_t pid)
{
    QFile schedstat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!schedstat.open(QIODevice::ReadOnly))
        return 0;
    return schedstat.readAll().split(' ').first().toDouble() / 1e6;
}

// Starts the program and waits for the first top-level window it maps.
Sample measure(xcb_connection_t* x, const char* program, const char* argument)
{
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl(program, program, argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    Sample sample{-1, 0, 0};
    const int fd = xcb_get_file_descriptor(x);
    while (sample.startMs < 0) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 30000) <= 0)
            break;
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect && sample.startMs < 0) {
                sample.startMs =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                        .count();
                sample.cpuMs = cpuMs(child);
            }
            free(event);
        }
    }
    std::this_thread::sleep_for(idle);
    sample.residentMiB = residentMiB(child);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return sample;
}

// The plain window: what a Qt Widgets application costs with nothing else,
// showing a line of text as any window does (so its fonts load too).
int plainWindow(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Quillmark"), &window));
    window.resize(1120, 755);
    window.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--plain-window")
        return plainWindow(argc, argv);

    Daemon server;
    if (!server.start({"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1400x1000x24", "-nolisten", "tcp"})) {
        std::printf("startup: skipped, no Xvfb\n");
        return 0;
    }
    const std::string display = ":" + server.name;
    setenv("DISPLAY", display.c_str(), 1);
    // A desktop session has its bus; without one, the first D-Bus client
    // would start a bus of its own through the X server.
    Daemon bus;
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") &&
        bus.start({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"}))
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.name.c_str(), 1);
    xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(x)) {
        std::printf("startup: skipped, the X server did not answer\n");
        return 0;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    // Another build's program may be named, to compare two builds.
    const std::string quillmark =
        argc > 1 ? std::string(argv[1])
                 : std::string(self).substr(0, std::string(self).rfind('/')) + "/../bin/quillmark";

    // Per measure: the program's values, the plain window's, their ratios.
    struct Figures
    {
        std::vector<double> app, plain, ratio;
        void add(double program, double window)
        {
            app.push_back(program);
            plain.push_back(window);
            ratio.push_back(program / window);
        }
    } start, cpu, memory;
    for (int round = 0; round < rounds; ++round) {
        // A fresh profile each time: the library is empty, as on a first
        // start. The child inherits the home set here.
        const auto inFreshHome = [x](const char* program, const char* argument) {
            const BenchHome home;
            return measure(x, program, argument);
        };
        const Sample app = inFreshHome(quillmark.c_str(), nullptr);
        const Sample plain = inFreshHome(self, "--plain-window");
        if (app.startMs < 0 || plain.startMs < 0) {
            std::fprintf(stderr, "startup: a window never appeared\n");
            return 1;
        }
        start.add(app.startMs, plain.startMs);
        cpu.add(app.cpuMs, plain.cpuMs);
        memory.add(app.residentMiB, plain.residentMiB);
    }
    xcb_disconnect(x);
    std::printf(
        "startup: first window mapped after %.0f ms (plain Qt Widgets window %.0f ms, %.2fx; goal 1.25x)\n",
        median(start.app), median(start.plain), median(start.ratio));
    std::printf("startup: main thread's CPU time until then %.0f ms (plain window %.0f ms, %.2fx)\n",
                median(cpu.app), median(cpu.plain), median(cpu.ratio));
    std::printf("startup: resident at idle %.0f MiB (plain window %.0f MiB, %.2fx; goal 1.5x)\n",
                median(memory.app), median(memory.plain), median(memory.ratio));
    return 0;
}
