// Engine launch to handshake: the first launch unpacks the runtime into an
// empty cache; later launches find it there and only start the engine.
#include "BenchTiming.h"
#include "foundation/FileTree.h"
#include "setup/DashboardLauncher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// One launch for a fresh project, to the published settings target.
void launch(const QString& base, int round)
{
    const QString project = base + QStringLiteral("/project-") + QString::number(round);
    QDir().mkpath(project);
    DashboardLauncher launcher;
    launcher.open(project, std::nullopt, std::nullopt);
    const QDeadlineTimer deadline(60000);
    while (launcher.working() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!launcher.settings()) {
        std::fprintf(stderr, "launch failed\n");
        std::exit(1);
    }
    launcher.shutdown();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir data;
    if (!data.isValid())
        return 1;
    ::setenv("XDG_DATA_HOME", QFile::encodeName(data.path()).constData(), 1);
    QCoreApplication app(argc, argv);
    const QString cache = data.path() + QStringLiteral("/Quillmark");
    int round = 0;
    const double first = medianMs(3, [&] {
        FileTree::remove(cache);
        launch(data.path(), round++);
    });
    const double later = medianMs(9, [&] { launch(data.path(), round++); });
    std::printf("engine launch, first (unpack)  %8.1f ms  (median of 3)\n", first);
    std::printf("engine launch, later           %8.1f ms  (median of 9)\n", later);
    return 0;
}
