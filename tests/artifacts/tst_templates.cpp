/*
 * Exercises the artifact template library: which template files a load finds and which source
 * wins, which template fits a page, epic or task, and what the instructions, the fingerprint and
 * the violation messages contain. Load tests write files below one temporary folder and read them
 * back through a common helper, while selection and violation tests mostly build a library in
 * memory. Errors are compared by their text, so the language preference, which is state shared by
 * the tests, returns to English before each test function and data row. The last tests apply the
 * same calls to the templates shipped with the application.
 */
#include "artifacts/ArtifactTemplates.h"
#include "artifacts/ReviewCatalog.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/Resources.h"
#include "TestSupport.h"
#include "workspace/ProjectWorkflow.h"

#include <fcntl.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using Templates = ArtifactTemplates;
using Template = ArtifactTemplates::Template;
using Section = ArtifactTemplates::Section;

// Qt Test stores column values in QVariant, so both types must be known to the meta-type system
// before the data slots can declare columns of them.
Q_DECLARE_METATYPE(ArtifactTemplates)
Q_DECLARE_METATYPE(PublicationItem)

namespace {

// Creates missing parent folders and replaces a file that already exists, which lets a test
// rewrite its state file between two loads. A file that cannot be opened ends the whole run, since
// a test with missing input would report a misleading result.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

// The library as a chat loads it: the engine workspaces come from the
// project's workflow configuration.
Templates load(const QString& folder, const std::optional<QString>& project,
               const std::optional<QString>& engine)
{
    // A missing project or engine is passed on as an empty optional, so a test can leave out
    // either source.
    return Templates::load(folder, project, ProjectWorkflow::workspaceFolders, engine);
}

void setLanguage(const char* code)
{
    Preferences::setValue(L10n::preferenceKey, QString::fromLatin1(code));
}

// Builds a template without a file. The sections are given by hand and not parsed from the body,
// so the two may differ. An empty name becomes a project name such as "Project ·
// templates/epic.md"; a test that needs the treatment of bundled templates has to pass its own
// name.
Template make(const QString& id, QList<Section> sections = {}, const QString& body = "body",
              const QString& name = {})
{
    return Template{id, name.isEmpty() ? "Project · templates/" + id + ".md" : name, body,
                    std::move(sections)};
}

// Entries are keyed by id, so a second template with the same id would replace the first. The path
// bindings and case kinds stay empty until a test adds them.
Templates library(const QList<Template>& templates)
{
    Templates result;
    for (const Template& entry : templates)
        result.templates.insert(entry.id, entry);
    return result;
}

// A page has no parent, and its path serves as its identifier too. Epics and tasks in the tests
// below add a suffix such as "#epic" to the path instead.
PublicationItem page(const QString& path, const QString& title, const QString& body = "text")
{
    return PublicationItem(path, PublicationKind::Page, title, body, std::nullopt, path);
}

// Runs the work and returns the message of the AppIssue it throws, or an empty string if nothing
// is thrown. A test row that expects an empty message therefore expects success. Exceptions of
// other types pass through and fail the test.
QString failure(const std::function<void()>& work)
{
    try {
        work();
    } catch (const AppIssue& issue) {
        return issue.message();
    }
    return {};
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class TemplatesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Number of the latest case folder. badCases also uses it, after calling fresh(), to name a
    // matching folder outside the project.
    int m_counter = 0;

    // Returns a new folder for each call, so files from one row cannot influence the next. The
    // folders are siblings below m_dir, which gives the link tests a place that is outside a
    // project but still removed with the temporary folder.
    QString fresh()
    {
        const QString path = m_dir.path() + "/case" + QString::number(++m_counter);
        QDir().mkpath(path);
        return path;
    }

private slots:
    void init() { setLanguage("en"); }

    // --- library sources and their order ---

    void overrideOrder_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("layers");
        QTest::addColumn<QString>("winner");
        // Ordered from weakest to strongest: a template in a later layer replaces one with the
        // same id from an earlier layer. The overlay takes part in Russian and is passed over in
        // English.
        const QStringList all{"engine", "overlay", "chat", "workspace", "project"};
        QTest::newRow("engine only") << "en" << QStringList{"engine"}
                                     << "Bundled · analysis-system/templates/epic.md";
        QTest::newRow("overlay ignored in English")
            << "en" << QStringList{"engine", "overlay"} << "Bundled · analysis-system/templates/epic.md";
        QTest::newRow("overlay wins in Russian") << "ru" << QStringList{"engine", "overlay"}
                                                 << "Bundled · analysis-system/locales/ru/templates/epic.md";
        // The suffix is added by the test and is not part of a template name; it tells apart two
        // layers that produce the same name.
        QTest::newRow("chat over engine")
            << "ru" << QStringList{"engine", "overlay", "chat"} << "Project · templates/epic.md#chat";
        QTest::newRow("workspace over chat") << "en" << QStringList{"engine", "chat", "workspace"}
                                             << "Project · .quillmark-dashboard/analysis/templates/epic.md";
        QTest::newRow("project root last") << "ru" << all << "Project · templates/epic.md#project";
    }
    void overrideOrder()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, layers);
        QFETCH(QString, winner);
        setLanguage(qPrintable(language));
        const QString base = fresh();
        const QString engine = base + "/engine", chat = base + "/chat", project = base + "/project";
        QDir().mkpath(chat);
        QDir().mkpath(project);
        // This template has no counterpart in the other layers. It must survive in each row, which
        // shows that sources are merged by id and that a Russian load falls back to the English
        // file where the overlay has none.
        write(engine + "/documentation-system/templates/glossary.md", "# G\n## Terms\n");
        if (layers.contains("engine"))
            write(engine + "/analysis-system/templates/epic.md", "# E\n## Summary\n");
        if (layers.contains("overlay"))
            write(engine + "/analysis-system/locales/ru/templates/epic.md", "# Э\n## Кратко\n");
        if (layers.contains("chat"))
            write(chat + "/templates/epic.md", "# chat\n");
        if (layers.contains("workspace"))
            write(project + "/.quillmark-dashboard/analysis/templates/epic.md", "# workspace\n");
        if (layers.contains("project"))
            write(project + "/templates/epic.md", "# project\n");
        const Templates loaded = load(chat, project, engine);
        QString name = loaded.templates.value("epic").name;
        // The chat folder and the project root both yield "Project · templates/epic.md", so the
        // body has to show which one was read: "# chat" gives the suffix #chat, anything else
        // #project.
        if (name == "Project · templates/epic.md")
            name += loaded.templates.value("epic").body.contains("chat") ? "#chat" : "#project";
        QCOMPARE(name, winner);
        QCOMPARE(loaded.templates.value("glossary").name,
                 QString("Bundled · documentation-system/templates/glossary.md"));
    }

    void emptyAndSameFolder()
    {
        const QString chat = fresh();
        // No templates folder and no engine make an empty library, not an error.
        QVERIFY(load(chat, std::nullopt, std::nullopt).templates.isEmpty());
        // A project folder equal to the chat folder is read once, as the project root.
        write(chat + "/templates/note.md", "# N\n## Body\n");
        // The trailing slash makes the second path differ from the chat folder as text although
        // both name the same folder.
        for (const std::optional<QString>& project :
             {std::optional<QString>(), std::optional<QString>(chat + "/")}) {
            const Templates loaded = load(chat, project, std::nullopt);
            QCOMPARE(loaded.templates.keys(), QStringList({"note"}));
            QCOMPARE(loaded.templates.value("note").name, QString("Project · templates/note.md"));
        }
    }

    void libraryFiles()
    {
        const QString root = fresh();
        // The first four files are Markdown and still must not become templates. Two of them sit
        // in subfolders, so the names are checked below the top folder as well.
        write(root + "/templates/README.md", "# r\n");
        write(root + "/templates/sub/Agents.MD", "# a\n");
        write(root + "/templates/skill.markdown", "# s\n");
        write(root + "/templates/x/automation-worker.md", "# w\n");
        write(root + "/templates/jira/Epic.MD", "# Title\n## {{name}} notes\n### Scope\n#### Deep\n");
        // A hidden folder and a file with another extension are passed over without an error.
        write(root + "/templates/.hidden/epic.md", "# hidden\n");
        write(root + "/templates/notes.txt", "# txt\n");
        write(root + "/templates/glossary.md", "# first\n");
        write(root + "/templates/Glossary.markdown", "# second\n");
        write(root + "/outside.md", "# outside\n");
        // A linked file is skipped even though its target exists, while a linked templates folder
        // ends the load, as libraryFailures shows.
        QVERIFY(QFile::link(root + "/outside.md", root + "/templates/linked.md"));
        const Templates loaded = load(root, std::nullopt, std::nullopt);
        // The id comes from the path below the templates folder without its extension, turned into
        // a slug: "jira/Epic.MD" gives "jira-epic". The two glossary files collapse into one id
        // this way.
        QCOMPARE(loaded.templates.keys(), QStringList({"glossary", "jira-epic"}));
        // "Glossary.markdown" sorts before "glossary.md": the later file wins.
        QCOMPARE(loaded.templates.value("glossary").body, QString("# first\n"));
        // Of the four headings in the file two remain. The level 1 title is not a section, and
        // "{{name}} notes" is dropped because a heading with a placeholder has no fixed text to
        // look for.
        QCOMPARE(loaded.templates.value("jira-epic").sections, (QList<Section>{{3, "Scope"}, {4, "Deep"}}));
        QCOMPARE(loaded.templates.value("jira-epic").name, QString("Project · templates/jira/Epic.MD"));
    }

    // Such names can neither be shown nor opened again through a text path.
    void namesThatAreNotUtf8AreSkipped()
    {
        const QString root = fresh();
        write(root + "/templates/epic.md", "# E\n## S\n");
        write(root + "/cases/c/r001/case.json",
              R"({"artifacts":[{"filename":"a.md","kind":"page","template":"epic.md"}]})");
        // A lone E9 byte is not valid UTF-8. One such name is placed at each level the load walks
        // through: templates, cases and the revisions of a case. The readable neighbours must
        // still be found.
        TestSupport::makeRawEntry(root + "/templates", "caf\xE9.md", false, "# E\n## S\n");
        TestSupport::makeRawEntry(root + "/templates", "caf\xE9", true);
        TestSupport::makeRawEntry(root + "/cases", "caf\xE9", true);
        TestSupport::makeRawEntry(root + "/cases/c", "r00\xE9", true);
        const Templates loaded = load(root, std::nullopt, std::nullopt);
        QCOMPARE(loaded.templates.keys(), QStringList({"epic"}));
        // An artifact of kind page in a case file is bound by its name below deliverables/, and
        // the value is the template id without the extension.
        QCOMPARE(loaded.paths.value("deliverables/a.md"), QString("epic"));
    }

    void libraryFailures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("templates folder is a link")
            << "link"
            << "The template directory must be inside its workspace: templates";
        QTest::newRow("blank template") << "blank"
                                        << "Empty artifact template: templates/x.md";
        QTest::newRow("template not utf-8") << "latin1"
                                            << "Save templates/x.md as UTF-8 Markdown before reviewing it.";
        QTest::newRow("workspace link out of project")
            << "workspace"
            << "The template directory must be inside its workspace: .quillmark-dashboard/analysis/templates";
    }
    void libraryFailures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        const QString root = fresh();
        // The target lies in the same root, and the load is refused all the same: what counts is
        // that the resolved folder is no longer the templates folder of its workspace.
        if (setup == "link") {
            write(root + "/real/epic.md", "# e\n");
            QVERIFY(QFile::link(root + "/real", root + "/templates"));
        } else if (setup == "blank") {
            // Spaces, tabs and line breaks alone count as an empty template.
            write(root + "/templates/x.md", "\n  \n\t\n");
        } else if (setup == "latin1") {
            // The last byte would have to start a longer UTF-8 sequence, and nothing follows it.
            write(root + "/templates/x.md", "caf\xE9");
        } else {
            // The target is below the root but outside the analysis workspace, so the boundary is
            // drawn around the workspace that owns the templates folder.
            write(root + "/elsewhere/epic.md", "# e\n");
            QDir().mkpath(root + "/.quillmark-dashboard/analysis");
            QVERIFY(QFile::link(root + "/elsewhere", root + "/.quillmark-dashboard/analysis/templates"));
        }
        QCOMPARE(failure([&] { load(root, std::nullopt, std::nullopt); }), message);
        // A second load after the switch has to give the Russian sentence, so the text is chosen
        // when the error arises. The folder name in it stays untranslated.
        setLanguage("ru");
        if (setup == "link")
            QCOMPARE(failure([&] { load(root, std::nullopt, std::nullopt); }),
                     QString("Папка шаблонов должна находиться внутри рабочего пространства: templates"));
    }

    void workspaceOutsideProjectFails()
    {
        const QString root = fresh();
        QDir().mkpath(root + "/.quillmark-dashboard");
        // The foreign folder stays empty, so the error must come from where the workspace resolves
        // to and not from a template in it.
        QDir().mkpath(m_dir.path() + "/foreign");
        QVERIFY(QFile::link(m_dir.path() + "/foreign", root + "/.quillmark-dashboard/analysis"));
        QCOMPARE(failure([&] { load(root, std::nullopt, std::nullopt); }),
                 QString("The workflow path is outside this project."));

        // A link above the project is no escape.
        const QString real = fresh();
        write(real + "/.quillmark-dashboard/analysis/templates/flow.md", "# F\n## Steps\n");
        QVERIFY(QFile::link(real, m_dir.path() + "/linked-project"));
        // Here the project folder itself is reached through a link. Project and workspace resolve
        // below the same real folder, so the workspace counts as inside, and the template name is
        // still relative to the project.
        const Templates loaded = load(m_dir.path() + "/linked-project", std::nullopt, std::nullopt);
        QCOMPARE(loaded.templates.value("flow").name,
                 QString("Project · .quillmark-dashboard/analysis/templates/flow.md"));
    }

    void configuredWorkspaceFolders()
    {
        // The state file moves the analysis engine's work folder; its
        // templates are read there and the standard place is ignored.
        const QString root = fresh();
        const QString data = root + "/.quillmark-dashboard";
        write(data + "/analysis/templates/flow.md", "# Standard\n## Steps\n");
        write(data + "/custom-analysis/templates/flow.md", "# Configured\n## Steps\n");
        // The configured path is absolute; arg() puts the temporary folder into the JSON text in
        // place of %1.
        write(data + "/dashboard-state.json",
              QString(R"({"project":{"workspaces":{"analysis":"%1/custom-analysis"}}})").arg(data).toUtf8());
        const Templates loaded = load(root, std::nullopt, std::nullopt);
        QCOMPARE(loaded.templates.value("flow").name,
                 QString("Project · .quillmark-dashboard/custom-analysis/templates/flow.md"));
        // Both files have the id "flow", so the body confirms that the configured folder was read
        // and not just named.
        QCOMPARE(loaded.templates.value("flow").body, QString("# Configured\n## Steps\n"));

        // A configured folder outside the data root ends the load.
        write(root + "/elsewhere/templates/flow.md", "# Elsewhere\n");
        // This folder is below the project root and still refused, so the limit for a configured
        // workspace is .quillmark-dashboard and not the root.
        write(data + "/dashboard-state.json",
              QString(R"({"project":{"workspaces":{"analysis":"%1/elsewhere"}}})").arg(root).toUtf8());
        QCOMPARE(failure([&] { load(root, std::nullopt, std::nullopt); }),
                 QString("The workflow path is outside this project."));

        // A state file that cannot be read as a configuration is no success.
        const QString malformed(
            "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
        // The text breaks off inside an array, so it is no JSON at all. The next case is valid
        // JSON with a number in place of a path. Both have to give the same message, because
        // silently using the standard folder would hide the broken configuration.
        write(data + "/dashboard-state.json", "{\"project\": [");
        QCOMPARE(failure([&] { load(root, std::nullopt, std::nullopt); }), malformed);
        write(data + "/dashboard-state.json", R"({"project":{"workspaces":{"analysis":7}}})");
        QCOMPARE(failure([&] { load(root, std::nullopt, std::nullopt); }), malformed);
    }

    void slug_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces") << "Business Process"
                                << "business-process";
        QTest::newRow("underscore and dot") << "API_contract.final"
                                            << "api-contract-final";
        QTest::newRow("cyrillic") << "Требования"
                                  << "требования";
        // A text of separators alone leaves an empty slug. Callers must expect that: articlePlan
        // has a page of type "--", which gets no binding.
        QTest::newRow("dashes only") << "--"
                                     << "";
        QTest::newRow("path") << "jira/Epic"
                              << "jira-epic";
        // The accent here is a separate combining character, not a letter. It must stay attached
        // to its "e" and not be taken for a separator.
        QTest::newRow("marks kept") << QString("Cafe\u0301 menu") << QString("cafe\u0301-menu");
    }
    void slug()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Templates::slug(text), expected);
    }

    void relative_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "a/b.md" << true;
        // Refused are the empty text, an absolute path, a backslash, an empty component in the
        // middle or at the end, and components that begin with a dot, which covers "..", "." and
        // hidden folders. The empty text gets a readable row name, as its own value would leave
        // the name blank.
        for (const char* bad : {"", "/a.md", "a\\b.md", "a//b.md", "a/", "../a.md", "./a.md", ".hidden/a.md"})
            QTest::newRow(bad[0] ? bad : "empty") << QString(bad) << false;
    }
    void relative()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(Templates::relative(text), accepted);
    }

    // --- article plan and analysis cases ---

    void articlePlan()
    {
        const QString root = fresh();
        const QString ws = root + "/.quillmark-dashboard/documentation";
        write(ws + "/templates/requirements.md", "# R\n## Scope\n### Details\n");
        // Two article types share one template file, one with its own section list and one
        // without. Of the four pages just the first is usable: "../x.md" is no acceptable relative
        // path, "--" leaves an empty slug and the last has no path. Those three are skipped
        // without an error, and the unknown key "extra" is ignored.
        write(ws + "/analysis/plan.json", R"({"article_types":[
            {"id":"Release Spec","template":"requirements.md","required_sections":["Scope","Risks"]},
            {"id":"Plain","template":"requirements.md"}],
          "pages":[{"path":"overview.md","type":"Product Overview"},{"path":"../x.md","type":"t"},
            {"path":"y.md","type":"--"},{"type":"only"}], "extra":1})");
        const Templates loaded = load(root, std::nullopt, std::nullopt);
        // An article type becomes a template of its own, with the slug of its id as key: "Release
        // Spec" is found as "release-spec".
        const Template spec = loaded.templates.value("release-spec");
        // The listed sections replace the headings of the file. They get level 2 and keep their
        // order; "Risks" is accepted although the file has no such heading, and "Details" is gone.
        QCOMPARE(spec.sections, (QList<Section>{{2, "Scope"}, {2, "Risks"}}));
        QCOMPARE(spec.name,
                 QString("Project · .quillmark-dashboard/documentation/templates/requirements.md"));
        // Body and name still come from the template file, so two ids can share one text. The
        // instructions rely on this when they group equal templates.
        QCOMPARE(spec.body, loaded.templates.value("requirements").body);
        QCOMPARE(loaded.templates.value("plain").sections, loaded.templates.value("requirements").sections);
        QCOMPARE(loaded.templates.value("requirements").sections,
                 (QList<Section>{{2, "Scope"}, {3, "Details"}}));
        // A single usable page yields three bindings, one each for docs and drafts in the
        // documentation workspace and one for deliverables, so the page keeps its type wherever it
        // is written.
        QCOMPARE(loaded.paths,
                 (QMap<QString, QString>{
                     {".quillmark-dashboard/documentation/docs/overview.md", "product-overview"},
                     {".quillmark-dashboard/documentation/drafts/overview.md", "product-overview"},
                     {"deliverables/overview.md", "product-overview"}}));
    }

    void badPlans_data()
    {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QString>("message");
        const QString missing = "The article plan refers to a missing local template: ";
        // A path that leaves the templates folder is reported like an absent template. Unlike a
        // bad page path, which is skipped, a bad template reference ends the load.
        QTest::newRow("escaping template")
            << QByteArray(R"({"article_types":[{"id":"a","template":"../shared/epic.md"}]})")
            << missing + "../shared/epic.md";
        QTest::newRow("absent template")
            << QByteArray(R"({"article_types":[{"id":"a","template":"nope.md"}]})") << missing + "nope.md";
        // Text that is no JSON and JSON of the wrong shape share this message, so the rows below
        // cover one wrong type per field: a list, a missing id, a section and a page path.
        const QString format = "The data in analysis/plan.json isn't in the correct format.";
        QTest::newRow("not json") << QByteArray("{oops") << format;
        QTest::newRow("types not a list") << QByteArray(R"({"article_types":{"id":"a"}})") << format;
        QTest::newRow("type without id")
            << QByteArray(R"({"article_types":[{"template":"epic.md"}]})") << format;
        QTest::newRow("sections not texts")
            << QByteArray(R"({"article_types":[{"id":"a","template":"epic.md","required_sections":[1]}]})")
            << format;
        QTest::newRow("page path a number") << QByteArray(R"({"pages":[{"path":3,"type":"x"}]})") << format;
        QTest::newRow("array document") << QByteArray("[]") << format;
    }
    void badPlans()
    {
        QFETCH(QByteArray, plan);
        QFETCH(QString, message);
        const QString root = fresh();
        // With a valid template in place, the plan remains the sole cause of an error. The project
        // root itself acts as a workspace here, and its plan sits in analysis/ beside the
        // templates folder.
        write(root + "/templates/epic.md", "# E\n## S\n");
        write(root + "/analysis/plan.json", plan);
        QCOMPARE(failure([&] { load(root, std::nullopt, std::nullopt); }), message);
    }

    void planWithoutTemplatesFolderIsIgnored()
    {
        const QString root = fresh();
        // The same kind of text ends the load in badPlans. Without a templates folder next to it,
        // the plan must have no effect.
        write(root + "/analysis/plan.json", "{broken");
        QVERIFY(load(root, std::nullopt, std::nullopt).templates.isEmpty());
    }

    void analysisCases()
    {
        const QString root = fresh();
        write(root + "/templates/epic.md", "# E\n## S\n");
        write(root + "/templates/task.md", "# T\n## D\n");
        write(root + "/templates/requirements.md", "# R\n## Scope\n");
        // Writes the case file of one revision; a case is a folder below cases/ and its revisions
        // are folders inside it.
        auto caseFile = [&](const QString& name, const QString& revision, const QByteArray& json) {
            write(root + "/cases/" + name + "/" + revision + "/case.json", json);
        };
        caseFile("alpha", "r002",
                 R"({"artifacts":[{"filename":"old.md","kind":"page","template":"epic.md"}]})");
        caseFile("alpha", "r010",
                 R"({"artifacts":[{"filename":"mid.md","kind":"page","template":"epic.md"}]})");
        // This is the revision that must count for alpha. The comparison has to be by number: as
        // text, "r999" and "rev002" would both sort after "r1000" and the wrong file would be
        // used. The entry without a template is skipped.
        caseFile("alpha", "r1000",
                 R"({"artifacts":[{"filename":"x.md","kind":"epic","template":"epic.md"},
                    {"filename":"same.md","kind":"page","template":"requirements.md"},
                    {"filename":"partial.md","kind":"page"}]})");
        caseFile("alpha", "r999",
                 R"({"artifacts":[{"filename":"nine.md","kind":"page","template":"epic.md"}]})");
        caseFile("alpha", "r01",
                 R"({"artifacts":[{"filename":"short.md","kind":"page","template":"epic.md"}]})");
        caseFile("alpha", "rev002",
                 R"({"artifacts":[{"filename":"rev.md","kind":"page","template":"epic.md"}]})");
        // Beta repeats both file names of alpha. For x.md it names another template, for same.md
        // the same template with another kind, which is what the bindings checked below depend on.
        caseFile("beta", "r001",
                 R"({"artifacts":[{"filename":"x.md","kind":"task","template":"task.md"},
                    {"filename":"same.md","kind":"epic","template":"requirements.md"}]})");
        // A null artifact list, a revision folder without a case file and a plain file among the
        // cases are all tolerated.
        caseFile("gamma", "r001", R"({"artifacts":null})");
        QDir().mkpath(root + "/cases/empty/r005");
        write(root + "/cases/stray.json", "{}");
        write(m_dir.path() + "/foreign-case/r999/case.json",
              R"({"artifacts":[{"filename":"foreign.md","kind":"page","template":"epic.md"}]})");
        // A linked case folder is ignored. If it were followed, foreign.md would appear among the
        // paths.
        QVERIFY(QFile::link(m_dir.path() + "/foreign-case", root + "/cases/linked"));

        const Templates loaded = load(root, std::nullopt, std::nullopt);
        // Below artifacts/ the later case wins, so x.md is a task as beta says. Below
        // deliverables/ a name is bound when the cases agree on its template: same.md is
        // "requirements" in both and stays, while x.md is "epic" in one and "task" in the other
        // and gets no binding.
        const QMap<QString, QString> paths{{"artifacts/x.md", "task"},
                                           {"artifacts/same.md", "requirements"},
                                           {"deliverables/same.md", "requirements"}};
        QCOMPARE(loaded.paths, paths);
        QCOMPARE(loaded.caseKinds.value("artifacts/x.md"), QString("task"));
        // The template is the same in both cases but the kind is not; alpha says page and beta,
        // read later, says epic.
        QCOMPARE(loaded.caseKinds.value("deliverables/same.md"), QString("epic"));
        QVERIFY(!loaded.caseKinds.contains("deliverables/x.md"));
    }

    void badCases_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        const QString invalid = "The analysis case refers to a missing or invalid artifact template: ";
        QTest::newRow("missing template") << "missing" << invalid + "nope.md";
        // The message names the template although the file name "../a.md" is what makes the entry
        // invalid.
        QTest::newRow("escaping file name") << "filename" << invalid + "epic.md";
        // A linked revision folder ends the load, whereas a linked case folder one level up is
        // passed over.
        QTest::newRow("revision folder is a link") << "revisionlink"
                                                   << "Cannot open the folder for cases/c/r001/case.json.";
        // The empty message means that the load succeeds: a linked cases folder is ignored as a
        // whole.
        QTest::newRow("cases folder is a link") << "caseslink"
                                                << "";
        QTest::newRow("malformed case") << "malformed"
                                        << "The data in cases/c/r001/case.json isn't in the correct format.";
    }
    void badCases()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        const QString root = fresh();
        write(root + "/templates/epic.md", "# E\n## S\n");
        const QString caseJson = root + "/cases/c/r001/case.json";
        if (setup == "missing")
            write(caseJson, R"({"artifacts":[{"filename":"a.md","kind":"page","template":"nope.md"}]})");
        else if (setup == "filename")
            write(caseJson, R"({"artifacts":[{"filename":"../a.md","kind":"page","template":"epic.md"}]})");
        else if (setup == "malformed")
            write(caseJson, R"({"artifacts":[{"filename":7}]})");
        else {
            // The counter was raised by fresh() above, so the folder name is new for each row and
            // the links cannot meet leftovers of an earlier one.
            write(m_dir.path() + "/elsewhere" + QString::number(m_counter) + "/c/r001/case.json",
                  R"({"artifacts":[{"filename":"a.md","kind":"page","template":"epic.md"}]})");
            if (setup == "revisionlink") {
                QDir().mkpath(root + "/cases/c");
                QVERIFY(QFile::link(m_dir.path() + "/elsewhere" + QString::number(m_counter) + "/c/r001",
                                    root + "/cases/c/r001"));
            } else {
                QVERIFY(
                    QFile::link(m_dir.path() + "/elsewhere" + QString::number(m_counter), root + "/cases"));
            }
        }
        QCOMPARE(failure([&] { load(root, std::nullopt, std::nullopt); }), message);
    }

    // --- selection ---

    void select_data()
    {
        QTest::addColumn<Templates>("lib");
        QTest::addColumn<PublicationItem>("item");
        QTest::addColumn<QString>("expected"); // "-" for none
        // Besides the plain types the library holds "login-epic" and "notes", which compete with
        // shorter or aliased matches in the rows below.
        const Templates basic = library(
            {make("documentation"), make("epic"), make("task"), make("requirements"), make("api"),
             make("glossary"), make("login-epic"), make("bug"), make("product-overview"), make("notes")});
        const QString e = "deliverables/e.md";
        // The identifier is the path with "#epic" added. Task rows pass the same text as the
        // parent, which marks a task as part of that epic.
        auto epic = [&](const QString& path, const QString& title, const QString& body = "x") {
            return PublicationItem(path + "#epic", PublicationKind::Epic, title, body, std::nullopt, path);
        };
        // A task without a parent stands for a file of its own; one with a parent shares the file
        // of its epic. The rows check that the file name is used in the first case and not in the
        // second.
        auto task = [&](const QString& title, std::optional<QString> parent,
                        const QString& path = QString("deliverables/e.md"), const QString& body = "x") {
            return PublicationItem(path + "#task:" + title, PublicationKind::Task, title, body, parent, path);
        };
        QTest::newRow("stem names the type")
            << basic << page("deliverables/glossary.md", "Words") << "glossary";
        // The stem also ends with "notes", the id of another template in this library, and that
        // one must not be chosen.
        QTest::newRow("alias through the stem suffix")
            << basic << page("deliverables/release-notes.md", "R") << "documentation";
        // There is no template called "api-contract", so the match has to lead from this alias to
        // "api".
        QTest::newRow("alias inside the stem")
            << basic << page("deliverables/api-contract-overview.md", "O") << "api";
        // The file stem "a" matches nothing, which leaves the title as the source of the type.
        QTest::newRow("title decides")
            << basic << page("deliverables/a.md", "Product Overview") << "product-overview";
        QTest::newRow("russian alias")
            << basic << page("deliverables/x.md", "Требования к оплате") << "requirements";
        // Quotes and the trailing comma are removed and the rest is turned into a slug, so
        // 'Glossary', becomes "glossary". Neither the stem nor the title would lead there.
        QTest::newRow("declared page type")
            << basic
            << page("deliverables/x.md", "X", "---\ntitle: x\nquillmark_template: 'Glossary',\n---\n")
            << "glossary";
        QTest::newRow("fallback documentation")
            << basic << page("deliverables/zzz.md", "Misc") << "documentation";
        // With no match and no documentation template to fall back on, the page has no template at
        // all; an epic or task template is not used for it.
        QTest::newRow("no documentation, no match")
            << library({make("epic"), make("task")}) << page("deliverables/notes.md", "Misc") << "-";
        // The stem ends with "epic" as well, but the longer id is the more specific one and has to
        // be tried first.
        QTest::newRow("longer epic first")
            << basic << epic("deliverables/login-epic.md", "Login") << "login-epic";
        QTest::newRow("epic fallback") << basic << epic(e, "Payments") << "epic";
        // A declaration is not followed blindly: "requirements" is no epic template, so the item
        // falls back to "epic".
        QTest::newRow("declared epic must fit")
            << basic << epic(e, "Payments", "---\ntype: requirements\n---\n") << "epic";
        QTest::newRow("task by title with parent") << basic << task("Bug-42 fix", e + "#epic") << "bug";
        // The stem says "bug", but with a parent that is the name of the epic's file and tells
        // nothing about this task. The next row drops the parent, and the same stem decides.
        QTest::newRow("task stem ignored with parent")
            << basic << task("Checkout", e + "#epic", "deliverables/bug.md") << "task";
        QTest::newRow("task stem without parent")
            << basic << task("Checkout", std::nullopt, "deliverables/bug.md") << "bug";
        QTest::newRow("task fallback") << basic << task("Checkout", std::nullopt) << "task";

        // Adds path bindings as a plan or a case file would. The epic path is bound to
        // "requirements", which does not fit an epic, so the following rows can show when such a
        // binding counts.
        const Templates bound = [&] {
            Templates lib = basic;
            lib.paths.insert("deliverables/overview.md", "product-overview");
            lib.paths.insert(e, "requirements");
            lib.paths.insert("deliverables/p.md", "requirements");
            lib.caseKinds.insert("deliverables/p.md", "page");
            return lib;
        }();
        // Binding, title and front matter disagree here; the binding has to win.
        QTest::newRow("page binding beats front matter")
            << bound << page("deliverables/overview.md", "Glossary", "---\ntype: glossary\n---\n")
            << "product-overview";
        // The binding belongs to the file, and for a task with a parent that is the epic's file.
        QTest::newRow("binding ignored for a task with parent")
            << bound << task("Checkout", e + "#epic") << "task";
        QTest::newRow("binding that does not fit, no case kind") << bound << epic(e, "Payments") << "epic";
        // A case that names the kind of the item makes its binding hold even where the template
        // would not fit by itself. Without that kind, the row above ends at "epic".
        Templates caseEpic = bound;
        caseEpic.caseKinds.insert(e, "epic");
        QTest::newRow("case kind selects what does not fit")
            << caseEpic << epic(e, "Payments") << "requirements";
        // The case calls the file a page but the item is an epic, so the binding is set aside and
        // the search goes on to the front matter.
        Templates casePage = bound;
        casePage.caseKinds.insert(e, "page");
        QTest::newRow("other case kind goes on to the declaration")
            << casePage << epic(e, "Payments", "---\ntype: login-epic\n---\n") << "login-epic";
        // A binding to an unknown id does not end the search; the title still leads to a template.
        QTest::newRow("binding to a missing template") << [&] {
            Templates lib = basic;
            lib.paths.insert("deliverables/q.md", "nothing");
            return lib;
        }() << page("deliverables/q.md", "Glossary") << "glossary";
        QTest::newRow("suffix before inner match")
            << library({make("documentation"), make("notes")}) << page("deliverables/release-notes.md", "x")
            << "documentation";
        // "business-process" comes first in key order, so a tie settled by order alone would
        // choose it. The template whose id is the matched word has to be preferred.
        QTest::newRow("key equal to type wins a tie") << library({make("workflow"), make("business-process")})
                                                      << page("deliverables/workflow.md", "x") << "workflow";
    }
    void select()
    {
        QFETCH(Templates, lib);
        QFETCH(PublicationItem, item);
        QFETCH(QString, expected);
        const auto chosen = lib.select(item);
        // The dash stands for no selection, which no template id in the table uses.
        QCOMPARE(chosen ? chosen->id : QString("-"), expected);
    }

    void declared_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // "-" for absent
        QTest::newRow("quoted with comma") << "---\ntitle: Login\nquillmark_template: 'API Contract',\n---\n"
                                           << "api-contract";
        // A key with nothing after it counts as absent, unlike the pair of quotes in a later row,
        // which is a value that happens to be empty.
        QTest::newRow("type alone declares nothing") << "---\ntype:\n---\n"
                                                     << "-";
        // Without a closing line the front matter runs to the end of the text and is still read.
        QTest::newRow("never closes") << "---\nname: a\ntype: Epic\n"
                                      << "epic";
        // The opening line must be the very first line; one empty line before it turns the block
        // into ordinary text.
        QTest::newRow("leading empty line") << "\n---\ntype: epic\n---\n"
                                            << "-";
        QTest::newRow("after closing") << "---\n---\ntype: epic\n"
                                       << "-";
        // The search stops at the first matching key, even with an empty value, and does not go on
        // to quillmark_template.
        QTest::newRow("first line decides") << "---\ntype: \"\"\nquillmark_template: epic\n"
                                            << "";
        // Blanks around the dashes, Windows line ends, a quoted key and a tab before the value
        // must not get in the way.
        QTest::newRow("quoted key, tabs") << "\t---  \r\n\"type\" :\tGlossary\r\n---"
                                          << "glossary";
        QTest::newRow("case of key counts") << "---\nType: epic\n---\n"
                                            << "-";
        QTest::newRow("leading colon dropped") << "---\n:type: epic\n---\n"
                                               << "epic";
        QTest::newRow("no front matter") << "# Title\ntype: epic\n"
                                         << "-";
    }
    void declared()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The dash keeps a missing declaration apart from a declared empty value, which stays an
        // empty string.
        QCOMPARE(Templates::declared(text).value_or("-"), expected);
    }

    void templateNames()
    {
        Templates lib = library(
            {make("epic"), make("glossary", {}, "b", "Bundled · documentation-system/templates/glossary.md"),
             make("documentation", {}, "b", "Other")});
        const PublicationItem epic("e.md#epic", PublicationKind::Epic, "E", "x", std::nullopt, "e.md");
        QCOMPARE(lib.templateName(epic), QString("Project · templates/epic.md"));
        // The stored names are not changed by the switch. The prefix is translated when a name is
        // asked for, so the same library gives "Project" first and "Проект" now.
        setLanguage("ru");
        QCOMPARE(lib.templateName(epic), QString("Проект · templates/epic.md"));
        QCOMPARE(lib.templateName(page("deliverables/glossary.md", "G")),
                 QString("Встроенный · documentation-system/templates/glossary.md"));
        // A name without a known prefix is returned as it stands. The page gets this template
        // through the documentation fallback.
        QCOMPARE(lib.templateName(page("deliverables/x.md", "X")), QString("Other"));
        // An item without a template has no name, which is different from an empty one.
        QVERIFY(!library({}).templateName(epic));
    }

    // --- instructions and fingerprint ---

    void instructionsGolden()
    {
        QCOMPARE(Templates().instructions(), QString());
        // Bindings without templates give no instructions either, as there is no text they could
        // refer to.
        Templates empty;
        empty.paths.insert("deliverables/a.md", "x");
        QCOMPARE(empty.instructions(), QString());

        const QString body = "# Epic: {{name}}\n\n## Summary\n\n## Tasks\n";
        const Templates lib = library({make("epic", {{2, "Summary"}, {2, "Tasks"}}, body)});
        const QString text = lib.instructions();
        const QString blocks =
            "Types: epic\nRequired headings in order: Summary | Tasks\nTemplate text:\n" + body;
        QVERIFY(text.endsWith("matching format exists for an epic, keep its own structure.\n\n" + blocks));
        QVERIFY(text.startsWith(
            "Quillmark artifact templates apply automatically whenever you create or revise a "
            "deliverable, including a single issue within a backlog."));
        QVERIFY(text.contains(
            QString("Keep the backlog's ## Implementation tasks and ### key \u2014 title structure.")));
        // The introduction holds four line breaks, including the two in front of the first block.
        // Counting them catches a changed break that the start and end checks would miss.
        QCOMPARE(text.count('\n'), 3 + 1 + blocks.count('\n'));

        // Two templates with equal sections and equal body must be merged into one block that
        // lists both ids, so the shared text is sent once. The third has no sections and gets an
        // empty heading line.
        Templates grouped = library({make("requirements", {{2, "Scope"}}, "R"),
                                     make("release-spec", {{2, "Scope"}}, "R"), make("api", {}, "A")});
        grouped.paths.insert("deliverables/a.md", "requirements");
        grouped.paths.insert(".quillmark-dashboard/documentation/docs/a.md", "release-spec");
        // The order is fixed: page types by path, then blocks by id, so equal libraries give equal
        // text. The list of page types follows the introduction directly, where the test above has
        // a blank line.
        const QString tail =
            "Configured page types:\n"
            ".quillmark-dashboard/documentation/docs/a.md \u2192 release-spec\n"
            "deliverables/a.md \u2192 requirements\n"
            "Types: api\nRequired headings in order: \nTemplate text:\nA\n\n"
            "Types: release-spec, requirements\nRequired headings in order: Scope\nTemplate text:\nR";
        QVERIFY2(grouped.instructions().endsWith("keep its own structure.\n" + tail),
                 qPrintable(grouped.instructions()));
    }

    void fingerprintGolden()
    {
        // The control character in the body checks how the text is escaped before it is hashed.
        const Templates lib = library({make("epic", {{2, "Summary"}}, "# E\n\x01")});
        // The hash covers a compact JSON array. With no artifacts and no workflow text the array
        // is empty, and a workflow text alone adds one inner array; an empty text adds none.
        QCOMPARE(lib.fingerprint({}, ""), sha256("[]"));
        QCOMPARE(lib.fingerprint({}, "w"), sha256("[[\"w\"]]"));
        const ReviewArtifact epicFile = ReviewCatalog::makeArtifact("deliverables/e.md", "# Epic: E\n");
        const ReviewArtifact note = ReviewCatalog::makeArtifact("deliverables/n.md", "# Note\n");
        // [["flow\/a"],["deliverables\/e.md#epic","epic","# E\n\u0001","2
        // Summary"],["deliverables\/n.md",""]]
        QCOMPARE(lib.fingerprint({note, epicFile}, "flow/a"),
                 QString("947b7d50c9f189bee2215f7ad1c6082760092280a4f04607a8fdc530cd268a15"));
    }

    void fingerprintInvariants()
    {
        // The text yields an epic and two tasks, so the fingerprint draws on both the epic and the
        // task template.
        const QString epicText = "# Epic: Pay\n## Tasks\n### P-1 — a\n### P-2 — b\n";
        const ReviewArtifact epicFile = ReviewCatalog::makeArtifact("deliverables/e.md", epicText);
        const ReviewArtifact brd = ReviewCatalog::makeArtifact("deliverables/brd.md", "# BRD\n");
        Templates lib = library({make("epic", {{2, "Summary"}}), make("task", {{2, "D"}}), make("glossary")});
        const QString base = lib.fingerprint({epicFile, brd}, "flow");
        // Neither the order of the artifacts nor, as the next check shows, the order of items
        // within one may matter.
        QCOMPARE(lib.fingerprint({brd, epicFile}, "flow"), base);
        ReviewArtifact shuffled = epicFile;
        std::reverse(shuffled.items.begin(), shuffled.items.end());
        QCOMPARE(lib.fingerprint({brd, shuffled}, "flow"), base);
        QVERIFY(lib.fingerprint({epicFile, brd}, "flow2") != base);
        QVERIFY(lib.fingerprint({epicFile, brd}, "") != base);

        // The edits are made on copies, so "lib" stays the point of comparison. No item uses the
        // glossary template, and changing it must leave the fingerprint alone; otherwise an
        // unrelated edit would look like a change to these artifacts.
        Templates unusedEdit = lib;
        unusedEdit.templates["glossary"].body += "!";
        QCOMPARE(unusedEdit.fingerprint({epicFile, brd}, "flow"), base);
        Templates usedEdit = lib;
        usedEdit.templates["task"].body += "!";
        QVERIFY(usedEdit.fingerprint({epicFile, brd}, "flow") != base);
        // Raising the heading level from 2 to 3 leaves title and body alone, so this shows that
        // the level is hashed too.
        Templates sectionEdit = lib;
        sectionEdit.templates["epic"].sections[0].level = 3;
        QVERIFY(sectionEdit.fingerprint({epicFile, brd}, "flow") != base);
        // The binding gives brd.md the glossary template, which it did not use before; the
        // artifact text is unchanged.
        Templates bound = lib;
        bound.paths.insert("deliverables/brd.md", "glossary");
        QVERIFY(bound.fingerprint({epicFile, brd}, "flow") != base);
    }

    // --- violations ---

    void violations_data()
    {
        QTest::addColumn<Templates>("lib");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        const Templates glossary =
            library({make("glossary", {{2, "Terms"}, {2, "Sources"}}, "# G\n## Terms\n## Sources\n")});
        // Messages begin with the path, the title of the item and the id of the chosen template in
        // brackets.
        const QString g = "deliverables/glossary.md · Glossary (glossary)";
        QTest::newRow("follows the template") << glossary << "deliverables/glossary.md"
                                              << "# Glossary\n## Terms\nA — b\n## Sources\nWiki\n"
                                              << QStringList{};
        // The check walks through the template's headings in order. Terms is found at the end of
        // the text, and no Sources follows it, so the one message names Sources.
        QTest::newRow("misordered") << glossary << "deliverables/glossary.md"
                                    << "# Glossary\n## Sources\nWiki\n## Terms\nA\n"
                                    << QStringList{g + " needs ## Sources in template order."};
        // A heading with the right title at another level does not count. Sources is still found
        // afterwards, so one missing heading does not cause a second message.
        QTest::newRow("wrong level") << glossary << "deliverables/glossary.md"
                                     << "# Glossary\n### Terms\nA\n## Sources\nB\n"
                                     << QStringList{g + " needs ## Terms in template order."};
        // A section needs visible content. Blank lines do not count, and neither does an HTML
        // comment, even one that spans two lines.
        QTest::newRow("empty and comment-only")
            << glossary << "deliverables/glossary.md"
            << "# Glossary\n## Terms\n\n<!-- fill\n in -->\n\n## Sources\n"
            << QStringList{g + " has an empty \u201CTerms\u201D section.",
                           g + " has an empty \u201CSources\u201D section."};
        // Terms has no text of its own, but a heading below it at a deeper level is enough.
        QTest::newRow("deeper heading is content") << glossary << "deliverables/glossary.md"
                                                   << "# Glossary\n## Terms\n### A\n## Sources\nB\n"
                                                   << QStringList{};
        const Templates placeholders = library(
            {make("documentation", {}, "# {{title}}\nOwner {{owner}}, again {{owner}}; {{not valid!}}")});
        // The page contains the field once and the template twice, and the message appears twice:
        // repeats follow the template's occurrences. {{title}} no longer stands in the page and is
        // not reported, and {{not valid!}} does not have the form of a field.
        QTest::newRow("unresolved fields, once per occurrence")
            << placeholders << "deliverables/p.md"
            << "# P\nOwner {{owner}} {{not valid!}}"
            << QStringList{
                   "deliverables/p.md · P (documentation) contains the unresolved template field {{owner}}.",
                   "deliverables/p.md · P (documentation) contains the unresolved template field {{owner}}."};
        // Holds three paragraphs under the heading: one long enough to be recognised as a prompt,
        // one too short, and one with a placeholder, which is left out of the prompt check.
        const QString promptBody =
            "# {{t}}\n\n## Purpose\n\nDescribe the audience and the goal of this page.\n\n"
            "List a few.\n\nShow the {{thing}} here in full detail please.\n";
        const Templates bundled =
            library({make("documentation", {{2, "Purpose"}}, promptBody,
                          "Bundled · documentation-system/templates/documentation.md")});
        // The prompt stands in the page twice and is reported once per item, unlike the unresolved
        // fields above.
        QTest::newRow("writing prompt left once")
            << bundled << "deliverables/p.md"
            << "# P\n## Purpose\nDescribe the audience and the goal of this page.\n\nDescribe the audience "
               "and the goal of this page."
            << QStringList{"deliverables/p.md · P (documentation) still contains a template writing prompt."};
        QTest::newRow("short prompt and placeholder prompt not checked") << bundled << "deliverables/p.md"
                                                                         << "# P\n## Purpose\nList a few.\n"
                                                                         << QStringList{};
        // The template text is the same as before; just the name differs. The "Bundled" prefix is
        // what turns the prompt check on, since a project's own template may hold sentences meant
        // to stay.
        const Templates projectPrompt = library({make("documentation", {{2, "Purpose"}}, promptBody)});
        QTest::newRow("no prompt check for project templates")
            << projectPrompt << "deliverables/p.md"
            << "# P\n## Purpose\nDescribe the audience and the goal of this page.\n"
            << QStringList{};
        // An epic template does not serve a page, so there is nothing to compare with and even an
        // empty text is accepted.
        QTest::newRow("no template, no messages") << library({make("epic")}) << "deliverables/n.md"
                                                  << "" << QStringList{};
    }
    void violations()
    {
        QFETCH(Templates, lib);
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(lib.violations(ReviewCatalog::makeArtifact(path, text)), expected);
    }

    void epicAndTaskViolations()
    {
        // The task template states its section at level 2, as in a file of its own. Inside an epic
        // a task heading has level 3, so the expected level moves down by two and becomes ####.
        const Templates lib = library({make("epic", {{2, "Summary"}, {2, "Implementation tasks"}}),
                                       make("task", {{2, "Acceptance criteria"}})});
        // The first task has the section at the shifted level and passes. The second has it at
        // level 2, the level written in the template, and must be reported.
        const QString text = "# Epic: Login\n## Summary\nWhy.\n## Implementation tasks\n"
                             "### PROJ-1 — Login\n#### Acceptance criteria\nWorks.\n"
                             "### PROJ-2 — Logout\n## Acceptance criteria\nWorks.\n";
        const ReviewArtifact artifact = ReviewCatalog::makeArtifact("deliverables/e.md", text);
        QCOMPARE(artifact.items.size(), 3);
        QCOMPARE(lib.violations(artifact), QStringList{"deliverables/e.md · PROJ-2 — Logout (task) needs "
                                                       "#### Acceptance criteria in template order."});
        setLanguage("ru");
        // The call for a list joins the messages of its artifacts without removing repeats, so the
        // same artifact given twice counts twice.
        QCOMPARE(lib.violations(QList<ReviewArtifact>{artifact, artifact}).size(), 2);
        // The third item is the second task. Checking it by itself gives the same finding; the
        // sentence is translated, while path, title and heading stay as written.
        QCOMPARE(
            lib.violations(artifact.items[2]).first(),
            QString("deliverables/e.md · PROJ-2 — Logout (task) — нужен раздел «#### Acceptance criteria» в "
                    "порядке шаблона."));
    }

    // --- the libraries this application ships ---

    void shippedLibraries_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ru") << "ru";
    }
    void shippedLibraries()
    {
        QFETCH(QString, language);
        setLanguage(qPrintable(language));
        const auto engine = Templates::defaultEngine();
        // Stops here if no engine folder is found, because the checks below would then only report
        // an empty library.
        QVERIFY(engine);
        const QString chat = fresh();
        const Templates lib = load(chat, std::nullopt, engine);
        // The list must match the shipped set exactly and in key order, so adding or removing a
        // bundled template means changing it here. It applies to both languages.
        const QStringList ids{"api",
                              "business-process",
                              "business-rule",
                              "data-model",
                              "diagram",
                              "documentation",
                              "epic",
                              "glossary",
                              "handoff",
                              "integration",
                              "module",
                              "operations",
                              "product-overview",
                              "requirements",
                              "task",
                              "user-interface"};
        QCOMPARE(lib.templates.keys(), ids);
        const bool ru = language == "ru";
        for (const Template& entry : lib.templates) {
            QVERIFY2(entry.sections.size() >= 2, qPrintable(entry.id));
            // In Russian each name must come from the locale folder and in English none may. A
            // template lacking its Russian file would fall back to the English one and be noticed
            // here.
            QVERIFY2(entry.name.contains("/locales/ru/") == ru, qPrintable(entry.name));
        }
        QCOMPARE(lib.templates.value("glossary").name,
                 ru ? QString("Bundled · documentation-system/locales/ru/templates/glossary.md")
                    : QString("Bundled · documentation-system/templates/glossary.md"));

        // An untouched copy of each template is flagged; the epic and its task
        // headings come out of the catalog as an epic with a task.
        for (const Template& entry : lib.templates) {
            // The file is named after the template id, so the name itself points the selection to
            // the template the text was copied from.
            const QString path = "deliverables/" + entry.id + ".md";
            const ReviewArtifact copy = ReviewCatalog::makeArtifact(path, entry.body);
            QVERIFY2(!lib.violations(copy).isEmpty(), qPrintable(entry.id));
        }
        const ReviewArtifact epicCopy =
            ReviewCatalog::makeArtifact("deliverables/e.md", lib.templates.value("epic").body);
        // The epic template carries one sample task heading, which the catalog must recognise;
        // losing that structure would leave the tasks of a copied epic unchecked.
        QCOMPARE(epicCopy.items.size(), 2);
        QCOMPARE(epicCopy.items[1].kind, PublicationKind::Task);
    }

    void filledShippedEpicPasses()
    {
        const Templates lib = load(fresh(), std::nullopt, Templates::defaultEngine());
        // The text is put together from the loaded sections and not written out, so it follows
        // changes to the shipped templates.
        QString text = "# Epic: Card payments\n";
        for (const Section& section : lib.templates.value("epic").sections) {
            // The filler line is needed because a section without content would be reported as
            // empty.
            text += QString(section.level, '#') + ' ' + section.title + "\n\nFilled.\n\n";
            // The title is compared in English, which holds because init() has set the language
            // before the load.
            if (section.title == "Implementation tasks") {
                text += "### PAY-1 — Accept cards\n\n";
                // The same shift by two as in epicAndTaskViolations: a level 2 section of the task
                // template is written as ####, below the ### heading of the task.
                for (const Section& taskSection : lib.templates.value("task").sections)
                    text += QString(taskSection.level + 2, '#') + ' ' + taskSection.title + "\n\nFilled.\n\n";
            }
        }
        const ReviewArtifact artifact = ReviewCatalog::makeArtifact("deliverables/payments.md", text);
        // One epic and one task: the added section headings must not be taken for further tasks.
        QCOMPARE(artifact.items.size(), 2);
        QCOMPARE(lib.violations(artifact), QStringList{});
        // The title "Accept cards" names no special type, so the task has to reach the general
        // task template; this confirms that its sections were really checked above.
        QCOMPARE(lib.select(artifact.items[1])->id, QString("task"));
    }
};

QTEST_GUILESS_MAIN(TemplatesTest)
#include "tst_templates.moc"
