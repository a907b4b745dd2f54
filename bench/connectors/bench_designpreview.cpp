// What opening the design preview costs the window for the largest SVG the
// safe reader accepts (just under 10 MiB, shaped like the exporter's
// pictures): the time to the preview's first paint, to the picture shown,
// and the longest stall of the main loop meanwhile (goal: none over 50 ms).
#include "connectors/DesignFileSelection.h"
#include "connectors/view/DesignFilePreview.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <cstdio>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QByteArray largestSvg()
{
    constexpr qsizetype limit = 10 * 1024 * 1024;
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"3000\" "
                     "viewBox=\"0 0 4000 3000\">\n";
    const QByteArray end = "</svg>\n";
    for (int i = 0;; ++i) {
        const QByteArray x = QByteArray::number(i * 7 % 3900), y = QByteArray::number(i * 13 % 2900);
        const QByteArray layer =
            "  <g transform=\"translate(" + x + " " + y + ")\">\n    <title>Layer " + QByteArray::number(i) +
            "</title>\n    <rect width=\"96\" height=\"40\" rx=\"6\" fill=\"#D9D9D9\"/>\n"
            "    <text x=\"8\" y=\"22\" font-family=\"sans-serif\" font-size=\"14\" "
            "fill=\"#111111\">\n      <tspan x=\"8\" dy=\"0\">Sign in to continue " +
            QByteArray::number(i) + "</tspan>\n    </text>\n  </g>\n";
        if (svg.size() + layer.size() + end.size() > limit)
            break;
        svg += layer;
    }
    return svg + end;
}

// Notes that a widget got its first paint event.
class PaintSeen : public QObject
{
public:
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        seen = seen || event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
    QApplication application(argc, argv);
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));

    const QString chat = home.path() + "/chat";
    QDir().mkpath(chat + "/deliverables");
    const QByteArray svg = largestSvg();
    QFile file(chat + "/deliverables/largest.svg");
    if (!file.open(QIODevice::WriteOnly) || file.write(svg) != svg.size())
        return 1;
    file.close();

    QWidget host;
    host.resize(1000, 800);
    host.show();
    // Opening reads the deliverable and writes its private copy, on the
    // caller's thread.
    DesignFileSelection selection;
    QElapsedTimer opening;
    opening.start();
    selection.open(QUrl(QStringLiteral("deliverables/largest.svg")), chat, [](const QString&) {});
    const qint64 openMs = opening.elapsed();
    if (!selection.preview) {
        std::printf("design preview: %s\n",
                    qPrintable(selection.error.value_or(QStringLiteral("no preview"))));
        return 1;
    }

    // Ticks as often as the loop lets it; the widest gap is the longest stall.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });

    // The paint event is seen before it is handled; the first paint is over
    // when the loop next comes back.
    PaintSeen painted;
    clock.start();
    probe.start();
    DesignFilePreview::present(selection, &host);
    longest = std::max(longest, clock.elapsed());
    last = clock.elapsed();
    auto* dialog = host.findChild<QDialog*>(QStringLiteral("design-file-preview"));
    dialog->installEventFilter(&painted);
    qint64 firstPaint = -1;
    qint64 shown = -1;
    while (shown < 0 && clock.elapsed() < 300'000) {
        application.processEvents(QEventLoop::WaitForMoreEvents, 10);
        if (firstPaint < 0 && painted.seen)
            firstPaint = clock.elapsed();
        const auto* progress =
            dialog->findChild<QProgressBar*>(QStringLiteral("design-file-preview-progress"));
        if (firstPaint >= 0 && (!progress || progress->isHidden()))
            shown = clock.elapsed();
    }
    probe.stop();
    // The gap that the last loop pass left open counts too.
    longest = std::max(longest, clock.elapsed() - last);
    std::printf("design preview of a %lld-byte SVG: opened (read and copied) in %lld ms, then first paint "
                "%lld ms, picture shown %lld ms, longest main-loop stall %lld ms (goal: at most 50)\n",
                static_cast<long long>(svg.size()), static_cast<long long>(openMs),
                static_cast<long long>(firstPaint), static_cast<long long>(shown),
                static_cast<long long>(longest));
    std::fflush(stdout);
    dialog->reject();
    return 0;
}
