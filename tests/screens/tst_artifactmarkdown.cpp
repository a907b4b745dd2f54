#include "screens/ArtifactMarkdown.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using ArtifactMarkdown::Block;

Q_DECLARE_METATYPE(QList<QStringList>)

namespace {
// A short picture of the blocks: one letter per kind, then the shown text.
QStringList picture(const QString& text, const QString& title)
{
    QStringList out;
    for (const QString& source : ArtifactMarkdown::blocks(text, title)) {
        const Block block = ArtifactMarkdown::classify(source);
        switch (block.kind) {
        case Block::Kind::Table: {
            QStringList rows;
            for (const QStringList& row : block.rows)
                rows.append(row.join(u','));
            out.append(QStringLiteral("T:") + rows.join(u';'));
            break;
        }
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
} // namespace

class TestArtifactMarkdown : public QObject
{
    Q_OBJECT
private slots:
    void blocks_data();
    void blocks();
    void inlineHtml_data();
    void inlineHtml();
    void documentEscapesEveryBlock();
    void links_data();
    void links();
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
    QTest::newRow("title heading dropped") << "# Plan\n\nText"
                                           << "Plan" << QStringList{"P:Text"};
    QTest::newRow("title after paragraph kept") << "Text\n# Plan"
                                                << "Plan" << QStringList{"P:Text", "H1:Plan"};
    QTest::newRow("second level title kept") << "## Plan"
                                             << "Plan" << QStringList{"H2:Plan"};
    QTest::newRow("two spaces kept") << "#  Plan"
                                     << "Plan" << QStringList{"H1: Plan"};
    QTest::newRow("indented title dropped") << "   # Plan\nx"
                                            << "Plan" << QStringList{"P:x"};
    QTest::newRow("empty title drops nothing") << "# Plan"
                                               << "" << QStringList{"H1:Plan"};
    QTest::newRow("hash word is paragraph") << "#tag\nnext"
                                            << "" << QStringList{"P:#tag", "P:next"};
    QTest::newRow("hashes only") << "###"
                                 << "" << QStringList{"P:###"};
    QTest::newRow("indented heading is paragraph") << "  ## Deep"
                                                   << "" << QStringList{"P:  ## Deep"};
    QTest::newRow("heading verbatim") << "# A *b* `c`"
                                      << "" << QStringList{"H1:A *b* `c`"};
    QTest::newRow("seven signs") << "####### Deep"
                                 << "" << QStringList{"H7:Deep"};
    QTest::newRow("tab after hashes") << "#\tTab"
                                      << "" << QStringList{"P:#\tTab"};
    QTest::newRow("unclosed fence") << "```js\na\n\n# b\n| c"
                                    << "" << QStringList{"C:```js\na\n\n# b\n| c"};
    QTest::newRow("fence closes paragraph") << "text\n```\ncode\n```\nafter"
                                            << "" << QStringList{"P:text", "C:```\ncode\n```", "P:after"};
    QTest::newRow("indented fence is paragraph") << "  ```\nx\n  ```"
                                                 << "" << QStringList{"P:  ```\nx\n  ```"};
    QTest::newRow("table") << "| A | B |\n|:---:| --- |\n| 1 | 2 |"
                           << "" << QStringList{"T:A,B;1,2"};
    QTest::newRow("header and separator") << "| A |\n|---|"
                                          << "" << QStringList{"T:A"};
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
    QTest::newRow("two pipes one empty cell") << "||\n|-|"
                                              << "" << QStringList{"T:"};
    QTest::newRow("pipe under paragraph") << "Intro\n| A |\n|---|"
                                          << "" << QStringList{"P:Intro", "T:A"};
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
    QTest::newRow("spaces and breaks") << "a  b\nc"
                                       << "a  b<br>c";
    QTest::newRow("emphasis") << "*a* and _b_"
                              << "<i>a</i> and <i>b</i>";
    QTest::newRow("strong") << "**a** __b__"
                            << "<b>a</b> <b>b</b>";
    QTest::newRow("nested") << "**a *b* c**"
                            << "<b>a <i>b</i> c</b>";
    QTest::newRow("intraword underscore") << "snake_case_name"
                                          << "snake_case_name";
    QTest::newRow("lone star") << "2 * 3 = 6"
                               << "2 * 3 = 6";
    QTest::newRow("code span") << "`a <b> *c*`"
                               << "<code>a &lt;b&gt; *c*</code>";
    QTest::newRow("double code span") << "``a ` b``"
                                      << "<code>a ` b</code>";
    QTest::newRow("unclosed code") << "`a"
                                   << "`a";
    QTest::newRow("link") << "[the *site*](https://example.com/a?b=1&c=2)"
                          << "<a href=\"https://example.com/a?b=1&amp;c=2\">the <i>site</i></a>";
    QTest::newRow("quote in link target") << "[x](a\"onclick=b)"
                                          << "<a href=\"a&quot;onclick=b\">x</a>";
    QTest::newRow("autolink") << "<https://example.com>"
                              << "<a href=\"https://example.com\">https://example.com</a>";
    QTest::newRow("not a link") << "[a] (b)"
                                << "[a] (b)";
    QTest::newRow("backslash escape") << "\\*a\\*"
                                      << "*a*";
    // Raw HTML is text: an agent's <img> must never load a file.
    QTest::newRow("raw img") << "<img src=\"file:///etc/passwd\">"
                             << "&lt;img src=&quot;file:///etc/passwd&quot;&gt;";
    QTest::newRow("raw script") << "<script>x</script> & y"
                                << "&lt;script&gt;x&lt;/script&gt; &amp; y";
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

void TestArtifactMarkdown::documentEscapesEveryBlock()
{
    // Raw HTML in any kind of block stays text in the reader's document.
    const QString html = ArtifactMarkdown::documentHtml(
        QStringLiteral("<img src=\"file:///a\">\n\n```\n<img src=x>\n```\n\n# <img src=y>\n\n"
                       "| <img> | b |\n|---|---|\n| <img> | c |\n\n| <img> |"),
        QString());
    QVERIFY(!html.contains(QLatin1String("<img"), Qt::CaseInsensitive));
    QCOMPARE(html.count(QLatin1String("&lt;img")), 6);
}

void TestArtifactMarkdown::links_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("expected");
    using T = ArtifactMarkdown::LinkTarget;
    QTest::newRow("https upper case") << "HTTPS://example.com" << int(T::Browser);
    QTest::newRow("http") << "http://example.com" << int(T::Browser);
    QTest::newRow("mermaid file") << "flow.mmd" << int(T::DesignFile);
    QTest::newRow("missing mermaid") << "gone.mmd" << int(T::Ignored);
    QTest::newRow("mail") << "mailto:a@b.c" << int(T::Ignored);
    QTest::newRow("text file") << "notes.md" << int(T::Ignored);
    QTest::newRow("outside deliverables") << "../inputs/flow.mmd" << int(T::Ignored);
}

void TestArtifactMarkdown::links()
{
    QFETCH(QString, link);
    QFETCH(int, expected);
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("deliverables")));
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("inputs")));
    for (const QString& name : {QStringLiteral("deliverables/flow.mmd"),
                                QStringLiteral("deliverables/notes.md"), QStringLiteral("inputs/flow.mmd")}) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("graph TD\n");
    }
    QCOMPARE(
        int(ArtifactMarkdown::linkTarget(QUrl(link), QStringLiteral("deliverables/plan.md"), folder.path())),
        expected);
}

QTEST_GUILESS_MAIN(TestArtifactMarkdown)
#include "tst_artifactmarkdown.moc"
