/*
 * Checks how Markdown text is cut into blocks, how a block's text becomes inline HTML, where links
 * lead, and how the reader view puts all this on screen. The first tests call the ArtifactMarkdown
 * functions directly, with rows from the data function of the same name. The later ones build a
 * real ArtifactMarkdownView and look at its document, its scroll bars and the child views that
 * show code. Tests that need files write them to a temporary folder of their own; the other views
 * get a folder path that is not meant to exist.
 */
#include "screens/ArtifactMarkdown.h"
#include "screens/view/ArtifactMarkdownView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

using ArtifactMarkdown::Block;

Q_DECLARE_METATYPE(QList<QStringList>)

namespace {
// A short picture of the blocks: one letter per kind, then the shown text.
QStringList picture(const QString& text, const QString& title)
{
    // Runs each block through classify(), so a row checks the splitting and the classification
    // together. "# Plan" followed by a blank line and "Text" gives "H1:Plan" and "P:Text".
    QStringList out;
    for (const QString& source : ArtifactMarkdown::blocks(text, title)) {
        const Block block = ArtifactMarkdown::classify(source);
        switch (block.kind) {
        // Cells are joined by commas and rows by semicolons, the header row first: "T:A,B;1,2".
        // The separator line is no row and does not appear.
        case Block::Kind::Table: {
            QStringList rows;
            for (const QStringList& row : block.rows)
                rows.append(row.join(u','));
            out.append(QStringLiteral("T:") + rows.join(u';'));
            break;
        }
        // The text of a code block includes its fence lines.
        case Block::Kind::Code:
            out.append(QStringLiteral("C:") + block.text);
            break;
        case Block::Kind::Heading:
            out.append(QStringLiteral("H%1:").arg(block.level) + block.text);
            break;
        case Block::Kind::Paragraph:
            out.append(QStringLiteral("P:") + block.text);
            break;
        }
    }
    return out;
}
// Creates the missing folders as well. A failed check leaves only this helper, so the calling test
// goes on, though it is marked as failed.
void write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The code blocks' own views that are on screen, top to bottom.
QList<QTextEdit*> visibleCodeViews(const ArtifactMarkdownView& view)
{
    // Found by object name among the viewport's children. Hidden ones are left out, so the result
    // counts what the reader sees and not what exists.
    QList<QTextEdit*> shown;
    for (QTextEdit* code : view.viewport()->findChildren<QTextEdit*>(QStringLiteral("review.code")))
        if (code->isVisible())
            shown.append(code);
    // Child order says nothing about position. Sorting by height on screen lets tests match the
    // first entries with codeRect(0) and codeRect(1).
    std::sort(shown.begin(), shown.end(), [](QTextEdit* a, QTextEdit* b) { return a->y() < b->y(); });
    return shown;
}

} // namespace

// Holds no state of its own: each test builds its text, folder and view afresh, so the tests do
// not depend on their order.
class TestArtifactMarkdown : public QObject
{
    Q_OBJECT
private slots:
    void blocks_data();
    void blocks();
    void inlineHtml_data();
    void inlineHtml();
    void links_data();
    void links();
    void documentShowsRawHtmlAsText();
    void linkOpensTheFileItNames_data();
    void linkOpensTheFileItNames();
    void codeBlocksScrollOnTheirOwn();
    void onlyCodeInViewGetsAView();
    void copiesCodeAsText();
    void headerScrollsWithTheText();
};

void TestArtifactMarkdown::blocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << ""
                           << "T" << QStringList{};
    QTest::newRow("blank lines only") << "\n  \n\t\n"
                                      << "T" << QStringList{};
    // The reader leaves out a first-level heading that repeats the title, but only when it opens
    // the text, as the next rows show.
    QTest::newRow("title heading dropped") << "# Plan\n\nText"
                                           << "Plan" << QStringList{"P:Text"};
    QTest::newRow("title after paragraph kept") << "Text\n# Plan"
                                                << "Plan" << QStringList{"P:Text", "H1:Plan"};
    QTest::newRow("second level title kept") << "## Plan"
                                             << "Plan" << QStringList{"H2:Plan"};
    // One space separates the signs from the text and the second belongs to the text. " Plan" is
    // not the title "Plan", so the heading stays.
    QTest::newRow("two spaces kept") << "#  Plan"
                                     << "Plan" << QStringList{"H1: Plan"};
    // The title is found despite its indentation, whereas an indented heading elsewhere is an
    // ordinary paragraph, as in "indented heading is paragraph".
    QTest::newRow("indented title dropped") << "   # Plan\nx"
                                            << "Plan" << QStringList{"P:x"};
    QTest::newRow("empty title drops nothing") << "# Plan"
                                               << "" << QStringList{"H1:Plan"};
    // Without a space after the sign this is no heading, yet the line still stands alone: the next
    // one does not join its paragraph.
    QTest::newRow("hash word is paragraph") << "#tag\nnext"
                                            << "" << QStringList{"P:#tag", "P:next"};
    QTest::newRow("hashes only") << "###"
                                 << "" << QStringList{"P:###"};
    QTest::newRow("indented heading is paragraph") << "  ## Deep"
                                                   << "" << QStringList{"P:  ## Deep"};
    QTest::newRow("heading verbatim") << "# A *b* `c`"
                                      << "" << QStringList{"H1:A *b* `c`"};
    // There is no upper limit of six levels here.
    QTest::newRow("seven signs") << "####### Deep"
                                 << "" << QStringList{"H7:Deep"};
    QTest::newRow("tab after hashes") << "#\tTab"
                                      << "" << QStringList{"P:#\tTab"};
    // A fence that is never closed runs to the end of the text and takes blank lines, headings and
    // table lines with it.
    QTest::newRow("unclosed fence") << "```js\na\n\n# b\n| c"
                                    << "" << QStringList{"C:```js\na\n\n# b\n| c"};
    QTest::newRow("fence closes paragraph") << "text\n```\ncode\n```\nafter"
                                            << "" << QStringList{"P:text", "C:```\ncode\n```", "P:after"};
    // Fences count only at the very start of a line. Here all three lines form one paragraph.
    QTest::newRow("indented fence is paragraph") << "  ```\nx\n  ```"
                                                 << "" << QStringList{"P:  ```\nx\n  ```"};
    // Colons for alignment are allowed in the separator line and leave no trace in the result.
    QTest::newRow("table") << "| A | B |\n|:---:| --- |\n| 1 | 2 |"
                           << "" << QStringList{"T:A,B;1,2"};
    QTest::newRow("header and separator") << "| A |\n|---|"
                                          << "" << QStringList{"T:A"};
    // Lines that start like a table but do not fit the rules are shown word for word as code, so
    // no cell is lost. The rows down to "blank after last pipe" cover the other ways to fail.
    QTest::newRow("row with more cells") << "| A | B |\n|---|---|\n| 1 | 2 | 3 |"
                                         << "" << QStringList{"C:| A | B |\n|---|---|\n| 1 | 2 | 3 |"};
    QTest::newRow("separator with letter") << "| A |\n|-x-|"
                                           << "" << QStringList{"C:| A |\n|-x-|"};
    QTest::newRow("separator without dash") << "| A |\n|:::|"
                                            << "" << QStringList{"C:| A |\n|:::|"};
    QTest::newRow("single pipe line") << "| A |"
                                      << "" << QStringList{"C:| A |"};
    QTest::newRow("escaped pipe") << "| A\\|B |\n|---|"
                                  << "" << QStringList{"C:| A\\|B |\n|---|"};
    QTest::newRow("blank after last pipe") << "| A | B | \n|---|---|"
                                           << "" << QStringList{"C:| A | B | \n|---|---|"};
    // Between the two pipes lies one empty cell, so the table has a single row whose joined text
    // is empty.
    QTest::newRow("two pipes one empty cell") << "||\n|-|"
                                              << "" << QStringList{"T:"};
    QTest::newRow("pipe under paragraph") << "Intro\n| A |\n|---|"
                                          << "" << QStringList{"P:Intro", "T:A"};
    // The leading space keeps the line from starting a table, so it joins the paragraph; without
    // the space, as in the row above, it ends the paragraph.
    QTest::newRow("spaced pipe joins paragraph") << "Intro\n | A |"
                                                 << "" << QStringList{"P:Intro\n | A |"};
    QTest::newRow("two tables") << "| A |\n|---|\n\n| B |\n|---|"
                                << "" << QStringList{"T:A", "T:B"};
    QTest::newRow("list lines stay") << "- one\n- two"
                                     << "" << QStringList{"P:- one\n- two"};
    // Files with CR LF line ends read like the same file with LF ones.
    QTest::newRow("crlf table") << "| A | B |\r\n|---|---|\r\n| 1 | 2 |\r\n"
                                << "" << QStringList{"T:A,B;1,2"};
    QTest::newRow("crlf paragraph") << "one\r\ntwo\r\n\r\nthree"
                                    << "" << QStringList{"P:one\ntwo", "P:three"};
    QTest::newRow("crlf fence") << "```\r\na\r\nb\r\n```"
                                << "" << QStringList{"C:```\na\nb\n```"};
    // A lone CR and U+2028 each end a line. Two U+2029 in a row leave an empty line between them,
    // so "d" starts a new paragraph.
    QTest::newRow("lone cr and separators") << "a\rb\u2028c\u2029\u2029d"
                                            << "" << QStringList{"P:a\nb\nc", "P:d"};
}

void TestArtifactMarkdown::blocks()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(QStringList, expected);
    QCOMPARE(picture(text, title), expected);
}

void TestArtifactMarkdown::inlineHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "plain"
                           << "plain";
    // Runs of spaces are kept as they are, and a line end becomes a visible break.
    QTest::newRow("spaces and breaks") << "a  b\nc"
                                       << "a  b<br>c";
    QTest::newRow("emphasis") << "*a* and _b_"
                              << "<i>a</i> and <i>b</i>";
    QTest::newRow("strong") << "**a** __b__"
                            << "<b>a</b> <b>b</b>";
    QTest::newRow("nested") << "**a *b* c**"
                            << "<b>a <i>b</i> c</b>";
    // Underscores inside a word are no emphasis, so names in code style survive.
    QTest::newRow("intraword underscore") << "snake_case_name"
                                          << "snake_case_name";
    QTest::newRow("lone star") << "2 * 3 = 6"
                               << "2 * 3 = 6";
    // Nothing inside a code span is read as markup, but its HTML characters are still escaped.
    QTest::newRow("code span") << "`a <b> *c*`"
                               << "<code>a &lt;b&gt; *c*</code>";
    // Two backticks open a span that only two can close, so a single one may stand inside.
    QTest::newRow("double code span") << "``a ` b``"
                                      << "<code>a ` b</code>";
    // A backslash escapes nothing inside a code span. If it did, the first span would miss its
    // closing backtick and run on into the second.
    QTest::newRow("code ending in a backslash") << "`C:\\temp\\` and `x`"
                                                << "<code>C:\\temp\\</code> and <code>x</code>";
    QTest::newRow("unclosed code") << "`a"
                                   << "`a";
    QTest::newRow("link") << "[the *site*](https://example.com/a?b=1&c=2)"
                          << "<a href=\"https://example.com/a?b=1&amp;c=2\">the <i>site</i></a>";
    // The quote must be escaped, or it would end the href attribute and the rest of the target
    // would become an attribute of its own.
    QTest::newRow("quote in link target") << "[x](a\"onclick=b)"
                                          << "<a href=\"a&quot;onclick=b\">x</a>";
    QTest::newRow("autolink") << "<https://example.com>"
                              << "<a href=\"https://example.com\">https://example.com</a>";
    // The parenthesis has to follow the bracket directly.
    QTest::newRow("not a link") << "[a] (b)"
                                << "[a] (b)";
    QTest::newRow("backslash escape") << "\\*a\\*"
                                      << "*a*";
    // Raw HTML is text: an agent's <img> must never load a file.
    QTest::newRow("raw img") << "<img src=\"file:///etc/passwd\">"
                             << "&lt;img src=&quot;file:///etc/passwd&quot;&gt;";
    QTest::newRow("raw script") << "<script>x</script> & y"
                                << "&lt;script&gt;x&lt;/script&gt; &amp; y";
    // Entities are not decoded: the ampersand is escaped once more, so the reader sees the
    // characters exactly as they were typed.
    QTest::newRow("entity stays text") << "&amp; &#60;"
                                       << "&amp;amp; &amp;#60;";
    QTest::newRow("html in emphasis") << "*<b>x</b>*"
                                      << "<i>&lt;b&gt;x&lt;/b&gt;</i>";
    QTest::newRow("html in link label") << "[<i>x</i>](https://a.b)"
                                        << "<a href=\"https://a.b\">&lt;i&gt;x&lt;/i&gt;</a>";
}

void TestArtifactMarkdown::inlineHtml()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ArtifactMarkdown::inlineHtml(text), expected);
}

void TestArtifactMarkdown::links_data()
{
    QTest::addColumn<QString>("link");
    // The kind travels as an int, so a failed comparison prints a plain number.
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("file");
    using T = ArtifactMarkdown::LinkTarget::Kind;
    // QUrl lowers the case of the scheme, so the spelling in the document does not matter.
    QTest::newRow("https upper case") << "HTTPS://example.com" << int(T::Browser) << "";
    QTest::newRow("http") << "http://example.com" << int(T::Browser) << "";
    QTest::newRow("mermaid file") << "flow.mmd" << int(T::DesignFile) << "deliverables/flow.mmd";
    // The ending alone is not enough: a diagram has to exist to be opened.
    QTest::newRow("missing mermaid") << "gone.mmd" << int(T::Ignored) << "";
    QTest::newRow("mail") << "mailto:a@b.c" << int(T::Ignored) << "";
    // The test writes this file, so it is ignored for its type and not because it is absent.
    QTest::newRow("text file") << "notes.md" << int(T::Ignored) << "";
    // This one exists too, but it lies outside the deliverables folder.
    QTest::newRow("outside deliverables") << "../inputs/flow.mmd" << int(T::Ignored) << "";
}

void TestArtifactMarkdown::links()
{
    QFETCH(QString, link);
    QFETCH(int, expected);
    QFETCH(QString, file);
    QTemporaryDir folder;
    for (const QString& name : {QStringLiteral("deliverables/flow.mmd"),
                                QStringLiteral("deliverables/notes.md"), QStringLiteral("inputs/flow.mmd")})
        write(folder.filePath(name), "graph TD\n");
    const auto target =
        ArtifactMarkdown::linkTarget(QUrl(link), QStringLiteral("deliverables/plan.md"), folder.path());
    QCOMPARE(int(target.kind), expected);
    // Compared with the canonical folder, because the temporary folder may itself be reached
    // through a symbolic link.
    QCOMPARE(target.file, file.isEmpty() ? QString() : QDir(folder.path()).canonicalPath() + "/" + file);
}

void TestArtifactMarkdown::documentShowsRawHtmlAsText()
{
    // Raw HTML in any kind of block stays text in the reader, and nothing
    // in the document is a picture.
    const ArtifactMarkdownView view(
        QStringLiteral("<img src=\"file:///a\">\n\n```\n<img src=x>\n```\n\n# <img src=y>\n\n"
                       "| <img> | b |\n|---|---|\n| <i>c</i> | d |\n\n| <b>e</b> |"),
        QString(), QStringLiteral("deliverables/a.md"), QStringLiteral("/nonexistent"));
    // Plain text leaves out the code blocks, which have views of their own; their texts are
    // checked through codeTexts() below.
    const QString shown = view.document()->toPlainText();
    for (const char* text : {"<img src=\"file:///a\">", "<img src=y>", "<img>", "<i>c</i>"})
        QVERIFY2(shown.contains(QLatin1String(text)), text);
    // In the exported HTML a "<" that belongs to the text is written as "&lt;", so "<img" could
    // only come from a real picture.
    QVERIFY(!view.document()->toHtml().contains(QLatin1String("<img"), Qt::CaseInsensitive));
    // The single pipe line is no table and therefore ends up among the code blocks.
    QCOMPARE(view.codeTexts(), (QStringList{"```\n<img src=x>\n```", "| <b>e</b> |"}));
}

void TestArtifactMarkdown::linkOpensTheFileItNames_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("source");
    QTest::newRow("beside the document") << "deliverables/x.md"
                                         << "flow.mmd"
                                         << "graph deliverables";
    QTest::newRow("dot slash") << "deliverables/x.md"
                               << "./flow.mmd"
                               << "graph deliverables";
    // There is no second deliverables folder beside the document, so this path only works when
    // read from the chat folder.
    QTest::newRow("from the chat folder") << "deliverables/x.md"
                                          << "deliverables/flow.mmd"
                                          << "graph deliverables";
    // The name is looked up beside the document first, or the copy in deliverables would win.
    QTest::newRow("in a subfolder") << "deliverables/sub/x.md"
                                    << "flow.mmd"
                                    << "graph sub";
    QTest::newRow("up from a subfolder") << "deliverables/sub/x.md"
                                         << "../flow.mmd"
                                         << "graph deliverables";
    // A file of that name does exist in the chat folder, but a link must not lead out of the
    // deliverables: nothing opens and no error is shown.
    QTest::newRow("out of the deliverables") << "deliverables/x.md"
                                             << "../flow.mmd"
                                             << "";
}

void TestArtifactMarkdown::linkOpensTheFileItNames()
{
    QFETCH(QString, document);
    QFETCH(QString, link);
    QFETCH(QString, source);
    QTemporaryDir folder;
    // Each copy has its own content, so the loaded source tells which of the three files was
    // opened.
    write(folder.filePath("flow.mmd"), "graph chat");
    write(folder.filePath("deliverables/flow.mmd"), "graph deliverables");
    write(folder.filePath("deliverables/sub/flow.mmd"), "graph sub");
    QWidget window;
    // Owned by the window through its parent, so it must not be deleted here.
    auto* view = new ArtifactMarkdownView(QStringLiteral("See [the flow](%1).").arg(link), QString(),
                                          document, folder.path(), &window);
    view->activate(QUrl(link));
    // The file is read off the main thread.
    const auto& diagram = view->selection().diagram;
    QTRY_COMPARE(diagram ? diagram->source : QString(), source);
    QVERIFY(!view->selection().error);
}

void TestArtifactMarkdown::codeBlocksScrollOnTheirOwn()
{
    // Two code blocks with lines wider than the pane, among enough text to
    // scroll: each block gets a sideways bar of its own, the pane none.
    const QString wide = QStringLiteral("```\n") + QString(400, u'x') + QStringLiteral("\nshort\n```");
    QString text = wide + QStringLiteral("\n\n") + wide;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("\n\nParagraph %1 of the text.").arg(i);
    ArtifactMarkdownView view(text, QString(), QStringLiteral("deliverables/a.md"),
                              QStringLiteral("/nonexistent"));
    view.resize(520, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Retried, because the code views may appear only after the window has been laid out.
    QTRY_COMPARE(visibleCodeViews(view).size(), 2);
    QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
    const QList<QTextEdit*> codes = visibleCodeViews(view);
    // codeRect() counts from the top of the document and a child's geometry from the top of the
    // viewport, so the scroll position has to be taken off before they are compared.
    const QPoint origin(0, view.verticalScrollBar()->value());
    for (int i = 0; i < 2; ++i) {
        QTextEdit* code = codes[i];
        QVERIFY(code->horizontalScrollBar()->isVisible());
        QVERIFY(code->horizontalScrollBar()->maximum() > 0);
        // It covers exactly the room the document keeps for it, bar included.
        QCOMPARE(code->geometry(), view.codeRect(i).toAlignedRect().translated(-origin));
        // The whole height of the code fits, so a block never needs to scroll up or down inside
        // itself.
        QVERIFY(code->viewport()->height() >= code->document()->size().height());
    }
    codes[0]->horizontalScrollBar()->setValue(50);
    QCOMPARE(codes[1]->horizontalScrollBar()->value(), 0);

    // The wheel over a code block scrolls the pane, and the blocks move with it.
    QVERIFY(view.verticalScrollBar()->maximum() > 0);
    // The event goes straight to the viewport of the second code block. The pane can therefore
    // only move if the block passes the wheel on; -120 is one notch down.
    const QPoint at = codes[1]->viewport()->rect().center();
    QWheelEvent wheel(at, codes[1]->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(codes[1]->viewport(), &wheel);
    QVERIFY(view.verticalScrollBar()->value() > 0);
    const int scrolled = view.verticalScrollBar()->value();
    QTRY_VERIFY(!visibleCodeViews(view).isEmpty());
    // Relies on one notch being too little to push the first block off the screen; otherwise the
    // first visible view would belong to another block.
    QCOMPARE(visibleCodeViews(view).first()->geometry(),
             view.codeRect(0).toAlignedRect().translated(0, -scrolled));
}

void TestArtifactMarkdown::onlyCodeInViewGetsAView()
{
    // Long documents must not pay for a text widget per block. With 300 blocks, fewer than 20
    // views may be visible, both at the top and after the jump to the end.
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("```\ncode %1\n```\n\n").arg(i);
    ArtifactMarkdownView view(text, QString(), QStringLiteral("deliverables/a.md"),
                              QStringLiteral("/nonexistent"));
    view.resize(520, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(!visibleCodeViews(view).isEmpty());
    QVERIFY(visibleCodeViews(view).size() < 20);
    QCOMPARE(visibleCodeViews(view).first()->toPlainText(), QStringLiteral("```\ncode 0\n```"));
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    // Retried, since the views for the new position may come a moment after the scroll.
    QTRY_COMPARE(visibleCodeViews(view).last()->toPlainText(), QStringLiteral("```\ncode 299\n```"));
    QVERIFY(visibleCodeViews(view).size() < 20);
}

void TestArtifactMarkdown::copiesCodeAsText()
{
    ArtifactMarkdownView view(QStringLiteral("Before.\n\n```\nline 1\nline 2\n```\n\nAfter."), QString(),
                              QStringLiteral("deliverables/a.md"), QStringLiteral("/nonexistent"));
    view.selectAll();
    view.copy();
    // The code sits in widgets of its own, yet a copy of the whole text must contain it in its
    // place, fences included. Blocks are separated by a single line end, so the blank lines of the
    // source are gone.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Before.\n```\nline 1\nline 2\n```\nAfter."));
}

void TestArtifactMarkdown::headerScrollsWithTheText()
{
    ArtifactMarkdownView view(QStringLiteral("Text.\n\n").repeated(200), QString(),
                              QStringLiteral("deliverables/a.md"), QStringLiteral("/nonexistent"));
    auto* header = new QWidget;
    auto* layout = new QVBoxLayout(header);
    auto* first = new QLabel(QStringLiteral("Header"));
    // Fixed heights give the limits used below: 60 for this label alone, and 60 + 80 = 140 once
    // the second one shows. The layout's margins add to that, hence "at least".
    first->setFixedHeight(60);
    layout->addWidget(first);
    // Shown later, as the template findings are.
    auto* more = new QLabel(QStringLiteral("More"));
    more->setFixedHeight(80);
    more->hide();
    layout->addWidget(more);
    view.setHeader(header);
    view.resize(520, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Top of the first character in viewport coordinates, worked out anew at each call, so it
    // follows both the header's growth and the scrolling.
    const auto textTop = [&] { return view.cursorRect(QTextCursor(view.document())).top(); };
    QCOMPARE(header->y(), 0);
    // The text begins below it, also once it grew.
    QVERIFY(textTop() >= 60);
    more->show();
    // The header grows through its layout, which may take a turn of the event loop before the text
    // moves down.
    QTRY_VERIFY(textTop() >= 140);
    QCOMPARE(header->height(), header->sizeHint().height());
    view.verticalScrollBar()->setValue(40);
    // The header moves by exactly the scrolled distance and does not stay fixed above the text.
    QCOMPARE(header->y(), -40);
}

// Widgets, fonts and the clipboard need a full QApplication, which this macro creates.
QTEST_MAIN(TestArtifactMarkdown)
#include "tst_artifactmarkdown.moc"
