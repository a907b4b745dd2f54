// Publication as a user reaches it: a chat of a project whose destinations
// are saved through the settings window against the engine stand-in, the
// review sheet's way round through "Project settings…", then a package of a
// page, an epic and its tasks prepared and published to both services of
// the fake Atlassian site, and the receipts shown again on reopening.
#include "FakeAgents.h"
#include "FakeWorld.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/Vault.h"
#include "screens/ArtifactReviewModel.h"
#include "screens/EngineReviewPublisher.h"
#include "screens/view/ArtifactReviewView.h"
#include "session/view/WorkspaceChatView.h"
#include "session/WorkspaceSession.h"
#include "setup/DashboardLauncher.h"
#include "setup/ProjectSettingsModel.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {
// Serves as both the Jira board address and the wiki site. remoteCount looks the fake site up by
// the bare host of this address, so a change here has to be made there too.
const QString site = QStringLiteral("https://acme.atlassian.net");
// Both deliverable paths are relative to the session folder. The glossary gives the single page of
// the package, the plan gives the epic with its tasks.
const QString glossary = QStringLiteral("deliverables/glossary.md");
const QString plan = QStringLiteral("deliverables/login.md");
const QString sessionA = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// QUuid prints lowercase digits, so the text is raised to uppercase. The session folder and the
// chat history file both take their names from this form.
QString id(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// Waits up to a minute for the model to finish and returns false if it is still busy. Callers
// check problem() afterwards, because being idle says nothing about success.
bool idle(ProjectSettingsModel& model)
{
    // Gives the event loop one turn first. qWaitFor tests its condition before waiting, so work
    // that is still queued would otherwise look like work already finished.
    QTest::qWait(0);
    return QTest::qWaitFor([&] { return !model.busy(); }, 60000);
}

// Finds a descendant of the given type at any depth by object name. It never returns null: a
// missing widget aborts the whole test program, which lets callers dereference the result
// directly. Use findChild itself where absence is a valid answer, as publicationPanel does.
template <class T> T* in(QWidget* root, const QString& name)
{
    T* found = root->findChild<T*>(name);
    if (!found)
        qFatal("no %s", qPrintable(name));
    return found;
}

// An epic with two tasks, in the shape of the engine's templates of the language.
QString epicText(bool russian)
{
    const QStringList epic = russian ? QStringList{"Краткое описание", "Ценность для бизнеса", "Границы",
                                                   "Критерии приёмки", "Зависимости и риски"}
                                     : QStringList{"Summary", "Business value", "Scope",
                                                   "Acceptance criteria", "Dependencies and risks"};
    const QStringList task = russian ? QStringList{"Описание", "Требования", "Контракты",
                                                   "Подтверждение реализации", "Критерии приёмки"}
                                     : QStringList{"Description", "Requirements", "Contracts",
                                                   "Implementation evidence", "Acceptance criteria"};
    QString text = russian ? QStringLiteral("# Эпик: Вход\n") : QStringLiteral("# Epic: Login\n");
    for (const QString& heading : epic)
        text += "\n## " + heading + "\n\n" + heading + " text.\n";
    text +=
        russian ? QStringLiteral("\n## Задачи реализации\n") : QStringLiteral("\n## Implementation tasks\n");
    // Two task titles under one epic make three issues. With the glossary page that is the package
    // of four items that the test counts later. The titles stay in English for both languages;
    // only the headings around them change.
    for (const QString& title : {QStringLiteral("QM-1 — Sign in"), QStringLiteral("QM-2 — Sign out")}) {
        text += "\n### " + title + "\n";
        for (const QString& heading : task)
            text += "\n#### " + heading + "\n\n" + heading + " text.\n";
    }
    return text;
}

// Returns null while no panel is open. Callers use that both to see whether pressing the publish
// button opened one and to wait until it has gone.
QDialog* publicationPanel(QWidget* sheet)
{
    return sheet->findChild<QDialog*>(QStringLiteral("review.publication"));
}
} // namespace

// One fixture serves both language rows: the project is created once in initTestCase, while the
// rows run one after the other against the same world, launcher and project. What a row leaves
// behind is therefore still there for the next, so the test method resets the world, the
// destinations and the settings counter itself and makes a new chat store.
class SheetTest : public QObject
{
    Q_OBJECT

    FakeWorld world;
    DashboardLauncher launcher;
    // Shared by every sheet the test opens, since openSheet passes its address. As a member it
    // outlives the chats and sheets, which are local to the test method.
    EngineReviewPublisher publisher;
    int settingsOpened = 0;
    QString project;
    // Filled once by initTestCase from the launcher and dereferenced without a check in
    // saveDestinations, so it must be set before that runs.
    std::optional<ProjectSettingsTarget> settings;

    // What the settings window saves on its destinations page.
    void saveDestinations(bool atlassian)
    {
        ProjectSettingsTarget target = *settings;
        target.projectName = QStringLiteral("Demo");
        ProjectSettingsModel model(target);
        // The form is filled only after the model has started and become idle, so that loading
        // cannot overwrite the values set below.
        model.start();
        QVERIFY(idle(model));
        QCOMPARE(model.problem(), QString());
        model.form.platform = atlassian ? QStringLiteral("jira") : QStringLiteral("local");
        model.form.boardURL = site;
        model.form.key = QStringLiteral("ABC");
        model.form.wikiEnabled = atlassian;
        model.form.wikiSite = site;
        model.form.space = QStringLiteral("DOC");
        model.form.spaceUsesID = false;
        model.saveDestinations();
        QVERIFY(idle(model));
        QCOMPARE(model.problem(), QString());
    }

    // Opens the chat's sheet through its button, with the engine's
    // publisher and the settings action, as the window's shell does.
    ArtifactReviewView* openSheet(WorkspaceChatView& chat)
    {
        ArtifactReviewView* sheet = nullptr;
        // The connection lives only for the click. Its lambda writes to a local variable by
        // reference, so it must be gone before the function returns, and a second call must not
        // open two sheets. The click delivers the signal synchronously, so the sheet is already
        // set when click() returns; if the signal was not emitted, the result is null.
        const auto opening = connect(&chat, &WorkspaceChatView::reviewRequested, this, [&] {
            sheet = ArtifactReviewView::present(
                chat.session(), &publisher, [this] { ++settingsOpened; }, &chat);
        });
        in<QToolButton>(&chat, QStringLiteral("review-artifacts"))->click();
        disconnect(opening);
        if (sheet && !QTest::qWaitFor([&] { return sheet->isVisible(); }))
            return nullptr;
        return sheet;
    }

    static void closeSheet(ArtifactReviewView* sheet)
    {
        // The pointer clears itself when the sheet is destroyed, so the last wait proves deletion
        // and not just hiding. The caller's own pointer is dangling after that.
        QPointer<ArtifactReviewView> watched(sheet);
        // An open panel is closed through its own button and awaited first, while the sheet it is
        // searched in still exists.
        if (QDialog* panel = publicationPanel(sheet)) {
            in<QPushButton>(panel, QStringLiteral("review.closePublication"))->click();
            QTRY_VERIFY(!publicationPanel(sheet));
        }
        sheet->reject();
        QTRY_VERIFY(!watched);
    }

    qsizetype remoteCount(const QString& list, const QString& container)
    {
        // A missing level in the stored JSON ends as an empty array and so counts as 0, which
        // means a container without entries needs no special case. A misspelt name also gives 0.
        return world
            .store()[QStringLiteral("atlassian")][QStringLiteral("sites")]
                    [QStringLiteral("acme.atlassian.net")][list][container]
            .toArray()
            .size();
    }

private slots:
    void initTestCase()
    {
        FakeAgents::install();
        // Set before the launcher opens the project, since child processes inherit the environment
        // they are started with. The home directory's own programs come first and win over those
        // of the same name in the system directories.
        qputenv("PATH", QDir::homePath().toUtf8() + "/.local/bin:/usr/bin:/bin");
        QVERIFY(world.start(TestSupport::home() + QStringLiteral("/world")));
        world.applyToThisProcess();

        // The project as the settings window creates it.
        project = TestSupport::home() + QStringLiteral("/projects/demo");
        const QString source = TestSupport::home() + QStringLiteral("/sources/demo");
        TestSupport::writeFile(source + "/src/main.c", "int main(void) { return 0; }\n");
        TestSupport::writeFile(project + "/templates/glossary.md", "# Glossary\n## Terms\n");
        launcher.open(project, std::nullopt, std::nullopt);
        // The launcher offers its settings some time after open() returns, so they are polled
        // before being copied.
        QTRY_VERIFY_WITH_TIMEOUT(launcher.settings().has_value(), 60000);
        settings = launcher.settings();
        ProjectSettingsTarget target = *settings;
        target.projectName = QStringLiteral("Demo");
        ProjectSettingsModel model(target);
        model.start();
        QVERIFY(idle(model));
        model.form.source = source;
        model.form.key = QStringLiteral("ABC");
        model.form.operatorName = QStringLiteral("Olga");
        model.create();
        QVERIFY(idle(model));
        QCOMPARE(model.problem(), QString());
        // Creation being idle is not enough: the status must also read ready. An empty optional
        // compares unequal, so a status not yet known just keeps the wait going.
        QTRY_VERIFY_WITH_TIMEOUT(model.projectStatus() == std::optional<QString>("ready"), 60000);

        for (const char* service : {"jira", "confluence"}) {
            Preferences::setValue(ContractProfile::key(QStringLiteral("enabled.") + service), true);
            Vault::save(FakeWorld::credential(QString::fromLatin1(service)),
                        ContractProfile::key(QStringLiteral("mcp.") + service));
        }
    }

    void cleanupTestCase() { launcher.shutdown(); }

    void publishesToTheProjectsDestinations_data()
    {
        // Column names and types must match the QFETCH calls below. The texts are compared with
        // the widgets exactly, including typographic apostrophes and ellipses.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("unset");
        QTest::addColumn<QString>("verified");
        QTest::addColumn<QString>("view");
        QTest::newRow("en") << "en"
                            << "Set this package’s publication destinations in Project settings."
                            << "Verified 4 of 4 items."
                            << "View publication…";
        QTest::newRow("ru") << "ru"
                            << "Укажите назначения для этого комплекта в настройках проекта."
                            << "Проверено элементов: 4 из 4."
                            << "Посмотреть публикацию…";
    }

    void publishesToTheProjectsDestinations()
    {
        QFETCH(QString, language);
        QFETCH(QString, unset);
        QFETCH(QString, verified);
        QFETCH(QString, view);
        // The language is chosen before any widget of this row is built, so their texts are made
        // in it.
        Preferences::setValue(L10n::preferenceKey, language);
        world.reset();
        // The Russian row finds the Jira and wiki destinations that the English row saved, so they
        // are switched off again to get the unset state.
        saveDestinations(false);
        FakeAgents::setScenario(
            {{"steps", QJsonArray{QJsonObject{{"review", "approved"}, {"session", sessionA}}}}});

        // A random directory for each row keeps the second one from finding the files or receipts
        // of the first.
        const QString base =
            TestSupport::home() + "/store-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        WorkspaceConversation conversation(WorkspaceAgent::Codex, QUuid::createUuid());
        const QString folder = base + "/Sessions/" + id(conversation.id);
        QDir().mkpath(base + "/ChatHistory");
        TestSupport::writeFile(folder + "/" + glossary, "# Glossary\n## Terms\nA *word* means one thing.\n");
        TestSupport::writeFile(folder + "/" + plan, epicText(language == u"ru").toUtf8());
        // Declared before the chat view, which holds a pointer to it, so that it is destroyed
        // after the view.
        WorkspaceSession session(conversation, folder, project,
                                 base + "/ChatHistory/" + id(conversation.id) + ".json");
        WorkspaceChatView chat(&session);
        chat.resize(1120, 755);
        chat.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chat));

        // Without destinations the panel sends the user to the settings.
        ArtifactReviewView* sheet = openSheet(chat);
        QVERIFY(sheet);
        in<QPushButton>(sheet, QStringLiteral("review.publish"))->click();
        QDialog* panel = publicationPanel(sheet);
        QVERIFY(panel);
        QVERIFY(!in<QPushButton>(panel, QStringLiteral("review.prepare"))->isEnabled());
        bool shown = false;
        for (const QLabel* label : panel->findChildren<QLabel*>())
            shown = shown || label->text() == unset;
        QVERIFY(shown);
        // The counter is a member and would read 2 in the second row without this reset.
        settingsOpened = 0;
        QPointer<ArtifactReviewView> watched(sheet);
        in<QPushButton>(panel, QStringLiteral("review-project-settings"))->click();
        QCOMPARE(settingsOpened, 1);
        // The shell closes the sheet before it shows the settings.
        sheet->close();
        QTRY_VERIFY(!watched);

        // Saved there, the destinations are what the sheet offers next.
        saveDestinations(true);
        sheet = openSheet(chat);
        QVERIFY(sheet);
        const PublicationDestinations destinations = sheet->model()->publication().destinations();
        QCOMPARE(destinations.jiraProject, QStringLiteral("ABC"));
        QCOMPARE(destinations.jiraSite, site);
        QCOMPARE(destinations.confluenceSpace, QStringLiteral("DOC"));
        QCOMPARE(destinations.confluenceSite, site);
        in<QPushButton>(sheet, QStringLiteral("review.publish"))->click();
        // The earlier panel went away with the first sheet, so it has to be looked up again in the
        // new one.
        panel = publicationPanel(sheet);
        QVERIFY(panel);
        auto* prepare = in<QPushButton>(panel, QStringLiteral("review.prepare"));
        QVERIFY(prepare->isEnabled());
        // The counts are taken just before publishing and compared as differences, so the checks
        // hold whatever the site contains at the start.
        const qsizetype issuesBefore = remoteCount("issues", "ABC");
        const qsizetype pagesBefore = remoteCount("pages", "65537");
        prepare->click();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->model()->publication().loadingReview(), 20000);
        // The error is checked before the step, so a failure reports the model's own message and
        // not merely a wrong step.
        QVERIFY2(sheet->model()->error().isEmpty(), qPrintable(sheet->model()->error()));
        QCOMPARE(sheet->model()->publication().step(), ArtifactReviewModel::Step::Confirmation);
        QCOMPARE(sheet->model()->selection().items().size(), 4);
        // The page's mark is a picture: no emoji font is installed.
        for (const QLabel* label : publicationPanel(sheet)->findChildren<QLabel*>())
            QVERIFY2(!label->text().contains(QStringLiteral("📄")), qPrintable(label->text()));
        QVERIFY(!in<QLabel>(publicationPanel(sheet), QStringLiteral("review.pageIcon"))->pixmap().isNull());
        auto* confirm = in<QPushButton>(publicationPanel(sheet), QStringLiteral("review.confirmPublish"));
        QTRY_VERIFY(confirm->isEnabled());
        confirm->click();
        QTRY_COMPARE_WITH_TIMEOUT(sheet->model()->publication().step(), ArtifactReviewModel::Step::Results,
                                  30000);
        QVERIFY2(sheet->model()->error().isEmpty(), qPrintable(sheet->model()->error()));
        QCOMPARE(in<QLabel>(publicationPanel(sheet), QStringLiteral("review.verified"))->text(), verified);
        // The epic and its two tasks become three issues, and the glossary becomes one page.
        QCOMPARE(remoteCount("issues", "ABC") - issuesBefore, 3);
        QCOMPARE(remoteCount("pages", "65537") - pagesBefore, 1);
        // Copied out of the model, because closing the sheet waits until it is destroyed.
        const QList<PublicationReceipt> receipts = sheet->model()->publication().receipts();

        // Opened again, the sheet shows the journal's receipts and sends nothing.
        closeSheet(sheet);
        // Taken after closing and before reopening, so a request sent by either opening the sheet
        // or pressing its button would change the size.
        const qsizetype requests = world.log().size();
        sheet = openSheet(chat);
        QVERIFY(sheet);
        QCOMPARE(in<QPushButton>(sheet, QStringLiteral("review.publish"))->text(), view);
        in<QPushButton>(sheet, QStringLiteral("review.publish"))->click();
        // Checked without waiting: the click has to land on the results at once, with no
        // preparation or confirmation in between.
        QCOMPARE(sheet->model()->publication().step(), ArtifactReviewModel::Step::Results);
        QCOMPARE(in<QLabel>(publicationPanel(sheet), QStringLiteral("review.verified"))->text(), verified);
        // Comparing the sizes first also keeps the index in the loop below within range, since a
        // failed comparison leaves the method.
        QCOMPARE(sheet->model()->publication().visibleReceipts().size(), receipts.size());
        for (qsizetype i = 0; i < receipts.size(); ++i)
            QCOMPARE(sheet->model()->publication().visibleReceipts()[i].toJson(), receipts[i].toJson());
        QCOMPARE(world.log().size(), requests);
        closeSheet(sheet);
    }
};

QTEST_MAIN(SheetTest)
#include "tst_sheet.moc"
