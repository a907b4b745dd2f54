// Tool-server start-up: from spawn to the initialize answer, one tools/list
// round-trip, and the peak resident memory of the process; medians over runs.
#include "BenchTiming.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Each run starts a fresh child with two pipes as its standard input and output, sends one JSON
// request per line and blocks until the answering line arrives. Closing the request pipe then ends
// the child's input, and reaping the child yields its exit status and memory use together. A
// failure stops the whole benchmark, and the exit code names the stage: 1 for pipes or spawn, 2
// for initialize, 3 for tools/list, 4 for the child's own exit.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Bytes read past the newline stay in the buffer for the next call, so one buffer must serve a
// whole run: "a\nb" returns "a" and keeps "b". End of stream or a read error gives an empty
// string, which fails the caller's search for the expected key.
std::string readLine(int fd, std::string& buffer)
{
    for (;;) {
        const auto end = buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        char chunk[65536];
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count <= 0)
            return {};
        buffer.append(chunk, static_cast<size_t>(count));
    }
}

void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    // A pipe may take only part of the text, so each turn resumes at the first unsent byte.
    while (done < text.size()) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count <= 0)
            return;
        done += static_cast<size_t>(count);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* binary = QUILLMARK_BINARY;
    const int runs = argc > 1 ? std::atoi(argv[1]) : 40;
    const char* services[] = {"github", "jira", "figma", "mermaid"};
    for (const char* service : services) {
        std::vector<double> startup, roundTrip, peak;
        for (int run = 0; run < runs; ++run) {
            int input[2], output[2];
            if (pipe(input) != 0 || pipe(output) != 0)
                return 1;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, input[0], 0);
            posix_spawn_file_actions_adddup2(&actions, output[1], 1);
            // A child that kept its copy of the write end would hold its own input open and never
            // see it end.
            posix_spawn_file_actions_addclose(&actions, input[1]);
            posix_spawn_file_actions_addclose(&actions, output[0]);
            char* arguments[] = {const_cast<char*>(binary), const_cast<char*>("--mcp"),
                                 const_cast<char*>(service), nullptr};
            const auto begin = Clock::now();
            pid_t pid = 0;
            if (posix_spawn(&pid, binary, &actions, nullptr, arguments, environ) != 0)
                return 1;
            posix_spawn_file_actions_destroy(&actions);
            close(input[0]);
            // With this copy still open, reading from a child that died would block instead of
            // reporting end of stream.
            close(output[1]);
            std::string buffer;
            writeAll(input[1], "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":"
                               "{\"protocolVersion\":\"2025-06-18\"}}\n");
            if (readLine(output[0], buffer).find("\"result\"") == std::string::npos)
                return 2;
            const auto initialized = Clock::now();
            writeAll(input[1], "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n");
            if (readLine(output[0], buffer).find("\"tools\"") == std::string::npos)
                return 3;
            const auto listed = Clock::now();
            close(input[1]);
            int status = 0;
            rusage usage{};
            // wait4 reports the usage of this one child; RUSAGE_CHILDREN would give the largest of
            // all children reaped so far.
            wait4(pid, &status, 0, &usage);
            close(output[0]);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return 4;
            startup.push_back(std::chrono::duration<double, std::milli>(initialized - begin).count());
            roundTrip.push_back(std::chrono::duration<double, std::micro>(listed - initialized).count());
            // Linux counts ru_maxrss in KiB, so 20480 becomes 20.0 MiB.
            peak.push_back(static_cast<double>(usage.ru_maxrss) / 1024.0);
        }
        std::printf(
            "%-8s spawn to initialize answer: median %.2f ms | tools/list round-trip: median %.0f us | "
            "peak RSS: median %.1f MiB (%d runs)\n",
            service, median(startup), median(roundTrip), median(peak), runs);
    }
    return 0;
}
