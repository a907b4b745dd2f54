// The connections screen driven as a user: the cards follow the stored
// state, a card opens the credential sheet, a connection made there shows
// its banner, and the Mermaid switch reaches a fresh tool server.
#include "atlassian/RovoConnection.h"
#include "connect/RovoActiveSite.h"
#include "FakeCatalog.h"
#include "FakeWorld.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/Vault.h"
#include "screens/ConnectionsModel.h"
#include "screens/CredentialModel.h"
#include "screens/view/ConnectionsView.h"
#include "screens/view/CredentialSheet.h"
#include "screens/view/NoticeView.h"
#include "ScriptedBrowser.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {

// Takes the raw service id, so "github" becomes the contract-profile key for "enabled.github". The
// tests write flags and init() removes them through this one function, which keeps the two in
// step.
QString enabledKey(const QString& service)
{
    return ContractProfile::key(QStringLiteral("enabled.") + service);
}

// A coroutine that answers false without ever suspending, so the agent's sign-in state is settled
// as soon as it is asked for.
QCoro::Task<bool> signedOut(QString, bool)
{
    co_return false;
}

// Builds a model whose four hooks touch nothing outside the test. The result has no owner yet:
// show() hands it straight to the view and keeps no pointer.
ConnectionsModel* quietModel()
{
    // In order: nobody is signed in, the lookup finds nothing, a wait ends at once whatever its
    // length, and the last question is answered with no. languageSwitchKeepsTheScreen() relies on
    // the first one for its "Signed out" status.
    return new ConnectionsModel(
        {signedOut, [](const QString&) { return std::optional<QString>(); },
         [](std::chrono::milliseconds, std::stop_token) -> QCoro::Task<> { co_return; },
         [](const QString&) { return false; }});
}

// What one card shows: its control's text and accessible name, and
// whether "Connected" is there.
QString shown(ConnectorCard* card)
{
    // The two kinds of control give two shapes of text. A switch reads like "Enable Mermaid on", a
    // button like "Manage (Manage GitHub) connected".
    QAbstractButton* control = card->control();
    // The cast is null for anything but a check box, and that sends the push buttons on to the
    // last return.
    if (auto* toggle = qobject_cast<QCheckBox*>(control))
        return toggle->accessibleName() +
               (toggle->isChecked() ? QStringLiteral(" on") : QStringLiteral(" off")) +
               (card->showsConnected() ? QStringLiteral(" connected") : QString());
    return control->text() + QStringLiteral(" (") + control->accessibleName() + QStringLiteral(")") +
           (card->showsConnected() ? QStringLiteral(" connected") : QString());
}

// The render tool's answer of a fresh `quillmark --mcp mermaid`.
QString mermaidAnswer()
{
    // One request on one line. Inside the raw string \n stays two characters, the JSON escape for
    // a line break in the diagram source; the "\n" in the last, ordinary literal is a real newline
    // and ends the request.
    const QByteArray call = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"render",)"
                            R"("arguments":{"source":"graph TD\nA-->B"}}})"
                            "\n";
    // The answer comes from a separate process, so it depends on the preference as stored and not
    // on anything held in this process's memory.
    const TestSupport::Run run = TestSupport::run(TestSupport::quillmarkBinary(),
                                                  {QStringLiteral("--mcp"), QStringLiteral("mermaid")}, call);
    // Only the first output line is parsed. Empty or malformed output gives an empty object, so
    // the text comes out empty and the caller's comparison fails.
    const QJsonObject result =
        QJsonDocument::fromJson(run.out.split('\n').first()).object()["result"].toObject();
    const QString text = result["content"].toArray().first()["text"].toString();
    // An error is returned whole because its wording is compared. A drawing is cut to its first
    // four characters, "<svg", so the test does not depend on how the diagram is laid out.
    return result["isError"].toBool() ? text : text.left(4);
}

} // namespace

// Qt Test runs init() and cleanup() around each test and around each row of a data-driven one. The
// fake world, the catalog and the language preference last for the whole class; the view and the
// stored connections start over every time.
class ConnectionsViewTest : public QObject
{
    Q_OBJECT

    FakeWorld world;
    // Shared with the installed RovoSiteCatalog, so sites written here are what a sign-in finds.
    // init() does not reset it: a test that fills it has to empty it again.
    std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
    // Empty between tests. openSheet() relies on that to tell whether it must build the screen
    // first.
    std::unique_ptr<ConnectionsView> view;

    // Reuses a screen that is already up, so looks() can open two sheets one after the other in
    // the same window. The sheet belongs to the view, and the pointer is good only until that
    // sheet closes.
    CredentialSheet* openSheet(SourceService service)
    {
        if (!view)
            show();
        QTest::mouseClick(view->card(service)->control(), Qt::LeftButton);
        return view->sheet();
    }

    // Replaces any earlier view. State that should be there at the first showing has to be stored
    // before this call.
    ConnectionsView* show()
    {
        view = std::make_unique<ConnectionsView>(quietModel());
        // A fixed size keeps the scroll range predictable. connectThroughTheSheet() needs the page
        // to be taller than its viewport, since it waits for a scroll value above zero.
        view->resize(800, 560);
        view->show();
        return view.get();
    }

private slots:
    // The world has to be running before its settings are applied to this process, and the catalog
    // has to be in place before a sheet signs in. English is set because the texts are compared
    // literally.
    void initTestCase()
    {
        QVERIFY(world.start(TestSupport::home() + QStringLiteral("/world")));
        world.applyToThisProcess();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        RovoSiteCatalog::install(catalog);
    }

    // Clears flag, active site and keyring item for every service, so what one test stored, even
    // one that failed halfway, cannot turn another test's card to "connected". The language and
    // the catalog's sites are not touched here.
    void init()
    {
        world.reset();
        for (const SourceService service : SourceServices::allCases) {
            Preferences::remove(enabledKey(SourceServices::id(service)));
            Preferences::remove(RovoActiveSite::key(service));
            Vault::remove(SourceServices::vaultName(service));
        }
    }

    // Runs after a failed test too, so no window or open sheet lives on into the next one.
    void cleanup() { view.reset(); }

    void cardsFollowTheStoredState()
    {
        Preferences::setValue(enabledKey(QStringLiteral("github")), true);
        // Jira gets an active site and no enabled flag: the site alone must be enough for its card
        // to count as connected.
        Preferences::setValue(RovoActiveSite::key(SourceService::Jira),
                              QStringLiteral("https://acme.atlassian.net"));
        Preferences::setValue(enabledKey(QStringLiteral("mermaid")), true);
        show();
        QStringList cards;
        for (ConnectorCard* card : view->cards())
            cards.append(shown(card));
        // Comparing the whole list checks the order and the number of the cards as well as their
        // texts. Mermaid is switched on but must not say "connected".
        QCOMPARE(cards, (QStringList{"Connect (Connect Confluence)", "Connect (Connect Asana)",
                                     "Manage (Manage Jira) connected", "Connect (Connect GitLab)",
                                     "Manage (Manage GitHub) connected", "Connect (Connect Trello)",
                                     "Connect (Connect Figma)", "Enable Mermaid on"}));
    }

    // Connect, see the banner under the header scrolled to the top, manage,
    // and disconnect again.
    void connectThroughTheSheet()
    {
        show();
        ConnectorCard* card = view->card(SourceService::Github);
        QTest::mouseClick(card->control(), Qt::LeftButton);
        CredentialSheet* sheet = view->sheet();
        QVERIFY(sheet && sheet->isVisible());
        // Parts of the sheet are found by object name, so a name changed there has to be changed
        // here too.
        auto* verify = sheet->findChild<QPushButton*>("credential-verify");
        QCOMPARE(verify->text(), QStringLiteral("Verify and save"));
        // With the token still empty there is nothing to verify.
        QVERIFY(!verify->isEnabled());
        auto* token = sheet->findChild<QLineEdit*>("credential-token");
        QCOMPARE(token->echoMode(), QLineEdit::Password);
        QTest::keyClicks(token, QStringLiteral("wrong"));
        QTest::mouseClick(verify, Qt::LeftButton);
        // The check finishes through the event loop, so the test polls for the notice instead of
        // reading it right after the click.
        QTRY_VERIFY_WITH_TIMEOUT(sheet->errorNotice(), 20000);
        QCOMPARE(sheet->errorNotice()->titleLabel()->text(), QStringLiteral("Connection issue"));
        QVERIFY(sheet->errorNotice()->detailLabel()->text().startsWith("HTTP 401."));
        // The sheet's error notice cannot be dismissed, unlike the banner on the screen, whose
        // button is used at the end of this test.
        QVERIFY(!sheet->errorNotice()->dismissButton());
        // A refused token must not reach the keyring.
        QCOMPARE(Vault::read(SourceServices::vaultName(SourceService::Github)), std::nullopt);

        // Typing adds to the text in the field; without this the second try would send
        // "wrongghp-fake-token".
        token->clear();
        QTest::keyClicks(token, QStringLiteral("ghp-fake-token"));
        QTest::mouseClick(verify, Qt::LeftButton);
        // Looked at right after the click, while the check is still under way: the sheet cannot be
        // closed during that time.
        QVERIFY(!sheet->findChild<QPushButton*>("credential-close")->isEnabled());
        // Success closes the sheet by itself. From here on the old sheet pointer must not be used.
        QTRY_VERIFY_WITH_TIMEOUT(!view->sheet(), 20000);
        NoticeView* notice = view->noticeView();
        QVERIFY(notice);
        QCOMPARE(notice->titleLabel()->text(), QStringLiteral("GitHub connected"));
        QCOMPARE(notice->accessibleName(),
                 QStringLiteral("GitHub connected. Account and read access verified."));
        // The card is asked for again because closing the sheet rebuilds the grid, and the pointer
        // taken at the start may be dead.
        QCOMPARE(shown(view->card(SourceService::Github)),
                 QStringLiteral("Manage (Manage GitHub) connected"));
        // Both at once: while the page is laid out again the range may pass
        // through zero, which alone would match.
        const auto scrolled = [&] {
            const QScrollBar* bar = view->scrollArea()->verticalScrollBar();
            // The header's place is measured inside the scrolled content, and the bar cannot go
            // past its maximum. With a header at 300 and a maximum of 200 the value must be 200;
            // with a header at 150 it must be 150.
            return bar->value() > 0 &&
                   bar->value() ==
                       std::min(bar->maximum(),
                                view->connectorsHeader()->mapTo(view->scrollArea()->widget(), QPoint()).y());
        };
        QTRY_VERIFY(scrolled());

        // The stored connection: no secret is shown, and Disconnect removes it.
        QTest::mouseClick(view->card(SourceService::Github)->control(), Qt::LeftButton);
        // This is a new sheet, so its children have to be looked up again as well.
        sheet = view->sheet();
        QVERIFY(sheet->findChild<QWidget*>("credential-summary")->isVisible());
        QVERIFY(!sheet->findChild<QWidget*>("credential-fields")->isVisible());
        // The hidden field exists and stays empty, although the keyring holds a token.
        QCOMPARE(sheet->findChild<QLineEdit*>("credential-token")->text(), QString());
        QTest::mouseClick(sheet->findChild<QPushButton*>("credential-disconnect"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view->sheet(), 20000);
        QCOMPARE(view->noticeView()->titleLabel()->text(), QStringLiteral("GitHub disconnected"));
        QCOMPARE(shown(view->card(SourceService::Github)), QStringLiteral("Connect (Connect GitHub)"));
        QTest::mouseClick(view->noticeView()->dismissButton(), Qt::LeftButton);
        // No waiting here: the banner has to be gone by the time the click returns.
        QVERIFY(!view->noticeView());
    }

    // Closing without a change still rebuilds the grid; Escape does nothing
    // while the sheet works.
    void closingRebuildsTheGrid()
    {
        // The delay of 1.5 seconds keeps the check running long enough for Escape to arrive in the
        // middle of it; the 401 then makes it fail, so nothing is stored.
        world.addRule({{"host", "api.github.com"}, {"delay_ms", 1500}, {"status", 401}, {"body", "{}"}});
        show();
        // QPointer becomes null when the card is destroyed, which is how the rebuilt grid is
        // recognised below. A plain pointer could not show that.
        const QPointer<ConnectorCard> before = view->card(SourceService::Github);
        QTest::mouseClick(before->control(), Qt::LeftButton);
        CredentialSheet* sheet = view->sheet();
        QTest::keyClicks(sheet->findChild<QLineEdit*>("credential-token"), QStringLiteral("x"));
        QTest::mouseClick(sheet->findChild<QPushButton*>("credential-verify"), Qt::LeftButton);
        // Makes sure that the check has really begun; otherwise the Escape that follows would
        // prove nothing.
        QVERIFY(sheet->model()->working());
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(sheet->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!sheet->model()->working(), 20000);
        // The same key that was ignored before closes the sheet once the work is over.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!view->sheet());
        QVERIFY(!before);
        QVERIFY(!view->noticeView());
    }

    // The sheet opens in its first field (not on the token link) and, after
    // a failed check, gives the field at fault its focus back.
    void focusFollowsTheFields_data()
    {
        // The columns opened and failed hold object names of fields. An empty site means that the
        // row leaves the site field alone.
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("failed");
        QTest::newRow("github, wrong token") << "github"
                                             << "credential-token"
                                             << ""
                                             << "wrong"
                                             << "credential-token";
        QTest::newRow("asana") << "asana"
                               << "credential-token"
                               << ""
                               << "wrong"
                               << "credential-token";
        // Site and token are typed and the email is left out, so the focus must land in the field
        // between them, not on the token.
        QTest::newRow("jira, no email") << "jira"
                                        << "credential-site"
                                        << "https://acme.atlassian.net"
                                        << "atlassian-api-token"
                                        << "credential-user";
        QTest::newRow("gitlab, no https site") << "gitlab"
                                               << "credential-site"
                                               << "git.acme.org"
                                               << "glpat-token"
                                               << "credential-site";
    }
    // Keys are sent straight to the named field, so typing does not move the focus by itself;
    // after the failed check it is the sheet that has to put it in the right place.
    void focusFollowsTheFields()
    {
        QFETCH(QString, service);
        QFETCH(QString, opened);
        QFETCH(QString, site);
        QFETCH(QString, token);
        QFETCH(QString, failed);
        CredentialSheet* sheet = openSheet(*SourceServices::fromRawValue(service));
        // QWidget::focusWidget() remembers the child that last took the focus, so this also works
        // when the window is not the active one.
        QVERIFY(sheet->focusWidget());
        QCOMPARE(sheet->focusWidget()->objectName(), opened);
        if (!site.isEmpty()) {
            auto* siteField = sheet->findChild<QLineEdit*>("credential-site");
            siteField->selectAll();
            QTest::keyClicks(siteField, site);
        }
        QTest::keyClicks(sheet->findChild<QLineEdit*>("credential-token"), token);
        QTest::mouseClick(sheet->findChild<QPushButton*>("credential-verify"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->errorNotice(), 20000);
        QVERIFY(!sheet->model()->working());
        QVERIFY(sheet->focusWidget());
        QCOMPARE(sheet->focusWidget()->objectName(), failed);
    }

    // A pasted token longer than a line edit's default limit is kept whole.
    void longTokenIsKeptWhole()
    {
        CredentialSheet* sheet = openSheet(SourceService::Github);
        auto* token = sheet->findChild<QLineEdit*>("credential-token");
        // QLineEdit stops at 32,767 characters by default, so it would drop 7,233 of these 40,000.
        const QString pasted(40'000, QLatin1Char('t'));
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(token, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(token->text().size(), pasted.size());
        // The model must hold the whole token too, since the form is what gets verified and saved.
        QCOMPARE(sheet->model()->form().token, pasted);
    }

    // Disconnect is red only while it can be pressed; Sign in with Atlassian
    // has the accent fill; the disconnected banner's symbol keeps its inner
    // shape under the tint.
    void looks()
    {
        // The flag alone, with no keyring item, is enough for the sheet to offer Disconnect.
        Preferences::setValue(enabledKey(QStringLiteral("github")), true);
        CredentialSheet* sheet = openSheet(SourceService::Github);
        const QPalette disconnect = sheet->findChild<QPushButton*>("credential-disconnect")->palette();
        const QColor red(0xc6, 0x28, 0x28);
        QCOMPARE(disconnect.color(QPalette::Active, QPalette::ButtonText), red);
        // The disabled colour must equal the application's own. A red set for all colour groups at
        // once would pass the check above and fail here.
        QCOMPARE(disconnect.color(QPalette::Disabled, QPalette::ButtonText),
                 QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!view->sheet());

        sheet = openSheet(SourceService::Jira);
        auto* signIn = sheet->findChild<QPushButton*>("atlassian-signin");
        QVERIFY(signIn->isVisible());
        const QImage button = signIn->grab().toImage();
        // Four logical pixels in from the left edge at half height lies beside the label, on the
        // fill. The grabbed image is in device pixels, so at a ratio of 2 the sample is taken at x
        // = 8.
        const QColor fill = button.pixelColor(int(4 * button.devicePixelRatio()), button.height() / 2);
        QCOMPARE(fill.rgb(), sheet->palette().color(QPalette::Highlight).rgb());

        ConnectionNotice notice;
        notice.kind = FeedbackKind::Disconnected;
        notice.title = QStringLiteral("GitHub disconnected");
        const NoticeView banner(notice, {});
        const QImage symbol = banner.symbol()->pixmap().toImage();
        QVERIFY(!symbol.isNull());
        // Inside the circle, above the bar: empty, not a filled disc.
        QCOMPARE(symbol.pixelColor(symbol.width() / 2, symbol.height() * 3 / 10).alpha(), 0);
        // At half height the bar crosses the centre, so this pixel must be painted. The two
        // samples together rule out an empty picture and a solid one.
        QVERIFY(symbol.pixelColor(symbol.width() / 2, symbol.height() / 2).alpha() > 0);
    }

    // A long site name is elided in the picker, which stays inside the
    // sheet, and the whole name is its tooltip.
    void longSiteNameInThePicker()
    {
        // 63 characters is the longest a single DNS label can be, which makes an address of 85
        // characters.
        const QString longSite =
            QStringLiteral("https://") + QString(63, QLatin1Char('a')) + QStringLiteral(".atlassian.net");
        // Two sites are needed, because a single one is connected without asking. The long one
        // comes first so that it is the picker's current entry.
        catalog->sites = {{QUrl(longSite), QStringLiteral("cloud-long")},
                          {QUrl(QStringLiteral("https://acme.atlassian.net")), QStringLiteral("cloud-acme")}};
        ScriptedBrowser browser(world);
        RovoConnection::setDesktop({[&browser](const QUrl& url) { return browser.open(url); }, {}});
        CredentialSheet* sheet = openSheet(SourceService::Jira);
        QTest::mouseClick(sheet->findChild<QPushButton*>("atlassian-signin"), Qt::LeftButton);
        auto* sites = sheet->findChild<QComboBox*>("atlassian-site");
        QTRY_VERIFY_WITH_TIMEOUT(sites->isVisible(), 20000);
        // The hook refers to the local browser, so it is taken out as soon as the sites have
        // arrived.
        RovoConnection::setDesktop({});
        // Later tests use the same catalog and init() does not empty it.
        catalog->sites.clear();
        // The entry keeps its full text; the shortening is only in how it is drawn.
        QCOMPARE(sites->currentText(), longSite);
        QCOMPARE(sites->toolTip(), longSite);
        QCOMPARE(sites->itemData(0, Qt::ToolTipRole).toString(), longSite);
        // The picker's right edge, in the sheet's coordinates, must stay 28 pixels clear of the
        // sheet's edge: at a width of 490 that is at most 462.
        QTRY_VERIFY(sites->mapTo(sheet, QPoint(sites->width(), 0)).x() <= sheet->width() - 28);
        // Without this check a sheet that had grown to fit the long name would pass the one above.
        QCOMPARE(sheet->width(), 490);
    }

    // Each mermaidAnswer() starts a new process, so the stored flag is what links the switch to
    // the tool server. Off, on and off again shows that both directions are stored.
    void mermaidSwitchReachesTheToolServer()
    {
        show();
        auto* toggle = qobject_cast<QCheckBox*>(view->card(SourceService::Mermaid)->control());
        QVERIFY(toggle && !toggle->isChecked());
        QCOMPARE(mermaidAnswer(), QStringLiteral("Enable Mermaid in Connections."));
        // The flag has to be stored by the time click() returns, since the next line already
        // starts the server.
        toggle->click();
        QCOMPARE(mermaidAnswer(), QStringLiteral("<svg"));
        QVERIFY(!view->card(SourceService::Mermaid)->showsConnected());
        toggle->click();
        QCOMPARE(mermaidAnswer(), QStringLiteral("Enable Mermaid in Connections."));
    }

    void languageSwitchKeepsTheScreen()
    {
        show();
        QCOMPARE(view->model()->status(), QStringLiteral("Signed out"));
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        view->retranslate();
        // English is put back before the comparisons: a failed one leaves the function at once,
        // and init() would not restore the language for later tests.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(view->findChild<QLabel*>("connections-title")->text(), QStringLiteral("Подключения"));
        QCOMPARE(view->findChild<QLabel*>("agent-status")->text(), QStringLiteral("Вход не выполнен"));
        QCOMPARE(view->card(SourceService::Github)->control()->accessibleName(),
                 QStringLiteral("Подключить GitHub"));
    }
};

// Widgets need the QApplication that this macro creates. The moc file is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ConnectionsViewTest)
#include "tst_connectionsview.moc"
