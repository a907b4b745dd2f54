// A large setup file in the project settings window: opening it on the
// engine page, expanding its preview and zooming it step by step, each with
// its time and the longest stall of the main loop, against a loopback page
// server that answers as the engine does.
#include "BenchHome.h"
#include "BenchTiming.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "PageServer.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/view/ProjectSettingsView.h"
#include "setup/view/SetupFileText.h"

#include <cstdio>
#include <functional>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// An indented analysis model of about `bytes`, as an agent writes one.
QString modelFile(qsizetype bytes)
{
    QJsonArray modules;
    QByteArray text;
    for (int i = 0; text.size() < bytes; ++i) {
        modules.append(
            QJsonObject{{"id", QStringLiteral("module-%1").arg(i, 5, 10, QLatin1Char('0'))},
                        {"title", QStringLiteral("Module %1 of the requirements model").arg(i)},
                        {"description",
                         QStringLiteral("What this module does, where its code lives and which tests pin it "
                                        "down, in a sentence long enough to wrap in a narrow pane.")},
                        {"sources", QJsonArray{QStringLiteral("src/module%1/core.c").arg(i),
                                               QStringLiteral("tests/module%1/test_core.c").arg(i)}}});
        if (i % 200 == 199)
            text = QJsonDocument(QJsonObject{{"modules", modules}}).toJson(QJsonDocument::Indented);
    }
    return QString::fromUtf8(text);
}

// The file text on screen, all of it in the view.
bool shownComplete(const QWidget& view)
{
    for (const SetupFileText* text : view.findChildren<SetupFileText*>()) {
        if (text->isVisible())
            return text->complete() && !text->text().isEmpty();
    }
    return false;
}

struct Phase
{
    qint64 totalMs = 0;
    qint64 longestStallMs = 0;
};

// Starts `action` from the event loop and turns it until `done` holds, with
// the longest gap between two turns of the loop.
Phase measure(const std::function<void()>& action, const std::function<bool()>& done)
{
    QElapsedTimer total;
    total.start();
    const StallProbe probe;
    QTimer::singleShot(0, action);
    // A few turns more, so that the layout and painting after it count too.
    int settled = 0;
    while (settled < 20 && total.elapsed() < 120'000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        settled = done() ? settled + 1 : 0;
    }
    const qint64 totalMs = total.elapsed();
    return Phase{totalMs, static_cast<qint64>(probe.longestMs())};
}

void report(const char* what, const Phase& phase)
{
    std::printf("%-34s total %6lld ms, longest main-loop stall %6lld ms\n", what,
                static_cast<long long>(phase.totalMs), static_cast<long long>(phase.longestStallMs));
}

} // namespace

int main(int argc, char** argv)
{
    const BenchHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));

    const QString text = modelFile(1'600'000);
    PageServer server;
    server.answer("/api/state", "application/json",
                  R"({"project":{"name":"P","operator":"O","source_repo":"/s","project_key":"QM",)"
                  R"("status":"ready","board":{"platform":"local"},)"
                  R"("workspaces":{"analysis":"/nowhere/a"}},"setup":{},"csrf_token":"t"})");
    server.answer("/api/setup/analysis/files", "application/json", R"({"files":["config/modules.json"]})");
    server.answer(
        "/api/setup/analysis/file", "application/json",
        QJsonDocument(QJsonObject{{"path", "config/modules.json"}, {"text", text}, {"sha256", "abc"}})
            .toJson(QJsonDocument::Compact));
    ProjectSettingsTarget target;
    target.address = server.url();
    ProjectSettingsView view(target, [] {});
    view.resize(1120, 755);
    view.show();
    ProjectSettingsModel* model = view.model();
    while (!model->state() || model->busy())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("setup file of %lld bytes, %lld lines\n", static_cast<long long>(text.toUtf8().size()),
                static_cast<long long>(text.count(QLatin1Char('\n'))));

    report("open on the engine page",
           measure([&] { model->select(SettingsPage::analysis); },
                   [&] { return model->file() && !model->busy() && shownComplete(view); }));
    report("refresh (the file read again)",
           measure([&] { model->refresh(); }, [&] { return !model->busy(); }));
    report("expand preview", measure([&] { model->expandPreview(); },
                                     [&] { return model->previewExpanded() && shownComplete(view); }));
    Phase zoom;
    for (int step = 0; step < 8; ++step) {
        const int wanted = model->zoomPercent() + 25;
        const Phase one = measure([&] { model->zoomIn(); }, [&] { return model->zoomPercent() == wanted; });
        zoom.totalMs += one.totalMs;
        zoom.longestStallMs = qMax(zoom.longestStallMs, one.longestStallMs);
    }
    report("zoom 100% to 300%, 8 steps", zoom);
    report("back to settings", measure([&] { model->closePreview(); },
                                       [&] { return !model->previewExpanded() && shownComplete(view); }));
    return 0;
}
