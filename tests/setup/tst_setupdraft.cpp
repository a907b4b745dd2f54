// The setup draft: what it copies out of an engine folder, which templates
// it takes, and how its apply refuses, writes and undoes.
#include "foundation/AppIssue.h"
#include "foundation/AtomicFile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "setup/SetupDraft.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <QUuid>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Files = QMap<QString, QByteArray>;

// A fresh folder per test; the engine folder is its "analysis" subfolder,
// the layout the engine makes inside a data root.
QString freshFolder(const QString& name)
{
    // Removing the folder first keeps files of an earlier run out of the comparisons. The path is
    // returned with its links resolved, which works only once the folder exists; the tests compare
    // it with paths the draft reports.
    const QString folder = TestSupport::home() + "/" + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return QDir(folder).canonicalPath();
}

// Tests pass nested paths without making the folders first, so they rely on writeFile to do that.
void put(const QString& root, const QString& relative, const QByteArray& data)
{
    TestSupport::writeFile(root + "/" + relative, data);
}

void link(const QString& target, const QString& at)
{
    QDir().mkpath(QFileInfo(at).absolutePath());
    // QFile::link does not replace an existing entry, so a file in the way goes first. This does
    // not remove a folder; a caller that wants a link in a folder's place has to clear it away
    // beforehand.
    QFile::remove(at);
    QVERIFY(QFile::link(target, at));
}

// Every entry below root, hidden ones included; a link shows as its target.
Files snapshot(const QString& root)
{
    Files files;
    // System brings in links whose target is missing. Folders are not asked for, so an empty one
    // makes no difference between two snapshots.
    QDirIterator entries(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        // Cuts off the root and the slash after it, so root must not end in a slash: with
        // "/x/analysis", 11 characters long, "/x/analysis/AGENTS.md" is cut at 12 and gives
        // "AGENTS.md".
        const QString relative = path.mid(root.size() + 1);
        // Recording a link by its target makes a file that was replaced by a link show up as a
        // change, even when both read the same.
        files.insert(relative, entries.fileInfo().isSymLink()
                                   ? "-> " + QFile::encodeName(entries.fileInfo().symLinkTarget())
                                   : TestSupport::readFile(path));
    }
    return files;
}

// Runs the work and turns what it throws into the text a user would read, in the current language.
// A run without an exception gives a fixed phrase, so an expected refusal that did not happen
// shows plainly in the test's output.
template <typename Work> QString failure(Work work)
{
    try {
        work();
    } catch (const std::exception& error) {
        return AppIssue::describe(error);
    }
    return QStringLiteral("(no failure)");
}

QString changedMessage(const QString& path)
{
    // The sentence is followed by the path relative to the engine folder.
    return "This file changed during setup. Retry with the updated settings. " + path;
}

} // namespace

class SetupDraftTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void copiesEditableTemplatesAndContext();
    void documentationEngineFiles();
    void aFileTheReaderRefusesRemovesTheDraft();
    void templates_data();
    void templates();
    void unchangedFilesAreNotWritten();
    void appliesChangedAndNewFilesOnly();
    void refusalsWriteNothing_data();
    void refusalsWriteNothing();
    void failedWriteIsUndone_data();
    void failedWriteIsUndone();
    void failedWriteOnDiskIsUndone();
    void liveDraftsGoAtQuitLeftoversAtStart();
};

void SetupDraftTest::init()
{
    // Runs before each test and each data row. Rows that switch to Russian can therefore leave the
    // preference as it is.
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
}

void SetupDraftTest::copiesEditableTemplatesAndContext()
{
    const QString engine = freshFolder("copy") + "/analysis";
    put(engine, "config/modules.json", "{\"modules\": []}\n");
    put(engine, "config/workflow.json", "{}");
    put(engine, "templates/epic.md", "# Epic\n");
    put(engine, "templates/sub/story.md", "# Story\n");
    put(engine, "AGENTS.md", "Read me first.\n");
    put(engine, ".quillmark/setup-job.json", "{\"engine\": \"analysis\"}");
    put(engine, "analysis/sources.json", "[]");
    // This file and the system plan below are the counterexamples: neither is a setup file, a
    // template or a context file, so neither may turn up in the draft.
    put(engine, "src/main.c", "int main;\n");
    put(engine, ".quillmark/system-plan.json", "{}");

    // The temporary folder is taken with its links resolved.
    const QString realTemp = freshFolder("real-tmp");
    // TMPDIR will point at this link while the draft must report the folder behind it, so a path
    // that was not resolved fails the comparison below.
    link(realTemp, TestSupport::home() + "/linked-tmp");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(TestSupport::home() + "/linked-tmp"));
    // Filled inside the lambda but used long after it, hence the optional.
    std::optional<SetupDraft> made;
    const QString problem = failure([&] { made.emplace("analysis", engine); });
    // Restored before the first check, because a failing QCOMPARE leaves the function at once and
    // would let the changed variable reach the later tests.
    qputenv("TMPDIR", savedTemp);
    QCOMPARE(problem, QStringLiteral("(no failure)"));
    const SetupDraft& draft = *made;

    QCOMPARE(QFileInfo(draft.folder()).absolutePath(), realTemp);
    // The name is a fixed prefix and an upper-case UUID without braces. The clean-up of leftovers,
    // tested at the end, goes by the same form.
    QVERIFY(
        QRegularExpression("^quillmark-setup-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
            .match(QFileInfo(draft.folder()).fileName())
            .hasMatch());
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(draft.folder()).constData(), &status), 0);
    // The mask drops the file type from st_mode and keeps the permission bits. 0700 means that no
    // other user of the machine can list or enter the draft.
    QCOMPARE(status.st_mode & 07777, mode_t(0700));

    QCOMPARE(draft.destination(), engine);
    QCOMPARE(draft.model(), QStringLiteral("config/modules.json"));
    // Names four files although two of them do not exist in this engine folder: the list says what
    // may be edited or created, not what was copied.
    QCOMPARE(draft.editable(), (QStringList{"config/modules.json", "config/personas.json",
                                            "config/workflow.json", "config/responsibilities.json"}));
    const Files copied = snapshot(draft.folder());
    QCOMPARE(copied, (Files{{"config/modules.json", "{\"modules\": []}\n"},
                            {"config/workflow.json", "{}"},
                            {"templates/epic.md", "# Epic\n"},
                            {"templates/sub/story.md", "# Story\n"},
                            {"AGENTS.md", "Read me first.\n"},
                            {".quillmark/setup-job.json", "{\"engine\": \"analysis\"}"},
                            {"analysis/sources.json", "[]"}}));
    // Context files are no originals: they are never applied back.
    QStringList originals = draft.originals().keys();
    // Sorted because the test does not rely on the order in which the originals give their keys.
    originals.sort();
    QCOMPARE(originals, (QStringList{"config/modules.json", "config/workflow.json", "templates/epic.md",
                                     "templates/sub/story.md"}));
    QCOMPARE(draft.originals().value("templates/sub/story.md"), QStringLiteral("# Story\n"));

    draft.remove();
    // The object still knows its path after remove(), so the test can ask for the folder that is
    // gone.
    QVERIFY(!QFileInfo::exists(draft.folder()));
}

void SetupDraftTest::documentationEngineFiles()
{
    const QString engine = freshFolder("documentation") + "/documentation";
    put(engine, "analysis/plan.json", "{}");
    put(engine, "system/personas.json", "[]");
    // The model file of the other engine. It has to stay out of the copy here, which shows that
    // the engine's name picks the list of files.
    put(engine, "config/modules.json", "{}");
    const SetupDraft draft("documentation", engine);
    QCOMPARE(draft.model(), QStringLiteral("analysis/plan.json"));
    QCOMPARE(draft.editable(), (QStringList{"analysis/plan.json", "system/personas.json",
                                            "system/workflow.json", "system/responsibilities.json"}));
    // A QMap gives its keys in sorted order, so the expected list has to be written sorted too.
    QCOMPARE(snapshot(draft.folder()).keys(), (QStringList{"analysis/plan.json", "system/personas.json"}));
    draft.remove();
}

void SetupDraftTest::aFileTheReaderRefusesRemovesTheDraft()
{
    const QString base = freshFolder("refused");
    const QString engine = base + "/analysis";
    // Holds valid JSON, so the refusal can come only from the link that leads to it, not from the
    // content.
    put(base, "outside.json", "{}");
    put(engine, "config/modules.json", "{}");
    link(base + "/outside.json", engine + "/config/workflow.json");
    const QString temp = freshFolder("refused-tmp");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    // The constructor throws, so the caller gets no object on which to call remove(). It must
    // therefore take its half-made folder away itself before the exception leaves it.
    const QString problem = failure([&] { SetupDraft("analysis", engine); });
    qputenv("TMPDIR", savedTemp);
    QVERIFY2(problem.contains("config/workflow.json"), qPrintable(problem));
    // Hidden entries count as well, since a draft still being made has a name that begins with a
    // dot, as the leftovers test shows.
    QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void SetupDraftTest::templates_data()
{
    // Entries below the root: "a -> b" is a link to b (relative to the root
    // when b does not begin with "/"), "a/" a folder, anything else a file.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no templates folder") << QStringList{"config/modules.json"} << "root" << QStringList{};
    QTest::newRow("empty templates folder") << QStringList{"root/templates/"} << "root" << QStringList{};
    // A linked templates folder yields nothing, even though a template lies behind it.
    QTest::newRow("templates folder is a link")
        << QStringList{"elsewhere/a.md", "root/templates -> elsewhere"} << "root" << QStringList{};
    // A link above the templates folder is accepted, unlike one at or below it. The results are
    // relative to the folder as given, so the alias does not appear in them.
    QTest::newRow("root given through a link")
        << QStringList{"root/templates/a.md", "alias -> root"} << "alias" << QStringList{"templates/a.md"};
    // Kept are regular files ending in .md, in either case and at any depth. Skipped are other
    // endings, a file just called "md", hidden names and what lies in hidden folders, links to
    // files or folders wherever they lead, and a folder whose name ends in .md.
    QTest::newRow("kept and skipped")
        << QStringList{"root/templates/epic.md",
                       "root/templates/CAPS.MD",
                       "root/templates/deep/er/story.md",
                       "root/templates/notes.txt",
                       "root/templates/md",
                       "root/templates/.hidden.md",
                       "root/templates/.hidden/inner.md",
                       "root/templates/link.md -> root/templates/epic.md",
                       "root/templates/outside.md -> elsewhere/a.md",
                       "root/templates/linked -> elsewhere",
                       "root/templates/folder.md/",
                       "elsewhere/a.md"}
        << "root" << QStringList{"templates/CAPS.MD", "templates/deep/er/story.md", "templates/epic.md"};
}

void SetupDraftTest::templates()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, given);
    QFETCH(QStringList, expected);
    // The row's name is part of the folder, so rows do not see one another's files.
    const QString base = freshFolder(QStringLiteral("templates-") + QTest::currentDataTag());
    QDir().mkpath(base + "/root");
    for (const QString& entry : entries) {
        // For "alias -> root" the arrow is found at 5: the first 5 characters are the link and the
        // text from 9 on is its target. A link may be made before its target, as with outside.md,
        // whose file comes last in its row.
        const qsizetype arrow = entry.indexOf(" -> ");
        if (arrow >= 0)
            link(base + "/" + entry.mid(arrow + 4), base + "/" + entry.left(arrow));
        else if (entry.endsWith('/'))
            QDir().mkpath(base + "/" + entry);
        else
            put(base, entry, "# " + entry.toUtf8() + "\n");
    }
    QStringList found = SetupDraft::templates(base + "/" + given);
    // The order in which a folder lists its files is not fixed, so the result is sorted; capitals
    // come before small letters.
    found.sort();
    QCOMPARE(found, expected);
}

void SetupDraftTest::unchangedFilesAreNotWritten()
{
    const QString engine = freshFolder("unchanged") + "/analysis";
    put(engine, "config/modules.json", "{}");
    put(engine, "templates/a.md", "# A\n");
    // The draft remembers the texts of this moment. Whether the agent changed a file is judged
    // against them, not against what the engine folder holds later.
    const SetupDraft draft("analysis", engine);
    // Edited by the user meanwhile, untouched by the agent: not the agent's
    // change, so it neither blocks the apply nor gets overwritten.
    put(engine, "templates/a.md", "# A, edited\n");
    const Files before = snapshot(engine);
    int writes = 0;
    // The function stands in for the real writing, so a write would show in the count even if its
    // text matched what is on disk.
    draft.apply([&](const QString&, const QByteArray&) { ++writes; });
    QCOMPARE(writes, 0);
    QCOMPARE(snapshot(engine), before);
    draft.remove();
}

void SetupDraftTest::appliesChangedAndNewFilesOnly()
{
    const QString engine = freshFolder("applies") + "/analysis";
    put(engine, "config/modules.json", "{}");
    put(engine, "config/responsibilities.json", "[]");
    put(engine, "templates/a.md", "# A\n");
    put(engine, "AGENTS.md", "Context.\n");
    const SetupDraft draft("analysis", engine);

    put(draft.folder(), "config/modules.json", "{\"modules\": [\"core\"]}");
    // Was absent at the start but is on the editable list, so it is applied as a new file. The new
    // template below is taken for its place and ending instead.
    put(draft.folder(), "config/personas.json", "[\"analyst\"]");
    put(draft.folder(), "templates/a.md", "# A, by the agent\n");
    put(draft.folder(), "templates/new/b.md", "# B\n");
    // Context is copied for reading, so this change must stay in the draft; so must notes.txt,
    // which is neither an editable file nor a template.
    put(draft.folder(), "AGENTS.md", "Changed context.\n");
    put(draft.folder(), "notes.txt", "scratch\n");
    // A file missing from the draft is not a request to delete it: the engine's copy has to
    // survive the apply.
    QVERIFY(QFile::remove(draft.folder() + "/config/responsibilities.json"));
    draft.apply();

    // Comparing the whole folder also proves that writing left no temporary files behind.
    QCOMPARE(snapshot(engine), (Files{{"config/modules.json", "{\"modules\": [\"core\"]}"},
                                      {"config/personas.json", "[\"analyst\"]"},
                                      {"config/responsibilities.json", "[]"},
                                      {"templates/a.md", "# A, by the agent\n"},
                                      {"templates/new/b.md", "# B\n"},
                                      {"AGENTS.md", "Context.\n"}}));
    draft.remove();
}

void SetupDraftTest::refusalsWriteNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("text");
    // What happens to the same path meanwhile in the engine folder: "write",
    // "delete", "link", "link folder" (its templates folder) or nothing.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("language");
    // The draft had no original for this path, so a file that has since appeared there counts as
    // changed. Writing would destroy the user's new template.
    QTest::newRow("new template meets a new file") << "templates/new.md" << QByteArray("# New\n") << "write"
                                                   << changedMessage("templates/new.md") << "en";
    QTest::newRow("edited in the engine meanwhile")
        << "config/workflow.json" << QByteArray("{\"stages\": []}") << "write"
        << changedMessage("config/workflow.json") << "en";
    // A missing file differs from its original too. The apply must not bring back what the user
    // deleted.
    QTest::newRow("deleted in the engine meanwhile")
        << "config/workflow.json" << QByteArray("{\"stages\": []}") << "delete"
        << changedMessage("config/workflow.json") << "en";
    QTest::newRow("invalid JSON")
        << "config/workflow.json" << QByteArray("{\"stages\": [\n  1,\n  }") << ""
        << "The setup file config/workflow.json is not valid JSON at line 3, column 3."
        << "en";
    // A bare number is valid JSON, so parsing alone would let it through; the outermost value must
    // be an object or an array.
    QTest::newRow("JSON that is a number")
        << "config/personas.json" << QByteArray("42") << ""
        << "The setup file config/personas.json must hold a JSON object or array."
        << "en";
    // The colon is missing. Counting from 1, the brace is column 1, the quoted name 2 to 9, the
    // blank 10 and the bracket 11, where the parser stops.
    QTest::newRow("invalid JSON, in Russian")
        << "config/workflow.json" << QByteArray("{\"stages\" []}") << ""
        << QStringLiteral(
               "Файл настройки config/workflow.json содержит недопустимый JSON в строке 1, позиции 11.")
        << "ru";
    // The file was absent when the draft was made, so it has changed as well. The expected text
    // shows that the check for links comes first.
    QTest::newRow("target became a link")
        << "config/personas.json" << QByteArray("[]") << "link"
        << QStringLiteral("The setup file points outside its project.") << "en";
    // Here the file itself is regular and a folder above it is the link, so looking at the last
    // part of the path is not enough.
    QTest::newRow("template folder became a link")
        << "templates/a.md" << QByteArray("# A2\n") << "link folder"
        << QStringLiteral("The setup file points outside its project.") << "en";
    // The agent cannot have a file outside the draft applied through a link.
    QTest::newRow("draft file is a link")
        << "config/personas.json" << QByteArray() << "link in the draft"
        << QStringLiteral("Cannot read the setup file config/personas.json: setup reads regular files only, "
                          "not links.")
        << "en";
    QTest::newRow("draft file is a link, in Russian")
        << "config/personas.json" << QByteArray() << "link in the draft"
        << QStringLiteral("Не удалось прочитать файл настройки config/personas.json: настройка читает только "
                          "обычные файлы, не ссылки.")
        << "ru";
    // The byte 0xFF does not occur in UTF-8, so this is refused as text before it can be judged as
    // JSON.
    QTest::newRow("draft file not UTF-8")
        << "config/personas.json" << QByteArray("[\"\xff\"]") << ""
        << QStringLiteral("The setup file config/personas.json is not UTF-8 text.") << "en";
    QTest::newRow("changed, in Russian")
        << "config/workflow.json" << QByteArray("{}\n") << "write"
        << QStringLiteral(
               "Файл изменился во время настройки. Повторите с актуальной версией. config/workflow.json")
        << "ru";
    QTest::newRow("link, in Russian")
        << "config/personas.json" << QByteArray("[]") << "link"
        << QStringLiteral("Файл настройки ссылается за пределы проекта.") << "ru";
}

void SetupDraftTest::refusalsWriteNothing()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, text);
    QFETCH(QString, meanwhile);
    QFETCH(QString, expected);
    QFETCH(QString, language);
    // Set before the apply, since the message is put into words when the failure is reported.
    Preferences::setValue(L10n::preferenceKey, language);
    const QString base = freshFolder(QStringLiteral("refusal-") + QTest::currentDataTag());
    const QString engine = base + "/analysis";
    put(engine, "config/modules.json", "{}");
    put(engine, "config/workflow.json", "{}");
    put(engine, "templates/a.md", "# A\n");
    put(base, "outside/a.md", "# Outside\n");
    // Made before the changes below, so that they happen "meanwhile" from the draft's point of
    // view.
    const SetupDraft draft("analysis", engine);

    // A valid change earlier in the order must not be written either.
    put(draft.folder(), "config/modules.json", "{\"modules\": []}");
    if (meanwhile == u"link in the draft")
        link(base + "/outside/a.md", draft.folder() + "/" + path);
    else
        put(draft.folder(), path, text);
    if (meanwhile == u"write")
        put(engine, path, "by the user\n");
    else if (meanwhile == u"delete")
        QVERIFY(QFile::remove(engine + "/" + path));
    else if (meanwhile == u"link")
        link(base + "/outside/a.md", engine + "/" + path);
    else if (meanwhile == u"link folder") {
        // The real folder has to go before the link can take its name.
        QVERIFY(QDir(engine + "/templates").removeRecursively());
        link(base + "/outside", engine + "/templates");
    }
    const Files before = snapshot(engine);
    // A write that followed a link would land here and leave the engine folder's snapshot
    // unchanged, so both sides are compared.
    const Files outside = snapshot(base + "/outside");

    QCOMPARE(failure([&] { draft.apply(); }), expected);
    QCOMPARE(snapshot(engine), before);
    QCOMPARE(snapshot(base + "/outside"), outside);
    draft.remove();
}

void SetupDraftTest::failedWriteIsUndone_data()
{
    // The four changed files in their order: config/modules.json (new),
    // config/personas.json, config/workflow.json (its write fails) and
    // config/responsibilities.json. `edited` is changed by the user between
    // the second and the third write.
    QTest::addColumn<QString>("edited");
    QTest::addColumn<bool>("restoreFails");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<Files>("after");
    // config/modules.json is missing on purpose: undoing a new file means deleting it, while
    // undoing a changed one means writing the old text back.
    const Files original{{"config/personas.json", "[\"old\"]"},
                         {"config/workflow.json", "{\"old\": true}"},
                         {"config/responsibilities.json", "[]"}};
    const QString failedWrite =
        QStringLiteral("Could not write the setup file config/workflow.json (disk full). "
                       "The setup files written before it were put back.");
    // The user touched nothing, so the folder must end up exactly as it began, without the new
    // file.
    QTest::newRow("both restored") << QString() << false << failedWrite << original;
    Files firstKept = original;
    // The undo compares before it acts: what is on disk is no longer what the apply wrote, so it
    // belongs to the user and is not deleted.
    firstKept.insert("config/modules.json", "user\n");
    QTest::newRow("new file edited meanwhile is kept")
        << "config/modules.json" << false << failedWrite << firstKept;
    Files secondKept = original;
    secondKept.insert("config/personas.json", "user\n");
    QTest::newRow("changed file edited meanwhile is kept")
        << "config/personas.json" << false << failedWrite << secondKept;
    // The undo stops at the failing restore: the new file stays too.
    Files stopped = original;
    // The undo goes backwards, personas.json before modules.json. When the first step fails the
    // second is not tried, so both files keep the agent's text.
    stopped.insert("config/modules.json", "{\"by\": \"agent\"}");
    stopped.insert("config/personas.json", "[\"agent\"]");
    QTest::newRow("failing restore stops the undo")
        << QString() << true
        << "Could not put back the setup file config/personas.json (restore refused) after a failed write."
        << stopped;
}

void SetupDraftTest::failedWriteIsUndone()
{
    QFETCH(QString, edited);
    QFETCH(bool, restoreFails);
    QFETCH(QString, expected);
    QFETCH(Files, after);
    const QString engine = freshFolder(QStringLiteral("undo-") + QTest::currentDataTag()) + "/analysis";
    put(engine, "config/personas.json", "[\"old\"]");
    put(engine, "config/workflow.json", "{\"old\": true}");
    put(engine, "config/responsibilities.json", "[]");
    const SetupDraft draft("analysis", engine);
    put(draft.folder(), "config/modules.json", "{\"by\": \"agent\"}");
    put(draft.folder(), "config/personas.json", "[\"agent\"]");
    put(draft.folder(), "config/workflow.json", "{\"by\": \"agent\"}");
    put(draft.folder(), "config/responsibilities.json", "[\"agent\"]");

    QStringList targets;
    const QString problem = failure([&] {
        // Replaces the writing function, which serves both the apply and its undo. Calls 1 and 2
        // write for real, call 3 fails, and later calls are restores.
        draft.apply([&](const QString& path, const QByteArray& data) {
            targets << path.mid(engine.size() + 1);
            if (targets.size() == 3) {
                // The edit is made inside the failing call, after two files are on disk and before
                // the undo looks at them.
                if (!edited.isEmpty())
                    put(engine, edited, "user\n");
                throw AppIssue("disk full");
            }
            if (targets.size() > 3 && restoreFails)
                throw AppIssue("restore refused");
            // Really writes, because the undo compares with what is on disk and needs something to
            // put back.
            AtomicFile::write(path, data);
        });
    });
    QCOMPARE(problem, expected);
    // The failed file is among the targets since its path is noted before the exception. The
    // fourth changed file is missing because nothing more is written after a failure.
    QCOMPARE(targets.mid(0, 3),
             (QStringList{"config/modules.json", "config/personas.json", "config/workflow.json"}));
    // The only restore is that of the changed file, unless the user touched it.
    QCOMPARE(targets.mid(3),
             edited == u"config/personas.json" ? QStringList{} : QStringList{"config/personas.json"});
    QCOMPARE(snapshot(engine), after);
    draft.remove();
}

void SetupDraftTest::failedWriteOnDiskIsUndone()
{
    const QString engine = freshFolder("undo-on-disk") + "/analysis";
    put(engine, "config/modules.json", "{}");
    put(engine, "templates/z.md", "# Z\n");
    // A plain file where the third write needs a folder.
    put(engine, "templates/sub", "not a folder\n");
    const SetupDraft draft("analysis", engine);
    put(draft.folder(), "config/modules.json", "{\"modules\": [\"core\"]}");
    put(draft.folder(), "config/personas.json", "[]");
    put(draft.folder(), "templates/sub/a.md", "# A\n");
    // Comes after templates/sub/a.md in the order, so its write is not reached and it needs no
    // undo.
    put(draft.folder(), "templates/z.md", "# Z, by the agent\n");
    const Files before = snapshot(engine);

    // No writing function is passed, so this failure comes from the system. Its reason is inserted
    // as the system words it and stays English in the Russian message too.
    QCOMPARE(failure([&] { draft.apply(); }),
             QStringLiteral("Could not write the setup file templates/sub/a.md (Not a directory). The setup "
                            "files written before it were put back."));
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
    QCOMPARE(
        failure([&] { draft.apply(); }),
        QStringLiteral("Не удалось записать файл настройки templates/sub/a.md (Not a directory). Записанные "
                       "до него файлы настройки восстановлены."));
    QCOMPARE(snapshot(engine), before);
    draft.remove();
}

// A draft that a quit cut off goes at that quit; one that a crash left goes
// at the next start, unless a running process still holds it.
void SetupDraftTest::liveDraftsGoAtQuitLeftoversAtStart()
{
    const QString base = freshFolder("leftovers");
    const QString temp = base + "/tmp";
    const QString engine = base + "/analysis";
    put(engine, "config/modules.json", "{}");
    // Makes names in the form that real drafts have: capitals, no braces.
    const auto uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    // Two kinds of leftover, both due to be removed: a finished draft with a file in it, and one
    // that was still being made, marked by the leading dot.
    const QString leftover = temp + "/quillmark-setup-" + uuid();
    const QString staging = temp + "/.quillmark-setup-" + uuid();
    put(leftover, "inputs/big.bin", "attachment");
    QVERIFY(QDir().mkpath(staging));
    // Left by a crash two minutes ago; one made just now is still being made.
    const timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    // Sets both times of the folder itself. It has to come after the folder is made and with
    // nothing added later, as a new entry would make it look fresh again.
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(staging).constData(), old, 0), 0);
    const QString making = ".quillmark-setup-" + uuid();
    // Near misses that must stay: a UUID in small letters, a name without a UUID, an unrelated
    // folder, and a dotted folder too young to count as abandoned.
    const QStringList kept{"quillmark-setup-" + uuid().toLower(), "quillmark-setup-draft", "other", making};
    for (const QString& name : kept)
        put(temp, name + "/file", "kept");
    put(base, "outside/file", "kept");
    const QString linked = "quillmark-setup-" + uuid();
    // The name fits, but it is a link. It stays, and the folder behind it must not be emptied
    // through it.
    link(base + "/outside", temp + "/" + linked);

    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    std::optional<SetupDraft> running;
    // Held by this very process, so its name fits and yet it must survive the clean-up that
    // follows.
    running.emplace("analysis", engine);
    SetupDraft::removeLeftovers();
    QStringList left = QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Whatever is not listed has to be gone, which here means the finished leftover and the old
    // dotted one.
    QStringList expected = kept + QStringList{QFileInfo(running->folder()).fileName(), linked};
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
    QCOMPARE(snapshot(base + "/outside"), (Files{{"file", "kept"}}));
    QVERIFY(QFile::exists(running->folder() + "/config/modules.json"));

    // What runs at quit: it removes the drafts this process still holds, without needing the
    // object that made them.
    SetupDraft::removeLive();
    QVERIFY(!QFileInfo::exists(running->folder()));
    // A draft removed by its run afterwards is simply gone already.
    running->remove();
    qputenv("TMPDIR", savedTemp);
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(SetupDraftTest)
#include "tst_setupdraft.moc"
