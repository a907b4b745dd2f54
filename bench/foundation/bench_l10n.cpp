// One interface text: what every label, message and error costs to pick its
// language, with the language kept, and right after a change has moved it.
#include "BenchHome.h"
#include "BenchTiming.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    const BenchHome home;
    QCoreApplication app(argc, argv);
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));

    constexpr int texts = 10000;
    qsizetype total = 0;
    const double kept = medianMs(9, [&] {
        for (int i = 0; i < texts; ++i)
            total += L10n::text(QStringLiteral("Close"), QStringLiteral("Закрыть")).size();
    });
    constexpr int changes = 200;
    const double changed = medianMs(9, [&] {
        for (int i = 0; i < changes; ++i) {
            Preferences::setValue(L10n::preferenceKey, i % 2 ? QStringLiteral("en") : QStringLiteral("ru"));
            total += L10n::text(QStringLiteral("Close"), QStringLiteral("Закрыть")).size();
        }
    });
    std::printf("l10n text, language kept       %8.2f us  (median of 9 rounds of %d)\n", kept * 1000 / texts,
                texts);
    std::printf("l10n change and the next text  %8.1f us  (median of 9 rounds of %d)\n",
                changed * 1000 / changes, changes);
    return total > 0 ? 0 : 1;
}
