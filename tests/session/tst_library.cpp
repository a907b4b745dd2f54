/*
 * Checks what a library of projects and chats makes of a folder on disk: what it creates, loads,
 * sorts, selects, migrates, repairs and refuses. A test typically writes records through Profile
 * first and then constructs a WorkspaceLibrary on that folder, because loading happens in the
 * constructor. Results are compared both in memory and in files read back from disk. The
 * remembered selection lives in the preferences, outside the profile folder, so init() clears it
 * before each test.
 */
#include "connect/QuillmarkConnect.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "session/WorkspaceLibrary.h"
#include "session/WorkspaceSession.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Upper case without braces is the spelling used for record files, session folders and the
// remembered selection. It matters: skippedProjectFiles() shows that a lower-case file name is not
// taken for a record.
QString text(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Qt reports the rights of the owner and of the current user as separate bits, and both are set
// for a folder one owns. The comparisons are exact, so a single group or other bit makes them
// fail.
QFileDevice::Permissions privateFolder()
{
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
           QFileDevice::WriteUser | QFileDevice::ExeUser;
}

// A profile folder the test fills with records as earlier runs left them.
struct Profile
{
    // Must stay declared before base, which is built from its path. The folder is deleted together
    // with the Profile, so a library declared after the Profile is gone by then.
    QTemporaryDir scratch;
    // This subfolder does not exist until a record is written or a library makes it. The space
    // beside it holds things that must lie outside the profile, such as outside.json.
    QString base = scratch.path() + "/profile";

    QString chatFile(const QUuid& id) const { return base + "/ChatHistory/" + text(id) + ".json"; }
    QString projectFile(const QUuid& id) const { return base + "/ProjectIndex/" + text(id) + ".json"; }
    QString sessionFolder(const QUuid& id) const { return base + "/Sessions/" + text(id); }

    WorkspaceConversation chat(std::optional<QUuid> project, const QString& title, int minutesAgo,
                               const QStringList& bodies = {}) const
    {
        WorkspaceConversation chat(WorkspaceAgent::Codex, project);
        chat.title = title;
        // A larger number means an older chat: 30 puts the creation time 1800 seconds back. Loaded
        // chats are ordered newest first, so the number decides their place.
        chat.created = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        for (const QString& body : bodies)
            chat.messages << WorkspaceMessage(WorkspaceMessage::userAuthor(), body);
        TestSupport::writeFile(chatFile(chat.id), chat.encode());
        return chat;
    }
    WorkspaceProject project(const std::optional<QString>& name) const
    {
        const WorkspaceProject project(QUuid::createUuid(), name);
        TestSupport::writeFile(projectFile(project.id), project.encode());
        return project;
    }
    // Writes the state file a chat's session folder can hold. Migration takes the project name
    // from it: "Billing" here becomes the title of the migrated project.
    void engineState(const QUuid& chat, const QJsonObject& project) const
    {
        TestSupport::writeFile(sessionFolder(chat) + "/.quillmark-dashboard/dashboard-state.json",
                               QJsonDocument(QJsonObject{{"project", project}}).toJson());
    }
    // Decodes the file anew on each call, so a comparison with it tests what was saved and not
    // what the library holds in memory.
    WorkspaceConversation stored(const QUuid& id) const
    {
        return WorkspaceConversation::decode(TestSupport::readFile(chatFile(id)));
    }
};

QStringList titles(const QList<WorkspaceSession*>& chats)
{
    QStringList list;
    for (const WorkspaceSession* session : chats)
        list << session->chat().title;
    return list;
}

QStringList titles(const QList<WorkspaceProject>& projects)
{
    QStringList list;
    for (const WorkspaceProject& project : projects)
        list << project.title();
    return list;
}

WorkspaceSession* selected(const WorkspaceLibrary& library)
{
    for (WorkspaceSession* session : library.chats()) {
        if (session->id() == library.selection())
            return session;
    }
    return nullptr;
}

// Null when no title matches exactly. An unnamed project is found by its shown title, "My
// project". The pointer refers to an element of the library's list, so use it before the next call
// that changes the projects.
const WorkspaceProject* projectNamed(const WorkspaceLibrary& library, const QString& title)
{
    for (const WorkspaceProject& project : library.projects()) {
        if (project.title() == title)
            return &project;
    }
    return nullptr;
}

} // namespace

class LibraryTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        // A selection left by an earlier test names a chat of another profile and would send the
        // library down its fallback path.
        Preferences::remove(WorkspaceLibrary::selectionKey());
        Preferences::remove(QuillmarkConnect::preferredAgentKey);
        // With no tool installed there, new chats are expected to use Codex, as
        // firstStartOnAnEmptyProfile() checks.
        QDir(TestSupport::home() + "/.local/bin").removeRecursively();
    }

    void firstStartOnAnEmptyProfile()
    {
        Profile p;
        WorkspaceLibrary library(p.base);
        QCOMPARE(library.issue(), QString());
        // The empty suffix stands for the profile folder itself.
        for (const char* folder : {"", "/ChatHistory", "/ProjectIndex"})
            QCOMPARE(QFileInfo(p.base + folder).permissions(), privateFolder());
        QCOMPARE(library.projects().size(), 1);
        const WorkspaceProject project = library.projects().first();
        // The record keeps no name; "My project" is only what title() gives for an unnamed
        // project.
        QVERIFY(!project.name && !project.legacyChat);
        QCOMPARE(project.title(), QStringLiteral("My project"));
        QCOMPARE(WorkspaceProject::decode(TestSupport::readFile(p.projectFile(project.id))), project);
        QCOMPARE(QFileInfo(p.base + "/Projects/" + text(project.id)).permissions(), privateFolder());

        QCOMPARE(library.chats().size(), 1);
        WorkspaceSession* chat = library.chats().first();
        QCOMPARE(library.selection(), chat->id());
        QCOMPARE(library.selectedProjectID(), project.id);
        QCOMPARE(library.selectedProjectFolder(), p.base + "/Projects/" + text(project.id));
        QCOMPARE(chat->projectFolder(), p.base + "/Projects/" + text(project.id));
        QCOMPARE(chat->folder(), p.sessionFolder(chat->id()));
        QVERIFY(QFile::exists(chat->folder() + "/AGENTS.md"));
        QCOMPARE(p.stored(chat->id()), chat->chat());
        // The stored title is this Russian text even though init() chose English, so it does not
        // follow the language. The migration tests use the same title for chats nobody has named.
        QCOMPARE(chat->chat().title, QStringLiteral("Новый чат"));
        QCOMPARE(chat->chat().agent, WorkspaceAgent(WorkspaceAgent::Codex));
        QCOMPARE(Preferences::string(WorkspaceLibrary::selectionKey()), text(chat->id()));
    }

    void reloadKeepsOrderAndSelection()
    {
        Profile p;
        QUuid chosen;
        QStringList chatOrder;
        {
            WorkspaceLibrary library(p.base);
            // Renaming acts on the selected project, which here is the one made at first start.
            library.renameProject("Project 10");
            library.createProject("project 9");
            library.createProject("  Alpha \n");
            // A name of nothing but white space creates no project, which is why three are listed
            // below. The name before it is trimmed to "Alpha".
            library.createProject(" \n ");
            QCOMPARE(titles(library.projects()), QStringList({"Project 10", "project 9", "Alpha"}));
            library.selectProject(projectNamed(library, "project 9")->id);
            library.create();
            chosen = library.selection().value();
            // Moves the selection to another project first, so that choose() has to bring "project
            // 9" back along with its chat.
            library.selectProject(projectNamed(library, "Alpha")->id);
            library.choose(chosen);
            chatOrder = titles(library.chats());
            // One chat from the first start, one for each of the two new projects and one from
            // create() make four. Two of them belong to "project 9", which is the number of
            // visible chats after the reload.
            QCOMPARE(library.chats().size(), 4);
            QCOMPARE(library.issue(), QString());
        }
        WorkspaceLibrary again(p.base);
        QCOMPARE(again.issue(), QString());
        // Loading sorts by title, ignoring case and reading digits as numbers: 9 comes before 10,
        // whereas comparing characters would put "1" before "9". While a library is open, new
        // projects stay in the order they were made, as the list above shows.
        QCOMPARE(titles(again.projects()), QStringList({"Alpha", "project 9", "Project 10"}));
        QCOMPARE(again.selection(), chosen);
        QCOMPARE(again.selectedProject()->title(), QStringLiteral("project 9"));
        QCOMPARE(again.visibleChats().size(), 2);
        QCOMPARE(again.chats().size(), 4);
        // Equal times are allowed, since chats made in quick succession can share one.
        for (qsizetype i = 1; i < again.chats().size(); ++i)
            QVERIFY(again.chats()[i - 1]->chat().created >= again.chats()[i]->chat().created);
    }

    void selectionFallbacks()
    {
        Profile p;
        const WorkspaceProject beta = p.project("Beta");
        const WorkspaceProject alpha = p.project("alpha");
        {
            // Projects but no chats: the first by title gets a new chat.
            WorkspaceLibrary library(p.base);
            // Case is ignored when sorting: by character code "B" (66) would come before "a" (97)
            // and Beta would be first.
            QCOMPARE(library.selectedProjectID(), alpha.id);
            QCOMPARE(library.chats().size(), 1);
            QCOMPARE(library.chats().first()->chat().projectID, alpha.id);
        }
        // Zero minutes makes this chat newer than the one the first library has just created for
        // alpha.
        const WorkspaceConversation newest = p.chat(beta.id, "newest", 0);
        // The remembered id belongs to no chat. The newest chat is selected instead, and its
        // project comes with it, even though alpha sorts first.
        Preferences::setValue(WorkspaceLibrary::selectionKey(), text(QUuid::createUuid()));
        WorkspaceLibrary library(p.base);
        QCOMPARE(library.selection(), newest.id);
        QCOMPARE(library.selectedProjectID(), beta.id);
        QCOMPARE(library.projects().size(), 2);
    }

    void skippedProjectFiles()
    {
        Profile p;
        const WorkspaceProject kept = p.project("Kept");
        // The contents are a valid record, so only the file name can be the reason for skipping: a
        // wrong extension, its wrong case, or a lower-case id. Skipped files raise no issue.
        const WorkspaceProject other(QUuid::createUuid(), "Upper");
        TestSupport::writeFile(p.base + "/ProjectIndex/" + text(other.id) + ".JSON", other.encode());
        TestSupport::writeFile(p.base + "/ProjectIndex/" + text(other.id) + ".txt", other.encode());
        TestSupport::writeFile(p.base + "/ProjectIndex/" + text(other.id).toLower() + ".json",
                               other.encode());
        TestSupport::writeFile(p.base + "/ProjectIndex/notes.txt", "not json");
        WorkspaceLibrary library(p.base);
        QCOMPARE(library.issue(), QString());
        QCOMPARE(library.projects().size(), 1);
        QCOMPARE(library.projects().first().id, kept.id);
    }

    // A save cut off by a kill leaves its temporary file; the next start
    // removes those of the records and nothing else.
    void leftoversOfInterruptedSavesAreRemoved()
    {
        Profile p;
        const WorkspaceProject project = p.project("Kept");
        const WorkspaceConversation chat = p.chat(project.id, "chat", 1);
        const QString history = p.base + "/ChatHistory/";
        const QString index = p.base + "/ProjectIndex/";
        const QString name = text(chat.id) + ".json";
        // A leftover is a dot, the record's file name, a dot, hexadecimal digits and ".tmp". The
        // first name has sixteen digits and the second just one, the two ends of the accepted
        // range.
        const QStringList removed{history + "." + name + ".9f3a2b1c0d4e5f67.tmp",
                                  history + "." + name + ".0.tmp",
                                  index + "." + text(project.id) + ".json.a1.tmp"};
        // Each name misses the pattern in one way: no record name, no digits, a "G" that is not
        // hexadecimal, seventeen digits, a name that is no id, another extension, something after
        // ".tmp", or the right name in a session folder.
        const QStringList kept{history + ".notes.tmp",
                               history + "." + name + ".tmp",
                               history + "." + name + ".9G.tmp",
                               history + "." + name + ".12345678901234567.tmp",
                               history + ".other.json.ab.tmp",
                               history + "." + text(chat.id) + ".txt.ab.tmp",
                               history + "." + name + ".ab.tmp.old",
                               p.sessionFolder(chat.id) + "/." + name + ".ab.tmp"};
        for (const QString& file : removed + kept)
            TestSupport::writeFile(file, "partial");
        // A link of that naming goes nowhere: neither it nor what it names is removed.
        const QString outside = p.scratch.path() + "/outside.json";
        TestSupport::writeFile(outside, "outside");
        const QString link = history + "." + text(QUuid::createUuid()) + ".json.cd.tmp";
        QVERIFY(QFile::link(outside, link));
        // A folder with a matching name stays too; only plain files are cleaned up.
        const QString folder = history + "." + text(QUuid::createUuid()) + ".json.ef.tmp";
        QVERIFY(QDir().mkpath(folder));

        WorkspaceLibrary library(p.base);
        QCOMPARE(library.issue(), QString());
        QCOMPARE(library.chats().size(), 1);
        for (const QString& file : removed)
            QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
        for (const QString& file : kept + QStringList{outside, folder})
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        // exists() follows a link and would answer for its target, so the link itself is checked
        // with isSymLink().
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // A records folder reached through a link is read but never cleaned.
    void leftoversBehindALinkedFolderStay()
    {
        Profile p;
        const WorkspaceProject project = p.project("Kept");
        const WorkspaceConversation chat = p.chat(project.id, "chat", 1);
        const QString elsewhere = p.scratch.path() + "/elsewhere";
        // The folder moves away with its record and a link takes its place, so the chat must still
        // load through the link.
        QVERIFY(QDir().rename(p.base + "/ChatHistory", elsewhere));
        QVERIFY(QFile::link(elsewhere, p.base + "/ChatHistory"));
        // This name fits the pattern that leftoversOfInterruptedSavesAreRemoved() expects to be
        // deleted, so the link is what keeps the file.
        const QString leftover = elsewhere + "/." + text(chat.id) + ".json.ab.tmp";
        TestSupport::writeFile(leftover, "partial");
        WorkspaceLibrary library(p.base);
        QCOMPARE(library.issue(), QString());
        QCOMPARE(library.chats().size(), 1);
        QVERIFY(QFileInfo::exists(leftover));
    }

    void unreadableProjectFile()
    {
        Profile p;
        const WorkspaceProject kept = p.project("Kept");
        p.chat(kept.id, "chat", 1);
        // The file name is well formed, so the file is read and not skipped, but the contents lack
        // an id. One such project record stops the whole load: the good project's chat is not
        // shown either and nothing is selected. A bad chat record costs only that chat.
        TestSupport::writeFile(p.projectFile(QUuid::createUuid()), "{\"name\":\"no id\"}");
        WorkspaceLibrary library(p.base);
        QVERIFY2(library.issue().startsWith("Could not open projects. The data couldn"),
                 qPrintable(library.issue()));
        QVERIFY(library.chats().isEmpty());
        QVERIFY(!library.selection() && !library.selectedProjectID());
    }

    void oneBadChatDoesNotTakeOthersDown()
    {
        Profile p;
        const WorkspaceProject project = p.project("P");
        const WorkspaceConversation good = p.chat(project.id, "good", 5, {"hello"});
        const WorkspaceConversation orphan = p.chat(QUuid::createUuid(), "orphan", 1);
        // The bytes are kept from before the load, to show that a chat which cannot be shown is
        // neither rewritten nor deleted.
        const QByteArray orphanBytes = TestSupport::readFile(p.chatFile(orphan.id));
        const QUuid corruptID = QUuid::createUuid();
        // The JSON breaks off after the title key, like a file that was only partly written.
        const QByteArray corrupt = "{\"id\":\"" + text(corruptID).toLatin1() + "\",\"title\":";
        TestSupport::writeFile(p.chatFile(corruptID), corrupt);
        // A valid record stored under a file name with another id; it must not appear in the list.
        const WorkspaceConversation misnamed(WorkspaceAgent::Codex, project.id);
        TestSupport::writeFile(p.chatFile(QUuid::createUuid()), misnamed.encode());

        WorkspaceLibrary library(p.base);
        QCOMPARE(titles(library.chats()), QStringList{"good"});
        QCOMPARE(library.selection(), good.id);
        QVERIFY2(library.issue().startsWith("Could not read one chat's history. "),
                 qPrintable(library.issue()));
        QCOMPARE(TestSupport::readFile(p.chatFile(corruptID)), corrupt);
        QCOMPARE(TestSupport::readFile(p.chatFile(orphan.id)), orphanBytes);

        // Alone, the orphan shows its own reason.
        QFile::remove(p.chatFile(corruptID));
        // The misnamed record is still in the folder at this point, yet the issue gives the
        // orphan's reason.
        WorkspaceLibrary again(p.base);
        QCOMPARE(again.issue(),
                 QStringLiteral("Could not read one chat's history. The chat's project is missing."));
    }

    void legacyMigration()
    {
        Profile p;
        // Chats without a project come from before projects existed, and migration gives each one.
        // The engine chat has a state file, the blank one has nothing of its own, the report has a
        // title and a message, and the templated one has a template folder.
        const WorkspaceConversation engine = p.chat(std::nullopt, "Новый чат", 30);
        p.engineState(engine.id, {{"name", "Billing"}});
        const WorkspaceConversation blank = p.chat(std::nullopt, "Новый чат", 20);
        const WorkspaceConversation report = p.chat(std::nullopt, "Q3 report", 10, {"numbers please"});
        const WorkspaceConversation templated = p.chat(std::nullopt, "Новый чат", 5);
        QDir().mkpath(p.sessionFolder(templated.id) + "/template");

        WorkspaceLibrary library(p.base);
        QCOMPARE(library.issue(), QString());
        // Four chats give three projects, because the blank chat joins the only engine project.
        QCOMPARE(library.projects().size(), 3);
        const WorkspaceProject* billing = projectNamed(library, "Billing");
        const WorkspaceProject* q3 = projectNamed(library, "Q3 report");
        QVERIFY(billing && q3);
        // The new project reuses the chat's id. Running the migration again therefore meets the
        // same project and does not add a second one.
        QCOMPARE(billing->id, engine.id);
        QCOMPARE(billing->legacyChat, engine.id);
        QCOMPARE(billing->folder(p.base), p.sessionFolder(engine.id));
        QCOMPARE(q3->id, report.id);
        QCOMPARE(q3->legacyChat, report.id);
        QCOMPARE(p.stored(engine.id).projectID, engine.id);
        QCOMPARE(p.stored(blank.id).projectID, engine.id);
        QCOMPARE(p.stored(report.id).projectID, report.id);
        QCOMPARE(p.stored(templated.id).projectID, templated.id); // a template folder keeps it apart
        // Holds if no project bears this title, or if the one that does came from the templated
        // chat.
        QVERIFY(!projectNamed(library, "My project") ||
                projectNamed(library, "My project")->id == templated.id);
        // Migrated projects go on working in the old session folder of their chat, so no new
        // project folder is made and no files have to move.
        QVERIFY(!QFile::exists(p.base + "/Projects"));
        for (WorkspaceSession* session : library.chats())
            QCOMPARE(session->projectFolder(), p.sessionFolder(*session->chat().projectID));
        QCOMPARE(p.stored(report.id).messages, report.messages); // nothing the user wrote is lost
    }

    void legacyMigrationWithTwoEngineChats()
    {
        Profile p;
        const WorkspaceConversation one = p.chat(std::nullopt, "Новый чат", 30);
        const WorkspaceConversation two = p.chat(std::nullopt, "Новый чат", 25);
        p.engineState(one.id, {{"name", "One"}});
        p.engineState(two.id, {{"name", "Two"}});
        const WorkspaceConversation blank = p.chat(std::nullopt, "Новый чат", 20);
        WorkspaceLibrary library(p.base);
        // With two engine projects there is no single one for the blank chat to join, so it gets
        // its own. That project has no stored name and is listed under the default title.
        QCOMPARE(titles(library.projects()), QStringList({"My project", "One", "Two"}));
        QCOMPARE(p.stored(blank.id).projectID, blank.id);
        QVERIFY(!projectNamed(library, "My project")->name);
    }

    void interruptedMigrationResumes()
    {
        Profile p;
        const WorkspaceConversation chat = p.chat(std::nullopt, "Plan", 3, {"hi"});
        // The state between the two halves of a migration: the project record is written, but the
        // chat does not point to it yet. The next start must finish the link and end with one
        // project.
        TestSupport::writeFile(p.projectFile(chat.id), WorkspaceProject(chat.id, "Plan", chat.id).encode());
        WorkspaceLibrary library(p.base);
        QCOMPARE(library.issue(), QString());
        QCOMPARE(library.projects().size(), 1);
        QCOMPARE(p.stored(chat.id).projectID, chat.id);
    }

    void interruptedChatIsRecovered()
    {
        Profile p;
        const WorkspaceProject project = p.project("P");
        WorkspaceConversation chat(WorkspaceAgent::Claude, project.id);
        // The run stopped before any reply text arrived, so the last message is the agent's and
        // empty.
        chat.messages << WorkspaceMessage(WorkspaceMessage::userAuthor(), "write the plan")
                      << WorkspaceMessage(
                             WorkspaceMessage::agentAuthor(WorkspaceAgent::Claude, WorkspacePersona::Analyst),
                             "");
        chat.interrupted = true;
        TestSupport::writeFile(p.chatFile(chat.id), chat.encode());

        WorkspaceLibrary library(p.base);
        QCOMPARE(library.chats().size(), 1);
        const WorkspaceConversation stored = p.stored(chat.id);
        QVERIFY(!stored.interrupted);
        // Still two messages: the note takes the place of the empty reply and is not added after
        // it. Its author becomes "Quillmark" and no longer the agent.
        QCOMPARE(stored.messages.size(), 2);
        QCOMPARE(stored.messages[0].body, QStringLiteral("write the plan"));
        QCOMPARE(stored.messages[1].author, QStringLiteral("Quillmark"));
        QCOMPARE(stored.messages[1].body,
                 QStringLiteral("Прошлый запуск прервался до получения результата."));
        QCOMPARE(library.chats().first()->chat(), stored);
    }

    void renameAndFailures()
    {
        Profile p;
        WorkspaceLibrary library(p.base);
        library.createProject("Zeta");
        // createProject() has selected "Zeta", so that is the project being renamed. The spaces
        // around the new name are trimmed.
        library.renameProject("  Aardvark  ");
        QCOMPARE(titles(library.projects()), QStringList({"My project", "Aardvark"})); // keeps its place
        const QUuid renamed = *library.selectedProjectID();
        QCOMPARE(WorkspaceProject::decode(TestSupport::readFile(p.projectFile(renamed))).name,
                 QStringLiteral("Aardvark"));
        // A blank name is ignored and the old one stays.
        library.renameProject("   ");
        QCOMPARE(library.selectedProject()->title(), QStringLiteral("Aardvark"));

        // The record cannot be replaced: the list stays as it was.
        QFile::remove(p.projectFile(renamed));
        // A folder with something in it now stands where the record belongs. Moving a new file
        // over it fails, so the save must fail as well.
        QVERIFY(QDir().mkpath(p.projectFile(renamed) + "/blocker"));
        library.renameProject("Omega");
        QVERIFY(!library.issue().isEmpty());
        // The name in memory changes only when the record could be saved, so the list and the disk
        // keep agreeing.
        QCOMPARE(library.selectedProject()->title(), QStringLiteral("Aardvark"));

        // A chat folder that cannot be made: nothing is added.
        const qsizetype before = library.chats().size();
        QVERIFY(QDir(p.base + "/Sessions").removeRecursively());
        // With a plain file in place of the Sessions folder, no chat folder can be made below it.
        TestSupport::writeFile(p.base + "/Sessions", "a file");
        library.create();
        QVERIFY2(library.issue().startsWith("Could not create the chat. "), qPrintable(library.issue()));
        QCOMPARE(library.chats().size(), before);
    }

    void newChatsUseAnInstalledAgent()
    {
        const QString tool = TestSupport::home() + "/.local/bin/claude";
        TestSupport::writeFile(tool, "#!/bin/sh\nexit 0\n");
        // The owner's execute bit makes the script a runnable tool. Finding it turns the default
        // agent from Codex to Claude; init() removes the folder again before the next test.
        QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        Profile p;
        WorkspaceLibrary library(p.base);
        QCOMPARE(library.chats().first()->chat().agent, WorkspaceAgent(WorkspaceAgent::Claude));
    }
};

// No widgets are used, so this main creates only a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(LibraryTest)
#include "tst_library.moc"
