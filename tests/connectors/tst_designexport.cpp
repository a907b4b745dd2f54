// The design exporter call (its arguments, output and failures, with stand-in
// interpreters) and the exporter script itself on the program's runtime.
#include "connectors/DesignExport.h"
#include "foundation/AppIssue.h"
#include "foundation/DashboardRuntime.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

namespace {

// Turns a call into one text that can be compared: its result, or "error: " and the message of an
// AppIssue. Other exceptions pass through, which is why receipts() catches JsonReader::Error
// itself.
QString outcome(const std::function<QString()>& call)
{
    try {
        return call();
    } catch (const AppIssue& issue) {
        return "error: " + issue.message();
    }
}

// Two frames, with a button nested in a frame inside the first. Tests look for the frame names,
// the text "Sign in" and the button's colour #0055FF, and swap the name "Login" to get a changed
// scene, so these have to stay in step with them.
const QByteArray scene = R"({"title": "Account",
  "frames": [
    {"name": "Login", "width": 360, "height": 640, "fill": "#FFFFFF", "layers": [
      {"type": "text", "name": "Heading", "x": 24, "y": 32, "width": 200, "height": 32,
       "fill": "#111111", "text": "Sign in", "fontSize": 24, "bold": true},
      {"type": "frame", "name": "Form", "x": 24, "y": 96, "width": 312, "height": 200, "fill": "#F4F4F4",
       "radius": 8, "layers": [
        {"type": "rect", "name": "Button", "x": 16, "y": 140, "width": 120, "height": 40,
         "fill": "#0055FF", "radius": 6}]}]},
    {"name": "Settings", "width": 360, "height": 640, "fill": "#FAFAFA", "layers": []}]})";

// Every file below the folder, links included, with its content.
QMap<QString, QByteArray> tree(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // Hidden brings in names that start with a dot, such as the exporter's temporary files, and
    // System brings in links whose target is gone. Links to folders are not followed, so their
    // targets do not appear here.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The key is the path relative to the folder. The link test comes first because isDir()
        // looks through a link, and a linked folder would otherwise be recorded as a plain "/".
        files.insert(path.mid(folder.size() + 1), info.isSymLink()
                                                      ? "-> " + QFile::encodeName(info.symLinkTarget())
                                                  : info.isDir() ? QByteArray("/")
                                                                 : TestSupport::readFile(path));
    }
    return files;
}

// Runs Python code with the program's runtime, the arguments after it.
void runPython(const QByteArray& code, const QStringList& arguments)
{
    // With -I Python ignores its environment variables and the user's own packages. After -c the
    // first argument is sys.argv[1], which the scripts in the tables rely on.
    const TestSupport::Run run = TestSupport::run(
        DashboardRuntime::python(), QStringList{"-I", "-c", QString::fromUtf8(code)} + arguments);
    // On failure this leaves only the helper: the failure is recorded, but the calling test goes
    // on with its next statement.
    QVERIFY2(run.exitCode == 0, run.err.constData());
}

// A scene of one frame whose one text layer says `text` (JSON-escaped).
QByteArray sceneWithText(const QByteArray& text)
{
    return R"({"title": "T", "frames": [{"name": "A", "width": 100, "height": 100, "layers": [
        {"type": "text", "name": "Label", "width": 50, "height": 20, "text": ")" +
           text + R"("}]}]})";
}

// The character data of a well-formed SVG; a parse error fails the test.
QString svgText(const QByteArray& svg)
{
    QXmlStreamReader reader(svg);
    QString text;
    // atEnd() is also true after a parse error, so the loop always ends and the check after it
    // tells the two endings apart.
    while (!reader.atEnd()) {
        // Characters arrive with entities already decoded, so the result can be compared with the
        // original layer text. Text from all elements is joined without separators.
        if (reader.readNext() == QXmlStreamReader::Characters)
            text += reader.text();
    }
    // qFail() is called directly because the QFAIL macro contains a bare return, which does not
    // compile in a function that returns a value. The test is marked as failed and the text read
    // so far is returned.
    if (reader.hasError())
        QTest::qFail(qPrintable("not well-formed: " + reader.errorString()), __FILE__, __LINE__);
    return text;
}

// Hidden temporary files the exporter left in the folder.
QStringList leftovers(const QString& deliverables)
{
    // The Hidden flag is needed because on Unix a name starting with a dot is hidden, and the
    // pattern alone would match nothing.
    return QDir(deliverables).entryList({".*.tmp"}, QDir::Files | QDir::Hidden);
}

} // namespace

// Tests that pass a path from standIn() replace Python with a small shell script, and so see only
// how the process is started, read and judged. Tests that leave the interpreter out, or pass
// DashboardRuntime::python(), run the real exporter script.
class DesignExportTest : public QObject
{
    Q_OBJECT

    QString m_chat;

private slots:
    void init()
    {
        // Only the chat folder is rebuilt for each test and row. Files written directly below
        // home(), such as the recorded arguments, are not removed here.
        m_chat = TestSupport::home() + "/chat";
        QDir(m_chat).removeRecursively();
        TestSupport::writeFile(m_chat + "/deliverables/design-1.design.json", scene);
    }

    void arguments_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::addColumn<int>("count");
        // Eight entries: the interpreter, -I, -B, the script, the double dash, the chat folder,
        // the scene and the Figma name. Verifying adds --verify and makes nine.
        QTest::newRow("export") << false << 8;
        QTest::newRow("verify") << true << 9;
    }

    void arguments()
    {
        QFETCH(bool, verify);
        QFETCH(int, count);
        // Both output streams land in the one result; standard input is empty.
        const QString python = TestSupport::standIn(
            "record", "printf '%s\\n' \"$0\" \"$@\" > \"$HOME/arguments\"; cat; echo out; echo err >&2\n");
        const QString text = outcome([&] {
            return DesignExport::execute(m_chat, "design-1.design.json", "design-1.fig", verify, python);
        });
        // The line break that echo writes after "err" is not part of the result.
        QCOMPARE(text, QString("out\nerr"));
        QList<QByteArray> recorded = TestSupport::readFile(TestSupport::home() + "/arguments").split('\n');
        // printf ends the last line with a break too, so split() yields one empty element at the
        // end that is not an argument.
        recorded.removeLast();
        QCOMPARE(recorded.size(), count);
        QCOMPARE(recorded.at(0), QFile::encodeName(python));
        QCOMPARE(recorded.mid(1, 2), (QList<QByteArray>{"-I", "-B"}));
        // Only the end of the path is pinned, since the folder above it depends on where the
        // engine lies. The next line checks that the script really exists.
        QVERIFY(recorded.at(3).endsWith("/engine/quillmark_control/design/export_fig.py"));
        QVERIFY(QFile::exists(QString::fromUtf8(recorded.at(3))));
        // By convention the double dash ends the options, so a name that starts with a dash is
        // still read as a name. An option such as --verify therefore has to come before it.
        QList<QByteArray> rest{"--", QFile::encodeName(m_chat), "design-1.design.json", "design-1.fig"};
        if (verify)
            rest.prepend("--verify");
        QCOMPARE(recorded.mid(4), rest);
    }

    void results_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("expected");
        // The script prints two line breaks at the end and the expected text has neither.
        QTest::newRow("receipt and line break")
            << QByteArray("printf '{\"frames\":[\"A\"],\"sha256\":\"ab\"}\\n\\n'")
            << "{\"frames\":[\"A\"],\"sha256\":\"ab\"}";
        QTest::newRow("status 1 with a message")
            << QByteArray("echo 'Scene not found'; exit 1") << "error: Scene not found";
        // A failure without output is still an error, only with an empty message.
        QTest::newRow("status 2, silent") << QByteArray("exit 2") << "error: ";
        // The shell kills itself, so there is no normal exit status. That must count as a failure,
        // with the output so far as its message.
        QTest::newRow("killed") << QByteArray("echo partial; kill -9 $$") << "error: partial";
        // The byte 0xFF, octal 377, cannot occur in UTF-8 and comes back as the replacement
        // character U+FFFD.
        QTest::newRow("not UTF-8") << QByteArray("printf 'bad \\377'; exit 1")
                                   << QString("error: bad ") + QChar(0xFFFD);
        // More than a pipe holds, written before the exporter ends.
        QTest::newRow("long output") << QByteArray("head -c 300000 /dev/zero | tr '\\0' 'a'; exit 1")
                                     << "error: " + QString(300000, 'a');
    }

    void results()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, expected);
        const QString python = TestSupport::standIn("exporter", script + "\n");
        QCOMPARE(outcome([&] {
                     return DesignExport::execute(m_chat, "design-1.design.json", "design-1.fig", false,
                                                  python);
                 }),
                 expected);
    }

    void receipts_data()
    {
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<bool>("decodes");
        // Keys beyond frames and sha256 are ignored, so the real exporter can report more than
        // this struct holds.
        QTest::newRow("further keys")
            << QByteArray(R"({"frames":["A","B"],"sha256":"ab","figma":"x"})") << true;
        QTest::newRow("no sha256") << QByteArray(R"({"frames":["A"]})") << false;
        QTest::newRow("frames not texts") << QByteArray(R"({"frames":[1],"sha256":"ab"})") << false;
        QTest::newRow("no frames") << QByteArray(R"({"sha256":"ab"})") << false;
        QTest::newRow("not JSON") << QByteArray("All good") << false;
    }

    void receipts()
    {
        QFETCH(QByteArray, printed);
        QFETCH(bool, decodes);
        // The row's text stands inside single quotes in the shell script, so a row must not
        // contain a single quote. It is printed through %s and a percent sign in it would stay as
        // it is.
        const QString python = TestSupport::standIn(
            "verifier", "printf '%s\\n' \"$@\" > \"$HOME/arguments\"; printf '%s' '" + printed + "'\n");
        try {
            const DesignExport::ExportReceipt receipt = DesignExport::verify(m_chat, "design-1.fig", python);
            QVERIFY(decodes);
            QCOMPARE(receipt, (DesignExport::ExportReceipt{{"A", "B"}, "ab"}));
        } catch (const JsonReader::Error&) {
            QVERIFY(!decodes);
        }
        // The scene of design-1.fig is design-1.design.json.
        const QList<QByteArray> recorded =
            TestSupport::readFile(TestSupport::home() + "/arguments").split('\n');
        // Searching for the double dash keeps this check independent of the options and the script
        // path before it.
        QCOMPARE(recorded.mid(recorded.indexOf("--") + 1, 3),
                 (QList<QByteArray>{QFile::encodeName(m_chat), "design-1.design.json", "design-1.fig"}));
    }

    void launchFailure()
    {
        const QString text = outcome([&] {
            return DesignExport::execute(m_chat, "design-1.design.json", "design-1.fig", false,
                                         TestSupport::home() + "/no-such-python");
        });
        // Only the two ends of the message are compared; the wording between them is left open.
        // The path at the end tells the reader which interpreter could not be started.
        QVERIFY2(text.startsWith("error: ") && text.endsWith("/no-such-python"), qPrintable(text));
    }

    void terminate()
    {
        // exec makes sleep take the place of the shell, so the stop reaches sleep itself.
        // Otherwise sleep could outlive the shell and keep the output open for up to a minute.
        const QString python = TestSupport::standIn("slow", "exec sleep 60\n");
        const auto exporter =
            DesignExport::start(m_chat, "design-1.design.json", "design-1.fig", false, python);
        exporter->terminate();
        // The stopped process printed nothing, so the message is empty, as for a silent status 2.
        QCOMPARE(outcome([&] { return DesignExport::result(*exporter); }), QString("error: "));
        // After the exporter was reaped a stop reaches nothing.
        exporter->terminate();
    }

    void realExporter()
    {
        // Taken before the export, so that every later difference in the chat folder comes from
        // it.
        const QMap<QString, QByteArray> before = tree(m_chat);
        const QString text = outcome(
            [&] { return DesignExport::execute(m_chat, "design-1.design.json", "design-1.fig", false); });
        const QJsonObject receipt = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(receipt.value("frames").toVariant().toStringList(), (QStringList{"Login", "Settings"}));
        QCOMPARE(receipt.value("figma").toString(), "deliverables/design-1.fig");
        QCOMPARE(receipt.value("svg").toString(), "deliverables/design-1.svg");
        const QByteArray fig = TestSupport::readFile(m_chat + "/deliverables/design-1.fig");
        // The hash in the receipt covers the bytes of the .fig file as it lies on disk, in
        // lower-case hex.
        QCOMPARE(receipt.value("sha256").toString(),
                 QCryptographicHash::hash(fig, QCryptographicHash::Sha256).toHex());
        const QByteArray svg = TestSupport::readFile(m_chat + "/deliverables/design-1.svg");
        QVERIFY(svg.startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));
        // The text goes through the XML parser, which also proves the picture well-formed. The
        // colour belongs to the button two levels down, so nested layers must be drawn too.
        QVERIFY(svgText(svg).contains("Sign in") && svg.contains("#0055FF"));
        // Only the two files are new; no temporary file is left beside them.
        QMap<QString, QByteArray> after = tree(m_chat);
        // remove() returns how many entries it took out, so a sum of 2 proves that both files were
        // there. What remains must equal the old tree, scene content included.
        QCOMPARE(after.remove("deliverables/design-1.fig") + after.remove("deliverables/design-1.svg"), 2);
        QCOMPARE(after, before);

        const DesignExport::ExportReceipt verified = DesignExport::verify(m_chat, "design-1.fig");
        QCOMPARE(verified,
                 (DesignExport::ExportReceipt{{"Login", "Settings"}, receipt.value("sha256").toString()}));

        // The same scene gives the same bytes.
        DesignExport::execute(m_chat, "design-1.design.json", "design-1.fig", false);
        // Guards against anything that varies between runs, such as a time stamp in the archive,
        // since that would change the hash for an unchanged scene.
        QCOMPARE(TestSupport::readFile(m_chat + "/deliverables/design-1.fig"), fig);

        // A changed scene no longer verifies against the exported file.
        TestSupport::writeFile(m_chat + "/deliverables/design-1.design.json",
                               QByteArray(scene).replace("Login", "Logon"));
        // "Logon" is as long as "Login", so a comparison of sizes would not notice the change. The
        // lambda picks out sha256 only because outcome() needs a QString.
        QCOMPARE(outcome([&] { return DesignExport::verify(m_chat, "design-1.fig").sha256; }),
                 "error: deliverables/design-1.fig does not match deliverables/design-1.design.json.");
        // A file that is not ours does not verify.
        TestSupport::writeFile(m_chat + "/deliverables/design-1.fig", "PK not really");
        // "PK" is how a zip archive begins, but nothing valid follows, so the first bytes alone
        // must not be enough.
        QCOMPARE(outcome([&] { return DesignExport::verify(m_chat, "design-1.fig").sha256; }),
                 "error: deliverables/design-1.fig is not a Quillmark Figma file.");
    }

    void realExporterRefuses_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("filename");
        // Names the preparation that realExporterRefuses() carries out; an empty text means the
        // standard scene from init() is all there is.
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("message");
        const QString sceneName = "The scene must be a file name in deliverables/ ending in .design.json.";
        const QString figName = "The Figma file must be a file name in deliverables/ ending in .fig.";
        QTest::newRow("scene with a folder") << "../design-1.design.json"
                                             << "design-1.fig"
                                             << "" << sceneName;
        QTest::newRow("hidden scene") << ".design-1.design.json"
                                      << "design-1.fig"
                                      << "" << sceneName;
        QTest::newRow("figma name with a folder") << "design-1.design.json"
                                                  << "../../x.fig"
                                                  << "" << figName;
        // The name holds one real backslash. Linux would allow it in a file name, but the exporter
        // refuses it like a slash.
        QTest::newRow("figma name with a backslash") << "design-1.design.json"
                                                     << "a\\b.fig"
                                                     << "" << figName;
        QTest::newRow("figma name of another kind") << "design-1.design.json"
                                                    << "design-1.svg"
                                                    << "" << figName;
        QTest::newRow("missing scene") << "none.design.json"
                                       << "none.fig"
                                       << ""
                                       << "Scene not found: deliverables/none.design.json";
        // The link leads to a valid scene outside the chat folder and is still answered exactly
        // like a scene that does not exist.
        QTest::newRow("scene is a link") << "linked.design.json"
                                         << "linked.fig"
                                         << "scene link"
                                         << "Scene not found: deliverables/linked.design.json";
        QTest::newRow("deliverables is a link") << "design-1.design.json"
                                                << "design-1.fig"
                                                << "folder link"
                                                << "The folder deliverables/ is missing or is a link.";
        QTest::newRow("no frames") << "empty.design.json"
                                   << "empty.fig"
                                   << "no frames"
                                   << "The scene has no frames.";
        // Frames are counted from 1 in messages, and a colour name such as "red" is not accepted
        // in place of the hex form.
        QTest::newRow("bad colour") << "colour.design.json"
                                    << "colour.fig"
                                    << "bad colour"
                                    << "Frame 1: fill must be a colour written #RRGGBB.";
        QTest::newRow("not JSON") << "broken.design.json"
                                  << "broken.fig"
                                  << "not json"
                                  << "deliverables/broken.design.json is not valid JSON.";
    }

    void realExporterRefuses()
    {
        QFETCH(QString, source);
        QFETCH(QString, filename);
        QFETCH(QString, setUp);
        QFETCH(QString, message);
        const QString deliverables = m_chat + "/deliverables";
        // Written for every row, so that both links have a usable scene behind them. The refusal
        // then comes from the link itself and not from missing content.
        TestSupport::writeFile(TestSupport::home() + "/outside/design-1.design.json", scene);
        if (setUp == u"scene link") {
            QFile::link(TestSupport::home() + "/outside/design-1.design.json",
                        deliverables + "/linked.design.json");
        } else if (setUp == u"folder link") {
            // The real folder has to go first, because a link cannot be created at a path that is
            // already taken.
            QDir(deliverables).removeRecursively();
            QFile::link(TestSupport::home() + "/outside", deliverables);
        } else if (setUp == u"no frames") {
            TestSupport::writeFile(deliverables + "/empty.design.json", R"({"title":"x","frames":[]})");
        } else if (setUp == u"bad colour") {
            TestSupport::writeFile(deliverables + "/colour.design.json",
                                   R"({"frames":[{"name":"A","width":1,"height":1,"fill":"red"}]})");
        } else if (setUp == u"not json") {
            TestSupport::writeFile(deliverables + "/broken.design.json", "{\"frames\": [");
        }
        const auto everything = [this] {
            // tree() does not go into a linked deliverables folder, so the target needs a snapshot
            // of its own. A file written through the link would otherwise go unnoticed.
            return std::pair(tree(m_chat), tree(TestSupport::home() + "/outside"));
        };
        // Taken after the preparation, so the links and scenes made above count as the starting
        // state.
        const auto before = everything();
        QCOMPARE(outcome([&] { return DesignExport::execute(m_chat, source, filename, false); }),
                 "error: " + message);
        QCOMPARE(everything(), before);
    }

    // Whatever goes wrong, the exporter answers with one line in the
    // interface language and touches nothing.
    void realExporterFailsInOneLine_data()
    {
        QTest::addColumn<QByteArray>("sceneText");
        QTest::addColumn<QString>("filename");
        // Python code that prepares the Figma path, which it receives as sys.argv[1]; an empty
        // array means nothing is prepared.
        QTest::addColumn<QByteArray>("figMaker");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        // A 1 followed by 400 zeros has 401 digits, far beyond the largest double of about
        // 1.8e308. Python still reads it as an integer, so the JSON itself parses and the range
        // has to be refused separately.
        const QByteArray hugeWidth =
            R"({"frames": [{"name": "A", "width": 1)" + QByteArray(400, '0') + R"(, "height": 1}]})";
        QTest::newRow("a 401-digit number") << hugeWidth << "case.fig" << QByteArray() << false << "en"
                                            << "Frame 1: width is out of range.";
        QTest::newRow("in Russian") << hugeWidth << "case.fig" << QByteArray() << false << "ru"
                                    << "Кадр 1: width — значение вне допустимых пределов.";
        // The bad escape sits in an extra member beside the frames, and still the whole file is
        // refused.
        QTest::newRow("a lone surrogate where the scene is read")
            << QByteArray(R"({"frames": [{"name": "A", "width": 1, "height": 1}], "note": "\ud800"})")
            << "case.fig" << QByteArray() << false << "en"
            << "deliverables/case.design.json is not valid JSON.";
        // The brackets are balanced, so this is correct JSON syntax and only the depth of 100000
        // is at fault. It has its own message, apart from the one for invalid JSON.
        QTest::newRow("deep nesting") << QByteArray(100000, '[') + QByteArray(100000, ']') << "case.fig"
                                      << QByteArray() << false << "en"
                                      << "deliverables/case.design.json is nested too deeply.";
        QTest::newRow("deep nesting, in Russian")
            << QByteArray(100000, '[') + QByteArray(100000, ']') << "case.fig" << QByteArray() << false
            << "ru"
            << "В файле deliverables/case.design.json слишком глубокая вложенность.";
        // 252 letters and the four characters of ".fig" make 256 bytes, one more than the limit.
        QTest::newRow("a Figma name too long")
            << scene << QString(252, 'x') + ".fig" << QByteArray() << false << "en"
            << "The Figma file's name is longer than 255 bytes.";
        // Creating "inside" below the given path makes folder.fig itself a folder, and one that is
        // not empty. The comparison of trees shows that both are still there afterwards.
        QTest::newRow("a folder at the Figma name")
            << scene << "folder.fig" << QByteArray("import os, sys; os.makedirs(sys.argv[1] + '/inside')")
            << false << "en"
            << "deliverables/folder.fig is a folder.";
        // Verifying a file that is not ours.
        QTest::newRow("deeply nested canvas.json")
            << scene << "case.fig"
            << QByteArray("import sys, zipfile\n"
                          "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                          "    z.writestr('meta.json', '{\"format\": \"quillmark-fig\", \"version\": 1}')\n"
                          "    z.writestr('canvas.json', '[' * 100000 + ']' * 100000)\n")
            << true << "en"
            << "deliverables/case.fig is not a Quillmark Figma file.";
        // A zip archive stores the compression method twice per entry: at offset 8 of the local
        // header (PK 03 04) and at offset 10 of the central directory record (PK 01 02). The loop
        // sets both copies to 77, so the archive can still be listed but its entries cannot be
        // unpacked.
        QTest::newRow("an unknown compression method")
            << scene << "case.fig"
            << QByteArray(
                   "import io, sys, zipfile\n"
                   "b = io.BytesIO()\n"
                   "with zipfile.ZipFile(b, 'w') as z:\n"
                   "    z.writestr('meta.json', '{}'); z.writestr('canvas.json', '{}')\n"
                   "d = bytearray(b.getvalue())\n"
                   "for signature, at in ((b'PK\\x03\\x04', 8), (b'PK\\x01\\x02', 10)):\n"
                   "    i = d.find(signature)\n"
                   "    while i >= 0:\n"
                   "        d[i + at:i + at + 2] = (77).to_bytes(2, 'little'); i = d.find(signature, i + 1)\n"
                   "open(sys.argv[1], 'wb').write(d)\n")
            << true << "en"
            << "deliverables/case.fig is not a Quillmark Figma file.";
    }

    void realExporterFailsInOneLine()
    {
        QFETCH(QByteArray, sceneText);
        QFETCH(QString, filename);
        QFETCH(QByteArray, figMaker);
        QFETCH(bool, verify);
        QFETCH(QString, language);
        QFETCH(QString, message);
        const QString deliverables = m_chat + "/deliverables";
        TestSupport::writeFile(deliverables + "/case.design.json", sceneText);
        // Runs before the snapshot below, so what it creates counts as already there and must
        // survive the call unchanged.
        if (!figMaker.isEmpty())
            runPython(figMaker, {deliverables + "/" + filename});
        Preferences::setValue(L10n::preferenceKey, language);
        const QMap<QString, QByteArray> before = tree(m_chat);
        const QString text =
            outcome([&] { return DesignExport::execute(m_chat, "case.design.json", filename, verify); });
        // Restored before the first comparison, because a failed QCOMPARE leaves the function at
        // once and init() here does not reset the language. A Russian row would otherwise spoil
        // the English messages expected later.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(text, "error: " + message);
        QCOMPARE(tree(m_chat), before);
    }

    // A picture the exporter reports as made is well-formed XML: text that
    // XML cannot carry is refused, every other text comes through.
    void realExporterPictureIsWellFormed_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shown");
        // An empty text marks the rows that must be refused; the test branches on isEmpty().
        const QString refused;
        // The backslashes are JSON escapes, so the layer text itself has plain quotes. The
        // sequence at the end may not stand unescaped in XML text.
        QTest::newRow("markup") << QByteArray(R"(a & <b> \"c\" 'd' ]]>)") << R"(a & <b> "c" 'd' ]]>)";
        QTest::newRow("tab and wide characters") << QByteArray(R"(a\tb \u2028 \ufffd \ud83d\ude00 Вход)")
                                                 << QString::fromUtf8("a\tb \u2028 \ufffd \U0001F600 Вход");
        QTest::newRow("NUL") << QByteArray(R"(a\u0000b)") << refused;
        QTest::newRow("escape") << QByteArray(R"(a\u001bb)") << refused;
        QTest::newRow("vertical tab") << QByteArray(R"(a\u000bb)") << refused;
        // XML 1.0 allows characters up to U+FFFD in this range and excludes U+FFFE and U+FFFF, so
        // these two rows lie just past the limit.
        QTest::newRow("U+FFFE") << QByteArray(R"(a\ufffeb)") << refused;
        QTest::newRow("U+FFFF") << QByteArray(R"(a\uffffb)") << refused;
        QTest::newRow("a lone surrogate") << QByteArray(R"(a\udc00b)") << refused;
    }

    void realExporterPictureIsWellFormed()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, shown);
        TestSupport::writeFile(m_chat + "/deliverables/design-1.design.json", sceneWithText(text));
        const QString result = outcome(
            [&] { return DesignExport::execute(m_chat, "design-1.design.json", "design-1.fig", false); });
        if (shown.isEmpty()) {
            // The wording is left open; it only has to be an error that fits on one line.
            QVERIFY2(result.startsWith("error: ") && !result.contains('\n'), qPrintable(result));
            // A refusal must not leave a picture behind.
            QVERIFY(!QFile::exists(m_chat + "/deliverables/design-1.svg"));
            return;
        }
        QVERIFY2(result.startsWith("{\"frames\""), qPrintable(result));
        QVERIFY(svgText(TestSupport::readFile(m_chat + "/deliverables/design-1.svg")).contains(shown));
    }

    // The picture and the Figma file on disk always come from one export: a
    // stopped export leaves the old pair, a finished one the new pair.
    void realExporterStoppedKeepsThePair()
    {
        const QString deliverables = m_chat + "/deliverables";
        // Makes the old pair that a stopped export has to leave in place.
        DesignExport::execute(m_chat, "design-1.design.json", "design-1.fig", false);
        const QByteArray oldSvg = TestSupport::readFile(deliverables + "/design-1.svg");
        const QByteArray oldFig = TestSupport::readFile(deliverables + "/design-1.fig");

        // Big enough that writing the pair takes a while.
        QJsonArray layers;
        // 19000 layers of 300 letters come to 5.7 million characters of text.
        for (int i = 0; i < 19000; ++i) {
            layers.append(QJsonObject{{"type", "text"},
                                      {"name", QString::number(i)},
                                      {"width", 10},
                                      {"height", 10},
                                      {"text", QString(300, QChar('a' + i % 26))}});
        }
        // The scene has no title, so the frame name "Big" is what identifies the new picture and
        // the new receipt below.
        const QJsonObject big{
            {"frames",
             QJsonArray{QJsonObject{{"name", "Big"}, {"width", 10}, {"height", 10}, {"layers", layers}}}}};
        TestSupport::writeFile(deliverables + "/design-1.design.json", QJsonDocument(big).toJson());

        // start() returns while the exporter is still running, which lets the loop below watch the
        // folder and choose the moment to stop it.
        const auto exporter = DesignExport::start(m_chat, "design-1.design.json", "design-1.fig", false,
                                                  DashboardRuntime::python());
        // Stopped as soon as the new picture is in place or both new files
        // are written; an export that finished first is as good.
        while (leftovers(deliverables).size() < 2 &&
               TestSupport::readFile(deliverables + "/design-1.svg") == oldSvg)
            QThread::usleep(200);
        // The loop ends with two temporary files present or with a changed picture, so the stop
        // falls close to the moment when the files are put in place. That is where a mixed pair
        // could arise.
        exporter->terminate();
        const QString text = outcome([&] { return DesignExport::result(*exporter); });
        // The stop races with the exporter, so both a stopped and a finished export are valid
        // answers.
        QVERIFY2(text == "error: The export was stopped." || text.startsWith("{\"frames\""),
                 qPrintable(text));

        const QByteArray svg = TestSupport::readFile(deliverables + "/design-1.svg");
        // The picture decides which pair must be on disk. If it is the old one, the Figma file
        // must have its old bytes; if not, that file must verify against the big scene.
        if (svg == oldSvg) {
            QCOMPARE(TestSupport::readFile(deliverables + "/design-1.fig"), oldFig);
        } else {
            QVERIFY(svg.contains("<title>Big</title>"));
            QCOMPARE(outcome([&] { return DesignExport::verify(m_chat, "design-1.fig").frames.join(','); }),
                     "Big");
        }
        // Holds for either ending: the temporary files are gone after a stop as well.
        QCOMPARE(leftovers(deliverables), QStringList());
    }

    // Under a locale that cannot write the frame's name the receipt is still
    // UTF-8, and names given are taken as UTF-8.
    void realExporterUnderALegacyLocale()
    {
        const QString locales = TestSupport::home() + "/locales";
        QDir().mkpath(locales);
        // Builds the locale in the test's own folder, so it does not depend on what is installed
        // and needs no special rights.
        const TestSupport::Run made =
            TestSupport::run("localedef", {"-i", "en_US", "-f", "ISO-8859-1", locales + "/en_US.ISO-8859-1"});
        // localedef can end with a non-zero status after mere warnings and still have written the
        // locale. The test is skipped only if the compiled file is missing too.
        if (made.exitCode != 0 && !QFile::exists(locales + "/en_US.ISO-8859-1/LC_CTYPE"))
            QSKIP("this machine cannot make a Latin-1 locale");
        // Latin-1 has no Cyrillic letters, so neither this file name nor the frame name can be
        // written in that locale's encoding.
        TestSupport::writeFile(m_chat + "/deliverables/макет.design.json",
                               QByteArray(scene).replace("Login", "Вход"));
        // LOCPATH tells glibc where to look for the locale, and the exporter inherits both
        // variables from this process.
        qputenv("LOCPATH", QFile::encodeName(locales));
        qputenv("LC_ALL", "en_US.ISO-8859-1");
        const QString text =
            outcome([&] { return DesignExport::execute(m_chat, "макет.design.json", "макет.fig", false); });
        // Removed right after the call, before a check can leave the function, so that later tests
        // do not run under this locale.
        qunsetenv("LC_ALL");
        qunsetenv("LOCPATH");
        const QJsonObject receipt = QJsonDocument::fromJson(text.toUtf8()).object();
        // An error text is not JSON and gives an empty object, so the text itself is shown as the
        // reason.
        QVERIFY2(!receipt.isEmpty(), qPrintable(text));
        QCOMPARE(receipt.value("frames").toVariant().toStringList(), (QStringList{"Вход", "Settings"}));
        QCOMPARE(receipt.value("figma").toString(), "deliverables/макет.fig");
        QVERIFY(QFile::exists(m_chat + "/deliverables/макет.svg"));
    }

    void plantedLinkIsReplacedNotFollowed()
    {
        const QString victim = TestSupport::home() + "/victim.txt";
        TestSupport::writeFile(victim, "keep me");
        // Both output names lead to the same file outside the chat folder, so writing through
        // either link would change victim.txt.
        QFile::link(victim, m_chat + "/deliverables/design-1.fig");
        QFile::link(victim, m_chat + "/deliverables/design-1.svg");
        const QString text = outcome(
            [&] { return DesignExport::execute(m_chat, "design-1.design.json", "design-1.fig", false); });
        QVERIFY2(text.startsWith("{\"frames\""), qPrintable(text));
        QCOMPARE(TestSupport::readFile(victim), QByteArray("keep me"));
        for (const QString name : {"design-1.fig", "design-1.svg"}) {
            const QFileInfo info(m_chat + "/deliverables/" + name);
            // isFile() looks through a link and would also be true for one that leads to
            // victim.txt, so isSymLink() has to be asked as well.
            QVERIFY(!info.isSymLink() && info.isFile());
        }
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(DesignExportTest)
#include "tst_designexport.moc"
