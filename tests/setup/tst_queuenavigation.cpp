// Where the embedded web views may go, decided without a browser engine:
// the process queue stays on its own server and hands outside links to the
// default browser; the setup preview loads only its own document.
#include "setup/PreviewNavigation.h"
#include "setup/QueueNavigation.h"

#include <QtTest>

using QueueNavigation::Decision;

// Lets Decision be a test column and be fetched with QFETCH. The macro has to stand outside any
// namespace, hence the full name.
Q_DECLARE_METATYPE(QueueNavigation::Decision)

namespace {

// The shared address for the rows. Several tests have a column of the same name, and there QFETCH
// declares a local that hides this constant; previewAllowsOnlyItsDocument uses the constant
// itself.
const QUrl server(QStringLiteral("http://127.0.0.1:8765/"));

} // namespace

// The slots come in pairs: QtTest calls the one ending in _data first and then runs its partner
// once for each row. The columns must match the QFETCH lines in name and type.
class QueueNavigationTest : public QObject
{
    Q_OBJECT
private slots:
    void queueURL_data();
    void queueURL();
    void decide_data();
    void decide();
    void previewURL_data();
    void previewURL();
    void previewAllowsOnlyItsDocument_data();
    void previewAllowsOnlyItsDocument();
};

// An empty expected text stands for "no URL". The other rows show that only scheme, host and port
// of the server survive, and that path, query and fragment are replaced by "/#runs".
void QueueNavigationTest::queueURL_data()
{
    QTest::addColumn<QUrl>("server");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << server << "http://127.0.0.1:8765/#runs";
    QTest::newRow("a path is replaced")
        << QUrl("http://127.0.0.1:8765/engine/") << "http://127.0.0.1:8765/#runs";
    QTest::newRow("a path without slash")
        << QUrl("http://127.0.0.1:8765/engine/index.html") << "http://127.0.0.1:8765/#runs";
    QTest::newRow("query and fragment go")
        << QUrl("http://127.0.0.1:8765/engine/?a=1#top") << "http://127.0.0.1:8765/#runs";
    QTest::newRow("no path") << QUrl("http://127.0.0.1:8765") << "http://127.0.0.1:8765/#runs";
    // A missing port stays missing; no default is written into the result.
    QTest::newRow("no port") << QUrl("http://127.0.0.1/x") << "http://127.0.0.1/#runs";
    // Neither this address nor the relative one below names a host, so there is no server to build
    // a queue address from.
    QTest::newRow("empty") << QUrl() << QString();
    QTest::newRow("relative") << QUrl("engine/") << QString();
}

void QueueNavigationTest::queueURL()
{
    QFETCH(QUrl, server);
    QFETCH(QString, expected);
    const std::optional<QUrl> url = QueueNavigation::queueURL(server);
    // Checks whether there is a URL before looking at its text, so a row that expects none never
    // reads an empty optional.
    QCOMPARE(url.has_value(), !expected.isEmpty());
    if (url)
        QCOMPARE(url->toString(), expected);
}

// The rows follow two questions. Does the address share scheme, host and port with the server,
// without user name or password? Then it is allowed, or loaded in place if a new window was asked
// for. If not, only a clicked http or https link goes to the browser, and the rest is cancelled.
void QueueNavigationTest::decide_data()
{
    QTest::addColumn<QUrl>("server");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("linkClick");
    QTest::addColumn<bool>("newWindow");
    QTest::addColumn<Decision>("expected");
    // The path of this server must not narrow what belongs to it: /other lies outside /engine/ and
    // is still allowed.
    const QUrl engine(QStringLiteral("http://127.0.0.1:8765/engine/"));
    struct Row
    {
        const char* name;
        QUrl server;
        const char* url;
        bool linkClick;
        bool newWindow;
        Decision expected;
    };
    // The two flags are linkClick and newWindow, in that order. The sub-frame row is a link but
    // carries linkClick false, so it ends like a navigation by script.
    const Row rows[] = {
        {"the queue page", server, "http://127.0.0.1:8765/#runs", false, false, Decision::allow},
        {"a link to another page of the server", server, "http://127.0.0.1:8765/runs/3", true, false,
         Decision::allow},
        {"a script, form or redirect within the server", server, "http://127.0.0.1:8765/x?y=1", false, false,
         Decision::allow},
        {"a server with a path owns its whole host and port", engine, "http://127.0.0.1:8765/other", true,
         false, Decision::allow},
        {"a new window to the server", server, "http://127.0.0.1:8765/runs/3", true, true,
         Decision::loadInPlace},
        {"a new window by script to the server", server, "http://127.0.0.1:8765/runs/3", false, true,
         Decision::loadInPlace},
        {"localhost by name is another host", server, "http://localhost:8765/#runs", true, false,
         Decision::openInBrowser},
        {"another port", server, "http://127.0.0.1:8766/", true, false, Decision::openInBrowser},
        {"no port is another port", server, "http://127.0.0.1/", true, false, Decision::openInBrowser},
        {"https on the same host and port", server, "https://127.0.0.1:8765/", true, false,
         Decision::openInBrowser},
        {"a user name", server, "http://user@127.0.0.1:8765/", true, false, Decision::openInBrowser},
        {"a password", server, "http://:secret@127.0.0.1:8765/", true, false, Decision::openInBrowser},
        {"an outside https link", server, "https://example.com/help", true, false, Decision::openInBrowser},
        {"an outside link in a new window", server, "https://example.com/help", true, true,
         Decision::openInBrowser},
        {"an outside navigation by script, form or redirect", server, "https://example.com/", false, false,
         Decision::cancel},
        {"an outside link of a sub-frame", server, "http://example.com/", false, false, Decision::cancel},
        {"a script's new outside window", server, "https://example.com/", false, true, Decision::cancel},
        {"mail", server, "mailto:someone@example.com", true, false, Decision::cancel},
        {"a file", server, "file:///etc/passwd", true, false, Decision::cancel},
        {"no address", server, "", true, false, Decision::cancel},
    };
    // The values are streamed in the order of the addColumn calls above. The empty text of the
    // last row becomes an empty QUrl.
    for (const Row& row : rows)
        QTest::newRow(row.name) << row.server << QUrl(QString::fromUtf8(row.url)) << row.linkClick
                                << row.newWindow << row.expected;
}

void QueueNavigationTest::decide()
{
    QFETCH(QUrl, server);
    QFETCH(QUrl, url);
    QFETCH(bool, linkClick);
    QFETCH(bool, newWindow);
    QFETCH(Decision, expected);
    // Both functions take the address first and the server second, the reverse of the columns.
    // Both are QUrl, so the compiler would not notice a swap.
    QCOMPARE(QueueNavigation::decide(url, server, linkClick, newWindow), expected);
    // Ties the two functions together: an address belongs to the server exactly when decide()
    // keeps it in the view, whatever the flags say.
    QCOMPARE(QueueNavigation::belongsToServer(url, server),
             expected == Decision::allow || expected == Decision::loadInPlace);
}

// Unlike queueURL, the preview keeps the path of the server and appends its own to it.
void QueueNavigationTest::previewURL_data()
{
    QTest::addColumn<QUrl>("server");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root") << server << "analysis"
                          << "http://127.0.0.1:8765/api/setup/analysis/preview";
    QTest::newRow("no path") << QUrl("http://127.0.0.1:8765") << "documentation"
                             << "http://127.0.0.1:8765/api/setup/documentation/preview";
    QTest::newRow("a path is kept") << QUrl("http://127.0.0.1:8765/engine/") << "analysis"
                                    << "http://127.0.0.1:8765/engine/api/setup/analysis/preview";
    // Plain URL resolution would drop "engine" here, as a last segment without a slash is
    // replaced. The row asks for the same result as with the slash.
    QTest::newRow("a path without slash") << QUrl("http://127.0.0.1:8765/engine") << "analysis"
                                          << "http://127.0.0.1:8765/engine/api/setup/analysis/preview";
}

void QueueNavigationTest::previewURL()
{
    QFETCH(QUrl, server);
    QFETCH(QString, engine);
    QFETCH(QString, expected);
    QCOMPARE(PreviewNavigation::previewURL(server, engine).toString(), expected);
}

// All but the first row differ from the document in some part of the address, down to a query or a
// fragment alone, and each must be refused.
void QueueNavigationTest::previewAllowsOnlyItsDocument_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("the document") << "http://127.0.0.1:8765/api/setup/analysis/preview" << true;
    QTest::newRow("another path of the server") << "http://127.0.0.1:8765/api/state" << false;
    QTest::newRow("the other engine") << "http://127.0.0.1:8765/api/setup/documentation/preview" << false;
    QTest::newRow("a query") << "http://127.0.0.1:8765/api/setup/analysis/preview?x=1" << false;
    QTest::newRow("a fragment") << "http://127.0.0.1:8765/api/setup/analysis/preview#top" << false;
    QTest::newRow("another port") << "http://127.0.0.1:8766/api/setup/analysis/preview" << false;
    QTest::newRow("localhost") << "http://localhost:8765/api/setup/analysis/preview" << false;
    QTest::newRow("https") << "https://127.0.0.1:8765/api/setup/analysis/preview" << false;
    QTest::newRow("another site") << "https://example.com/" << false;
    QTest::newRow("no address") << "" << false;
}

void QueueNavigationTest::previewAllowsOnlyItsDocument()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    // The allowed address is built by previewURL itself, so the first row also shows that the two
    // functions agree on its form.
    const QUrl document = PreviewNavigation::previewURL(server, QStringLiteral("analysis"));
    QCOMPARE(PreviewNavigation::allows(QUrl(url), document), allowed);
}

QTEST_GUILESS_MAIN(QueueNavigationTest)
#include "tst_queuenavigation.moc"
