// The engine setup operations: one short script on our Python runtime that
// opens the project's engine state with the engine's own Store.
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/ChildProcess.h"
#include "foundation/Graphemes.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "setup/DashboardLauncher.h"
#include "setup/ProjectSetupRun.h"

#include <QProcess>

namespace {

// Its bytes are fixed: the engine package is met only through these calls,
// and the one line it prints holds exactly "status" and "error".
const QString script =
    QStringLiteral("import json, sys\n"
                   "sys.path.insert(0, sys.argv[1])\n"
                   "from quillmark_control.web import Store\n"
                   "store = Store(sys.argv[2])\n"
                   "if sys.argv[3] == 'language':\n"
                   "    store.set_setup_language(sys.argv[4])\n"
                   "    result = {'status': 'configured'}\n"
                   "else:\n"
                   "    result = store.refresh_setup(sys.argv[4])\n"
                   "print(json.dumps({key: result.get(key) for key in ('status', 'error')}))");

constexpr qsizetype failureLength = 1200;

// What the user reads of a failed script: the end of what it printed, or,
// when it printed nothing, that it failed at all.
AppIssue failure(const QByteArray& output, int status)
{
    const QString tail = Graphemes::last(QString::fromUtf8(output), failureLength);
    if (!tail.trimmed().isEmpty())
        return AppIssue(tail);
    const QString code = QString::number(status);
    return AppIssue(L10n::text(QStringLiteral("The engine setup operation failed (exit status ") + code +
                                   QStringLiteral(")."),
                               QStringLiteral("Операция настройки движка завершилась ошибкой (код выхода ") +
                                   code + QStringLiteral(").")));
}

} // namespace

QStringList ProjectSetupRun::Operation::arguments() const
{
    if (kind == Synchronize)
        return {QStringLiteral("language"), InterfaceLanguages::rawValue(language)};
    return {QStringLiteral("preview"), engine};
}

QCoro::Task<ProjectSetupRun::PreviewResult> ProjectSetupRun::perform(QString dataRoot, Operation operation)
{
    const DashboardLauncher::Engine engine = DashboardLauncher::Engine::bundled();
    if (engine.folder.isEmpty())
        throw AppIssue::localized("The Quillmark engine is unavailable.", "Движок Quillmark недоступен.");
    // The worker finishes its script even when the awaiting run is dropped.
    auto running =
        Async::onWorker([dataRoot = std::move(dataRoot), operation = std::move(operation), engine] {
            return execute(dataRoot, operation, engine.folder, engine.python());
        });
    co_return co_await running;
}

ProjectSetupRun::PreviewResult ProjectSetupRun::execute(const QString& dataRoot, const Operation& operation,
                                                        const QString& framework, const QString& python)
{
    QProcess process;
    process.setProgram(python);
    process.setArguments(QStringList{QStringLiteral("-I"), QStringLiteral("-B"), QStringLiteral("-c"), script,
                                     framework, dataRoot} +
                         operation.arguments());
    process.setWorkingDirectory(framework);
    process.setStandardInputFile(QProcess::nullDevice());
    // One pipe for both streams: a warning beside the answer spoils the answer.
    process.setProcessChannelMode(QProcess::MergedChannels);
    ChildProcess::confine(process);
    process.start();
    if (!process.waitForStarted(-1))
        throw AppIssue(process.errorString());
    // QProcess drains the pipe while it waits, so the child never blocks on
    // a full pipe, and the output is complete once the process has ended.
    process.waitForFinished(-1);
    if (process.error() == QProcess::ReadError)
        throw AppIssue(process.errorString());
    const QByteArray output = process.readAll();
    const int status = process.exitCode();
    if (process.exitStatus() != QProcess::NormalExit || status != 0)
        throw failure(output, status);
    const JsonReader reader = JsonReader::parse(output);
    return PreviewResult{reader.string(u"status"), reader.optionalString(u"error")};
}
