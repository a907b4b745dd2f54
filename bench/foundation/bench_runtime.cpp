// The Python runtime's entry: the first call unpacks the real archive into an
// empty cache; every later call only finds it there.
#include "foundation/DashboardRuntime.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main()
{
    // A cache of our own, so the first call really unpacks.
    QTemporaryDir data;
    if (!data.isValid())
        return 1;
    ::setenv("XDG_DATA_HOME", QFile::encodeName(data.path()).constData(), 1);

    QElapsedTimer timer;
    timer.start();
    const QString interpreter = DashboardRuntime::python();
    const double first = timer.nsecsElapsed() / 1e6;

    constexpr int repeats = 10'000;
    timer.restart();
    for (int i = 0; i < repeats; ++i) {
        if (DashboardRuntime::python() != interpreter)
            return 1;
    }
    const double each = timer.nsecsElapsed() / 1e3 / repeats;
    std::printf("runtime first call (unpack)   %8.1f ms\n", first);
    std::printf("runtime repeated call         %8.1f us  (mean of %d)\n", each, repeats);
    return 0;
}
