// Publishing a 100-item package against the fake world over REST and
// through the MCP destinations (first run: search, create, readback; second
// run: readback only) and saving the journal of such a package.
#include "BenchTiming.h"
#include "PublicationFixture.h"

#include <chrono>
#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace PublicationFixture;

namespace {

QList<PublicationItem> package()
{
    QList<PublicationItem> items;
    for (int i = 0; i < 50; ++i)
        items.append(page(QStringLiteral("p%1").arg(i), QStringLiteral("Guide part %1").arg(i)));
    for (int i = 0; i < 25; ++i) {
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

// Wall time of one run in milliseconds, or a negative value when it failed.
double timedRun(const ArtifactPublisher::Inputs& in)
{
    const auto start = std::chrono::steady_clock::now();
    const QString result = outcome(in);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (result.startsWith(QStringLiteral("error"))) {
        std::fprintf(stderr, "%s\n", qPrintable(result));
        return -1;
    }
    return ms;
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
    const QList<PublicationItem> items = package();
    const int n = int(items.size());
    ArtifactPublisher::Inputs in;
    for (const bool mcp : {false, true}) {
        world.reset();
        offerMcpPublishing(world);
        in = inputs(items, folder.path() + (mcp ? QStringLiteral("/mcp") : QStringLiteral("/rest")));
        if (mcp)
            in = viaMcp(std::move(in), true, true);
        const char* road = mcp ? "MCP" : "REST";
        const double first = timedRun(in);
        if (first < 0)
            return 1;
        const qsizetype firstRequests = world.log().size();
        const double second = timedRun(in);
        if (second < 0)
            return 1;
        const qsizetype secondRequests = world.log().size() - firstRequests;
        std::printf("%s, first run of %d items: %.1f ms, %.2f ms and %.2f requests per item (preparation "
                    "included)\n",
                    road, n, first, first / n, double(firstRequests) / n);
        std::printf("%s, second run (readback only): %.1f ms, %.2f ms and %.2f requests per item\n", road,
                    second, second / n, double(secondRequests) / n);
    }

    const JournalStore store(in.folder);
    const PublicationJournal journal = store.read();
    const QByteArray bytes = journal.encode();
    const double save = medianMs(25, [&] { store.save(journal); });
    const double encode = medianMs(25, [&] { journal.encode(); });
    std::printf(
        "journal of %d verified items (%.1f KB): save %.2f ms (encode %.2f ms, rest is write, fsync, rename, "
        "folder fsync), median of 25\n",
        n, bytes.size() / 1024.0, save, encode);
    return 0;
}
