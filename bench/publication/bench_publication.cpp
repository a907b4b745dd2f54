// Publishing packages of 100 and 1,000 items against the fake world over
// REST (first run: search, create, readback; rerun: readback only), and the
// 100-item package through the MCP destinations: wall and CPU time per item
// and the longest stall of the main loop during a run; then saving the
// journal of such a package.
#include "BenchTiming.h"
#include "PublicationFixture.h"

#include <chrono>
#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace PublicationFixture;

namespace {

// Half pages, a quarter epics, a quarter tasks under them.
QList<PublicationItem> package(int size)
{
    QList<PublicationItem> items;
    for (int i = 0; i < size / 2; ++i)
        items.append(page(QStringLiteral("p%1").arg(i), QStringLiteral("Guide part %1").arg(i)));
    for (int i = 0; i < size / 4; ++i) {
        PublicationItem epicItem = epic();
        epicItem.id = QStringLiteral("e%1").arg(i);
        epicItem.title += QStringLiteral(" %1").arg(i);
        PublicationItem taskItem = task();
        taskItem.id = QStringLiteral("t%1").arg(i);
        taskItem.parentID = epicItem.id;
        items << epicItem << taskItem;
    }
    return items;
}

struct Timing
{
    double wallMs = -1;
    double cpuMs = 0;
    double stallMs = 0;
};

// One run, with the longest time the main loop could not turn.
Timing timedRun(const ArtifactPublisher::Inputs& in)
{
    const double cpuStart = processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const StallProbe probe;
    const QString result = outcome(in);
    Timing timing;
    timing.stallMs = probe.longestMs();
    timing.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    timing.cpuMs = processCpuMs() - cpuStart;
    if (result.startsWith(QStringLiteral("error"))) {
        std::fprintf(stderr, "%s\n", qPrintable(result));
        timing.wallMs = -1;
    }
    return timing;
}

void report(const char* road, int n, const char* run, const Timing& timing, qsizetype requests)
{
    std::printf("%s, %d items, %s: %.0f ms wall, %.2f ms wall and %.2f ms CPU per item, %.2f requests per "
                "item, longest main-loop stall %.1f ms\n",
                road, n, run, timing.wallMs, timing.wallMs / n, timing.cpuMs / n, double(requests) / n,
                timing.stallMs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    FakeWorld world;
    if (!folder.isValid() || !world.start(folder.path() + QStringLiteral("/world"))) {
        std::fprintf(stderr, "the fake world did not start\n");
        return 1;
    }
    world.applyToThisProcess();
    ArtifactPublisher::Inputs in;
    int size = 0;
    for (const auto& [n, mcp] : {std::pair{100, false}, std::pair{1000, false}, std::pair{100, true}}) {
        world.reset();
        offerMcpPublishing(world);
        const QList<PublicationItem> items = package(n);
        in = inputs(items, folder.path() + QStringLiteral("/%1-%2").arg(mcp ? "mcp" : "rest").arg(n));
        if (mcp)
            in = viaMcp(std::move(in), true, true);
        const char* road = mcp ? "MCP" : "REST";
        const Timing first = timedRun(in);
        if (first.wallMs < 0)
            return 1;
        const qsizetype firstRequests = world.log().size();
        const Timing again = timedRun(in);
        if (again.wallMs < 0)
            return 1;
        report(road, n, "first run", first, firstRequests);
        report(road, n, "rerun (readback only)", again, world.log().size() - firstRequests);
        if (!mcp && n > size)
            size = n;
    }

    const JournalStore store(folder.path() + QStringLiteral("/rest-%1").arg(size));
    const PublicationJournal journal = store.read();
    const QByteArray bytes = journal.encode();
    const double save = medianMs(25, [&] { store.save(journal); });
    const double encode = medianMs(25, [&] { journal.encode(); });
    std::printf("journal of %d verified items (%.1f KB): save %.2f ms (encode %.2f ms, rest is write, fsync, "
                "rename, folder fsync), median of 25\n",
                size, bytes.size() / 1024.0, save, encode);
    return 0;
}
