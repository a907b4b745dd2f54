/*
 * Checks how DesignWork names the files of a design package from one stem, reads requests about
 * it, finds its files and prepares the text for its review. The text rules are tested as tables of
 * example sentences in English and Russian. The review tests need a real package on disk, so
 * package() writes the scene, BRD and flow and then exports the scene, and the expected digests
 * are taken over those same contents. That helper empties its folder on each call, so no test
 * depends on what an earlier one left there.
 */
#include "agent/WorkspaceAgent.h"
#include "connectors/DesignExport.h"
#include "connectors/DesignWork.h"
#include "foundation/Digest.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data is not a test: it fills the table first, and its partner then runs once for
// each row.
class DesignWorkTest : public QObject
{
    Q_OBJECT
private slots:
    void newPackages();
    void paths();
    void explicitlyRequested_data();
    void explicitlyRequested();
    void requestsReexport_data();
    void requestsReexport();
    void mentions_data();
    void mentions();
    void hasFile();
    void json();
    void instructions();
    void reviewContext();
    void reviewContextRefuses_data();
    void reviewContextRefuses();
};

namespace {

const QByteArray scene = R"({"title": "Account", "frames": [
  {"name": "Login", "width": 360, "height": 640, "fill": "#FFFFFF",
   "layers": [{"type": "text", "name": "Heading", "x": 24, "y": 32, "width": 200, "height": 32, "text": "Sign in"}]},
  {"name": "Settings", "width": 360, "height": 640, "fill": "#FAFAFA", "layers": []}]})";
// The slash in the link and the quotation marks matter: both are escaped in the JSON that
// reviewContext() hashes, so the digest covers the escaping too.
const QByteArray brd = "# Account BRD\n\nSee [the flow](./design-1-flow.mmd) and the \"frames\".\n";
// A comment, a blank line and an indented header come before the links, so this package is
// accepted only if a header may follow them. One link is solid and one is dotted.
const QByteArray flow = "%% states\n\n   graph TD\n  Login --> Settings\n  Settings -.-> Login\n";

// A package of the stem design-1 in a fresh chat folder, exported for real.
QString package(const QByteArray& document = brd, const QByteArray& diagram = flow, bool exported = true)
{
    // Every call uses the same folder, so it is emptied first. Otherwise a .fig left by an earlier
    // test could still be there for the row that expects none.
    const QString chat = TestSupport::home() + "/chat";
    QDir(chat).removeRecursively();
    TestSupport::writeFile(chat + "/deliverables/design-1.design.json", scene);
    // Null and blank differ here: QByteArray() leaves the BRD missing, while a blank text such as
    // "\n  \n\n" is written, and the two lead to different refusals.
    if (!document.isNull())
        TestSupport::writeFile(chat + "/deliverables/design-1-brd.md", document);
    TestSupport::writeFile(chat + "/deliverables/design-1-flow.mmd", diagram);
    // The export reads the scene, so it comes after the files are written. Skipping it leaves no
    // design-1.fig for reviewContext() to find.
    if (exported)
        DesignExport::execute(chat, "design-1.design.json", "design-1.fig", false);
    return chat;
}

} // namespace

void DesignWorkTest::newPackages()
{
    const DesignWork first;
    const DesignWork second;
    QVERIFY(first.stem != second.stem);
    for (const DesignWork& work : {first, second}) {
        QVERIFY(work.stem.startsWith(u"design-"));
        QCOMPARE(work.stem.size(), 7 + 36);
        QCOMPARE(work.stem, work.stem.toLower());
        QVERIFY(work.documents.isEmpty());
        QVERIFY(!work.exportNeedsRetry);
    }
}

void DesignWorkTest::paths()
{
    const DesignWork work(QStringLiteral("design-1"), {}, std::nullopt);
    QCOMPARE(work.source(), u"deliverables/design-1.design.json");
    QCOMPARE(work.brd(), u"deliverables/design-1-brd.md");
    QCOMPARE(work.diagram(), u"deliverables/design-1-flow.mmd");
    QCOMPARE(DesignWork::handoff(), u"[quillmark:design]");
}

void DesignWorkTest::explicitlyRequested_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("create mockups") << "Please create mockups for the settings screen" << true;
    QTest::newRow("negative wins") << "Update the requirements only text, no mockups" << false;
    QTest::newRow("russian mockup") << "Сделай макет экрана настроек" << true;
    QTest::newRow("no interface word") << "Create the release notes" << false;
    QTest::newRow("ui") << "Add a UI for export" << true;
    QTest::newRow("russian without design") << "Добавь кнопку, но без дизайна" << false;
    QTest::newRow("russian need screen") << "Нужен новый экран оплаты" << true;
    QTest::newRow("no action word") << "The screen looks odd" << false;
    // "ui" sits inside both "suite" and "builds", so a plain substring search would answer true
    // here.
    QTest::newRow("word inside word") << "Prepare the suite of builds" << false;
}

void DesignWorkTest::explicitlyRequested()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(DesignWork::explicitlyRequested(text), expected);
}

void DesignWorkTest::requestsReexport_data()
{
    // hasFailure settles the short requests: "retry export" is true after a failed export and
    // false without one. Naming the design or a .fig or .svg file makes a request clear on its
    // own.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasFailure");
    QTest::addColumn<bool>("expected");
    QTest::newRow("retry alone") << "Retry" << false << false;
    QTest::newRow("retry export after failure") << "retry export" << true << true;
    QTest::newRow("retry export no failure") << "retry export" << false << false;
    QTest::newRow("named file") << "Re-export design-1a2b.fig" << false << true;
    QTest::newRow("re-export the design") << "re-export the design." << false << true;
    QTest::newRow("russian phrase")
        << "повтори экспорт существующего макета из deliverables/design-1a2b.fig в Fig и SVG" << false
        << true;
    // Asking to check both files afterwards still counts as a re-export. Adding new design work,
    // as in the row "more work", does not, even after a failure.
    QTest::newRow("russian phrase checked")
        << "Повтори экспорт существующего макета из design-x.fig в fig и svg, затем проверь оба файла"
        << false << true;
    QTest::newRow("more work") << "retry export and add a login screen" << true << false;
    QTest::newRow("please rerun figma export") << "Please rerun the Figma export please" << false << true;
    QTest::newRow("russian reexport") << "Переэкспортируйте макет" << false << true;
    QTest::newRow("russian repeat export") << "повторите экспорт" << true << true;
    QTest::newRow("russian repeat export no failure") << "повторите экспорт" << false << false;
    QTest::newRow("svg name") << "reexport deliverables/a.svg" << false << true;
    QTest::newRow("ordinary") << "Write the export requirements" << true << false;
}

void DesignWorkTest::requestsReexport()
{
    QFETCH(QString, text);
    QFETCH(bool, hasFailure);
    QFETCH(bool, expected);
    QCOMPARE(DesignWork::requestsReexport(text, hasFailure), expected);
}

void DesignWorkTest::mentions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("path") << "see deliverables/design-1.fig." << true;
    QTest::newRow("longer extension") << "see design-1.fig2" << false;
    QTest::newRow("prefixed") << "see xdesign-1.fig" << false;
    QTest::newRow("hyphen after") << "design-1.fig-old" << false;
    QTest::newRow("case") << "`DESIGN-1.FIG`" << true;
    // A Cyrillic letter counts as part of a word, so the boundary check cannot rest on ASCII
    // letters alone.
    QTest::newRow("cyrillic neighbour") << "файлdesign-1.fig" << false;
}

void DesignWorkTest::mentions()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    const DesignWork work(QStringLiteral("design-1"), {}, std::nullopt);
    QCOMPARE(work.mentions(text, QStringLiteral(".fig")), expected);
}

void DesignWorkTest::hasFile()
{
    QTemporaryDir chat;
    QTemporaryDir elsewhere;
    QVERIFY(QDir(chat.path()).mkpath(QStringLiteral("deliverables")));
    QFile scene(chat.filePath(QStringLiteral("deliverables/design-1.design.json")));
    QVERIFY(scene.open(QIODevice::WriteOnly));
    scene.close();
    QVERIFY(QDir(chat.path()).mkpath(QStringLiteral("deliverables/design-1.fig")));
    // The link points at a real file in the same folder, so only its being a link can make
    // hasFile() refuse it.
    QVERIFY(QFile::link(scene.fileName(), chat.filePath(QStringLiteral("deliverables/design-1.svg"))));

    const DesignWork work(QStringLiteral("design-1"), {}, std::nullopt);
    QVERIFY(work.hasFile(QStringLiteral(".design.json"), chat.path()));
    QVERIFY(!work.hasFile(QStringLiteral(".fig"), chat.path()));    // a folder
    QVERIFY(!work.hasFile(QStringLiteral(".svg"), chat.path()));    // a link
    QVERIFY(!work.hasFile(QStringLiteral("-brd.md"), chat.path())); // missing
    for (const QString& stem : {QStringLiteral("../x"), QStringLiteral(".hidden"), QString()})
        QVERIFY(!DesignWork(stem, {}, std::nullopt).hasFile(QStringLiteral(".design.json"), chat.path()));

    // deliverables itself leading elsewhere
    QVERIFY(QDir(elsewhere.path()).mkpath(QStringLiteral("real")));
    QFile other(elsewhere.filePath(QStringLiteral("real/design-1.design.json")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    QTemporaryDir linked;
    QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("real")),
                        linked.filePath(QStringLiteral("deliverables"))));
    // The file is there once the link is followed, so the refusal has to come from deliverables
    // itself being a link.
    QVERIFY(!work.hasFile(QStringLiteral(".design.json"), linked.path()));
}

void DesignWorkTest::json()
{
    const auto decoded = DesignWork::fromJson(
        QJsonDocument::fromJson(R"({"stem":"design-1","documents":["b","a","b"]})").object());
    QVERIFY(decoded);
    // Repeats are dropped and the first position is kept: b, a, b becomes b, a.
    QCOMPARE(decoded->documents, (QStringList{"b", "a"}));
    QVERIFY(!decoded->exportNeedsRetry);
    QVERIFY(!decoded->toJson().contains(u"exportNeedsRetry"));

    const auto flagged = DesignWork::fromJson(
        QJsonDocument::fromJson(R"({"stem":"s","documents":[],"exportNeedsRetry":true})").object());
    QVERIFY(flagged && flagged->exportNeedsRetry == true);
    QCOMPARE(DesignWork::fromJson(flagged->toJson()), flagged);
    QVERIFY(DesignWork::fromJson(
        QJsonDocument::fromJson(R"({"stem":"s","documents":[],"exportNeedsRetry":null})").object()));

    // stem and documents are both required, and a single entry that is not a string refuses the
    // whole record.
    QVERIFY(!DesignWork::fromJson(QJsonDocument::fromJson(R"({"documents":[]})").object()));
    QVERIFY(!DesignWork::fromJson(QJsonDocument::fromJson(R"({"stem":"s"})").object()));
    QVERIFY(!DesignWork::fromJson(QJsonDocument::fromJson(R"({"stem":"s","documents":[1]})").object()));
}

void DesignWorkTest::instructions()
{
    const DesignWork work(QStringLiteral("design-1"), {}, std::nullopt);
    // Both texts come from one stem but differ in who exports: the first agent is told that the
    // export happens when it finishes, the second is told to call the export tool itself.
    const QString codex = work.instructions(WorkspaceAgent::Codex);
    const QString claude = work.instructions(WorkspaceAgent::Claude);
    QVERIFY(
        codex.startsWith(u"Produce the actual local design package for the current request. Write a business "
                         u"requirements document at deliverables/design-1-brd.md with stakeholders"));
    QVERIFY(codex.contains(
        u"Quillmark exports and verifies the local Figma file and SVG from the saved scene when "
        u"you finish. Link the diagram and the intended deliverables/design-1.fig and "
        u"deliverables/design-1.svg from the BRD."));
    QVERIFY(
        claude.contains(u"Use mcp__quillmark-figma__export_mockup with source \"design-1.design.json\" and "
                        u"filename \"design-1.fig\"."));
    QVERIFY(claude.endsWith(u"Return paths to the files actually created in backticks."));
}

void DesignWorkTest::reviewContext()
{
    const QString chat = package();
    const DesignWork work(QStringLiteral("design-1"), {}, std::nullopt);
    const QString figma = Digest::sha256(TestSupport::readFile(chat + "/deliverables/design-1.fig"));
    // The three texts as the platform encoder writes them: "/" escaped.
    QByteArray texts =
        QJsonDocument(QJsonArray{QString::fromUtf8(brd), QString::fromUtf8(scene), QString::fromUtf8(flow)})
            .toJson(QJsonDocument::Compact);
    // Qt writes "/" as it is, so "./design-1-flow.mmd" has to become ".\/design-1-flow.mmd" before
    // hashing. The order BRD, scene, flow is part of the digest as well.
    texts.replace("/", "\\/");
    const QString context = work.reviewContext(chat);
    QCOMPARE(context,
             "Inspect the editable design and compare its states and transitions with the original "
             "request, BRD and acceptance scenarios. Design files: deliverables/design-1.design.json, "
             "deliverables/design-1.fig, deliverables/design-1-flow.mmd, deliverables/design-1-brd.md. "
             "Frames: Login, Settings. Figma SHA-256: " +
                 figma + ". BRD, source and flow SHA-256: " + Digest::sha256(texts));

    // One more character in the scene (one the exported file does not
    // depend on) changes only the last 64 characters.
    TestSupport::writeFile(chat + "/deliverables/design-1.design.json", scene + " ");
    const QString changed = work.reviewContext(chat);
    QCOMPARE(changed.size(), context.size());
    // A SHA-256 in hex is 64 characters, and the second digest closes the text. The part before
    // it, with the Figma digest, stays equal because the .fig is not written again.
    QCOMPARE(changed.chopped(64), context.chopped(64));
    QVERIFY(changed.right(64) != context.right(64));
}

void DesignWorkTest::reviewContextRefuses_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("diagram");
    QTest::addColumn<bool>("exported");
    // failure holds an exact message, a marker for the kind of refusal ("verification" or
    // "reader"), or nothing when the review should succeed.
    QTest::addColumn<QString>("failure");
    const QString incomplete =
        "The design needs a business requirements document, editable frames and a flow "
        "diagram with transitions.";
    // Verification comes first, even when the documents are missing too.
    QTest::newRow("not exported") << QByteArray() << flow << false << "verification";
    QTest::newRow("no BRD") << QByteArray() << flow << true << "reader";
    QTest::newRow("blank BRD") << QByteArray("\n  \n\n") << flow << true << incomplete;
    QTest::newRow("direction in lower case")
        << brd << QByteArray("flowchart lr\n  A --> B\n") << true << incomplete;
    // "graph TD" is present but stands behind %%, so a header has to start its line, leading
    // spaces aside as in flow.
    QTest::newRow("header inside a line")
        << brd << QByteArray("%% graph TD\n  A --> B\n") << true << incomplete;
    QTest::newRow("undirected links only")
        << brd << QByteArray("flowchart LR\n  A --- B\n") << true << incomplete;
    // "==>" counts as a transition, while the "---" of the row above has no direction.
    QTest::newRow("thick arrow") << brd << QByteArray("flowchart LR\n  A ==> B\n") << true << "";
}

void DesignWorkTest::reviewContextRefuses()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, diagram);
    QFETCH(bool, exported);
    QFETCH(QString, failure);
    const QString chat = package(document, diagram, exported);
    const DesignWork work(QStringLiteral("design-1"), {}, std::nullopt);
    try {
        work.reviewContext(chat);
        // Reached only when nothing was thrown, which is right just for the row with an empty
        // failure.
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    } catch (const DesignWork::VerificationError& error) {
        QCOMPARE(failure, "verification");
        QCOMPARE(error.message(), "Figma file not found: deliverables/design-1.fig");
    } catch (const AppIssue& issue) {
        // The reader's wording is left open. The message about an incomplete design is excluded,
        // because it would mean that a missing BRD had been treated like a blank one.
        if (failure == u"reader")
            QVERIFY(issue.message() != u"" && !issue.message().startsWith(u"The design needs"));
        else
            QCOMPARE(issue.message(), failure);
    }
}

QTEST_GUILESS_MAIN(DesignWorkTest)
#include "tst_designwork.moc"
