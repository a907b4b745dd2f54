// The project settings window's widgets over a canned engine: the frame,
// Escape, the initial form's interlocks and the folder chooser.
#include "CannedServer.h"
#include "setup/ProjectSettingsModel.h"
#include "setup/view/ProjectSettingsView.h"
#include "setup/view/SourceFields.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

const QByteArray noProject = R"({"setup":{},"csrf_token":"t"})";

template <typename T> T* child(QWidget* view, const char* name)
{
    // The initial form and the pages share field names; the shown one counts.
    const QList<T*> found = view->findChildren<T*>(QString::fromLatin1(name));
    if (found.isEmpty())
        qFatal("no child %s", name);
    for (T* widget : found) {
        if (widget->isVisible())
            return widget;
    }
    return found.first();
}

} // namespace

class SettingsViewTest : public QObject
{
    Q_OBJECT
private slots:
    void escapeIsDone();
    void initialFormInterlocks();
    void aFailedLoadShowsInTheFooterAndRefreshRetries();
};

void SettingsViewTest::escapeIsDone()
{
    CannedServer server(CannedServer::answer("200 OK", noProject));
    ProjectSettingsTarget target;
    target.address = server.url();
    int done = 0;
    ProjectSettingsView view(target, [&] { ++done; });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(!view.model()->busy());
    QPushButton* firstButton = view.findChild<QPushButton*>();
    QCOMPARE(firstButton, child<QPushButton>(&view, "settings-done"));
    QTest::keyClick(&view, Qt::Key_Escape);
    QCOMPARE(done, 1);
}

void SettingsViewTest::initialFormInterlocks()
{
    CannedServer server(CannedServer::answer("200 OK", noProject));
    ProjectSettingsTarget target;
    target.address = server.url();
    target.projectName = QStringLiteral("A & <b>B</b>");
    ProjectSettingsView view(target, [] {});
    view.show();
    QTRY_VERIFY(!view.model()->busy());
    QVERIFY(view.model()->state());
    auto* create = child<QPushButton>(&view, "settings-create");
    QVERIFY(create->isVisible());
    QVERIFY(!create->isEnabled());
    QCOMPARE(child<QLineEdit>(&view, "settings-name")->text(), *target.projectName);

    // The chooser's folder becomes the source; cancelling changes nothing.
    std::optional<QString> chosen = QStringLiteral("/home/me/src");
    SourceFields::chooser() = [&](QWidget*) { return chosen; };
    QTest::mouseClick(child<QPushButton>(&view, "settings-browse"), Qt::LeftButton);
    QCOMPARE(view.model()->form.source, QStringLiteral("/home/me/src"));
    QCOMPARE(child<QLineEdit>(&view, "settings-source")->text(), QStringLiteral("/home/me/src"));
    chosen.reset();
    QTest::mouseClick(child<QPushButton>(&view, "settings-browse"), Qt::LeftButton);
    QCOMPARE(view.model()->form.source, QStringLiteral("/home/me/src"));
    QVERIFY(!child<QLineEdit>(&view, "settings-branch")->isVisible());

    // The branch field only for an https address.
    auto* source = child<QLineEdit>(&view, "settings-source");
    source->clear();
    QTest::keyClicks(source, QStringLiteral("HTTPS://git.example.com/r.git"));
    QVERIFY(child<QLineEdit>(&view, "settings-branch")->isVisible());
    QVERIFY(!create->isEnabled());
    QTest::keyClicks(child<QLineEdit>(&view, "settings-key"), QStringLiteral(" "));
    QVERIFY(create->isEnabled());
    child<QLineEdit>(&view, "settings-operator")->clear();
    QTest::keyClicks(child<QLineEdit>(&view, "settings-operator"), QStringLiteral("x"));
    QTest::keyClick(child<QLineEdit>(&view, "settings-operator"), Qt::Key_Backspace);
    QVERIFY(!create->isEnabled());
    SourceFields::chooser() = nullptr;
}

void SettingsViewTest::aFailedLoadShowsInTheFooterAndRefreshRetries()
{
    CannedServer server(CannedServer::answer("503 Service Unavailable", R"({"error":"Engine busy."})"));
    ProjectSettingsTarget target;
    target.address = server.url();
    ProjectSettingsView view(target, [] {});
    view.show();
    QTRY_VERIFY(!view.model()->busy());
    auto* status = child<QLabel>(&view, "settings-status");
    QCOMPARE(status->text(), QStringLiteral("Engine busy."));
    auto* refresh = child<QPushButton>(&view, "settings-refresh");
    QVERIFY(refresh->isVisible());
    server.setAnswer(CannedServer::answer("200 OK", noProject));
    refresh->click();
    QVERIFY(!refresh->isVisible());
    QTRY_VERIFY(!view.model()->busy());
    QCOMPARE(status->text(), QString());
    QVERIFY(child<QPushButton>(&view, "settings-create")->isVisible());
}

QTEST_MAIN(SettingsViewTest)
#include "tst_settingsview.moc"
