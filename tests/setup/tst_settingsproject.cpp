// The engine's project configuration as the application reads it.
#include "foundation/AppIssue.h"
#include "foundation/JsonReader.h"
#include "setup/SettingsProject.h"
#include "TestSupport.h"

#include <QDir>
#include <QtTest>

namespace {

// Builds the project object as text, without validating it. Both arguments are spliced in raw, so
// extra has to begin with its own comma, as in ,"snapshot":{...}. WS stands in for the workspace
// path until write() fills it in.
QByteArray project(const QByteArray& board, const QByteArray& extra = {})
{
    return R"({"name":"Quill","operator":"Olga","source_repo":"/src","project_key":"QM","status":"ready","board":)" +
           board + R"(,"workspaces":{"analysis":"WS"})" + extra + "}";
}

} // namespace

// The load and publication tests go through a state file on disk in a folder of their own, while
// destinations() decodes straight from memory. Rows vary one detail of the same valid project, so
// a failing row points at that detail.
class SettingsProjectTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void load_data();
    void load();
    void aLinkedDataRootIsRefused();
    void destinations_data();
    void destinations();
    void publication_data();
    void publication();
    void aBoardSpaceNeverReadsTheFile();

private:
    QString m_project;
    QString write(const QByteArray& state);
};

// Runs before every data row as well as every plain test. The folder name joins function and tag,
// so the row "no file" of load() gets /p-loadno-file and finds no state left by another row.
void SettingsProjectTest::init()
{
    m_project = TestSupport::home() + QStringLiteral("/p-") +
                QString::fromLatin1(QTest::currentTestFunction()) +
                QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    QVERIFY(QDir().mkpath(m_project + "/.quillmark-dashboard/analysis/config"));
}

// Replaces each WS in the text, so no other value in a state may contain those two letters. The
// path is canonical, and canonicalPath() is empty for a missing folder, which is why init() has to
// create it first.
QString SettingsProjectTest::write(const QByteArray& state)
{
    QByteArray text = state;
    text.replace("WS", QFile::encodeName(QDir(m_project).canonicalPath() + "/.quillmark-dashboard/analysis"));
    TestSupport::writeFile(m_project + "/.quillmark-dashboard/dashboard-state.json", text);
    return m_project;
}

void SettingsProjectTest::load_data()
{
    QTest::addColumn<QByteArray>("state");
    // 0 and 1 are compared directly with has_value(). 2 can never equal it, so a row expecting
    // failure also fails the test when load() returns normally.
    QTest::addColumn<int>("outcome"); // 0 none, 1 project, 2 failure
    const QByteArray board = R"({"platform":"local"})";
    // Empty bytes make load() skip write(), so the state file doesn't exist at all.
    QTest::newRow("no file") << QByteArray() << 0;
    QTest::newRow("no project") << QByteArray(R"({"setup":{}})") << 0;
    QTest::newRow("null project") << QByteArray(R"({"project":null})") << 0;
    QTest::newRow("minimal") << "{\"project\":" + project(board) + "}" << 1;
    QTest::newRow("with snapshot")
        << "{\"project\":" + project(board, R"(,"snapshot":{"source_head":"abc","file_count":3})") + "}" << 1;
    // Spelled out in full because project() always adds workspaces.
    QTest::newRow("no workspaces")
        << QByteArray(R"({"project":{"name":"Q","operator":"O","source_repo":"/s",)"
                      R"("project_key":"K","status":"ready","board":{"platform":"local"}}})")
        << 2;
    // A null is accepted for the whole project, as the row above shows, but not for a required
    // field inside it.
    QTest::newRow("null status") << "{\"project\":" + project(board).replace("\"ready\"", "null") + "}" << 2;
    QTest::newRow("numeric key") << "{\"project\":" + project(board).replace("\"QM\"", "7") + "}" << 2;
    QTest::newRow("wiki without site")
        << "{\"project\":" + project(R"({"platform":"jira","confluence":{}})") + "}" << 2;
    // The count must be a whole number: 3 loads in the snapshot row, 1.5 is refused.
    QTest::newRow("fractional count")
        << "{\"project\":" + project(board, R"(,"snapshot":{"file_count":1.5})") + "}" << 2;
    QTest::newRow("not JSON") << QByteArray("{") << 2;
}

void SettingsProjectTest::load()
{
    QFETCH(QByteArray, state);
    QFETCH(int, outcome);
    if (!state.isEmpty())
        write(state);
    try {
        const std::optional<SettingsProject> loaded = SettingsProject::load(m_project);
        QCOMPARE(int(loaded.has_value()), outcome);
        if (loaded) {
            QCOMPARE(loaded->name, QStringLiteral("Quill"));
            QCOMPARE(loaded->operatorName, QStringLiteral("Olga"));
            QCOMPARE(loaded->board.platform, QStringLiteral("local"));
            QCOMPARE(loaded->source_ref, std::nullopt);
            QCOMPARE(loaded->workspaces.keys(), QStringList{"analysis"});
            // Only the "with snapshot" row gets here; "minimal" leaves the snapshot unset.
            if (loaded->snapshot) {
                QCOMPARE(loaded->snapshot->source_head, std::optional<QString>("abc"));
                QCOMPARE(loaded->snapshot->file_count, std::optional<qint64>(3));
            }
        }
    } catch (const AppIssue&) {
        QCOMPARE(outcome, 2);
    }
}

void SettingsProjectTest::aLinkedDataRootIsRefused()
{
    const QString elsewhere = TestSupport::home() + "/elsewhere";
    QVERIFY(QDir().mkpath(elsewhere));
    // The same content loads as no project in the "null project" row, so the exception below has
    // to come from the link and not from the text.
    TestSupport::writeFile(elsewhere + "/dashboard-state.json", R"({"project":null})");
    // init() made a real folder here, and QFile::link() doesn't replace an existing path.
    QVERIFY(QDir(m_project + "/.quillmark-dashboard").removeRecursively());
    QVERIFY(QFile::link(elsewhere, m_project + "/.quillmark-dashboard"));
    QVERIFY_THROWS_EXCEPTION(AppIssue, SettingsProject::load(m_project));
}

void SettingsProjectTest::destinations_data()
{
    QTest::addColumn<QByteArray>("board");
    QTest::addColumn<PublicationDestinations>("expected");
    // The project still has the key QM and the board has a URL, yet a Trello board yields neither.
    QTest::newRow("trello") << QByteArray(R"({"platform":"trello","url":"https://trello.com/b/x"})")
                            << PublicationDestinations();
    QTest::newRow("jira without url") << QByteArray(R"({"platform":"jira"})")
                                      << PublicationDestinations("QM", "", "", "", "", std::nullopt);
    // Shows the argument order: project key, space key, parent page, board URL, Confluence site,
    // space id.
    QTest::newRow("jira with space") << QByteArray(R"({"platform":"jira","url":"https://a.atlassian.net",)"
                                                   R"("confluence":{"site":"https://a.atlassian.net/wiki",)"
                                                   R"("space_key":"DOC","space_id":"9","parent_id":"42"}})")
                                     << PublicationDestinations("QM", "DOC", "42", "https://a.atlassian.net",
                                                                "https://a.atlassian.net/wiki",
                                                                QStringLiteral("9"));
    // The site counts on a local board too, but the project key stays empty because only the Jira
    // rows carry it.
    QTest::newRow("site only") << QByteArray(R"({"platform":"local","confluence":{"site":"s"}})")
                               << PublicationDestinations("", "", "", "", "s", std::nullopt);
}

void SettingsProjectTest::destinations()
{
    QFETCH(QByteArray, board);
    QFETCH(PublicationDestinations, expected);
    const SettingsProject decoded = SettingsProject::decode(JsonReader::parse(project(board)));
    QCOMPARE(decoded.destinations(), expected);
}

void SettingsProjectTest::publication_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<PublicationDestinations>("expected");
    // The result when the file adds nothing: just the key of the Jira board that publication()
    // writes.
    const PublicationDestinations board("QM", "", "", "", "", std::nullopt);
    QTest::newRow("no file") << QByteArray() << board;
    // The numeric parent_id 98765 is expected back as text, and base_url becomes the Confluence
    // site.
    QTest::newRow("one target")
        << QByteArray(R"({"publication_targets":{"a":{"platform":"confluence","base_url":"https://w",)"
                      R"("space_key":"DOC","parent_id":98765}}})")
        << PublicationDestinations("QM", "DOC", "98765", "", "https://w", std::nullopt);
    QTest::newRow("space id number")
        << QByteArray(R"({"publication_targets":{"a":{"platform":"confluence","base_url":"https://w",)"
                      R"("space_key":"","space_id":123456}}})")
        << PublicationDestinations("QM", "", "", "", "https://w", QStringLiteral("123456"));
    // With two usable targets neither is chosen, and the result falls back to the board alone.
    QTest::newRow("two enabled")
        << QByteArray(R"({"publication_targets":{"a":{"platform":"confluence","base_url":"x"},)"
                      R"("b":{"platform":"confluence","base_url":"y"}}})")
        << board;
    // Only a literal false disables a target. The string "no" leaves b enabled, so b is the single
    // candidate and its y is used.
    QTest::newRow("one disabled")
        << QByteArray(
               R"({"publication_targets":{"a":{"platform":"confluence","base_url":"x","enabled":false},)"
               R"("b":{"platform":"confluence","base_url":"y","enabled":"no"}}})")
        << PublicationDestinations("QM", "", "", "", "y", std::nullopt);
    QTest::newRow("no base url") << QByteArray(R"({"publication_targets":{"a":{"platform":"confluence"}}})")
                                 << board;
    // One malformed entry discards the whole list, including the valid target a.
    QTest::newRow("a target not an object")
        << QByteArray(R"({"publication_targets":{"a":{"platform":"confluence","base_url":"x"},"b":1}})")
        << board;
    QTest::newRow("other platform")
        << QByteArray(R"({"publication_targets":{"a":{"platform":"jira","base_url":"x"}}})") << board;
}

void SettingsProjectTest::publication()
{
    QFETCH(QByteArray, file);
    QFETCH(PublicationDestinations, expected);
    // This board has no confluence object, so the destinations have to be completed from
    // analysis.json.
    write("{\"project\":" + project(R"({"platform":"jira"})") + "}");
    if (!file.isEmpty())
        TestSupport::writeFile(m_project + "/.quillmark-dashboard/analysis/config/analysis.json", file);
    const std::optional<SettingsProject> loaded = SettingsProject::load(m_project);
    QVERIFY(loaded);
    QCOMPARE(loaded->publication(m_project), expected);
}

// The broken file acts as a tripwire: any attempt to read it throws. The first board names a site
// and gets its answer without an exception; the second has none and runs into the file.
void SettingsProjectTest::aBoardSpaceNeverReadsTheFile()
{
    write("{\"project\":" + project(R"({"platform":"local","confluence":{"site":"s"}})") + "}");
    TestSupport::writeFile(m_project + "/.quillmark-dashboard/analysis/config/analysis.json", "{broken");
    QCOMPARE(SettingsProject::load(m_project)->publication(m_project).confluenceSite, QStringLiteral("s"));
    write("{\"project\":" + project(R"({"platform":"local"})") + "}");
    // A local board without a site loads in the "minimal" row, so the exception comes from
    // publication().
    QVERIFY_THROWS_EXCEPTION(AppIssue, SettingsProject::load(m_project)->publication(m_project));
    // A workspace outside the data root is refused.
    write("{\"project\":" + project(R"({"platform":"local"})").replace("\"WS\"", "\"/tmp\"") + "}");
    // /tmp replaced the placeholder before write() ran, so write() had nothing left to fill in. An
    // exception from either call satisfies this check.
    QVERIFY_THROWS_EXCEPTION(AppIssue, SettingsProject::load(m_project)->publication(m_project));
}

QTEST_GUILESS_MAIN(SettingsProjectTest)
#include "tst_settingsproject.moc"
