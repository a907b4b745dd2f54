// The engine setup operations: the script's command line and bytes, how its
// output becomes a result or an error, and both operations against the
// engine stand-in's Store on our own Python runtime.
#include "foundation/AppIssue.h"
#include "foundation/DashboardRuntime.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "setup/ProjectSetupRun.h"
#include "TestSupport.h"
#include "TestSupportTask.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

using Operation = ProjectSetupRun::Operation;
using PreviewResult = ProjectSetupRun::PreviewResult;

// Takes the expected text from the reader's own error, so the rows below name a kind of failure
// and do not repeat its wording.
QString decodeFailure(JsonReader::Error::Kind kind)
{
    return JsonReader::Error(kind, {}).message();
}

// The result as one comparable line, or the error's message.
template <typename Work> QString outcome(Work work)
{
    try {
        const PreviewResult result = work();
        // An absent error reads "none", so a result whose error was null and one whose error was
        // left out give the same line.
        return "status " + result.status + ", error " + result.error.value_or("none");
    } catch (const std::exception& error) {
        // The message stands without a prefix, so a row can expect it word for word; a result is
        // told from it by the leading "status".
        return AppIssue::describe(error);
    }
}

// Empties the folder on every call: a second call with the same name wipes what the first one
// held. The canonical path is taken last because it is empty for a folder that does not exist.
QString folder(const QString& name)
{
    const QString path = TestSupport::home() + "/" + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return QDir(path).canonicalPath();
}

// A data root whose engine state holds an installed project with both
// engine folders, as the engine leaves it after its installation.
QString installedProject(const QString& name)
{
    // Only a path so far; the loop creates the data root as the parent of the engine folders.
    const QString root = folder(name) + "/.quillmark-dashboard";
    QJsonObject workspaces;
    for (const QString engine : {"analysis", "documentation"}) {
        QDir().mkpath(root + "/" + engine);
        workspaces.insert(engine, root + "/" + engine);
    }
    const QJsonObject project{{"name", "Local"},      {"operator", "Olga"}, {"source_repo", "/nowhere"},
                              {"source_ref", "HEAD"}, {"status", "ready"},  {"workspaces", workspaces}};
    TestSupport::writeFile(
        root + "/dashboard-state.json",
        QJsonDocument(QJsonObject{{"project", project}, {"setup", QJsonObject()}}).toJson());
    return root;
}

QString engineFramework()
{
    return TestSupport::sourceDir() + "/resources/engine";
}

} // namespace

// Lets an Operation be a column of test data. It stands outside the unnamed namespace because it
// specializes a Qt template.
Q_DECLARE_METATYPE(ProjectSetupRun::Operation)

class SetupOperationTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void commandLine_data();
    void commandLine();
    void results_data();
    void results();
    void againstTheEngineStandIn();
    void aFailingEnginePackage();
    void anInterpreterThatCannotStart();
};

// Runs before each data row as well, so the Russian set by one row of results() does not reach the
// next.
void SetupOperationTest::init()
{
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
}

void SetupOperationTest::commandLine_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("synchronize English")
        << Operation::synchronize(InterfaceLanguage::English) << QStringList{"language", "en"};
    QTest::newRow("synchronize Russian")
        << Operation::synchronize(InterfaceLanguage::Russian) << QStringList{"language", "ru"};
    QTest::newRow("preview") << Operation::preview("documentation")
                             << QStringList{"preview", "documentation"};
}

void SetupOperationTest::commandLine()
{
    QFETCH(Operation, operation);
    QFETCH(QStringList, arguments);
    QCOMPARE(operation.arguments(), arguments);
    // Each argument into a file of its own, so that line breaks survive.
    const QString python = TestSupport::standIn(
        "record", "i=0; for a in \"$@\"; do i=$((i+1)); printf '%s' \"$a\" > \"$HOME/argument-$i\"; done\n"
                  "echo $i > \"$HOME/count\"; pwd > \"$HOME/cwd\"; readlink /proc/$$/fd/0 > \"$HOME/stdin\"\n"
                  "printf '{\"status\": \"configured\", \"error\": null}\\n'\n");
    const QString framework = folder("framework");
    const QString root = folder("project") + "/.quillmark-dashboard";
    QCOMPARE(outcome([&] { return ProjectSetupRun::execute(root, operation, framework, python); }),
             QStringLiteral("status configured, error none"));

    const auto argument = [](int i) {
        return QString::fromUtf8(
            TestSupport::readFile(TestSupport::home() + "/argument-" + QString::number(i)));
    };
    // Eight is three interpreter flags, the script, the framework folder, the data root and the
    // operation's two arguments.
    QCOMPARE(TestSupport::readFile(TestSupport::home() + "/count"), QByteArray("8\n"));
    // -I keeps Python variables from the environment, the user's packages and the working folder
    // out of the module search, -B writes no bytecode files beside the engine, and -c takes the
    // script from the next argument.
    QCOMPARE((QStringList{argument(1), argument(2), argument(3)}), (QStringList{"-I", "-B", "-c"}));
    // The script's bytes are fixed: the engine package is met only through them.
    QCOMPARE(argument(4).toUtf8(),
             TestSupport::readFile(TestSupport::sourceDir() + "/tests/setup/golden/setup-script.txt"));
    // The order is fixed, since the script can tell its arguments apart only by position:
    // framework, data root, then the operation's own.
    QCOMPARE((QStringList{argument(5), argument(6), argument(7), argument(8)}),
             QStringList({framework, root}) + arguments);
    // Matches because folder() returned a canonical path; the line break is pwd's.
    QCOMPARE(TestSupport::readFile(TestSupport::home() + "/cwd"), framework.toUtf8() + "\n");
    // A script that tried to read input would meet its end at once and not wait.
    QCOMPARE(TestSupport::readFile(TestSupport::home() + "/stdin"), QByteArray("/dev/null\n"));
}

void SetupOperationTest::results_data()
{
    // What the script prints and how it ends, and what the caller gets.
    QTest::addColumn<QByteArray>("body");
    // Written as outcome() puts it: a "status ..., error ..." line for a result, the bare message
    // for a failure.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("language");
    const QString malformed = decodeFailure(JsonReader::Error::Kind::Malformed);
    const QString missing = decodeFailure(JsonReader::Error::Kind::Missing);
    QTest::newRow("approved, error null")
        << QByteArray(R"(printf '{"status": "approved", "error": null}\n')") << "status approved, error none"
        << "en";
    QTest::newRow("status with an error")
        << QByteArray(R"(printf '{"status": "needs-analysis", "error": "No plan yet."}')")
        << "status needs-analysis, error No plan yet."
        << "en";
    QTest::newRow("error missing") << QByteArray(R"(printf '{"status": "configured"}')")
                                   << "status configured, error none"
                                   << "en";
    // Both streams are read as one, so even with exit status 0 a warning on the error stream
    // spoils the JSON.
    QTest::newRow("warning beside the answer")
        << QByteArray(
               R"(echo 'DeprecationWarning: old' >&2; printf '{"status": "approved", "error": null}\n')")
        << malformed << "en";
    // The whole output must be one JSON document; the first line is not taken on its own.
    QTest::newRow("two answers")
        << QByteArray(R"(printf '{"status": "a", "error": null}\n{"status": "b", "error": null}\n')")
        << malformed << "en";
    QTest::newRow("an array") << QByteArray("printf '[]'") << malformed << "en";
    QTest::newRow("status missing") << QByteArray(R"(printf '{"error": "x"}')") << missing << "en";
    // A null status counts as missing, whereas one of the wrong type, as in the next row, counts
    // as malformed.
    QTest::newRow("status null") << QByteArray(R"(printf '{"status": null, "error": null}')") << missing
                                 << "en";
    QTest::newRow("status a number") << QByteArray(R"(printf '{"status": 1}')") << malformed << "en";
    // Exit status 0 alone is no success: empty output is not a JSON object.
    QTest::newRow("no output, success") << QByteArray("exit 0") << malformed << "en";
    QTest::newRow("failure, both streams in order")
        << QByteArray("printf 'Traceback\\n'; printf 'ValueError: unknown engine\\n' >&2; exit 1")
        << "Traceback\nValueError: unknown engine\n"
        << "en";
    // The output is 5 + 1300 + 3 = 1308 characters long. Dropping the first 108 leaves 1197 times
    // "a" and "END", which is 1200.
    QTest::newRow("failure keeps the last 1200 characters")
        << QByteArray("printf 'START'; head -c 1300 /dev/zero | tr '\\0' a; printf 'END'; exit 1")
        << QString(1197, 'a') + "END"
        << "en";
    // Octal 377 is the byte 0xFF, which UTF-8 does not use; it becomes the replacement character
    // and the rest of the text survives.
    QTest::newRow("failure output not UTF-8") << QByteArray("printf '\\377bad'; exit 2") << "\uFFFDbad"
                                              << "en";
    QTest::newRow("failure without output")
        << QByteArray("exit 3") << "The engine setup operation failed (exit status 3)."
        << "en";
    // Output of white space counts as none and gives way to the general message. Real output keeps
    // its final line break, as the row with both streams shows.
    QTest::newRow("failure with a blank line only")
        << QByteArray("echo; exit 4") << "The engine setup operation failed (exit status 4)."
        << "en";
    QTest::newRow("failure without output, in Russian")
        << QByteArray("exit 5") << "Операция настройки движка завершилась ошибкой (код выхода 5)."
        << "ru";
}

void SetupOperationTest::results()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QFETCH(QString, language);
    // Comes after init(), which has just set English, and before execute(), whose general failure
    // message follows this preference.
    Preferences::setValue(L10n::preferenceKey, language);
    const QString python = TestSupport::standIn("engine", body + "\n");
    QCOMPARE(outcome([&] {
                 return ProjectSetupRun::execute(folder("results") + "/.quillmark-dashboard",
                                                 Operation::preview("analysis"), folder("framework"), python);
             }),
             expected);
}

void SetupOperationTest::againstTheEngineStandIn()
{
    const QString root = installedProject("standin");

    // The bundled engine on our runtime, off the main thread.
    auto synchronizing = ProjectSetupRun::perform(root, Operation::synchronize(InterfaceLanguage::Russian));
    // Waits for the task and gathers its outcome, either a value or a failure text.
    const auto synchronized = TestSupport::finish(std::move(synchronizing));
    // Checked before the value is touched: a failed comparison leaves the test here and shows the
    // message, and the value is not read.
    QCOMPARE(synchronized.failure, QString());
    QCOMPARE(synchronized.value->status, QStringLiteral("configured"));
    QCOMPARE(synchronized.value->error, std::nullopt);
    // One synchronize operation names no engine and has to reach both, so the language is looked
    // up in each engine's job file.
    for (const QString engine : {"analysis", "documentation"}) {
        const QJsonObject job =
            QJsonDocument::fromJson(TestSupport::readFile(root + "/" + engine + "/.quillmark/setup-job.json"))
                .object();
        QCOMPARE(job.value("language").toString(), QStringLiteral("ru"));
    }

    const QString python = DashboardRuntime::python();
    // An engine that is not ready still gives a result: the status and the engine's own
    // explanation arrive together and nothing is thrown. The text is Russian although init() set
    // the interface to English, so it is passed on as the engine wrote it.
    QCOMPARE(
        outcome([&] {
            return ProjectSetupRun::execute(root, Operation::preview("analysis"), engineFramework(), python);
        }),
        QStringLiteral("status needs-analysis, error Анализ источников ещё не записал config/modules.json."));

    // Must be in place before the preview below, which is expected to find the plan and ask for
    // confirmation.
    TestSupport::writeFile(root + "/documentation/analysis/plan.json", "{\"modules\": []}\n");
    auto previewing = ProjectSetupRun::perform(root, Operation::preview("documentation"));
    const auto previewed = TestSupport::finish(std::move(previewing));
    QCOMPARE(previewed.failure, QString());
    QCOMPARE(previewed.value->status, QStringLiteral("ready-for-user-confirmation"));
    QCOMPARE(previewed.value->error, std::nullopt);
    // The preview also leaves a file behind, so it is more than a query.
    QVERIFY(QFileInfo::exists(root + "/documentation/.quillmark/system-plan.json"));

    // An engine the Store does not know fails the script with its traceback.
    const QString unknown = outcome([&] {
        return ProjectSetupRun::execute(root, Operation::preview("review"), engineFramework(), python);
    });
    // Looks for the closing line only, because the traceback before it holds paths and line
    // numbers that vary. That line comes last and so survives the cut to 1200 characters.
    QVERIFY2(unknown.contains("ValueError: unknown engine: 'review'"), qPrintable(unknown));
}

void SetupOperationTest::aFailingEnginePackage()
{
    const QString framework = folder("failing-engine");
    // The empty file makes the folder a regular Python package, so the failure comes from web.py
    // and not from a package that cannot be found.
    TestSupport::writeFile(framework + "/quillmark_control/__init__.py", "");
    // Fails as soon as the module is imported. The message alone is longer than the limit: the
    // last 1200 characters are 1196 times "x", "END" and the line break.
    TestSupport::writeFile(framework + "/quillmark_control/web.py",
                           "raise RuntimeError('x' * 1500 + 'END')\n");
    const QString message = outcome([&] {
        return ProjectSetupRun::execute(installedProject("failing"), Operation::preview("analysis"),
                                        framework, DashboardRuntime::python());
    });
    // The traceback's start lies more than 1200 characters back.
    QCOMPARE(message.size(), 1200);
    // Prints just the end of the message on failure, which is the part in question.
    QVERIFY2(message.endsWith("xxxEND\n"), qPrintable(message.right(40)));
    QVERIFY(!message.contains("Traceback"));
}

// The wording of a failed start is not fixed here. It is enough that a message arrives and that it
// is not the line of a result.
void SetupOperationTest::anInterpreterThatCannotStart()
{
    const QString message = outcome([&] {
        return ProjectSetupRun::execute(installedProject("no-python"), Operation::preview("analysis"),
                                        engineFramework(), TestSupport::home() + "/missing/python3");
    });
    QVERIFY2(!message.isEmpty() && !message.startsWith("status"), qPrintable(message));
}

QTEST_GUILESS_MAIN(SetupOperationTest)
#include "tst_setupoperation.moc"
