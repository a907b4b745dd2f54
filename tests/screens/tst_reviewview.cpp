// The review sheet as a user drives it: opened from the chat view, files and
// tasks chosen, a change request sent, and a package prepared and published
// against the fake publisher, with Escape and Done held while work runs, and
// one published for real against the fake Atlassian site.
#include "FakeAgents.h"
#include "FakePublisher.h"
#include "FakeWorld.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/Vault.h"
#include "screens/ArtifactReviewModel.h"
#include "screens/EngineReviewPublisher.h"
#include "screens/view/ArtifactMarkdownView.h"
#include "screens/view/ArtifactReviewView.h"
#include "screens/view/ReviewSidebar.h"
#include "session/view/WorkspaceChatView.h"
#include "session/WorkspaceSession.h"
#include "TestSupport.h"
#include "ui/ElidedLabel.h"
#include "ui/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

namespace {
// The paths are relative to the session's folder. They also serve as artifact ids and as the tail
// of object names such as "review.include:" plus the path, so one constant finds the file, the row
// and the check box.
const QString glossary = QStringLiteral("deliverables/glossary.md");
// "glossary.md" sorts before "login.md", so artifacts()[0] is the glossary, which is shown first,
// and artifacts()[1] is this epic.
const QString epic = QStringLiteral("deliverables/login.md");
const QString sessionA = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// Upper case without braces is the form used for the chat's folder, its history file and its
// preference key. They have to agree, or the sheet would not find the destinations saved for the
// chat.
QString id(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

// init() gives each test a new m_session, while the publisher and the fake site live as long as
// the class. A test that counts what is on the site therefore resets it or compares with a count
// taken before.
class ReviewViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<WorkspaceSession> m_session;
    EngineReviewPublisher m_engine;
    FakeWorld world;

    // The fake site's issues of a project (by key) or pages of a space (by id: DOC is 65537).
    QJsonArray remote(const QString& list, const QString& container)
    {
        // Missing keys yield empty JSON values and not an error, so a wrong list or container name
        // reads as an empty array. The tests compare counts taken before and after for that
        // reason.
        const QJsonObject site = world
                                     .store()[QStringLiteral("atlassian")][QStringLiteral("sites")]
                                             [QStringLiteral("acme.atlassian.net")]
                                     .toObject();
        return site[list][container].toArray();
    }

    // A receipt's key may equal the row's "id" or its "key", so one check serves both pages and
    // issues.
    static bool holds(const QJsonArray& rows, const PublicationReceipt& receipt)
    {
        for (const QJsonValue& row : rows)
            if (row[QStringLiteral("id")].toString() == receipt.key ||
                row[QStringLiteral("key")].toString() == receipt.key)
                return true;
        return false;
    }

    // Comparing the JSON form checks the order of the receipts and each field they save in a
    // single QCOMPARE.
    static QJsonArray json(const QList<PublicationReceipt>& receipts)
    {
        QJsonArray rows;
        for (const PublicationReceipt& receipt : receipts)
            rows.append(receipt.toJson());
        return rows;
    }

    // Opens the chat's sheet through its button, with the engine's
    // publisher, as the window's shell does.
    ArtifactReviewView* openSheet(WorkspaceChatView& chat)
    {
        // The signal is handled inside click(), so the pointer is set by the time the click
        // returns. It stays null if no review was requested, and the callers check that. The
        // connection must be cut before returning: the lambda holds references to locals of this
        // call, and a second opening would run the old handler too.
        ArtifactReviewView* sheet = nullptr;
        const auto opening = connect(&chat, &WorkspaceChatView::reviewRequested, this, [&] {
            sheet = ArtifactReviewView::present(chat.session(), &m_engine, {}, &chat);
        });
        chat.findChild<QToolButton*>(QStringLiteral("review-artifacts"))->click();
        disconnect(opening);
        return sheet;
    }

    // A missing widget stops the whole run with its name. Callers can therefore use the result at
    // once, without a null check.
    template <class T> static T* in(QWidget* root, const QString& name)
    {
        T* found = root->findChild<T*>(name);
        if (!found)
            qFatal("no %s", qPrintable(name));
        return found;
    }

    // Unlike in(), this returns null when the panel is absent. The tests wait on just that to see
    // a panel close.
    static QDialog* panel(QWidget* sheet, const char* name)
    {
        return sheet->findChild<QDialog*>(QString::fromLatin1(name));
    }

    // The sheet over a plain window, with the fake publisher.
    struct Shown
    {
        // Members are destroyed in reverse order, so the window takes its child sheet with it
        // while the publisher still exists. Declared after the window, the publisher would go
        // first and leave the sheet with a dangling pointer.
        FakePublisher publisher;
        QWidget window;
        // Owned by the window as its child; it must not be deleted by hand.
        ArtifactReviewView* sheet = nullptr;
    };
    std::unique_ptr<Shown> show(QSize size = {920, 620})
    {
        auto shown = std::make_unique<Shown>();
        shown->window.resize(1120, 755);
        shown->window.show();
        // QVERIFY returns without a value and so cannot be used in a function that returns one,
        // hence the fatal stop.
        if (!QTest::qWaitForWindowExposed(&shown->window))
            qFatal("no window");
        shown->sheet = new ArtifactReviewView(m_session.get(), &shown->publisher, {}, &shown->window);
        shown->sheet->resize(size);
        shown->sheet->open();
        if (!QTest::qWaitForWindowExposed(shown->sheet))
            qFatal("no sheet");
        return shown;
    }

private slots:
    void initTestCase()
    {
        FakeAgents::install();
        // The home's .local/bin comes before the system folders, so a program placed there wins
        // over an installed one of the same name.
        qputenv("PATH", QDir::homePath().toUtf8() + "/.local/bin:/usr/bin:/bin");
        QVERIFY(world.start(TestSupport::home() + QStringLiteral("/world")));
        world.applyToThisProcess();
    }

    void init()
    {
        // The tests compare English texts, while the "ru minimum" row leaves Russian behind, so
        // the language is set again before each test.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        // A new random folder for each test keeps files apart: the 58 notes of the sidebar test,
        // for example, must not appear in the count of the next one.
        const QString base =
            TestSupport::home() + "/store-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        WorkspaceConversation chat(WorkspaceAgent::Codex, QUuid::createUuid());
        const QString folder = base + "/Sessions/" + id(chat.id);
        const QString projectFolder = base + "/Projects/p";
        QDir().mkpath(base + "/ChatHistory");
        QDir().mkpath(folder);
        TestSupport::writeFile(projectFolder + "/templates/glossary.md", "# Glossary\n## Terms\n");
        // The picture tag is there on purpose: the reader has to show it as text. The emphasised
        // word beside it shows that real Markdown is still rendered.
        TestSupport::writeFile(folder + "/" + glossary,
                               "# Glossary\n## Terms\nA *word* <img src=\"file:///x\">.\n");
        TestSupport::writeFile(
            folder + "/" + epic,
            "# Epic: Login\n## Tasks\n### QM-1 — Sign in\nForm.\n### QM-2 — Sign out\nButton.\n");
        // The files are written before the session is made, so the drafts are already in place
        // when a test opens the sheet.
        m_session = std::make_unique<WorkspaceSession>(chat, folder, projectFolder,
                                                       base + "/ChatHistory/" + id(chat.id) + ".json");
        // Both services are turned on again each time, because one test turns Confluence off for a
        // while and could fail before it restores it.
        Preferences::setValue(ContractProfile::key("enabled.confluence"), true);
        Preferences::setValue(ContractProfile::key("enabled.jira"), true);
        const PublicationDestinations targets("QM", "DOC", QString(), "https://demo.atlassian.net",
                                              "https://demo.atlassian.net", std::nullopt);
        // The key contains the chat's id, which is new for each test, so destinations saved by an
        // earlier test are not picked up.
        Preferences::setValue(ContractProfile::key("artifactReview." + id(chat.id) + ".targets"),
                              QJsonDocument(targets.toJson()).toJson());
    }

    // The session goes after the test function has returned, when the chat views and windows,
    // being its locals, are already destroyed. None of them is left pointing at a dead session.
    void cleanup() { m_session.reset(); }

    void publishesThroughTheEngineFromTheChat()
    {
        // The site starts from a known state, and the credential is stored before the sheet asks
        // for Confluence.
        world.reset();
        Vault::save(FakeWorld::credential("confluence"), ContractProfile::key("mcp.confluence"));
        const PublicationDestinations targets("ABC", "DOC", QString(), "https://acme.atlassian.net",
                                              "https://acme.atlassian.net", std::nullopt);
        // This replaces the destinations from init(): remote() reads the site acme.atlassian.net,
        // so the package has to go there for the test to find it.
        Preferences::setValue(ContractProfile::key("artifactReview." + id(m_session->id()) + ".targets"),
                              QJsonDocument(targets.toJson()).toJson());
        const qsizetype issuesBefore = remote("issues", "ABC").size();
        const qsizetype pagesBefore = remote("pages", "65537").size();
        // A single approving step is all the agent gets. The run count at the end shows that
        // opening the sheet a second time did not start another review.
        FakeAgents::setScenario(
            {{"steps", QJsonArray{QJsonObject{{"review", "approved"}, {"session", sessionA}}}}});
        WorkspaceChatView chat(m_session.get());
        chat.resize(1120, 755);
        chat.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chat));
        ArtifactReviewView* sheet = openSheet(chat);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        in<QPushButton>(sheet, "review.publish")->click();
        // The glossary goes out as a page; the epic stays behind.
        in<QCheckBox>(panel(sheet, "review.publication"), "review.include:" + epic)->click();
        QTRY_VERIFY(sheet->model()->selection().excluded().count(epic));
        in<QPushButton>(panel(sheet, "review.publication"), "review.prepare")->click();
        // Waiting for the loading to end and then reading the error makes a failed preparation
        // report its own message, where waiting for the step alone would only time out.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->model()->publication().loadingReview(), 20000);
        QVERIFY2(sheet->model()->error().isEmpty(), qPrintable(sheet->model()->error()));
        QTRY_COMPARE_WITH_TIMEOUT(sheet->model()->publication().step(),
                                  ArtifactReviewModel::Step::Confirmation, 20000);
        // The items are taken before publishing, so the receipts can be held against what was
        // confirmed and not against a later state.
        const QList<PublicationItem> items = sheet->model()->selection().items();
        QCOMPARE(items.size(), 1);
        auto* confirm = in<QPushButton>(panel(sheet, "review.publication"), "review.confirmPublish");
        QTRY_VERIFY(confirm->isEnabled());
        confirm->click();
        QTRY_COMPARE_WITH_TIMEOUT(sheet->model()->publication().step(), ArtifactReviewModel::Step::Results,
                                  20000);
        QVERIFY2(sheet->model()->error().isEmpty(), qPrintable(sheet->model()->error()));
        QCOMPARE(in<QLabel>(panel(sheet, "review.publication"), "review.verified")->text(),
                 QStringLiteral("Verified 1 of 1 items."));

        // One remote twin per item, each where its receipt says.
        const QList<PublicationReceipt> receipts = sheet->model()->publication().receipts();
        QCOMPARE(receipts.size(), items.size());
        const QJsonArray issues = remote("issues", "ABC");
        const QJsonArray pages = remote("pages", "65537");
        // The epic was excluded, so no issue may appear, and exactly one page is added for the
        // glossary.
        QCOMPARE(issues.size(), issuesBefore);
        QCOMPARE(pages.size() - pagesBefore, 1);
        // Receipts are expected in the order of the items. The kind decides which remote list is
        // searched, so a page that was recorded as an issue would fail.
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(receipts[i].id, items[i].id);
            QVERIFY2(holds(items[i].kind == PublicationKind::Page ? pages : issues, receipts[i]),
                     qPrintable(receipts[i].key));
        }

        // Opened again, the sheet shows the saved results and sends nothing.
        const QJsonObject published = world.store();
        const qsizetype requests = world.log().size();
        // The pointer clears itself when the sheet is deleted. Waiting for that ensures the second
        // opening builds a new sheet and model, so the results must come from what was saved and
        // not from memory.
        QPointer<ArtifactReviewView> watched(sheet);
        in<QPushButton>(panel(sheet, "review.publication"), "review.closePublication")->click();
        // The panel has to be gone before the sheet is dismissed, because it sits on top of the
        // sheet as a dialog of its own.
        QTRY_VERIFY(!panel(sheet, "review.publication"));
        sheet->reject();
        QTRY_VERIFY(!watched);
        sheet = openSheet(chat);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(in<QPushButton>(sheet, "review.publish")->text(), QStringLiteral("View publication…"));
        in<QPushButton>(sheet, "review.publish")->click();
        QCOMPARE(sheet->model()->publication().step(), ArtifactReviewModel::Step::Results);
        QCOMPARE(in<QLabel>(panel(sheet, "review.publication"), "review.verified")->text(),
                 QStringLiteral("Verified 1 of 1 items."));
        QCOMPARE(json(sheet->model()->publication().receipts()), json(receipts));
        // No new request and an unchanged store together prove that the results were only read
        // back. Either check alone could miss a request that changed nothing.
        QCOMPARE(world.log().size(), requests);
        QCOMPARE(world.store(), published);
        QCOMPARE(FakeAgents::runCount(), 1);
    }

    void choosesAndRequestsChangesFromTheChat()
    {
        FakeAgents::setScenario(
            {{"steps", QJsonArray{QJsonObject{{"reply", "Revised."}, {"session", sessionA}}}}});
        WorkspaceChatView chat(m_session.get());
        chat.resize(1120, 755);
        chat.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chat));
        ArtifactReviewView* sheet = openSheet(chat);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        // Only the chat's own window is blocked by the sheet; other windows stay usable.
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->model()->selection().artifacts().size(), 2);
        // The first file is shown; its raw HTML stays text.
        QCOMPARE(in<QLabel>(sheet, "review.readerTitle")->text(), QStringLiteral("Glossary"));

        // Rows are looked up as QAbstractButton, the common base, so the test does not depend on
        // which button class the sidebar uses.
        in<QAbstractButton>(sheet, "review.artifact:" + epic)->click();
        QCOMPARE(in<QLabel>(sheet, "review.readerTitle")->text(), QStringLiteral("Epic: Login"));
        QCOMPARE(in<QLabel>(sheet, "review.path")->text(), epic);
        auto* disclosure = in<QToolButton>(sheet, "review.disclosure:" + epic);
        QCOMPARE(disclosure->accessibleName(), QStringLiteral("Show 2 tasks"));
        disclosure->click();
        QCOMPARE(in<QToolButton>(sheet, "review.disclosure:" + epic)->accessibleName(),
                 QStringLiteral("Hide tasks"));
        const PublicationItem task = ReviewSelection::tasks(sheet->model()->selection().artifacts()[1])[1];
        in<QAbstractButton>(sheet, "review.task:" + task.id)->click();
        // The reader takes the task's title while the path stays that of the epic, since a task is
        // a part of that file and has none of its own.
        QCOMPARE(in<QLabel>(sheet, "review.readerTitle")->text(), task.title);
        QCOMPARE(in<QLabel>(sheet, "review.path")->text(), epic);

        in<QPushButton>(sheet, "review.requestChanges")->click();
        QDialog* revision = panel(sheet, "review.revision");
        QVERIFY(revision);
        QTRY_VERIFY(revision->isVisible());
        // The change request starts out aimed at the task that was chosen in the list, without the
        // user picking it again.
        QCOMPARE(in<QComboBox>(revision, "review.scope")->currentText(), task.title);
        auto* send = in<QPushButton>(revision, "review.sendRevision");
        // Sending is held while the feedback is empty and opens as soon as text is typed.
        QVERIFY(!send->isEnabled());
        QTest::keyClicks(in<QPlainTextEdit>(revision, "review.feedback"), "Add a button.");
        QVERIFY(send->isEnabled());
        send->click();
        QTRY_VERIFY(!panel(sheet, "review.revision"));
        QCOMPARE(sheet->model()->notice(), QStringLiteral("Change request sent to the agent."));
        // The agent runs outside this call, so the end of its run and the reload after it get up
        // to 20 seconds instead of the usual five.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->model()->reloadAfterRun(), 20000);
        // The run ended on the template check of the epic: its reason shows in red.
        QCOMPARE(in<QLabel>(sheet, "review.status")->text(), m_session->issue());
        QVERIFY(QString::fromUtf8(FakeAgents::input(1)).contains("Add a button."));
    }

    void sidebarKeepsItsPlace()
    {
        // With the glossary and the epic this makes 60 files. The two-digit numbers keep them in
        // order from n00 to n57, all after the first two, so index 57 is n55 and index 58 is n56.
        for (int i = 0; i < 58; ++i)
            TestSupport::writeFile(m_session->folder() +
                                       QStringLiteral("/deliverables/n%1.md").arg(i, 2, 10, QLatin1Char('0')),
                                   QStringLiteral("# Note %1\n\nBody.\n").arg(i).toUtf8());
        const auto shown = show();
        ArtifactReviewView* sheet = shown->sheet;
        QCOMPARE(sheet->model()->selection().artifacts().size(), 60);
        auto* sidebar = in<QScrollArea>(sheet, "review.sidebar");
        // The scroll range exists only once the list has been laid out. Scrolling before that
        // would leave the bar at 0 and the later comparison would prove nothing.
        QTRY_VERIFY(sidebar->verticalScrollBar()->maximum() > 0);
        sidebar->verticalScrollBar()->setValue(sidebar->verticalScrollBar()->maximum());
        const int scrolled = sidebar->verticalScrollBar()->value();
        const QString chosen = sheet->model()->selection().artifacts()[57].id;
        // A guarded pointer shows whether the row survives the click: if the list were rebuilt,
        // the old button would be deleted and this would become null.
        QPointer<QAbstractButton> row = in<QAbstractButton>(sheet, "review.artifact:" + chosen);
        row->click();
        // Widgets dropped with deleteLater() stay alive until such events are delivered.
        // Delivering them now makes a replaced row vanish at once, so the check below cannot pass
        // on a leftover.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(sheet->model()->selection().selectedPath(), std::optional<QString>(chosen));
        // The same row, chosen, where it was; the list did not jump.
        QVERIFY(row);
        QVERIFY(row->isChecked());
        QCOMPARE(sidebar->verticalScrollBar()->value(), scrolled);

        // Choosing by keyboard keeps the focus on the chosen row.
        const QString next = sheet->model()->selection().artifacts()[58].id;
        QPointer<QAbstractButton> keyed = in<QAbstractButton>(sheet, "review.artifact:" + next);
        keyed->setFocus();
        // Space presses the focused button, the keyboard's way to choose. Had the row been
        // rebuilt, the focus would be lost and the next key would go nowhere.
        QTest::keyClick(keyed, Qt::Key_Space);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(sheet->model()->selection().selectedPath(), std::optional<QString>(next));
        QVERIFY(keyed);
        QVERIFY(keyed->hasFocus());
        // Choosing the next row has to release the earlier one, so that a single file is marked.
        QVERIFY(!row->isChecked());
        QCOMPARE(sidebar->verticalScrollBar()->value(), scrolled);
    }

    void titlesShowAsWritten_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // The same checks run at the default size and in a smaller sheet in Russian, where the
        // titles have less width.
        QTest::newRow("en default") << "en" << QSize(920, 620);
        QTest::newRow("ru minimum") << "ru" << QSize(710, 460);
    }
    void titlesShowAsWritten()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        Preferences::setValue(L10n::preferenceKey, language);
        // The title mixes an "&" with a picture tag, the two things that labels and tooltips may
        // treat as markup.
        const QString picture =
            QStringLiteral("R&D <img src=\"file:///usr/share/pixmaps/debian-logo.png\">Pic");
        TestSupport::writeFile(m_session->folder() + "/" + glossary,
                               ("# " + picture + "\n## Terms\nA *word* <img src=\"file:///x\">.\n").toUtf8());
        const QString epicTitle =
            QStringLiteral("Epic: R&D and Q&A for the migration of the billing platform to the cloud");
        // Both files are rewritten before the sheet is made, so it reads the new titles at its
        // first load.
        TestSupport::writeFile(
            m_session->folder() + "/" + epic,
            ("# " + epicTitle + "\n## Tasks\n### QM-1 — Sign in\nForm.\n### QM-2 — Sign out\nButton.\n")
                .toUtf8());
        const auto shown = show(size);
        ArtifactReviewView* sheet = shown->sheet;
        auto* sidebar = in<QScrollArea>(sheet, "review.sidebar");

        // The tooltip shows the title as text; nothing in it is markup.
        auto* pictured = in<SidebarButton>(sheet, "review.artifact:" + glossary);
        QCOMPARE(pictured->toolTip(), PlainText::toolTip(picture));
        QCOMPARE(pictured->accessibleName(), picture);
        // Rendering the tooltip as HTML and reading it back as text must return the title
        // unchanged. If the tag were not escaped, the document would hold a picture and the text
        // would lack it.
        QTextDocument tip;
        tip.setHtml(pictured->toolTip());
        QCOMPARE(tip.toPlainText(), picture);

        // A long title wraps to at most three lines, "&" as written, and the
        // epic's disclosure stays in view beside it.
        auto* long_ = in<SidebarButton>(sheet, "review.artifact:" + epic);
        // The lines are asked for at the row's real width, so the check covers what is drawn at
        // this window size.
        const QStringList lines = long_->shownLines(long_->width());
        QVERIFY2(lines.size() >= 2 && lines.size() <= 3, qPrintable(lines.join(u'|')));
        QVERIFY(lines.first().startsWith(QStringLiteral("Epic: R&D")));
        // The row has to be tall enough for all its lines: three lines need at least three times
        // the line spacing, or the last would be cut off.
        QVERIFY(long_->height() >= lines.size() * long_->fontMetrics().lineSpacing());
        auto* disclosure = in<QToolButton>(sheet, "review.disclosure:" + epic);
        QVERIFY(disclosure->isVisible());
        // The button's corner is translated into the coordinates of the visible part of the list.
        // Being visible is not enough, since a widget scrolled out of sight still reports that it
        // is.
        const QRect inList(disclosure->mapTo(sidebar->viewport(), QPoint()), disclosure->size());
        QVERIFY2(sidebar->viewport()->rect().contains(inList), qPrintable(QString::number(inList.right())));
        QCOMPARE(sidebar->horizontalScrollBar()->maximum(), 0);

        // The publication panel's check boxes keep "&" too.
        in<QPushButton>(sheet, "review.publish")->click();
        auto* box = in<QCheckBox>(panel(sheet, "review.publication"), "review.include:" + epic);
        QCOMPARE(box->text(), PlainText::label(epicTitle));
        // In a check box a lone "&" marks a shortcut letter and is not drawn, so "R&D" has to be
        // stored as "R&&D". Once the pairs are removed, no "&" may remain. text() returns a copy,
        // so the box itself does not change.
        QCOMPARE(box->text().remove(QStringLiteral("&&")).count(u'&'), 0);
    }

    void headerAndPanels()
    {
        WorkspaceConversation chat = m_session->chat();
        chat.title =
            QStringLiteral("A long chat title about the quarterly planning of the billing platform and "
                           "the migration of every invoice <b>ever</b> written");
        // The new session is built from the old one's folders before the assignment destroys the
        // old one. The chat keeps its id, so the destinations saved in init() still apply.
        m_session = std::make_unique<WorkspaceSession>(chat, m_session->folder(), m_session->projectFolder(),
                                                       m_session->folder() + "/../chat.json");
        const auto shown = show(QSize(710, 460));
        ArtifactReviewView* sheet = shown->sheet;
        // The chat's title is cut to fit, and whole in its tooltip.
        auto* title = in<ElidedLabel>(sheet, "review.chatTitle");
        QCOMPARE(title->fullText(), chat.displayTitle());
        QCOMPARE(title->toolTip(), PlainText::toolTip(chat.displayTitle()));
        // A width below the size hint shows that the title really is cut at this size. Otherwise
        // the tooltip check would say nothing about a shortened title.
        QVERIFY(title->width() < title->sizeHint().width());
        QVERIFY(title->geometry().right() < in<QPushButton>(sheet, "review.done")->geometry().left());

        // The reader shows the glossary's raw HTML as text.
        auto* markdown = in<ArtifactMarkdownView>(sheet, "review.markdown");
        // "*word*" has lost its asterisks while the tag is still spelled out: Markdown is rendered
        // and HTML is not.
        QVERIFY(
            markdown->document()->toPlainText().contains(QStringLiteral("A word <img src=\"file:///x\">.")));

        // Return does not publish: nothing in the sheet is its default.
        QTest::keyClick(sheet, Qt::Key_Return);
        QCOMPARE(sheet->model()->panel(), ArtifactReviewModel::Panel::None);
        QVERIFY(!in<QPushButton>(sheet, "review.publish")->isDefault());

        // The change request opens on its text; a refusal gets an error
        // area as tall as its text.
        in<QPushButton>(sheet, "review.requestChanges")->click();
        QDialog* revision = panel(sheet, "review.revision");
        QVERIFY(QTest::qWaitForWindowExposed(revision));
        QTRY_VERIFY(in<QPlainTextEdit>(revision, "review.feedback")->hasFocus());
        // The file disappears after the panel was opened on it, so at sending the files no longer
        // match what the user saw and the request must be refused.
        QFile::remove(m_session->folder() + "/" + glossary);
        QTest::keyClicks(in<QPlainTextEdit>(revision, "review.feedback"), "Shorter.");
        in<QPushButton>(revision, "review.sendRevision")->click();
        QTRY_VERIFY(!sheet->model()->error().isEmpty());
        QCOMPARE(sheet->model()->error(),
                 QStringLiteral("The selected files changed. Refresh the review and try again."));
        auto* area = in<QScrollArea>(revision, "review.panelError");
        auto* label = qobject_cast<QLabel*>(area->widget());
        QTRY_VERIFY(area->isVisible());
        // The height that the wrapped message needs at the area's inner width. The area may be at
        // most two pixels taller, which rules out both a cut message and an empty band below it.
        const int needed = label->heightForWidth(area->viewport()->width());
        QVERIFY2(area->height() >= needed && area->height() <= needed + 2,
                 qPrintable(QStringLiteral("%1 for %2").arg(area->height()).arg(needed)));
    }

    // After a change request the sheet reloads and says what came of it.
    void endOfRunNotice_data()
    {
        QTest::addColumn<QJsonObject>("run");
        QTest::addColumn<QString>("notice");
        // This run writes a new glossary text and the next one only replies. The notice thus has
        // to come from comparing the files, as the reply alone does not tell the two apart.
        QTest::newRow("changed")
            << QJsonObject{{"files", QJsonObject{{glossary, "# Glossary\n## Terms\nA *new* word.\n"}}},
                           {"steps", QJsonArray{QJsonObject{{"reply", "Revised."}, {"session", sessionA}}}}}
            << "Updated files are ready for review.";
        QTest::newRow("unchanged") << QJsonObject{{"steps",
                                                   QJsonArray{QJsonObject{{"reply", "Nothing to change."},
                                                                          {"session", sessionA}}}}}
                                   << "The agent finished. See the reply in chat.";
    }
    void endOfRunNotice()
    {
        QFETCH(QJsonObject, run);
        QFETCH(QString, notice);
        FakeAgents::setScenario(run);
        const auto shown = show();
        ArtifactReviewView* sheet = shown->sheet;
        in<QPushButton>(sheet, "review.requestChanges")->click();
        QDialog* revision = panel(sheet, "review.revision");
        QTest::keyClicks(in<QPlainTextEdit>(revision, "review.feedback"), "Check the terms.");
        in<QPushButton>(revision, "review.sendRevision")->click();
        QTRY_VERIFY(!panel(sheet, "review.revision"));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->model()->reloadAfterRun(), 20000);
        // The run must end without an issue, because the status line would otherwise show that
        // issue, as in the change request for the epic, and not the notice.
        QVERIFY2(m_session->issue().isEmpty(), qPrintable(m_session->issue()));
        QCOMPARE(sheet->model()->notice(), notice);
        QCOMPARE(in<QLabel>(sheet, "review.status")->text(), notice);
    }

    void publishesAndHoldsWhileWorking()
    {
        // The step waits at the name "go" until the test releases it. This keeps the review
        // running for as long as the attempts to close need.
        FakeAgents::setScenario(
            {{"steps",
              QJsonArray{QJsonObject{{"review", "approved"}, {"session", sessionA}, {"hold", "go"}}}}});
        // Declared before the window for the same reason as in Shown: the sheet, a child of the
        // window, must be gone before the publisher is.
        FakePublisher publisher;
        QWidget window;
        window.resize(1120, 755);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* sheet = new ArtifactReviewView(m_session.get(), &publisher, {}, &window);
        // The sheet is built by hand here, so deletion on closing is set explicitly. The last
        // check, that the sheet is gone, depends on it.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(in<QPushButton>(sheet, "review.publish")->text(), QStringLiteral("Publish…"));
        in<QPushButton>(sheet, "review.publish")->click();
        QDialog* publication = panel(sheet, "review.publication");
        QVERIFY(publication);
        // Only the glossary goes out.
        in<QCheckBox>(publication, "review.include:" + epic)->click();
        QTRY_VERIFY(sheet->model()->selection().excluded().count(epic));
        in<QPushButton>(publication, "review.prepare")->click();
        // The state must change within the click itself, with no waiting, so there is no moment in
        // which a second click could start another review.
        QVERIFY(sheet->model()->publication().loadingReview());
        // Once the run is counted, the agent has started and is waiting at its hold, so the
        // attempts below do hit a running review.
        QTRY_VERIFY_WITH_TIMEOUT(FakeAgents::runCount() == 1, 20000);
        // Escape, Done and the panel's closing are all held.
        QVERIFY(!in<QPushButton>(sheet, "review.done")->isEnabled());
        // Three ways out are tried in turn: the key, the panel's own dismissal and the sheet's.
        // All of them must leave both dialogs open while the review runs.
        QTest::keyClick(sheet, Qt::Key_Escape);
        publication->reject();
        sheet->reject();
        QVERIFY(sheet->isVisible());
        QVERIFY(panel(sheet, "review.publication"));
        FakeAgents::release("go");
        QTRY_COMPARE_WITH_TIMEOUT(sheet->model()->publication().step(),
                                  ArtifactReviewModel::Step::Confirmation, 20000);
        // A destination turned off meanwhile holds Publish until it is back.
        const auto confirmation = [&] {
            // The button is looked up at each use. A pointer kept from before refresh() could
            // refer to a button that has since been replaced.
            return in<QPushButton>(panel(sheet, "review.publication"), "review.confirmPublish");
        };
        Preferences::setValue(ContractProfile::key("enabled.confluence"), false);
        // The changed setting reaches the button through refresh(), which is called after each
        // switch. The approval itself is kept, so turning the service back on needs no second
        // review.
        sheet->model()->refresh();
        QTRY_VERIFY(!confirmation()->isEnabled());
        Preferences::setValue(ContractProfile::key("enabled.confluence"), true);
        sheet->model()->refresh();
        // The panel's buttons are made anew on every change.
        QTRY_VERIFY(confirmation()->isEnabled());
        QCOMPARE(confirmation()->text(), QStringLiteral("Publish 1 items"));
        confirmation()->click();
        QTRY_COMPARE(sheet->model()->publication().step(), ArtifactReviewModel::Step::Results);
        // One confirmation leads to one call, although the button was disabled and enabled again
        // before it was pressed.
        QCOMPARE(publisher.publishCalls, 1);
        QCOMPARE(in<QLabel>(panel(sheet, "review.publication"), "review.verified")->text(),
                 QStringLiteral("Verified 1 of 1 items."));
        in<QPushButton>(panel(sheet, "review.publication"), "review.closePublication")->click();
        QTRY_VERIFY(!panel(sheet, "review.publication"));
        QCOMPARE(in<QPushButton>(sheet, "review.publish")->text(), QStringLiteral("View publication…"));
        QCOMPARE(in<QLabel>(sheet, "review.status")->text(), QStringLiteral("Publication verified."));
        QPointer<ArtifactReviewView> watched(sheet);
        // With the work finished the same key that was held before now closes the sheet, and the
        // cleared pointer shows that it was also deleted.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!watched);
    }
};

// Widgets need a QApplication, which this main creates; the readiness tests do without one.
QTEST_MAIN(ReviewViewTest)
#include "tst_reviewview.moc"
