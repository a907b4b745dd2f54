// The renderer call: its limits, its contract with the script, its failures.
#include "connectors/MermaidTool.h"
#include "foundation/AppIssue.h"
#include "foundation/FileDescriptor.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <QFile>
#include <QTest>

namespace {

// Folds both ways a render can end into one string, so that a table row needs a single expected
// value: the SVG as returned, or "error: " and the message of the AppIssue. Tests of the real
// renderer leave python out.
QString outcome(const QString& source, const QString& python = QString())
{
    try {
        return MermaidTool::render(source, python);
    } catch (const AppIssue& issue) {
        return "error: " + issue.message();
    }
}

} // namespace

class MermaidTest : public QObject
{
    Q_OBJECT

private slots:
    void sizeLimitCountsScalars()
    {
        const QString echo =
            TestSupport::standIn("echo", "printf '<svg>'; wc -m | tr -d ' \\n'; printf '</svg>'\n");
        // The limit is inclusive: 50,000 goes through, and 50,001 is refused further down.
        QCOMPARE(outcome(QString(50000, 'a'), echo), "<svg>50000</svg>");
        // Characters outside the basic plane are two UTF-16 units but one scalar.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x99\x82");
        // This source is 100,000 UTF-16 units and 200,000 bytes long. The count itself is not
        // compared, because wc -m depends on the locale and may count bytes.
        QVERIFY(outcome(emoji.repeated(50000), echo).startsWith("<svg>"));
        const QString refused = "error: Supply a Mermaid diagram of up to 50,000 characters.";
        // Refused before any process could start: this interpreter does not exist.
        QCOMPARE(outcome(QString(50001, 'a'), "/nonexistent/python"), refused);
        QCOMPARE(outcome(QString(), "/nonexistent/python"), refused);
    }

    void contract()
    {
        // Keeps what it was given for the checks below: one argument per line in one file,
        // standard input in another.
        const QString record = TestSupport::standIn(
            "record",
            "printf '%s\\n' \"$@\" > \"$HOME/arguments\"; cat > \"$HOME/input\"; printf '<svg/>\\n'\n");
        // Blank lines count as a diagram here. They reach the script untrimmed, and the line feed
        // after the SVG comes back too.
        QCOMPARE(outcome(" \n \n", record), "<svg/>\n");
        QCOMPARE(TestSupport::readFile(TestSupport::home() + "/input"), " \n \n");
        const QList<QByteArray> arguments =
            TestSupport::readFile(TestSupport::home() + "/arguments").split('\n');
        // -I shuts out Python's environment variables and the user's own packages, and -B stops it
        // from writing bytecode files. Both must stand before the script's path, or Python would
        // hand them to the script.
        QCOMPARE(arguments.mid(0, 2), (QList<QByteArray>{"-I", "-B"}));
        QVERIFY(arguments.at(2).endsWith("/render_mermaid.py"));
    }

    // A result needs status 0 and valid UTF-8 that starts with the svg tag itself. Otherwise the
    // trimmed standard output becomes the message, with a fixed sentence when there is none.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XML declaration first")
            << QByteArray("cat >/dev/null; printf '<?xml version=\"1.0\"?>\\n<svg/>'")
            << "error: <?xml version=\"1.0\"?>\n<svg/>";
        // Text on standard error does not reach the message, so this counts as a failure without
        // output.
        QTest::newRow("status 1, message on stderr only")
            << QByteArray("cat >/dev/null; echo broken >&2; exit 1")
            << "error: Could not render the Mermaid diagram.";
        QTest::newRow("status 1 with an SVG")
            << QByteArray("cat >/dev/null; printf '<svg/>'; exit 1") << "error: <svg/>";
        QTest::newRow("status 0 with a message")
            << QByteArray("cat >/dev/null; echo '  Bad diagram.  '") << "error: Bad diagram.";
        // The start and the status are both good here; the one bad byte alone turns the answer
        // into an error, and it shows up as U+FFFD.
        QTest::newRow("not UTF-8") << QByteArray("cat >/dev/null; printf '<svg>\\377</svg>'")
                                   << QString("error: <svg>") + QChar(0xFFFD) + "</svg>";
        // The output is taken as written: a byte-order mark is not an SVG start.
        QTest::newRow("byte-order mark first") << QByteArray("cat >/dev/null; printf '\357\273\277<svg/>'")
                                               << "error: " + QString(QChar(0xFEFF)) + "<svg/>";
        // The shell kills itself, so there is neither an exit status nor any output to report.
        QTest::newRow("crash") << QByteArray("cat >/dev/null; kill -9 $$")
                               << "error: Could not render the Mermaid diagram.";
    }

    void failures()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, expected);
        QCOMPARE(outcome("graph TD\nA-->B", TestSupport::standIn("fails", script + "\n")), expected);
    }

    void longMessageIsCutAtBytes()
    {
        // 1,999 letters, then a two-byte letter cut in half by the 2,000-byte limit.
        const QString python = TestSupport::standIn(
            "long",
            "cat >/dev/null; printf '%1999s' '' | tr ' ' 'a'; printf '\\303\\251 and more after'; exit 1\n");
        // The cut comes before decoding. Byte 2,000 is the first half of the two-byte letter, so
        // it decodes to one replacement character after the 1,999 letters.
        QCOMPARE(outcome("graph TD\nA-->B", python), "error: " + QString(1999, 'a') + QChar(0xFFFD));
    }

    void rendererThatAnswersWhileReading()
    {
        // cat writes as it reads: far more than both pipes hold passes only
        // when the input is written while the output is read.
        const QString python = TestSupport::standIn("stream", "printf '<svg>'; cat\n");
        // 200,000 bytes travel each way, while a Linux pipe holds 65,536 by default. Writing
        // everything before reading would leave both sides waiting for each other.
        const QString source = QString::fromUtf8("\xF0\x9F\x99\x82").repeated(50000);
        QCOMPARE(outcome(source, python), "<svg>" + source);
    }

    void rendererThatIgnoresItsInput()
    {
        // More input than a pipe holds, to a renderer that never reads it.
        const QString python = TestSupport::standIn("deaf", "exec 0<&-; sleep 0.2; exit 3\n");
        // Each letter takes two bytes, 100,000 in all. Writing to a pipe whose reader is gone
        // raises SIGPIPE, which by default would end this test program, since render runs inside
        // it.
        QVERIFY(outcome(QString(50000, QChar(0x0416)), python).startsWith("error: "));
    }

    void rendererGetsOnlyTheStandardStreams()
    {
        // A descriptor of ours that exec would pass on, as an inherited one does.
        const FileDescriptor leaked(::open("/dev/null", O_RDONLY));
        // Without an open descriptor to leak, the empty list expected below would prove nothing.
        QVERIFY(leaked.valid());
        // fstat fails on a closed descriptor, so the list names whatever is open from 3 up, past
        // the three standard streams. exec puts Python in the shell's place.
        const QString python = TestSupport::standIn("descriptors", "exec /usr/bin/python3.11 -I -c '\n"
                                                                   "import os, sys\n"
                                                                   "sys.stdin.buffer.read()\n"
                                                                   "found = []\n"
                                                                   "for fd in range(3, 4096):\n"
                                                                   "    try:\n"
                                                                   "        os.fstat(fd)\n"
                                                                   "        found.append(fd)\n"
                                                                   "    except OSError:\n"
                                                                   "        pass\n"
                                                                   "print(\"<svg>%s</svg>\" % found)\n"
                                                                   "'\n");
        QCOMPARE(outcome("graph TD\nA-->B", python), "<svg>[]</svg>\n");
    }

    void realRenderer_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("contains");
        // The shapes are checked through their SVG elements: the braces of B need a polygon, the
        // double parentheses of C a circle.
        QTest::newRow("flowchart with labels and shapes")
            << "flowchart LR\n  A[Start] -->|yes| B{Decide}\n  B -- no --> C((Stop))\n  B ==> D[(Store)]\n"
            << QStringList{"Start", "Decide", "yes", "no", "<polygon", "<circle"};
        // The dotted arrow has to yield a dash pattern, and the label has to be escaped, or the
        // SVG would not be well-formed.
        QTest::newRow("graph with arrow forms, comments and escapes")
            << "graph TD;\n%% a comment\nA -.-> B & C\nB --o D\nC --x D\nD <--> E[\"a < b & c\"]\nE --- A\n"
            << QStringList{"stroke-dasharray", "a &lt; b &amp; c"};
        // Nodes without a label show their own name, here as the whole text of an element.
        QTest::newRow("bottom to top") << "graph BT\nX-->Y" << QStringList{">X<", ">Y<"};
    }

    void realRenderer()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, contains);
        // Through the program's own runtime, unpacked on first use.
        const QString svg = outcome(source);
        // On failure the output is printed, which is then the renderer's error message.
        QVERIFY2(svg.startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""), qPrintable(svg));
        QVERIFY(svg.endsWith("</svg>\n"));
        for (const QString& piece : contains)
            QVERIFY2(svg.contains(piece), qPrintable(piece));
    }

    void realRendererRefuses_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("message");
        QTest::newRow("other diagram")
            << "sequenceDiagram\nA->>B: hi"
            << "error: Only flowchart and graph diagrams can be rendered; this one starts "
               "with “sequenceDiagram”.";
        // Blanks pass the size check, as contract() shows, so this refusal comes from the script
        // and differs from the one for an empty source.
        QTest::newRow("only spaces") << "   \n  "
                                     << "error: The diagram is empty.";
        QTest::newRow("no nodes") << "graph LR\n"
                                  << "error: The diagram has no nodes.";
        // Lines count from 1 and the header is one of them.
        QTest::newRow("broken line") << "graph LR\nA --> "
                                     << "error: Line 2: a node name is missing.";
    }

    void realRendererRefuses()
    {
        QFETCH(QString, source);
        QFETCH(QString, message);
        QCOMPARE(outcome(source), message);
    }
};

QTEST_GUILESS_MAIN(MermaidTest)
#include "tst_mermaid.moc"
