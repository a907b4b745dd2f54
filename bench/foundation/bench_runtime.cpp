// The Python runtime's entry: a first call unpacks the real archive into an
// empty cache; every later call only finds it there.
#include "BenchTiming.h"
#include "foundation/DashboardRuntime.h"
#include "foundation/FileTree.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main()
{
    // A cache of our own, emptied before every first call.
    QTemporaryDir data;
    if (!data.isValid())
        return 1;
    ::setenv("XDG_DATA_HOME", QFile::encodeName(data.path()).constData(), 1);
    const QString cache = data.path() + QStringLiteral("/Quillmark");

    QString interpreter;
    const double first = medianMs(5, [&] {
        FileTree::remove(cache);
        interpreter = DashboardRuntime::python();
    });
    constexpr int calls = 1000;
    const double repeated = medianMs(9, [&] {
        for (int i = 0; i < calls; ++i) {
            if (DashboardRuntime::python() != interpreter)
                std::exit(1);
        }
    });
    std::printf("runtime first call (unpack)   %8.1f ms  (median of 5)\n", first);
    std::printf("runtime repeated call         %8.1f us  (median of 9 rounds of %d)\n",
                repeated * 1000 / calls, calls);
    return 0;
}
