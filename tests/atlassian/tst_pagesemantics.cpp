// The page comparison: what each reader makes of Markdown and of markup, and
// that the same content written both ways gives equal blocks.
#include "artifacts/DocumentBody.h"
#include "atlassian/RovoPageSemantics.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <QTest>

using namespace RovoPageSemantics;

namespace {

// One line per block: "kind|text" and, when it has links, "|" and the links.
QStringList lines(const QList<Block>& blocks)
{
    // A block without links gets no second bar, and a rule has empty text, so it appears as
    // "/hr|". Expected rows must follow this form exactly, as the lists are compared as plain
    // strings.
    QStringList described;
    for (const Block& block : blocks) {
        QString line = block.kind + QLatin1Char('|') + block.text;
        if (!block.links.isEmpty())
            line += QLatin1Char('|') + block.links.join(QLatin1Char(','));
        described << line;
    }
    return described;
}

// The reader's outcome as text: its blocks, or "refused: <message>".
template <typename Read> QStringList outcome(Read read)
{
    // The reader comes in as a callable so that it runs inside the try; a finished result as
    // argument would already have thrown in the caller. Exceptions other than AppIssue pass
    // through and fail the test.
    try {
        return lines(read().blocks);
    } catch (const AppIssue& issue) {
        // Block kinds start with "/", so this single line cannot be mistaken for a block.
        return {QStringLiteral("refused: ") + issue.message()};
    }
}

// This is the English wording, so comparisons with it hold only while the language preference is
// "en".
const QString unexpected =
    QStringLiteral("refused: Atlassian returned an unexpected response. Check the provider before retrying.");
const QString label = QStringLiteral("quillmark-0123456789abcdef0123456789abcdef");

} // namespace

// Runs the Markdown and markup readers on small inputs and compares the blocks they return, each
// made of a path-like kind, its text and its links. Most tables go through outcome(), which turns
// blocks or a refusal into strings, so one column can expect either. Later tests compare the two
// readers with each other, then the equality of blocks, and finally the check of a body before
// publication. The language preference is shared by the whole run, so a test that changes it must
// set it back to English.
class PageSemanticsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other tests. It fixes the language that the expected
    // refusal text relies on.
    void initTestCase() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }

    void markdownBlocks_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("paragraph over two lines") << "one\ntwo" << QStringList{"/p|one two"};
        // The two spaces before the line end also make a hard break, which collapses into the same
        // single space as the tab, no-break space and em space.
        QTest::newRow("spaces, tabs and no-break spaces collapse")
            << "a  \t b\u00a0\u2003c  \nd" << QStringList{"/p|a b c d"};
        // The letter and its combining accent, two code points, come out as the single code point
        // U+00E9.
        QTest::newRow("composed") << "Cafe\u0301" << QStringList{"/p|Caf\u00e9"};
        // The last heading is underlined: "---" directly below text makes it level 2, not a rule.
        QTest::newRow("headings") << "# One\n\n### Three\n\nTwo\n---"
                                  << QStringList{"/h1|One", "/h3|Three", "/h2|Two"};
        QTest::newRow("unordered list") << "- a\n- b" << QStringList{"/ul/li|a", "/ul/li|b"};
        // The change of bullet starts a second list, yet both items have the same path. Neither
        // the bullet, the number nor the list an item belongs to is part of a block.
        QTest::newRow("other bullets and numbering")
            << "* a\n+ b\n\n7) c\n8) d" << QStringList{"/ul/li|a", "/ul/li|b", "/ol/li|c", "/ol/li|d"};
        // The path grows by one list and item pair per level, so "c" at the third level carries
        // three pairs, and "d" returns to the outer path.
        QTest::newRow("nested lists")
            << "- a\n  - b\n    1. c\n- d"
            << QStringList{"/ul/li|a", "/ul/li/ul/li|b", "/ul/li/ul/li/ol/li|c", "/ul/li|d"};
        // Each paragraph of an item is its own block, but adds no "/p" to the path. The markup
        // reader joins them instead.
        QTest::newRow("two paragraphs in one item") << "- a\n\n  b" << QStringList{"/ul/li|a", "/ul/li|b"};
        QTest::newRow("item holding only a list") << "- - x" << QStringList{"/ul/li/ul/li|x"};
        QTest::newRow("empty item") << "- a\n-\n- b" << QStringList{"/ul/li|a", "/ul/li|b"};
        // Headings, quotes and code add their own part to the item's path. A quote's paragraph has
        // no "/p" here, although the same quote at top level gives "/quote/p".
        QTest::newRow("blocks inside an item")
            << "- # T\n- > q\n- x\n\n  ```\n  c\n  ```"
            << QStringList{"/ul/li/h1|T", "/ul/li/quote|q", "/ul/li|x", "/ul/li/pre|c"};
        QTest::newRow("quote") << "> q\n> r\n>\n> - s" << QStringList{"/quote/p|q r", "/quote/ul/li|s"};
        // Inside code the double spaces, the tab, the blank line and the trailing space are
        // content. The language name after the fence and the last line break are not.
        QTest::newRow("fenced code keeps its spacing")
            << "```json\n  x   y\n\n\tz \n```" << QStringList{"/pre|  x   y\n\n\tz "};
        QTest::newRow("code with CRLF") << "```\r\na\r\nb\r\n```" << QStringList{"/pre|a\nb"};
        // The blank line is needed, since an indented line directly after a paragraph would
        // continue it. Four spaces are removed from each code line, and the double space within
        // stays.
        QTest::newRow("indented code")
            << "para\n\n    code  here\n    next" << QStringList{"/p|para", "/pre|code  here\nnext"};
        QTest::newRow("empty code block") << "```\n```" << QStringList();
        // Rules have no text but still count, so losing one changes the list. The blank line after
        // "a" keeps the first "---" from turning it into a heading.
        QTest::newRow("rules") << "a\n\n---\n\n***\n\n_ _ _\n\nb"
                               << QStringList{"/p|a", "/hr|", "/hr|", "/hr|", "/p|b"};
        // Body rows count from 1 and columns from 0. Column alignment leaves no trace, and the
        // empty cell in the second row gives no block.
        QTest::newRow("table") << "| A | B |\n|:--|--:|\n| 1 | *2* |\n| 3 |  |"
                               << QStringList{"/table/head/c0|A", "/table/head/c1|B", "/table/row1/c0|1",
                                              "/table/row1/c1|2", "/table/row2/c0|3"};
        // Inline code is not kept like a code block: its double space collapses with the rest of
        // the paragraph.
        QTest::newRow("inline formatting is not content")
            << "**bold** _em_ `code  x` ~~gone~~ ~one~" << QStringList{"/p|bold em code x gone one"};
        // The emphasis splits the link's text into several pieces, but the destination must be
        // listed once for the link, not once per piece.
        QTest::newRow("link with emphasis counts once")
            << "see [the *docs* here](https://x.example/d) now"
            << QStringList{"/p|see the docs here now|https://x.example/d"};
        // Links are a list, not a set: a repeated destination stays, so dropping one of two equal
        // links is noticed.
        QTest::newRow("same link twice with text between")
            << "[a](https://x.example) and [b](https://x.example)"
            << QStringList{"/p|a and b|https://x.example,https://x.example"};
        QTest::newRow("reference link")
            << "[a][r]\n\n[r]: https://x.example/r" << QStringList{"/p|a|https://x.example/r"};
        // The image address is left out here, while the markup reader reports it as a link;
        // bothReaders pins that difference.
        QTest::newRow("image gives its text, no link")
            << "![alt text](https://x.example/i.png)" << QStringList{"/p|alt text"};
        QTest::newRow("image in a link")
            << "[![logo](i.png)](https://x.example)" << QStringList{"/p|logo|https://x.example"};
        // The result may contain "<b>" because it was written as references. The refusal concerns
        // angle brackets that form a tag in the source, not the characters in the text.
        QTest::newRow("references and escapes resolved")
            << "a &amp; b \\* c &#x41; &lt;b&gt;" << QStringList{"/p|a & b * c A <b>"};
        // A "<" before a space or digit cannot open a tag, and "<y" is never closed, so all three
        // stay as text.
        QTest::newRow("a lone angle bracket")
            << "a < b, 5 <3 and x<y" << QStringList{"/p|a < b, 5 <3 and x<y"};
        QTest::newRow("hard break") << "a  \nb\\\nc" << QStringList{"/p|a b c"};
    }
    void markdownBlocks()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, blocks);
        QCOMPARE(outcome([&] { return RovoPageSemantics::markdown(markdown); }), blocks);
    }

    void markdownRefusesMarkup_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::newRow("line break tag") << "line<br>break";
        QTest::newRow("self-closing tag") << "a<br/>b";
        QTest::newRow("closing tag") << "a</p>";
        QTest::newRow("tag with attributes") << "<span class=\"x\">y</span>";
        QTest::newRow("html block") << "<div>\nx\n</div>";
        QTest::newRow("comment") << "a <!-- c --> b";
        QTest::newRow("autolink") << "<https://x.example/a>";
        // Code gives no exemption: Markdown would show this literally, but the reader still
        // refuses anything shaped like a tag. The fenced "<div>" below follows the same rule.
        QTest::newRow("generic type") << "Returns `List<String>` here";
        QTest::newRow("tag in a code block") << "```\n<div>\n```";
        QTest::newRow("processing instruction block") << "<?php echo 1; ?>";
        QTest::newRow("processing instruction inline") << "a <?x y?> b";
        QTest::newRow("declaration") << "<!X y>";
        // The marker comment is accepted only when the caller passes its label; without one it is
        // refused like other comments.
        QTest::newRow("marker without a marker given") << "Body\n\n<!-- " + label + " -->";
    }
    void markdownRefusesMarkup()
    {
        QFETCH(QString, markdown);
        QCOMPARE(outcome([&] { return RovoPageSemantics::markdown(markdown); }), QStringList{unexpected});
    }

    void markerLine_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("blocks"); // empty with `marker` false: refused
        QTest::addColumn<bool>("marker");
        const QString comment = "<!-- " + label + " -->";
        QTest::newRow("final line") << "Body\n\n" + comment << QStringList{"/p|Body"} << true;
        QTest::newRow("final line after CRLF") << "Body\r\n\r\n" + comment + "\r\n"
                                               << QStringList{"/p|Body"} << true;
        // No blocks together with a found marker is a valid result, distinct from a refusal, which
        // would give the refusal line and no marker.
        QTest::newRow("only the marker") << comment << QStringList() << true;
        // The marker may come back with its brackets escaped, or as references as in the next row.
        // Both forms count and are removed from the blocks.
        QTest::newRow("escaped") << "Body\n\n\\<!-- " + label + " --\\>" << QStringList{"/p|Body"} << true;
        QTest::newRow("as references")
            << "Body\n\n&lt;!-- " + label + " --&gt;" << QStringList{"/p|Body"} << true;
        QTest::newRow("no marker") << "Body" << QStringList{"/p|Body"} << false;
        // The heading sign makes the last line more than the marker, so it neither counts nor
        // passes as heading text: the whole body is refused.
        QTest::newRow("escaped form that is not the whole line")
            << "Body\n\n# \\<!-- " + label + " --\\>" << QStringList{unexpected} << false;
        // Only the last line can hold the marker; the same comment above the body is refused as an
        // ordinary one.
        QTest::newRow("on another line") << comment + "\n\nBody" << QStringList{unexpected} << false;
        QTest::newRow("another label")
            << "Body\n\n<!-- quillmark-other -->" << QStringList{unexpected} << false;
    }
    void markerLine()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, blocks);
        QFETCH(bool, marker);
        // Set only when the reader returns, so a refusal leaves it false. That is why refused rows
        // expect false.
        bool found = false;
        QCOMPARE(outcome([&] {
                     Content content = RovoPageSemantics::markdown(markdown, label);
                     // Kept here because outcome() passes on only the blocks.
                     found = content.marker;
                     return content;
                 }),
                 blocks);
        QCOMPARE(found, marker);
    }

    void setextRestoration_data()
    {
        // An underlined heading may span several lines, a "#" heading only one. When such a
        // heading comes back as "# Line one  " followed by "Line two", the second line reads as a
        // paragraph. The approved text shows which lines belonged together, and the function puts
        // its underlined form back.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("approved");
        QTest::addColumn<QString>("restored");
        // A heading of one line means the same in both spellings, so the returned form stays.
        QTest::newRow("one-line heading left alone") << "# Title\n\nBody"
                                                     << "Title\n===\n\nBody"
                                                     << "# Title\n\nBody";
        QTest::newRow("two lines under =") << "# Line one  \nLine two\n\nBody"
                                           << "Line one\nLine two\n===\n\nBody"
                                           << "Line one\nLine two\n===\n\nBody";
        // The underline gives the level: "-" corresponds to "##", as "=" does to "#".
        QTest::newRow("two lines under -") << "## A  \nB"
                                           << "A\nB\n---"
                                           << "A\nB\n---";
        // The underline is copied from the approved text as written, including the spaces around
        // it.
        QTest::newRow("underline with spaces around") << "# A  \nB"
                                                      << "A\nB\n  ==  "
                                                      << "A\nB\n  ==  ";
        // Both inputs may use CRLF, but the result has plain line feeds.
        QTest::newRow("CRLF on both sides") << "# A  \r\nB\r\n"
                                            << "A\r\nB\r\n===\r\n"
                                            << "A\nB\n===\n";
        // Lines are gathered upwards from the underline until one begins with a space. " One"
        // stops the search, so the heading consists of "Two" and "Three" only.
        QTest::newRow("indented line ends the paragraph") << "Zero\n One\n# Two  \nThree"
                                                          << "Zero\n One\nTwo\nThree\n==="
                                                          << "Zero\n One\nTwo\nThree\n===";
        // "X " ends the gathering in the same way, so "# A  " and "B" match although "X" is absent
        // from the returned text.
        QTest::newRow("trailing space ends the paragraph") << "# A  \nB"
                                                           << "X \nA\nB\n==="
                                                           << "A\nB\n===";
        QTest::newRow("another block ends the paragraph") << "- item\n## Two  \nThree"
                                                          << "- item\nTwo\nThree\n---"
                                                          << "- item\nTwo\nThree\n---";
        QTest::newRow("mixed underline is none") << "# A  \nB"
                                                 << "A\nB\n=-="
                                                 << "# A  \nB";
        // One approved heading restores each copy that stands apart from the one before; the next
        // row shows the limit when no blank line separates them.
        QTest::newRow("every occurrence") << "# A  \nB\n\n# A  \nB"
                                          << "A\nB\n==="
                                          << "A\nB\n===\n\nA\nB\n===";
        QTest::newRow("not again on the next line") << "# A  \nB\n# A  \nB"
                                                    << "A\nB\n==="
                                                    << "A\nB\n===\n# A  \nB";
        // Approved headings are applied in order, each to the result of the one before. Restoring
        // B and C turns "## B  " into "B", and only then does "## A  " followed by "B" match the
        // second heading.
        QTest::newRow("a later underline completes an earlier heading") << "## A  \n## B  \nC"
                                                                        << "B\nC\n--\n\nA\nB\n--"
                                                                        << "A\nB\n--\nC\n--";
        // With the order reversed, A and B are tried first, while the next line is still "## B  ",
        // and do not match. They are not tried again after B and C are restored.
        QTest::newRow("an earlier underline does not") << "## A  \n## B  \nC"
                                                       << "A\nB\n--\n\nB\nC\n--"
                                                       << "## A  \nB\nC\n--";
        // The heading must fill its lines from start to end; "x# A  " and "By" merely contain it.
        QTest::newRow("only whole lines") << "x# A  \nBy"
                                          << "A\nB\n==="
                                          << "x# A  \nBy";
    }
    void setextRestoration()
    {
        QFETCH(QString, text);
        QFETCH(QString, approved);
        QFETCH(QString, restored);
        QCOMPARE(restoreSetextHeadings(text, approved), restored);
    }

    void restoredHeadingReadsAsTheApprovedOne()
    {
        const QString approved = QStringLiteral("Line one\nLine two\n===\n\nBody");
        const QString returned = QStringLiteral("# Line one  \nLine two\n\nBody");
        const QList<Block> expected = RovoPageSemantics::markdown(approved).blocks;
        QCOMPARE(lines(expected), (QStringList{"/h1|Line one Line two", "/p|Body"}));
        // Without the approved text the heading breaks up into "/h1|Line one" and "/p|Line two",
        // so the pages differ. This shows that the next check passes because of the restoration.
        QVERIFY(RovoPageSemantics::markdown(returned).blocks != expected);
        // The second argument is the marker label, left out here; the third is the approved text
        // used for the restoration.
        QCOMPARE(RovoPageSemantics::markdown(returned, std::nullopt, approved).blocks, expected);
    }

    void normalization_data()
    {
        QTest::addColumn<QString>("text");
        // The kind selects the rule: a path ending in "/pre" is treated as code, the other paths
        // here as running text.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("normalized");
        // Line ends of several sorts, including U+2028 and U+0085, are cut from both ends, and
        // CRLF inside becomes a line feed. The spaces before "a" and around "b" remain.
        QTest::newRow("code: line ends at the ends only") << "\r\n\u2028  a\r\n b \n\n\u0085"
                                                          << "/ul/li/pre"
                                                          << "  a\n b ";
        // Code is compared as written, so the accent is not composed as it would be in text.
        QTest::newRow("code keeps decomposed text") << "e\u0301"
                                                    << "/pre"
                                                    << "e\u0301";
        // Unicode spaces and separators count as white space too; runs become one space, and the
        // ends are trimmed.
        QTest::newRow("text collapses all white space") << "\u00a0 a\u2003b\n\tc\u2029d\u3000 "
                                                        << "/p"
                                                        << "a b c d";
        QTest::newRow("text keeps letter case, composes") << "A e\u0301"
                                                          << "/h1"
                                                          << "A \u00e9";
        // U+200B is not white space in Unicode, so it stays in the text and keeps the two
        // spellings different.
        QTest::newRow("zero width space is no space") << "a\u200bb"
                                                      << "/p"
                                                      << "a\u200bb";
    }
    void normalization()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QString, normalized);
        QCOMPARE(RovoPageSemantics::normalized(text, kind), normalized);
    }

    void markupBlocks_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("paragraph") << "<p>one\ntwo</p>" << QStringList{"/p|one two"};
        QTest::newRow("headings") << "<h1>A</h1><h6>F</h6>" << QStringList{"/h1|A", "/h6|F"};
        // Text after an inner list starts a new block with the outer item's path, so "d" follows
        // "c" instead of joining "b".
        QTest::newRow("nested list") << "<ul><li>a</li><li>b<ul><li>c</li></ul>d</li></ul><ol><li>e</li></ol>"
                                     << QStringList{"/ul/li|a", "/ul/li|b", "/ul/li/ul/li|c", "/ul/li|d",
                                                    "/ol/li|e"};
        // The item is one run of text here, and the border between its paragraphs becomes a space.
        QTest::newRow("paragraphs in an item join")
            << "<ul><li><p>a</p><p>b</p></li></ul>" << QStringList{"/ul/li|a b"};
        QTest::newRow("item of only a list")
            << "<ul><li><ul><li>x</li></ul></li><li></li></ul>" << QStringList{"/ul/li/ul/li|x"};
        // White space between tags is layout: it gives no blocks of its own and is trimmed from
        // "a".
        QTest::newRow("laid out over lines")
            << "<ul>\n  <li>a\n    <ul>\n      <li>b</li>\n    </ul>\n  </li>\n</ul>\n"
            << QStringList{"/ul/li|a", "/ul/li/ul/li|b"};
        QTest::newRow("quote") << "<blockquote><p>q</p><ul><li>s</li></ul></blockquote>"
                               << QStringList{"/quote/p|q", "/quote/ul/li|s"};
        QTest::newRow("code") << "<pre><code>  x\ny\n</code></pre>" << QStringList{"/pre|  x\ny"};
        // Wrappers such as div and section add nothing to the path, so their content reads as if
        // it stood at top level.
        QTest::newRow("rule and wrappers")
            << "<div><p>a</p><section><hr/></section></div><p>b</p>" << QStringList{"/p|a", "/hr|", "/p|b"};
        // A row made only of th cells is a head row wherever it stands, and it does not advance
        // the row number. The row after "H" is therefore row2, and its single th cell is read as a
        // body cell. Unlike in Markdown, an empty cell gives a block.
        QTest::newRow("table with sections")
            << "<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td></td></tr>"
               "<tr><th>H</th></tr><tr><td><p>3</p></td><th>4</th></tr></tbody></table>"
            << QStringList{"/table/head/c0|A", "/table/head/c1|B", "/table/row1/c0|1", "/table/row1/c1|",
                           "/table/head/c0|H", "/table/row2/c0|3", "/table/row2/c1|4"};
        QTest::newRow("table parts outside rows are not read")
            << "<table><caption>x</caption><colgroup><col/></colgroup><tr><td>1</td></tr></table>"
            << QStringList{"/table/row1/c0|1"};
        // A br separates words like a space, whereas a span adds nothing, so "y" and "z" stay
        // joined.
        QTest::newRow("inline elements")
            << "<p><strong>b</strong> <em>e</em> <code>c</code> <s>s</s> x<br/>y<span>z</span></p>"
            << QStringList{"/p|b e c s x yz"};
        QTest::newRow("link") << "<p>see <a href=\"https://x.example/d\">the <em>docs</em></a></p>"
                              << QStringList{"/p|see the docs|https://x.example/d"};
        QTest::newRow("link without address") << "<p><a>t</a></p>" << QStringList{"/p|t"};
        QTest::newRow("image") << "<p><img alt=\"alt\" src=\"i.png\"/></p>" << QStringList{"/p|alt|i.png"};
        // The no-break space from &nbsp; is collapsed like other white space after the reference
        // is resolved.
        QTest::newRow("references") << "<p>a &amp; b&nbsp;c &#x41; &lt;b&gt;</p>"
                                    << QStringList{"/p|a & b c A <b>"};
        // The HTML parser closes the first paragraph when the second opens and ignores the stray
        // closing tag, so untidy markup of this kind is read, not refused.
        QTest::newRow("repaired markup") << "<p>a<p>b</li>" << QStringList{"/p|a", "/p|b"};
        // An empty paragraph counts, although an empty list item does not.
        QTest::newRow("empty paragraph still a block") << "<p></p>" << QStringList{"/p|"};
    }
    void markupBlocks()
    {
        QFETCH(QString, markup);
        QFETCH(QStringList, blocks);
        QCOMPARE(outcome([&] { return RovoPageSemantics::html(markup); }), blocks);
    }

    void markupRefusals_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::newRow("document type") << "<!DOCTYPE html><p>x</p>";
        QTest::newRow("document type, lower case") << "<!doctype html><p>x</p>";
        QTest::newRow("entity declaration") << "<!ENTITY x \"y\"><p>x</p>";
        // Text must stand inside a block element; it is refused, not silently dropped.
        QTest::newRow("text outside a block") << "hello";
        QTest::newRow("macro") << "<p>x</p><ac:structured-macro ac:name=\"anchor\"></ac:structured-macro>";
        QTest::newRow("unknown inline element") << "<p><custom>x</custom></p>";
        QTest::newRow("form element") << "<p><input value=\"x\"/></p>";
        // An image contributes both its alt text and its source, so a missing attribute is a
        // refusal and not an empty value.
        QTest::newRow("image without alt") << "<p><img src=\"i.png\"/></p>";
        QTest::newRow("image without source") << "<p><img alt=\"a\"/></p>";
        // libxml2 stops at either and would show only what came before.
        QTest::newRow("nesting deeper than the parser builds")
            << "<p>Text.</p>" + QString("<div>").repeated(300) + "<p>More.</p>";
        // The character is added as a QChar because a C string literal converted to QString would
        // end at the NUL.
        QTest::newRow("NUL character") << QStringLiteral("<p>Text.</p>") + QChar(0) + "<p>More.</p>";
        // What follows would stand beside the body that is read.
        QTest::newRow("content after a closing body tag") << "<p>Text.</p></body><p>More.</p>";
        QTest::newRow("content after a closing html tag") << "<p>Text.</p></html><p>More.</p>";
        QTest::newRow("text after a closing body tag") << "<p>Text.</p></BODY>More.";
    }
    void markupRefusals()
    {
        QFETCH(QString, markup);
        QCOMPARE(outcome([&] { return RovoPageSemantics::html(markup); }), QStringList{unexpected});
    }

    // Absurd nesting ends the reading, not the stack.
    void deepMarkupIsNoCrash()
    {
        // Divs and the paragraph are accepted at normal depth, so the refusal here can only come
        // from the nesting.
        QCOMPARE(
            outcome([] { return RovoPageSemantics::html(QString("<div>").repeated(100000) + "<p>x</p>"); }),
            QStringList{unexpected});
    }

    void markupMarker_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QStringList>("blocks");
        QTest::addColumn<bool>("marker");
        const QString comment = "<!-- " + label + " -->";
        // The marker as visible text: the brackets are references, so the parser yields a
        // paragraph and not a comment.
        const QString shown = "<p>&lt;!-- " + label + " --&gt;</p>";
        QTest::newRow("comment in the body") << "<p>x</p>" + comment << QStringList{"/p|x"} << true;
        // White space around the label, here a line break and a tab, does not matter.
        QTest::newRow("comment with other spacing")
            << "<p>x</p><!--\n " + label + "\t-->" << QStringList{"/p|x"} << true;
        QTest::newRow("comment in a list")
            << "<ul>" + comment + "<li>a</li></ul>" << QStringList{"/ul/li|a"} << true;
        QTest::newRow("comment in a quote")
            << "<blockquote>" + comment + "<p>q</p></blockquote>" << QStringList{"/quote/p|q"} << true;
        // A comment counts between blocks, also within a list or quote, but not inside the text of
        // a heading or item. There it is ignored without being refused, and the text is
        // unaffected.
        QTest::newRow("comment in a heading") << "<h1>T" + comment + "</h1>" << QStringList{"/h1|T"} << false;
        QTest::newRow("comment in an item's text")
            << "<ul><li>a" + comment + "</li></ul>" << QStringList{"/ul/li|a"} << false;
        // As the last paragraph the visible marker counts and is taken out of the blocks; the next
        // row shows that anywhere else it is ordinary content.
        QTest::newRow("shown as a final paragraph") << "<p>x</p>" + shown << QStringList{"/p|x"} << true;
        QTest::newRow("shown paragraph elsewhere stays")
            << shown + "<p>x</p>" << QStringList{"/p|" + comment, "/p|x"} << false;
        // Unlike the Markdown reader, this one passes over a foreign comment.
        QTest::newRow("another comment")
            << "<p>x</p><!-- quillmark-other -->" << QStringList{"/p|x"} << false;
    }
    void markupMarker()
    {
        QFETCH(QString, markup);
        QFETCH(QStringList, blocks);
        QFETCH(bool, marker);
        // Called without outcome(), so a refusal would leave as an exception and fail the row.
        const Content content = RovoPageSemantics::html(markup, label);
        QCOMPARE(lines(content.blocks), blocks);
        QCOMPARE(content.marker, marker);
    }

    // The contract between the readers: the same content written as
    // Markdown and as markup gives the same blocks, or differs by design.
    void bothReaders_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("markup");
        QTest::addColumn<bool>("equal");
        // The markup differs where it should not matter: a paragraph inside an item, a header row
        // within tbody and a line break at the end of the code.
        QTest::newRow("a page of every block")
            << "# Title\n\nIntro with [a *link*](https://x.example/a) and `code`.\n\n- a\n  1. b\n- c\n\n"
               "> quoted\n\n```\nkeep  this\n```\n\n---\n\n| A | B |\n|---|---|\n| 1 | 2 |\n"
            << "<h1>Title</h1><p>Intro with <a href=\"https://x.example/a\">a <em>link</em></a> and "
               "<code>code</code>.</p><ul><li><p>a</p><ol><li>b</li></ol></li><li>c</li></ul>"
               "<blockquote><p>quoted</p></blockquote><pre>keep  this\n</pre><hr/><table><tbody>"
               "<tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></tbody></table>"
            << true;
        QTest::newRow("renumbered list") << "5. a\n6. b"
                                         << "<ol start=\"1\"><li>a</li><li>b</li></ol>" << true;
        // Markdown gives "/p|alt", markup "/p|alt|i.png".
        QTest::newRow("image source is a link only in markup")
            << "![alt](i.png)"
            << "<p><img alt=\"alt\" src=\"i.png\"/></p>" << false;
        // The markup has four cell blocks, the Markdown three, as its empty last cell is skipped.
        QTest::newRow("empty cells count only in markup")
            << "| A | B |\n|---|---|\n| 1 |  |"
            << "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td></td></tr></table>" << false;
        // Markdown gives the two blocks "a" and "b", markup the single block "a b".
        QTest::newRow("two paragraphs in an item") << "- a\n\n  b"
                                                   << "<ul><li><p>a</p><p>b</p></li></ul>" << false;
    }
    void bothReaders()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, markup);
        QFETCH(bool, equal);
        const QList<Block> fromMarkdown = RovoPageSemantics::markdown(markdown).blocks;
        const QList<Block> fromMarkup = RovoPageSemantics::html(markup).blocks;
        if (equal)
            QCOMPARE(lines(fromMarkup), lines(fromMarkdown));
        else
            QVERIFY(lines(fromMarkup) != lines(fromMarkdown));
    }

    // What our own converter sends as storage reads back as the Markdown it
    // came from, for the blocks it converts.
    void storageOfTheConverter()
    {
        const QString markdown = QStringLiteral(
            "# Title\n\nSome text & more, \"quoted\" 1 < 2.\n\n## Part\n\n| A | B |\n|---|---|\n| 1 | 2 |\n");
        const QList<Block> expected = RovoPageSemantics::markdown(markdown).blocks;
        // Two empty lists would compare equal, so this makes sure that there is something to
        // compare.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(lines(RovoPageSemantics::html(DocumentBody(markdown).storage()).blocks), lines(expected));
    }

    void blocksCompareCanonically()
    {
        // Equality ignores how an accent is composed, in the text as well as in the link. The two
        // checks after it each change one thing, the links and then the kind, to show that both
        // still count.
        const Block composed{
            QStringLiteral("/p"), QStringLiteral("\u00e9"), {QStringLiteral("https://x.example/\u00e9")}};
        const Block decomposed{
            QStringLiteral("/p"), QStringLiteral("e\u0301"), {QStringLiteral("https://x.example/e\u0301")}};
        QVERIFY(composed == decomposed);
        QVERIFY(!(composed == Block{QStringLiteral("/p"), QStringLiteral("\u00e9"), {}}));
        QVERIFY(!(composed == Block{QStringLiteral("/h1"), QStringLiteral("\u00e9"), composed.links}));
    }

    // Link destinations compare as addresses: the same address written with
    // or without percent-escapes is one link, another address is not.
    void linksCompareAsAddresses_data()
    {
        QTest::addColumn<QString>("approved");
        QTest::addColumn<QString>("readback");
        QTest::addColumn<bool>("same");
        const QString article = QStringLiteral("https://ru.wikipedia.org/wiki/Статья");
        // The same word as UTF-8 bytes, each written as a percent-escape; two escapes make one
        // Cyrillic letter.
        const QString escaped =
            QStringLiteral("https://ru.wikipedia.org/wiki/%D0%A1%D1%82%D0%B0%D1%82%D1%8C%D1%8F");
        QTest::newRow("non-ASCII text escaped") << article << escaped << true;
        QTest::newRow("escapes in lower case")
            << article << "https://ru.wikipedia.org/wiki/%d0%a1%d1%82%d0%b0%d1%82%d1%8c%d1%8f" << true;
        QTest::newRow("escaped unreserved characters") << "https://x.example/~a-b_c.d"
                                                       << "https://x.example/%7Ea%2Db%5Fc%2Ed" << true;
        QTest::newRow("a space escaped or not") << "https://x.example/a b"
                                                << "https://x.example/a%20b" << true;
        // The escapes must be decoded before composing: only then do C3 A9 and the letter with its
        // combining accent become the same character.
        QTest::newRow("composed and decomposed escapes") << "https://x.example/%C3%A9"
                                                         << "https://x.example/e\u0301" << true;
        // Cutting six characters removes the two escapes of the last letter, so the address stays
        // well formed but names another word.
        QTest::newRow("another word") << article << escaped.chopped(6) << false;
        // A plain slash separates path parts, while %2F is data within one part, so decoding it
        // would merge two different addresses. The plus sign in the next row has a similar double
        // role.
        QTest::newRow("an escaped slash is no slash") << "https://x.example/a/b"
                                                      << "https://x.example/a%2Fb" << false;
        QTest::newRow("an escaped plus is no plus") << "https://x.example/?q=a+b"
                                                    << "https://x.example/?q=a%2Bb" << false;
        // Neither byte is valid UTF-8. Decoding both to the same replacement character would
        // wrongly make them equal.
        QTest::newRow("escapes that are no text stay apart") << "https://x.example/%FF"
                                                             << "https://x.example/%FE" << false;
        // A percent sign that starts no escape is taken as the character itself, which is what %25
        // stands for.
        QTest::newRow("a lone percent sign") << "https://x.example/100%"
                                             << "https://x.example/100%25" << true;
    }
    void linksCompareAsAddresses()
    {
        QFETCH(QString, approved);
        QFETCH(QString, readback);
        QFETCH(bool, same);
        const Block a{QStringLiteral("/p"), QStringLiteral("x"), {approved}};
        const Block b{QStringLiteral("/p"), QStringLiteral("x"), {readback}};
        QCOMPARE(a == b, same);
        // Compared in both directions, because equality must not depend on which side holds the
        // escaped form.
        QCOMPARE(b == a, same);
    }

    // An approved body that the readback would refuse is refused before
    // anything is created, with a message that names the item.
    void approvedBodies_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message"); // empty: accepted
        const QString en = QStringLiteral(
            "“Design” cannot be published: its Markdown holds an HTML tag or comment, or an address in angle "
            "brackets, and Quillmark could not verify such a page after publishing it. Remove them or write "
            "them without angle brackets, then prepare the publication again.");
        const QString ru = QStringLiteral(
            "«Design» нельзя опубликовать: в Markdown есть HTML-тег или комментарий либо адрес в угловых "
            "скобках, и Quillmark не сможет проверить такую страницу после публикации. Уберите их или "
            "запишите без угловых скобок и подготовьте публикацию снова.");
        QTest::newRow("plain Markdown") << "# Design\n\nText."
                                        << "en"
                                        << "";
        QTest::newRow("generic type") << "Keeps a `List<String>`."
                                      << "en" << en;
        QTest::newRow("autolink") << "See <https://x.example/a>."
                                  << "en" << en;
        QTest::newRow("html snippet") << "a<br>b"
                                      << "ru" << ru;
        QTest::newRow("comment") << "<!-- note -->\n\nText"
                                 << "en" << en;
        const QString blank = QStringLiteral(
            "“Design” cannot be published: its Markdown shows no text (it is empty or holds only link "
            "definitions), so Quillmark could not verify the page after publishing it. Add the page’s "
            "content, then prepare the publication again.");
        const QString blankRu = QStringLiteral(
            "«Design» нельзя опубликовать: в Markdown нет видимого текста (он пуст или содержит только "
            "определения ссылок), и Quillmark не сможет проверить страницу после публикации. Добавьте "
            "содержимое страницы и подготовьте публикацию снова.");
        QTest::newRow("empty") << ""
                               << "en" << blank;
        // A link definition is valid Markdown but shows nothing on the page, so it is refused with
        // the same message as an empty body.
        QTest::newRow("only a link definition") << "[guide]: https://x.example/guide\n"
                                                << "ru" << blankRu;
    }
    void approvedBodies()
    {
        QFETCH(QString, body);
        QFETCH(QString, language);
        QFETCH(QString, message);
        // Set before the call, since the refusal text is produced in the language preferred at
        // that moment.
        Preferences::setValue(L10n::preferenceKey, language);
        const PublicationItem item(QStringLiteral("p1"), PublicationKind::Page, QStringLiteral("Design"),
                                   body, std::nullopt, QStringLiteral("deliverables/design.md"));
        // Stays empty when the body is accepted, which matches the empty message in the table.
        QString refusal;
        try {
            QVERIFY(!approved(item).blocks.isEmpty());
        } catch (const AppIssue& issue) {
            refusal = issue.message();
        }
        // Reset before the comparison, because a failing QCOMPARE returns from the method at once
        // and would leave the language changed for what runs next.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(refusal, message);
    }
};

QTEST_GUILESS_MAIN(PageSemanticsTest)
#include "tst_pagesemantics.moc"
