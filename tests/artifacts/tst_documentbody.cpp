/*
 * Converts Markdown to a document body and compares both forms it yields, the storage markup and
 * the JSON nodes, with expected values written out by hand. The expected JSON is assembled by
 * macros from string literals, parsed by json() and compared as values, so key order and spacing
 * do not matter. Further tests cover the complete document node, the page markup with its marker,
 * the way back from nodes to plain text, and the refusal of characters that XML cannot hold. Most
 * tests are tables of rows, where a row pins down one rule.
 */
#include "artifacts/DocumentBody.h"
#include "artifacts/PublicationItem.h"
#include "artifacts/StorageText.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// Golden node texts, spelled out once so that the table rows stay readable.
#define TEXT(t) R"({"type":"text","text":")" t R"("})"
// The macros rely on adjacent string literals being joined, so the argument must be a literal and
// already escaped for JSON. PARA("a") gives
// {"type":"paragraph","content":[{"type":"text","text":"a"}]}.
#define PARA(t) R"({"type":"paragraph","content":[)" TEXT(t) "]}"
// A line feed inside the code is passed as "\\n", because JSON does not allow a raw one within a
// string.
#define CODE(t) R"({"type":"codeBlock","content":[)" TEXT(t) "]}"
// #n turns the argument into text outside any JSON quotes, so HEAD(2, "x") writes the level as the
// number 2.
#define HEAD(n, t) R"({"type":"heading","attrs":{"level":)" #n R"(},"content":[)" TEXT(t) "]}"
// Takes a single argument. Several rows are joined by "," literals, and a comma within quotes does
// not split macro arguments. ROW works the same way for cells.
#define TABLE(rows) R"({"type":"table","content":[)" rows "]}"
#define ROW(cells) R"({"type":"tableRow","content":[)" cells "]}"
#define TH(t) R"({"type":"tableHeader","content":[)" PARA(t) "]}"
#define TD(t) R"({"type":"tableCell","content":[)" PARA(t) "]}"
// An empty cell still holds a paragraph. Its content list is empty, with no text node for an empty
// string.
#define TD_EMPTY R"({"type":"tableCell","content":[{"type":"paragraph","content":[]}]})"
#define TH_EMPTY R"({"type":"tableHeader","content":[{"type":"paragraph","content":[]}]})"
// As with cells, an empty block has an empty content list and no empty text node.
#define EMPTY_CODE R"({"type":"codeBlock","content":[]})"

namespace {

// Accepts an array or an object at the top level, since node lists and single nodes are both
// written as expected values.
QJsonValue json(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // A typing error in an expected value stops the whole run with the text in question, so it
    // cannot pass for a wrong conversion.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad golden JSON: %s", text.constData());
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Gathers the nodes into one array so that a whole body compares with an expected list in a single
// step.
QJsonArray nodeArray(const DocumentBody& body)
{
    QJsonArray nodes;
    for (const QJsonObject& node : body.nodes())
        nodes.append(node);
    return nodes;
}

// Several tests use this text, each with its own expected result, so a change here has to be
// carried into all of them.
const QString example = QStringLiteral("# Scope\nA & B\n| Name | Value |\n|---|---|\n| x | 1 |");

} // namespace

// The rows are independent of each other. The only state that outlives a row is the language
// preference, which requireStorable changes and sets back.
class DocumentBodyTest : public QObject
{
    Q_OBJECT

private slots:
    void convert_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("storage");
        // Given as JSON text. Markup characters stay unescaped in it, and a backslash before a
        // quote belongs to JSON, not to the converted text.
        QTest::addColumn<QByteArray>("nodes");

        // The pipe line opens a table because the line after it is a separator. The separator
        // itself yields no row, and the first row becomes header cells inside the same tbody as
        // the others.
        QTest::newRow("worked example")
            << example
            << "<h1>Scope</h1><p>A &amp; "
               "B</p><table><tbody><tr><th><p>Name</p></th><th><p>Value</p></th></tr>"
               "<tr><td><p>x</p></td><td><p>1</p></td></tr></tbody></table>"
            << QByteArray("[" HEAD(1, "Scope") "," PARA("A & B") "," TABLE(
                   ROW(TH("Name") "," TH("Value")) "," ROW(TD("x") "," TD("1"))) "]");

        // Lines and paragraphs.
        QTest::newRow("empty body") << ""
                                    << "" << QByteArray("[]");
        // A line holding nothing but spaces, tabs or no-break spaces counts as blank and produces
        // no paragraph.
        QTest::newRow("blank lines only") << QString(" \t\n\u00A0\n\n") << "" << QByteArray("[]");
        QTest::newRow("escaping, storage only") << R"(Tom & "Jerry" <x>)"
                                                << "<p>Tom &amp; &quot;Jerry&quot; &lt;x&gt;</p>"
                                                << QByteArray("[" PARA(R"(Tom & \"Jerry\" <x>)") "]");
        // An entity in the text is not recognised as one. Its ampersand is escaped once more, so
        // the reader sees "&amp;" exactly as it was typed.
        QTest::newRow("apostrophe kept, entities escaped again")
            << "it's &amp; ok"
            << "<p>it's &amp;amp; ok</p>" << QByteArray("[" PARA("it's &amp; ok") "]");
        // "\r\n" is a single line end, while a carriage return on its own remains a character
        // within the paragraph.
        QTest::newRow("crlf splits, lone cr stays")
            << "a\r\nb\rc"
            << "<p>a</p><p>b\rc</p>" << QByteArray("[" PARA("a") "," PARA("b\\rc") "]");
        QTest::newRow("final line feed") << "a\n"
                                         << "<p>a</p>" << QByteArray("[" PARA("a") "]");
        // Paragraphs lose Unicode white space at both ends, including U+00A0 and U+3000. Table
        // cells are trimmed more narrowly, as a later row shows.
        QTest::newRow("one paragraph per line, trimmed")
            << QString("  first \t\n\u00A0second\u3000") << "<p>first</p><p>second</p>"
            << QByteArray("[" PARA("first") "," PARA("second") "]");
        // Only fences, headings and pipe tables are converted. Other Markdown is passed on as
        // plain text, one paragraph per line.
        QTest::newRow("lists, quotes, rules and emphasis stay literal")
            << "- item\n> quote\n**bold** `code` [l](u)\n---\n1. one"
            << "<p>- item</p><p>&gt; quote</p><p>**bold** `code` [l](u)</p><p>---</p><p>1. one</p>"
            << QByteArray("[" PARA("- item") "," PARA("> quote") "," PARA("**bold** `code` [l](u)") "," PARA(
                   "---") "," PARA("1. one") "]");

        // Fenced code.
        QTest::newRow("indented fence with language")
            << "  ```swift\n    let x = 1\n\tif a < b {}\n```\nafter"
            << "<pre>    let x = 1\n\tif a &lt; b {}</pre><p>after</p>"
            << QByteArray("[" CODE("    let x = 1\\n\\tif a < b {}") "," PARA("after") "]");
        // An opening fence with nothing after it still yields a block, an empty one.
        QTest::newRow("fence on the last line")
            << "text\n```"
            << "<p>text</p><pre></pre>" << QByteArray("[" PARA("text") "," EMPTY_CODE "]");
        QTest::newRow("empty fence") << "```\n```\n"
                                     << "<pre></pre>" << QByteArray("[" EMPTY_CODE "]");
        // An opening fence may be indented but a closing one may not. The block therefore never
        // closes and takes in everything to the end, "y" included.
        QTest::newRow("indented closer is code, block runs to the end")
            << "```\nx\n  ```\ny"
            << "<pre>x\n  ```\ny</pre>" << QByteArray("[" CODE("x\\n  ```\\ny") "]");
        // Text after the closing fence does not prevent it from closing, and that text is dropped.
        QTest::newRow("closer with text closes and produces nothing")
            << "```\ncode\n```text\nafter"
            << "<pre>code</pre><p>after</p>" << QByteArray("[" CODE("code") "," PARA("after") "]");
        // Without a closing fence the lines after the opener are "code" and an empty one, which
        // join to "code\n". In a closed block the line feed before the fence is not part of the
        // code.
        QTest::newRow("unclosed fence keeps the final line feed")
            << "```\ncode\n"
            << "<pre>code\n</pre>" << QByteArray("[" CODE("code\\n") "]");
        QTest::newRow("code keeps blank lines, headings and tables")
            << "```\n# h\n\n| a |\n|---|\n```"
            << "<pre># h\n\n| a |\n|---|</pre>" << QByteArray("[" CODE("# h\\n\\n| a |\\n|---|") "]");
        // The first line contains a pipe and a separator follows, so it would also fit a table.
        // The fence wins, "| x" is dropped with the opening line, and the separator becomes code.
        QTest::newRow("fence is tried before a table")
            << "``` | x\n|---|\ncode"
            << "<pre>|---|\ncode</pre>" << QByteArray("[" CODE("|---|\\ncode") "]");

        // Headings.
        QTest::newRow("levels one and six")
            << "# one\n###### six"
            << "<h1>one</h1><h6>six</h6>" << QByteArray("[" HEAD(1, "one") "," HEAD(6, "six") "]");
        QTest::newRow("level two") << "## Title"
                                   << "<h2>Title</h2>" << QByteArray("[" HEAD(2, "Title") "]");
        QTest::newRow("no space after hashes") << "##Title"
                                               << "<p>##Title</p>" << QByteArray("[" PARA("##Title") "]");
        // Six is the deepest level. With seven hashes the line is an ordinary paragraph, hashes
        // included.
        QTest::newRow("seven hashes") << "####### x"
                                      << "<p>####### x</p>" << QByteArray("[" PARA("####### x") "]");
        // Exactly one space is taken off after the hashes, so a second one stays at the start of
        // the heading text.
        QTest::newRow("second space belongs to the text")
            << "##  Title"
            << "<h2> Title</h2>" << QByteArray("[" HEAD(2, " Title") "]");
        QTest::newRow("only hashes") << "#\n###"
                                     << "<p>#</p><p>###</p>" << QByteArray("[" PARA("#") "," PARA("###") "]");
        // The line is trimmed first, which leaves "#" without a space after it, and so it is no
        // longer a heading.
        QTest::newRow("no text after the space") << "# "
                                                 << "<p>#</p>" << QByteArray("[" PARA("#") "]");
        // Only a space can follow the hashes. With a tab the line stays a paragraph.
        QTest::newRow("tab after hash") << "#\tTitle"
                                        << "<p>#\tTitle</p>" << QByteArray("[" PARA("#\\tTitle") "]");
        // Spaces around the whole line go away, but closing hashes are kept as part of the text.
        QTest::newRow("indented, closing hashes kept")
            << "   ### Title ##  "
            << "<h3>Title ##</h3>" << QByteArray("[" HEAD(3, "Title ##") "]");
        QTest::newRow("heading escaped in storage only")
            << R"(# a<b & "c")"
            << "<h1>a&lt;b &amp; &quot;c&quot;</h1>" << QByteArray("[" HEAD(1, R"(a<b & \"c\")") "]");

        // Pipe tables.
        QTest::newRow("separator without pipes")
            << "a | b\n---"
            << "<table><tbody><tr><th><p>a</p></th><th><p>b</p></th></tr></tbody></table>"
            << QByteArray("[" TABLE(ROW(TH("a") "," TH("b"))) "]");
        // The header line is trimmed before it is split, a body row is not. In "  | x | y |" the
        // spaces stand before the first pipe, so that pipe is not at the end of the line, and the
        // spaces become an empty first cell.
        QTest::newRow("leading spaces: header trimmed, body row gets an empty first cell")
            << "  | h1 | h2 |\n|---|---|\n  | x | y |"
            << "<table><tbody><tr><th><p>h1</p></th><th><p>h2</p></th></tr><tr><td><p></p></td><td><p>x</p></"
               "td>"
               "<td><p>y</p></td></tr></tbody></table>"
            << QByteArray(
                   "[" TABLE(ROW(TH("h1") "," TH("h2")) "," ROW(TD_EMPTY "," TD("x") "," TD("y"))) "]");
        // A pipe alone does not make a table, because a separator line has to follow.
        QTest::newRow("pipe line as the last line") << "a | b"
                                                    << "<p>a | b</p>" << QByteArray("[" PARA("a | b") "]");
        // The alignment line holds just two hyphens in all, too few for a separator, so both lines
        // become paragraphs.
        QTest::newRow("next line without three hyphens")
            << "| a | b |\n|:-:|:-:|"
            << "<p>| a | b |</p><p>|:-:|:-:|</p>"
            << QByteArray("[" PARA("| a | b |") "," PARA("|:-:|:-:|") "]");
        // A separator may consist only of pipes, hyphens, colons, spaces and tabs. The "x" rules
        // this one out.
        QTest::newRow("next line with other characters")
            << "a | b\n|---| x"
            << "<p>a | b</p><p>|---| x</p>" << QByteArray("[" PARA("a | b") "," PARA("|---| x") "]");
        // Once a table has begun, any line with a pipe in it becomes a row, even a sentence, and
        // it may have more cells than the header.
        QTest::newRow("sentence with a pipe after the last row is a row")
            << "| a |\n|---|\n| 1 |\nSee a | b"
            << "<table><tbody><tr><th><p>a</p></th></tr><tr><td><p>1</p></td></tr><tr><td><p>See a</p></td>"
               "<td><p>b</p></td></tr></tbody></table>"
            << QByteArray("[" TABLE(ROW(TH("a")) "," ROW(TD("1")) "," ROW(TD("See a") "," TD("b"))) "]");
        // After the blank line "| 2 |" would need a separator of its own to start a new table, so
        // it ends up as a paragraph.
        QTest::newRow("blank line ends the table")
            << "| a |\n|---|\n| 1 |\n\n| 2 |"
            << "<table><tbody><tr><th><p>a</p></th></tr><tr><td><p>1</p></td></tr></tbody></table><p>| 2 "
               "|</p>"
            << QByteArray("[" TABLE(ROW(TH("a")) "," ROW(TD("1"))) "," PARA("| 2 |") "]");
        // The line that ends the table is not lost: it is converted by the usual rules, here as a
        // heading.
        QTest::newRow("line without a pipe ends the table")
            << "| a |\n|---|\n# plain"
            << "<table><tbody><tr><th><p>a</p></th></tr></tbody></table><h1>plain</h1>"
            << QByteArray("[" TABLE(ROW(TH("a"))) "," HEAD(1, "plain") "]");
        // All pipes at the ends of a line are removed before splitting, so "|| x |" has the one
        // cell "x". In "| a | |" a space stands between the last two pipes, which keeps the second
        // cell as an empty one. Rows are not padded to the width of the header.
        QTest::newRow("empty cells, ragged rows, all end pipes stripped")
            << "| a | |\n|:---|---:|\n|| x |\n| 1 | 2 | 3 |"
            << "<table><tbody><tr><th><p>a</p></th><th><p></p></th></tr><tr><td><p>x</p></td></"
               "tr><tr><td><p>1</p>"
               "</td><td><p>2</p></td><td><p>3</p></td></tr></tbody></table>"
            << QByteArray("[" TABLE(
                   ROW(TH("a") "," TH_EMPTY) "," ROW(TD("x")) "," ROW(TD("1") "," TD("2") "," TD("3"))) "]");
        // Removing the end pipes leaves an empty string, which still counts as one cell.
        QTest::newRow("row of pipes only is one empty cell")
            << "| a |\n|---|\n|||"
            << "<table><tbody><tr><th><p>a</p></th></tr><tr><td><p></p></td></tr></tbody></table>"
            << QByteArray("[" TABLE(ROW(TH("a")) "," ROW(TD_EMPTY)) "]");
        QTest::newRow("cells escaped in storage only")
            << R"(| <b> | "q" & |)"
               "\n|---|---|"
            << "<table><tbody><tr><th><p>&lt;b&gt;</p></th><th><p>&quot;q&quot; "
               "&amp;</p></th></tr></tbody></table>"
            << QByteArray("[" TABLE(ROW(TH("<b>") "," TH(R"(\"q\" &)"))) "]");
        // The first line fits a heading as well. The table is tried first, and the hash remains in
        // the text of the cell.
        QTest::newRow("table is tried before a heading")
            << "# a | b\n---"
            << "<table><tbody><tr><th><p># a</p></th><th><p>b</p></th></tr></tbody></table>"
            << QByteArray("[" TABLE(ROW(TH("# a") "," TH("b"))) "]");
        QTest::newRow("separator of spaces, tabs and colons")
            << "x|y\n | :--- |\t---: | "
            << "<table><tbody><tr><th><p>x</p></th><th><p>y</p></th></tr></tbody></table>"
            << QByteArray("[" TABLE(ROW(TH("x") "," TH("y"))) "]");
        // Cells lose only spaces and tabs; a no-break space inside the pipes stays.
        QTest::newRow("cells trim spaces and tabs only")
            << QString("|\u00A0a\u00A0|\t b \t|\n|---|---|")
            << QString(
                   "<table><tbody><tr><th><p>\u00A0a\u00A0</p></th><th><p>b</p></th></tr></tbody></table>")
            << QByteArray("[" TABLE(ROW(TH("\u00A0a\u00A0") "," TH("b"))) "]");
    }
    void convert()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, storage);
        QFETCH(QByteArray, nodes);
        const DocumentBody body(markdown);
        // Both forms come from the same object, so a row also shows that the two agree on where
        // blocks begin and end.
        QCOMPARE(body.storage(), storage);
        QCOMPARE(QJsonValue(nodeArray(body)), json(nodes));
    }

    void documentNode()
    {
        // An empty text still gives a complete document node with an empty content list.
        QCOMPARE(QJsonValue(DocumentBody(QString()).adf()),
                 json(R"({"type":"doc","version":1,"content":[]})"));
        const DocumentBody body(example);
        const QJsonObject adf = body.adf();
        // QJsonObject returns its keys in sorted order, whatever order they were inserted in.
        QCOMPARE(adf.keys(), QStringList({"content", "type", "version"}));
        QCOMPARE(adf.value("content"), QJsonValue(nodeArray(body)));
        // Written as an integer, never as 1.0.
        QVERIFY(QJsonDocument(adf).toJson(QJsonDocument::Compact).contains(R"("version":1)"));
    }

    void pageStorage()
    {
        const QString marker = QStringLiteral("quillmark-0123456789abcdef0123456789abcdef");
        // The marker goes into an anchor macro behind the converted body, in a parameter whose
        // name is empty. The body markup in front of it is the same as storage() gives.
        QCOMPARE(DocumentBody("Body & more").pageStorage(marker),
                 "<p>Body &amp; more</p><ac:structured-macro ac:name=\"anchor\" ac:schema-version=\"1\">"
                 "<ac:parameter ac:name=\"\">" +
                     marker + "</ac:parameter></ac:structured-macro>");
        // Inserted as given: the label is built, not typed.
        QVERIFY(
            DocumentBody("").pageStorage("a&b").contains("<ac:parameter ac:name=\"\">a&b</ac:parameter>"));
        // The readback of a page reduces it to its words and the marker.
        QCOMPARE(StorageText::read(DocumentBody(example + "\n```\n<tag> & \"q\"\n```").pageStorage(marker)),
                 "Scope A & B Name Value x 1 <tag> & \"q\" " + marker);
    }

    void adfText_data()
    {
        QTest::addColumn<QByteArray>("node");
        QTest::addColumn<QString>("text");
        QTest::newRow("heading") << QByteArray(HEAD(2, "Title")) << "Title";
        // Pieces within a paragraph are parts of one run of text, so a space between them would
        // break up words.
        QTest::newRow("paragraph pieces join without a gap")
            << QByteArray(R"({"type":"paragraph","content":[)" TEXT("a") "," TEXT("b") "]}") << "ab";
        QTest::newRow("table cells join with a space")
            << QByteArray(TABLE(ROW(TD("x") "," TD("y")))) << "x y";
        // The empty cell contributes an empty string and the separator is still added, so the
        // result starts with a space.
        QTest::newRow("empty cell keeps its space") << QByteArray(TABLE(ROW(TD_EMPTY "," TD("y")))) << " y";
        QTest::newRow("text node") << QByteArray(TEXT("plain")) << "plain";
        QTest::newRow("empty code block") << QByteArray(EMPTY_CODE) << "";
        // Joining with a space is what happens for types without a special rule, and a missing
        // type is treated the same way.
        QTest::newRow("type missing joins with spaces")
            << QByteArray(R"({"content":[)" TEXT("a") "," TEXT("b") "]}") << "a b";
        QTest::newRow("type not a text joins with spaces")
            << QByteArray(R"({"type":7,"content":[)" TEXT("a") "," TEXT("b") "]}") << "a b";
        // One entry that is not an object makes the whole list count as absent, so the valid "a"
        // is lost too.
        QTest::newRow("content with a non-map counts as none")
            << QByteArray(R"({"type":"paragraph","content":[)" TEXT("a") ",1]}") << "";
        QTest::newRow("content not a list") << QByteArray(R"({"type":"paragraph","content":"a"})") << "";
        // A "text" value that is a number is ignored and the node is read through its content.
        QTest::newRow("text not a text falls back to content")
            << QByteArray(R"({"type":"paragraph","text":3,"content":[)" TEXT("c") "]}") << "c";
    }
    void adfText()
    {
        QFETCH(QByteArray, node);
        QFETCH(QString, text);
        QCOMPARE(DocumentBody::adfText(json(node).toObject()), text);
    }

    void adfTextOfDocument()
    {
        // The same joining applies at every level: blocks, then rows, then cells. The table gives
        // "Name Value x 1", and the heading and the paragraph come before it.
        QCOMPARE(DocumentBody::adfText(DocumentBody(example).adf()), "Scope A & B Name Value x 1");
    }

    // A body whose storage markup XML could not read is refused by name,
    // with the line of its first such character.
    void requireStorable_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        // Builds the English refusal from the line number, counted from 1, and the code of the
        // character. The title and path in it are those of the item that requireStorable creates.
        const auto en = [](int line, const char* code) {
            return QStringLiteral(
                       "“Plan” (deliverables/plan.md) cannot be published: line %1 of its text holds "
                       "%2, a character that Jira and Confluence cannot store. Remove it (a terminal "
                       "colour code, for example), then prepare the publication again.")
                .arg(line)
                .arg(QLatin1String(code));
        };
        // DEL, U+0085 and U+00A0 are unusual but allowed in XML 1.0, so the check must not refuse
        // control characters wholesale.
        QTest::newRow("tab, line ends, controls XML allows")
            << QStringLiteral("a\tb\r\nc\rd\n\x85\x7f\xa0") << "en"
            << "";
        // The emoji takes two UTF-16 units. Either of them alone is refused in the rows below, but
        // together they form a valid character.
        QTest::newRow("a pair of surrogates") << QStringLiteral("emoji \U0001F600") << "en"
                                              << "";
        QTest::newRow("a control character") << QStringLiteral("One\x05two") << "en" << en(1, "U+0005");
        QTest::newRow("a terminal colour code on line 3")
            << QStringLiteral("# Plan\r\n\r\nDone: \x1b[32mok\x1b[0m") << "en" << en(3, "U+001B");
        QTest::newRow("a NUL") << QStringLiteral("a\nb") + QChar(0) << "en" << en(2, "U+0000");
        // U+FFFE and U+FFFF can be written in a string but lie outside the characters XML 1.0
        // permits.
        QTest::newRow("U+FFFE") << QStringLiteral("\n\n\uFFFE") << "en" << en(3, "U+FFFE");
        QTest::newRow("U+FFFF") << QStringLiteral("x\uFFFF") << "en" << en(1, "U+FFFF");
        QTest::newRow("an unpaired high surrogate") << QStringLiteral("a") + QChar(0xD83D) + "b"
                                                    << "en" << en(1, "U+D83D");
        QTest::newRow("an unpaired low surrogate at the end")
            << QStringLiteral("a\n") + QChar(0xDE00) << "en" << en(2, "U+DE00");
        QTest::newRow("in Russian") << QStringLiteral("\x1b") << "ru"
                                    << "«Plan» (deliverables/plan.md) нельзя опубликовать: в строке 1 текста "
                                       "есть символ U+001B, который "
                                       "Jira и Confluence не могут сохранить. Удалите его (например, код "
                                       "цвета терминала) и подготовьте "
                                       "публикацию снова.";
    }
    void requireStorable()
    {
        QFETCH(QString, body);
        QFETCH(QString, language);
        QFETCH(QString, refusal);
        Preferences::setValue(L10n::preferenceKey, language);
        // Stays empty when nothing is thrown, which matches the empty refusal of the accepted
        // rows.
        QString message;
        try {
            DocumentBody::requireStorable(PublicationItem(QStringLiteral("p1"), PublicationKind::Page,
                                                          QStringLiteral("Plan"), body, std::nullopt,
                                                          QStringLiteral("deliverables/plan.md")));
        } catch (const AppIssue& issue) {
            message = issue.message();
        }
        // The language is set back before the comparison, because a failed QCOMPARE returns at
        // once and would leave Russian in force for the rows and tests that follow.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(message, refusal);
        // What is accepted, the storage check can read back.
        if (refusal.isEmpty())
            QVERIFY(!StorageText::read(DocumentBody(body).storage()).isEmpty());
    }
};

// A main without a GUI is enough, as the conversion works on text and JSON alone.
QTEST_GUILESS_MAIN(DocumentBodyTest)
#include "tst_documentbody.moc"
