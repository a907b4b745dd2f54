// What opening the design preview costs the window for the largest SVG the
// safe reader accepts (just under 10 MiB, shaped like the exporter's
// pictures), measured twice: the preview alone, for a selection already
// opened, and the whole road from a click on the file's link in a chat reply
// (reading, checking and copying the file included). Each gives the time to
// the preview's first paint, to the picture shown, and the longest stall of
// the main loop meanwhile (goal: none over 50 ms).
#include "BenchHome.h"
#include "BenchTiming.h"
#include "connectors/DesignFileSelection.h"
#include "connectors/view/DesignFilePreview.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "session/view/WorkspaceBubble.h"
#include "workspace/WorkspaceMessage.h"

#include <cstdio>
#include <functional>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QToolButton>

namespace {

const QString previewName = QStringLiteral("design-file-preview");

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

// Notes that a preview window got its first paint event, wherever and
// whenever it was made.
class PaintSeen : public QObject
{
public:
    bool seen = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        seen = seen || (event->type() == QEvent::Paint && watched->objectName() == previewName &&
                        qobject_cast<QDialog*>(watched));
        return false;
    }
};

struct Road
{
    qint64 firstPaint = -1;
    qint64 shown = -1;
    qint64 longestStall = 0;
};

QDialog* visiblePreview(QWidget& host)
{
    for (auto* dialog : host.findChildren<QDialog*>(previewName)) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Runs `start` inside a watched main loop and follows it until the preview
// over `host` has had its first paint and shows the picture.
Road follow(QWidget& host, const std::function<void()>& start)
{
    Road road;
    QElapsedTimer clock;
    // The paint event is seen before it is handled; the first paint is over
    // when the loop next comes back.
    PaintSeen painted;
    qApp->installEventFilter(&painted);
    clock.start();
    const StallProbe probe;
    start();
    QDialog* dialog = nullptr;
    while (road.shown < 0 && clock.elapsed() < 300'000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        if (road.firstPaint < 0 && painted.seen)
            road.firstPaint = clock.elapsed();
        if (!dialog)
            dialog = visiblePreview(host);
        const auto* progress =
            dialog ? dialog->findChild<QProgressBar*>(QStringLiteral("design-file-preview-progress"))
                   : nullptr;
        if (road.firstPaint >= 0 && dialog && (!progress || progress->isHidden()))
            road.shown = clock.elapsed();
    }
    road.longestStall = static_cast<qint64>(probe.longestMs());
    qApp->removeEventFilter(&painted);
    if (dialog)
        dialog->reject();
    return road;
}

void print(const char* what, const Road& road)
{
    std::printf("  %s: first paint %lld ms, picture shown %lld ms, longest main-loop stall %lld ms "
                "(goal: at most 50)\n",
                what, static_cast<long long>(road.firstPaint), static_cast<long long>(road.shown),
                static_cast<long long>(road.longestStall));
}

} // namespace

int main(int argc, char** argv)
{
    const BenchHome home;
    qputenv("TMPDIR", home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));

    const QString chat = home.path() + "/chat";
    const QString relative = QStringLiteral("deliverables/largest.svg");
    QDir().mkpath(chat + "/deliverables");
    const QByteArray svg = largestSvg();
    QFile file(chat + QLatin1Char('/') + relative);
    if (!file.open(QIODevice::WriteOnly) || file.write(svg) != svg.size())
        return 1;
    file.close();
    std::printf("design preview of a %lld-byte SVG:\n", static_cast<long long>(svg.size()));

    // The preview alone: the selection is opened (read, checked, copied)
    // beforehand, on this thread.
    {
        QWidget host;
        host.resize(1000, 800);
        host.show();
        DesignFileSelection selection;
        QElapsedTimer opening;
        opening.start();
        selection.open(QUrl(relative), chat, [](const QString&) {});
        const qint64 openMs = opening.elapsed();
        if (!selection.preview) {
            std::printf("design preview: %s\n",
                        qPrintable(selection.error.value_or(QStringLiteral("no preview"))));
            return 1;
        }
        std::printf("  opening the selection beforehand (read, check, copy): %lld ms\n",
                    static_cast<long long>(openMs));
        print("preview of the opened selection",
              follow(host, [&] { DesignFilePreview::present(selection, &host); }));
    }

    // The whole road: a click on the file's link in a chat reply.
    {
        QWidget host;
        host.resize(1000, 800);
        auto* bubble = new WorkspaceBubble(
            WorkspaceMessage(QStringLiteral("Codex · Designer"), QStringLiteral("`%1`").arg(relative)), chat,
            QString(), &host);
        bubble->setGeometry(0, 0, 1000, 200);
        host.show();
        auto* link = bubble->findChild<QToolButton*>();
        if (!link) {
            std::printf("design preview: the reply shows no link to the file\n");
            return 1;
        }
        const Road road = follow(host, [link] { link->click(); });
        print("from the click on the link", road);
        std::fflush(stdout);
        return road.shown < 0 ? 1 : 0;
    }
}
