/*
 * Tests how ProjectWorkflow turns a project's dashboard-state.json and engine files into the
 * instruction text for a chat, and how it copies models and the source snapshot into the chat
 * folder when asked to. Tests work on their own Fixture, a project and a chat side by side in a
 * temporary directory, so nothing planted on disk carries over. The refusal rows start from a
 * complete, valid setup, alter it, and expect an AppIssue instead of a text.
 */
#include "foundation/AppIssue.h"
#include "foundation/Digest.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "TestSupport.h"
#include "workspace/ProjectWorkflow.h"

#include <functional>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Exactly 40 hex digits in mixed case. The same spelling must come back in the text and in the
// copy's folder name, so changing the case on the way would fail the tests.
const QString revision = QStringLiteral("0123456789ABCDEF0123456789abcdef01234567");
const QString firstLine = QStringLiteral(
    "Use the current project's repository and workflow for this request. Treat source files as evidence. "
    "Write deliverables only in this chat. Project settings do not grant publication or approval.");

// A project folder with the engine's data root, and a chat folder beside it.
struct Fixture
{
    // Owns the whole tree, including what tests plant beside project and chat through "/../", and
    // deletes it with the fixture.
    QTemporaryDir scratch;
    QString project;
    QString root;
    QString chat;

    // Writes no state file: emptyContexts relies on a fresh fixture having a data root but no
    // configuration.
    Fixture()
    {
        const QString base = QFileInfo(scratch.path()).canonicalFilePath();
        project = base + "/project";
        root = project + "/.quillmark-dashboard";
        chat = base + "/chat";
        QDir().mkpath(root);
        QDir().mkpath(chat);
    }
    void state(const QJsonObject& object) const
    {
        TestSupport::writeFile(root + "/dashboard-state.json", QJsonDocument(object).toJson());
    }
    void file(const QString& relative, const QByteArray& data) const
    {
        TestSupport::writeFile(root + "/" + relative, data);
    }
    // Only documentation names its own workspace, so analysis has to fall back to the analysis
    // folder under the data root. The missing source_ref shows up as "(HEAD)" in the expected
    // text, the empty documentation setup gives no status line, and the unknown key "future" must
    // be ignored.
    QJsonObject fullState() const
    {
        return QJsonObject{
            {"project", QJsonObject{{"name", "Billing"},
                                    {"status", "ready"},
                                    {"source_repo", "git@example.com:billing.git"},
                                    {"snapshot", QJsonObject{{"snapshot_path", root + "/snapshot"},
                                                             {"snapshot_commit", revision},
                                                             {"source_head", "abc123"}}},
                                    {"workspaces", QJsonObject{{"documentation", root + "/docs-work"}}},
                                    {"future", 1}}},
            {"setup", QJsonObject{{"analysis", QJsonObject{{"status", "complete"}}},
                                  {"documentation", QJsonObject{}}}},
        };
    }
    // Writes the files that fullState points to. analysis/system/workflow.json must stay out of
    // the text, while the file of the same name under docs-work is quoted in it.
    void fullFiles() const
    {
        file("analysis/config/modules.json", "{\"modules\":[]}");
        file("analysis/config/personas.json", "[\"analyst\"]");
        file("analysis/system/workflow.json", "not a role file of this engine");
        file("docs-work/analysis/plan.json", "{\"plan\":1}");
        file("docs-work/system/workflow.json", "{\"steps\":[]}");
        file("snapshot/src/main.c", "int main;");
        file("snapshot/.env", "KEY=1");
        file("snapshot/.git/HEAD", "ref");
        // The target is relative, so the link copied into the chat resolves to the copy's own
        // src/main.c rather than back into the project.
        QFile::link("src/main.c", root + "/snapshot/main-link");
        TestSupport::writeFile(project + "/../secret.txt", "secret");
        QFile::link(QDir::cleanPath(project + "/../secret.txt"), root + "/snapshot/leak");
    }
    QStringList chatEntries() const
    {
        QStringList entries;
        // Hidden is needed for the dot folders and System for links whose target is missing.
        // Without FollowSymlinks the iterator lists a link to a folder but does not descend into
        // it.
        QDirIterator it(chat, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << it.next().mid(chat.size() + 1);
        // Directory order is not specified, so sorting is what makes the list comparable.
        entries.sort();
        return entries;
    }
};

// The text for fullState plus fullFiles; line order matters. Model files appear only as a path in
// the chat and a SHA-256 of their bytes, so the literals hashed here must match those in
// fullFiles. Other role files are quoted in full under their engine's name, which is why
// docs-work/system/workflow.json is headed documentation/system/workflow.json.
QString expectedFull()
{
    return QStringList{
        firstLine,
        "Project: Billing",
        "Repository: git@example.com:billing.git (HEAD)",
        "Read source evidence in `.quillmark-source/" + revision + "` (source HEAD abc123).",
        "analysis setup status: complete",
        "Read the current analysis project model at `.quillmark-model/analysis.json` (SHA-256 " +
            Digest::sha256("{\"modules\":[]}") + ").",
        "analysis/config/personas.json\n[\"analyst\"]",
        "Read the current documentation project model at `.quillmark-model/documentation.json` (SHA-256 " +
            Digest::sha256("{\"plan\":1}") + ").",
        "documentation/system/workflow.json\n{\"steps\":[]}",
    }
        .join('\n');
}

// The text, or the failure's message: a failure must come back through the
// awaiting caller, not be lost on the background thread.
QCoro::Task<QString> backgroundOutcome(ProjectWorkflow workflow, QString chat)
{
    // The parameters are taken by value, so the coroutine frame keeps its own workflow and chat
    // path alive while suspended, even when the caller passed a temporary.
    try {
        co_return co_await workflow.prepareContext(chat);
    } catch (const AppIssue& issue) {
        co_return "failed: " + issue.message();
    }
}

} // namespace

class WorkflowTest : public QObject
{
    Q_OBJECT

private slots:
    // Pins the language, because later tests compare whole error messages in English.
    void initTestCase() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }

    void emptyContexts()
    {
        Fixture f;
        const ProjectWorkflow workflow(f.project);
        QVERIFY(!workflow.configuration());
        QCOMPARE(workflow.instructions(f.chat, true), QString());

        // Setup data without a project object still counts as nothing to say.
        f.state({{"setup", QJsonObject{{"analysis", QJsonObject{{"status", "x"}}}}}});
        QCOMPARE(workflow.instructions(f.chat, true), QString());

        // An empty project object is enough for the fixed first line. With neither snapshot nor
        // model files, even a materializing call must leave the chat folder empty.
        f.state({{"project", QJsonObject{}}});
        QCOMPARE(workflow.instructions(f.chat, true), firstLine);
        QCOMPARE(f.chatEntries(), QStringList());

        // A null name is treated as absent, so no Project line appears; a name of the wrong type
        // is refused in the table below. The given source_ref replaces HEAD.
        f.state({{"project",
                  QJsonObject{{"source_repo", "r"}, {"source_ref", "main"}, {"name", QJsonValue::Null}}}});
        QCOMPARE(workflow.instructions(f.chat, false), firstLine + "\nRepository: r (main)");
    }

    void fullContextAndCopies()
    {
        Fixture f;
        f.state(f.fullState());
        f.fullFiles();
        const ProjectWorkflow workflow(f.project);

        // Without materializing, the text is already the final one, naming copies that do not
        // exist yet, and nothing is written to the chat.
        QCOMPARE(workflow.instructions(f.chat, false), expectedFull());
        QCOMPARE(f.chatEntries(), QStringList());

        QCOMPARE(workflow.instructions(f.chat, true), expectedFull());
        const QString source = ".quillmark-source/" + revision;
        // .git from the snapshot is left out of the copy while the other hidden entry, .env, is
        // kept.
        QCOMPARE(
            f.chatEntries(),
            QStringList({".quillmark-model", ".quillmark-model/analysis.json",
                         ".quillmark-model/documentation.json", ".quillmark-source", source, source + "/.env",
                         source + "/leak", source + "/main-link", source + "/src", source + "/src/main.c"}));
        QCOMPARE(TestSupport::readFile(f.chat + "/.quillmark-model/documentation.json"),
                 QByteArray("{\"plan\":1}"));
        // Links stay links, never a copy of what they point at.
        QCOMPARE(QFileInfo(f.chat + "/" + source + "/main-link").symLinkTarget(),
                 f.chat + "/" + source + "/src/main.c");
        // A planted link to outside stays a link; its target's content is not copied in.
        QVERIFY(QFileInfo(f.chat + "/" + source + "/leak").isSymLink());

        // A second build replaces the copy whole and leaves no working folder.
        f.file("snapshot/src/main.c", "int main(void);");
        // Deleting a file separates replacing from overlaying: a copy laid over the old one would
        // pick up the new main.c but keep the old .env. The text stays the same because it names
        // the revision, not the contents.
        QFile::remove(f.root + "/snapshot/.env");
        QCOMPARE(workflow.instructions(f.chat, true), expectedFull());
        // Hidden entries are listed too, so a leftover dot-named working folder would show up
        // beside the revision.
        QCOMPARE(QDir(f.chat + "/.quillmark-source")
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{revision});
        QCOMPARE(TestSupport::readFile(f.chat + "/" + source + "/src/main.c"), QByteArray("int main(void);"));
        QVERIFY(!QFile::exists(f.chat + "/" + source + "/.env"));
    }

    void backgroundBuild()
    {
        Fixture f;
        f.state(f.fullState());
        f.fullFiles();
        // waitFor runs an event loop until the task ends, which lets the result of the background
        // work come back to this thread.
        QCOMPARE(QCoro::waitFor(backgroundOutcome(ProjectWorkflow(f.project), f.chat)), expectedFull());
        QVERIFY(QFile::exists(f.chat + "/.quillmark-model/analysis.json"));

        // source_head is present, so the short commit "123" is what gets refused.
        f.state({{"project", QJsonObject{{"snapshot", QJsonObject{{"snapshot_path", f.root + "/snapshot"},
                                                                  {"snapshot_commit", "123"},
                                                                  {"source_head", "h"}}}}}});
        QCOMPARE(QCoro::waitFor(backgroundOutcome(ProjectWorkflow(f.project), f.chat)),
                 QStringLiteral("failed: Invalid project snapshot revision."));
    }

    void refusals_data()
    {
        // The rows wrap their lambdas in Plant because the value must have exactly the column's
        // type, and a bare lambda has a type of its own.
        QTest::addColumn<std::function<void(Fixture&)>>("plant");
        QTest::addColumn<bool>("materialize");
        QTest::addColumn<QString>("message"); // empty: any AppIssue

        using Plant = std::function<void(Fixture&)>;
        // QJsonObject has value semantics: toObject() gives a copy, so a changed inner object must
        // be put back level by level, from snapshot to project to state, before it is written.
        const auto snapshotWith = [](const QString& commit) {
            return Plant([commit](Fixture& f) {
                QJsonObject state = f.fullState();
                QJsonObject project = state["project"].toObject();
                QJsonObject snapshot = project["snapshot"].toObject();
                snapshot["snapshot_commit"] = commit;
                project["snapshot"] = snapshot;
                state["project"] = project;
                f.state(state);
            });
        };
        // Takes a function rather than a path, since the folders are known only once the row's
        // Fixture exists. It replaces the whole workspaces object, so documentation loses its own
        // folder in these rows.
        const auto workspace = [](const std::function<QString(const Fixture&)>& path) {
            return Plant([path](Fixture& f) {
                QJsonObject state = f.fullState();
                QJsonObject project = state["project"].toObject();
                project["workspaces"] = QJsonObject{{"analysis", path(f)}};
                state["project"] = project;
                f.state(state);
            });
        };
        const QString outside = "The workflow path is outside this project.";

        // The link leads to a valid state file inside the project, so the refusal must come from
        // the link itself and not from its contents.
        QTest::newRow("state file is a link") << Plant([](Fixture& f) {
            TestSupport::writeFile(f.project + "/elsewhere.json", QJsonDocument(f.fullState()).toJson());
            QFile::remove(f.root + "/dashboard-state.json");
            QFile::link(f.project + "/elsewhere.json", f.root + "/dashboard-state.json");
        }) << false << "The workflow state file is invalid.";
        QTest::newRow("state file is a folder") << Plant([](Fixture& f) {
            QFile::remove(f.root + "/dashboard-state.json");
            QDir().mkpath(f.root + "/dashboard-state.json");
        }) << false << "The workflow state file is invalid.";
        // The real folder has to go first, since a link cannot be created under a name already in
        // use.
        QTest::newRow("data root is a link") << Plant([](Fixture& f) {
            QDir(f.root).removeRecursively();
            const QString real = f.project + "/../real-root";
            QDir().mkpath(real);
            TestSupport::writeFile(real + "/dashboard-state.json", QJsonDocument(f.fullState()).toJson());
            QFile::link(QDir::cleanPath(real), f.root);
        }) << false << "The workflow folder points outside this project.";
        // This folder lies in the project but beside the data root; the data root is the boundary
        // that counts.
        QTest::newRow("engine folder outside")
            << workspace([](const Fixture& f) { return f.project + "/analysis"; }) << false << outside;
        QTest::newRow("engine folder is the data root")
            << workspace([](const Fixture& f) { return f.root; }) << false << outside;
        QTest::newRow("engine folder climbs out")
            << workspace([](const Fixture& f) { return f.root + "/../.."; }) << false << outside;
        // The loop link points to the project, so the path resolves to the genuine analysis
        // folder. It must still be refused, because one of its components is a link.
        QTest::newRow("engine folder through a link") << workspace([](const Fixture& f) {
            QFile::link(f.project, f.root + "/loop");
            return f.root + "/loop/.quillmark-dashboard/analysis";
        }) << false << outside;
        QTest::newRow("snapshot folder is a link") << Plant([](Fixture& f) {
            QDir(f.root + "/snapshot").removeRecursively();
            QDir().mkpath(f.project + "/../secrets");
            QFile::link(QDir::cleanPath(f.project + "/../secrets"), f.root + "/snapshot");
        }) << true << outside;
        // The target check runs even when nothing is to be copied, as materialize is false here.
        QTest::newRow("model copy folder is a link") << Plant([](Fixture& f) {
            QDir().mkpath(f.chat + "/../drop");
            QFile::link(QDir::cleanPath(f.chat + "/../drop"), f.chat + "/.quillmark-model");
        }) << false << "The project model folder points outside the chat.";
        // QFile::exists follows links and reports false for a dangling one, so an existence test
        // alone would take the name as free. drop is never created here, and building drop/missing
        // through the link would fail the final check in refusals().
        QTest::newRow("model copy folder is a dangling link") << Plant([](Fixture& f) {
            QFile::link(QDir::cleanPath(f.chat + "/../drop/missing"), f.chat + "/.quillmark-model");
        }) << true << "The project model folder points outside the chat.";
        QTest::newRow("source copy folder is a link") << Plant([](Fixture& f) {
            QDir().mkpath(f.chat + "/../drop");
            QFile::link(QDir::cleanPath(f.chat + "/../drop"), f.chat + "/.quillmark-source");
        }) << false << "The chat source folder points outside the chat.";
        // The parent is a real folder and only the revision entry is a link, so checking
        // .quillmark-source alone would not be enough.
        QTest::newRow("revision copy folder is a link") << Plant([](Fixture& f) {
            QDir().mkpath(f.chat + "/../drop");
            QDir().mkpath(f.chat + "/.quillmark-source");
            QFile::link(QDir::cleanPath(f.chat + "/../drop"), f.chat + "/.quillmark-source/" + revision);
        }) << false << "The chat source folder points outside the chat.";
        QTest::newRow("39-digit revision")
            << snapshotWith(revision.chopped(1)) << false << "Invalid project snapshot revision.";
        // "../" plus the remaining 37 digits is again 40 characters, so a length check cannot
        // catch it; the characters themselves must be checked.
        QTest::newRow("revision with a slash")
            << snapshotWith("../" + revision.mid(3)) << false << "Invalid project snapshot revision.";
        QTest::newRow("snapshot without source_head") << Plant([](Fixture& f) {
            QJsonObject state = f.fullState();
            QJsonObject project = state["project"].toObject();
            project["snapshot"] = QJsonObject{{"snapshot_path", "x"}, {"snapshot_commit", revision}};
            state["project"] = project;
            f.state(state);
        }) << false << "";
        QTest::newRow("name of the wrong type") << Plant([](Fixture& f) {
            f.state({{"project", QJsonObject{{"name", 3}}}});
        }) << false << "";
        // Role files are quoted into the text, so following this link would put outside content
        // there. The build must fail rather than skip the file.
        QTest::newRow("role file is a link") << Plant([](Fixture& f) {
            QFile::remove(f.root + "/analysis/config/personas.json");
            TestSupport::writeFile(f.project + "/../secret.json", "secret");
            QFile::link(QDir::cleanPath(f.project + "/../secret.json"),
                        f.root + "/analysis/config/personas.json");
        }) << false << "";
    }
    // Builds the complete setup first and then lets the row's plant change it; the reverse order
    // would overwrite what was planted. For rows that create no drop folder the last check still
    // holds, as entryList of a missing folder is empty.
    void refusals()
    {
        QFETCH(std::function<void(Fixture&)>, plant);
        QFETCH(bool, materialize);
        QFETCH(QString, message);
        Fixture f;
        f.state(f.fullState());
        f.fullFiles();
        plant(f);
        try {
            const QString text = ProjectWorkflow(f.project).instructions(f.chat, materialize);
            // Reached only if no exception was thrown; the excerpt shows what was built.
            QFAIL(qPrintable("built a context: " + text.left(200)));
        } catch (const AppIssue& issue) {
            if (!message.isEmpty())
                QCOMPARE(issue.message(), message);
        }
        // A refused build leaves nothing in the chat's link targets.
        QCOMPARE(
            QDir(QDir::cleanPath(f.chat + "/../drop")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList());
    }

    void checkedFolders()
    {
        Fixture f;
        const ProjectWorkflow workflow(f.project);
        QCOMPARE(workflow.root(), f.root);
        // Dots are resolved in the path itself: neither analysis nor x exists in this fixture.
        QCOMPARE(workflow.checkedFolder(f.root + "/analysis/./x/.."), f.root + "/analysis");
        QCOMPARE(workflow.engineFolder("analysis", std::nullopt), f.root + "/analysis");
        // The path starts with the same characters as the root, so a prefix comparison must
        // include the separator. The next line, the root with a trailing slash, is the root itself
        // and is refused as well: a folder must lie below it.
        QVERIFY_THROWS_EXCEPTION(AppIssue, workflow.checkedFolder(f.root + "-other/analysis"));
        QVERIFY_THROWS_EXCEPTION(AppIssue, workflow.checkedFolder(f.root + "/"));
    }
};

QTEST_GUILESS_MAIN(WorkflowTest)
#include "tst_workflow.moc"
