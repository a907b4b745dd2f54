// Decoding speed of agent output: the decoder alone over a long stream of
// recorded runs of each tool; one long Claude reply (every delta carries the
// whole reply so far); and the Codex stream through a real child process
// (pipes, line splitting, main-thread delivery). A Claude stream of thousands
// of runs through one process would measure nothing real: its decoder keeps
// one run's reply.
#include "agent/WorkspaceDecoder.h"
#include "agent/WorkspaceProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int targetLines = 200'000;

QByteArray recorded(const QString& name, const QByteArray& fallback)
{
    QFile file(QStringLiteral(QUILLMARK_RECORDINGS) + QLatin1Char('/') + name);
    QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : fallback;
    if (!data.endsWith('\n'))
        data += '\n';
    return data;
}

// The recorded run repeated until the stream has at least targetLines lines.
QByteArray stream(const QByteArray& run)
{
    const qsizetype perRun = run.count('\n');
    return run.repeated((targetLines + perRun - 1) / perRun);
}

void decodeOnly(WorkspaceAgent agent, const QByteArray& data)
{
    const QList<QByteArray> lines = data.split('\n');
    // The Claude decoder keeps the reply of its run, so every recorded run gets a fresh one, as in use.
    const QByteArray runStart = agent == WorkspaceAgent::Claude ? R"({"type":"system","subtype":"init")"
                                                                : R"({"type":"thread.started")";
    QElapsedTimer timer;
    timer.start();
    qsizetype events = 0;
    auto decoder = std::make_unique<WorkspaceDecoder>(agent);
    for (const QByteArray& line : lines) {
        if (line.startsWith(runStart))
            decoder = std::make_unique<WorkspaceDecoder>(agent);
        events += decoder->decode(line).size();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("decoder %-6s %8lld lines %7.1f MB  %6.3f s  %9.0f lines/s  %7.1f MB/s  (%lld events)\n",
                qPrintable(agent.rawValue()), qlonglong(lines.size()), data.size() / 1e6, seconds,
                lines.size() / seconds, data.size() / 1e6 / seconds, qlonglong(events));
}

void throughProcess(WorkspaceAgent agent, const QByteArray& data)
{
    // A stand-in tool that prints the stream; HOME points at it so the
    // child's search path finds it first.
    QTemporaryDir home;
    QDir().mkpath(home.path() + QStringLiteral("/.local/bin"));
    QFile stream(home.path() + QStringLiteral("/stream.jsonl"));
    stream.open(QIODevice::WriteOnly);
    stream.write(data);
    stream.close();
    const QString tool = home.path() + QStringLiteral("/.local/bin/") + agent.rawValue();
    QFile script(tool);
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\nexec /bin/cat \"$HOME/stream.jsonl\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    QDir().mkpath(home.path() + QStringLiteral("/chat"));

    qsizetype events = 0;
    bool ended = false;
    QElapsedTimer timer;
    timer.start();
    WorkspaceProcess process;
    process.start(
        agent, WorkspacePersona::Analyst, home.path() + QStringLiteral("/chat"), QStringLiteral("go"),
        std::nullopt, [&](const WorkspaceEvent&) { ++events; },
        [&](qint32, const QString&) { ended = true; });
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = timer.nsecsElapsed() / 1e9;
    qputenv("HOME", savedHome);
    const qsizetype lines = data.count('\n');
    std::printf("process %-6s %8lld lines %7.1f MB  %6.3f s  %9.0f lines/s  %7.1f MB/s  (%lld events)\n",
                qPrintable(agent.rawValue()), qlonglong(lines), data.size() / 1e6, seconds, lines / seconds,
                data.size() / 1e6 / seconds, qlonglong(events));
}

void longReply(int deltas)
{
    QByteArrayList lines;
    for (int i = 0; i < deltas; ++i)
        lines
            << R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"twenty characters.. "}},"session_id":"7089dd20-e0ae-4772-9cba-17daa87ee499"})";
    WorkspaceDecoder decoder(WorkspaceAgent::Claude);
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray& line : std::as_const(lines))
        decoder.decode(line);
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("decoder claude, one reply of %d deltas (%d KB): %6.3f s  %9.0f lines/s\n", deltas,
                deltas * 20 / 1000, seconds, deltas / seconds);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray claude = stream(recorded(
        QStringLiteral("claude-stream-reply.jsonl"),
        R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hello"}}})"));
    const QByteArray codex = stream(recorded(
        QStringLiteral("codex-exec-reply.jsonl"),
        R"({"type":"item.completed","item":{"id":"item_0","type":"agent_message","text":"Hello"}})"));
    decodeOnly(WorkspaceAgent::Claude, claude);
    decodeOnly(WorkspaceAgent::Codex, codex);
    longReply(5'000);
    throughProcess(WorkspaceAgent::Codex, codex);
    return 0;
}
