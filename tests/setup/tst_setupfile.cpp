// Which file references in a chat are a project's engine setup files.
#include "setup/SetupFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Checks one yes-or-no question about paths, row by row: does a file belong to the engine setup of
// a given project? The data function lists paths with the expected answer, and the test function
// turns each into an absolute path under a folder of its own, makes the symbolic link where a row
// asks for one, and compares. Rows come in near pairs, so that a rule's edge shows beside its
// plain case.
class SetupFileTest : public QObject
{
    Q_OBJECT
private slots:
    void isSetupFile_data();
    void isSetupFile();
};

void SetupFileTest::isSetupFile_data()
{
    // `file` is relative to the test's folder, which holds the project
    // "project" (data root "project/.quillmark-dashboard", written "@" here)
    // and a folder "outside". With a `link` the file is made a symbolic link
    // to that path, relative to the same folder.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("expected");
    // The path is copied first because replace() changes the string in place. Only `file` gets the
    // "@" expanded; a `link` has to be spelled out in full.
    const auto row = [](const char* name, const QString& file, bool expected, const QString& link = {}) {
        QString path = file;
        QTest::newRow(name) << path.replace('@', "project/.quillmark-dashboard") << link << expected;
    };
    row("template", "@/analysis/templates/epic.md", true);
    row("template in a subfolder", "@/analysis/templates/deep/er/epic.md", true);
    row("template in capitals", "@/analysis/templates/epic.MD", false);
    row("template without a name", "@/analysis/templates/.md", false);
    row("template backup", "@/analysis/templates/epic.md.bak", false);
    row("config JSON", "@/analysis/config/workflow.json", true);
    row("config JSON in capitals", "@/analysis/config/workflow.JSON", false);
    row("config text", "@/analysis/config/notes.txt", false);
    row("system JSON", "@/documentation/system/personas.json", true);
    row("system JSON in a subfolder", "@/documentation/system/roles/lead.json", true);
    row("plan", "@/documentation/analysis/plan.json", true);
    row("plan in a subfolder", "@/documentation/analysis/v2/plan.json", true);
    row("analysis inventory", "@/analysis/analysis/inventory.json", true);
    row("other analysis file", "@/analysis/analysis/sources.json", false);
    row("knowledge inventory", "@/documentation/knowledge/inventory.json", true);
    row("other knowledge file", "@/documentation/knowledge/plan.json", false);
    row("system plan", "@/analysis/.quillmark/system-plan.json", true);
    row("preview", "@/documentation/.quillmark/preview.html", true);
    row("engine file in a subfolder", "@/analysis/.quillmark/old/project.json", true);
    row("other engine file", "@/analysis/.quillmark/state.json", false);
    row("other folder", "@/analysis/src/config/workflow.json", false);
    row("unknown engine", "@/review/config/workflow.json", false);
    row("engine folder file", "@/analysis/AGENTS.md", false);
    row("the deciding folder itself", "@/analysis/config", false);
    row("the data root itself", "@", false);
    row("source setup", "@/source-setups/main/documentation/system/workflow.json", true);
    row("source setup template", "@/source-setups/main/analysis/templates/a.md", true);
    // Here "documentation" takes the place of the setup's name, which leaves "system" where the
    // engine is expected.
    row("source setup without a name", "@/source-setups/documentation/system/workflow.json", false);
    row("source setup, unknown engine", "@/source-setups/main/review/system/workflow.json", false);
    row("source setup, deciding folder", "@/source-setups/main/analysis/config", false);
    row("dot-dot inside", "@/analysis/templates/../config/modules.json", true);
    // The first ".." cancels "analysis" and the second leaves the data root, so this is
    // project/analysis/config/modules.json, the path of the row "outside the data root".
    row("dot-dot out of the data root", "@/analysis/../../analysis/config/modules.json", false);
    row("outside the data root", "project/analysis/config/modules.json", false);
    row("other project's data root", "other/.quillmark-dashboard/analysis/config/modules.json", false);
    // Both link rows expect the answer of the place the link points to, not of the place where it
    // lies.
    row("link inside resolving outside", "@/analysis/config/linked.json", false, "outside/linked.json");
    row("link outside resolving inside", "outside/alias.json", true,
        "project/.quillmark-dashboard/analysis/config/modules.json");
}

void SetupFileTest::isSetupFile()
{
    QFETCH(QString, file);
    QFETCH(QString, link);
    QFETCH(bool, expected);
    // Canonical, so that a link in the home folder's own path cannot affect the comparison of file
    // and project.
    const QString base = QDir(TestSupport::home()).canonicalPath() + "/setup-file";
    // The links need their parent folders to exist. The rows' files are not created here, so the
    // answers must not depend on a file being there.
    QDir().mkpath(base + "/project/.quillmark-dashboard/analysis/config");
    QDir().mkpath(base + "/outside");
    if (!link.isEmpty()) {
        // QFile::link() fails when the name is taken, so a link left by an earlier run has to go
        // first.
        QFile::remove(base + "/" + file);
        QVERIFY(QFile::link(base + "/" + link, base + "/" + file));
    }
    QCOMPARE(SetupFiles::isSetupFile(base + "/" + file, base + "/project"), expected);
}

QTEST_GUILESS_MAIN(SetupFileTest)
#include "tst_setupfile.moc"
