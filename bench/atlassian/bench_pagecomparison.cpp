// Times the page comparison of a 1 MB page: the approved Markdown against
// the same page returned as markup, and against itself returned as
// Markdown with its marker line; and the Markdown readback of 90 KB of
// lines that each could underline a heading, held to 50 ms.
#include "atlassian/RovoPageSemantics.h"
#include "BenchTiming.h"

#include <cstdio>
#include <QCoreApplication>

namespace {

struct Page
{
    QString markdown;
    QString markup;
};

// Every kind of block the comparison knows, written both ways.
Page pageOfAbout(qsizetype bytes)
{
    Page page;
    for (int n = 0; page.markdown.size() < bytes; ++n) {
        page.markdown +=
            QStringLiteral(
                "## Section %1\n\nThe system shall keep **records** & \"receipts\" for step %1, see "
                "[the guide](https://docs.example/%1).\n\n- Given a user «%1»\n  1. Then the result is "
                "shown\n- And *kept*\n\n> Note %1\n\n| Field | Type |\n|---|---|\n| id | text |\n\n"
                "```\n{\"step\": %1}\n```\n\n---\n\n")
                .arg(n);
        page.markup +=
            QStringLiteral(
                "<h2>Section %1</h2><p>The system shall keep <strong>records</strong> &amp; "
                "\"receipts\" for step %1, see <a href=\"https://docs.example/%1\">the guide</a>.</p>"
                "<ul><li><p>Given a user «%1»</p><ol><li>Then the result is shown</li></ol></li>"
                "<li>And <em>kept</em></li></ul><blockquote><p>Note %1</p></blockquote><table><tbody>"
                "<tr><th>Field</th><th>Type</th></tr><tr><td>id</td><td>text</td></tr></tbody></table>"
                "<pre>{\"step\": %1}\n</pre><hr/>")
                .arg(n);
    }
    return page;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Page page = pageOfAbout(1 << 20);
    const QString label = QStringLiteral("quillmark-0123456789abcdef0123456789abcdef");
    const QString returned = page.markdown + QStringLiteral("\n\n<!-- ") + label + QStringLiteral(" -->");
    bool equal = false;
    qsizetype blocks = 0;
    const double markupMs = medianMs(11, [&] {
        const auto approved = RovoPageSemantics::markdown(page.markdown);
        const auto readback = RovoPageSemantics::html(page.markup, label);
        blocks = approved.blocks.size();
        equal = approved.blocks == readback.blocks;
    });
    bool same = false;
    const double markdownMs = medianMs(11, [&] {
        const auto readback = RovoPageSemantics::markdown(returned, label, page.markdown);
        same = RovoPageSemantics::markdown(page.markdown).blocks == readback.blocks && readback.marker;
    });
    std::printf(
        "page comparison of %lld bytes of Markdown (%lld blocks): against %lld bytes of markup %.1f ms "
        "(%s); against the Markdown readback %.1f ms (%s) (medians of 11)\n",
        static_cast<long long>(page.markdown.toUtf8().size()), static_cast<long long>(blocks),
        static_cast<long long>(page.markup.toUtf8().size()), markupMs, equal ? "equal" : "DIFFERENT",
        markdownMs, same ? "equal" : "DIFFERENT");

    // Every line of this body could underline the lines above it, which
    // once made the heading restoration rescan the text for each of them.
    const QString underlines = QStringLiteral("--\n").repeated(30'000);
    bool restored = false;
    const double setextMs = medianMs(5, [&] {
        restored = RovoPageSemantics::markdown(underlines, label, underlines).blocks ==
                   RovoPageSemantics::markdown(underlines).blocks;
    });
    constexpr double setextLimitMs = 50;
    std::printf(
        "Markdown readback of %lld bytes of \"--\" lines: %.1f ms (%s; limit %.0f ms) (median of 5)\n",
        static_cast<long long>(underlines.size()), setextMs, restored ? "equal" : "DIFFERENT", setextLimitMs);
    return equal && same && restored && setextMs <= setextLimitMs ? 0 : 1;
}
