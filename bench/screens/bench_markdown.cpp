// Times the reader on a 1 MB deliverable: the block splitter and inline
// markup alone, and the whole reader widget built and laid out.
#include "BenchTiming.h"
#include "screens/ArtifactMarkdown.h"
#include "screens/view/ArtifactMarkdownView.h"

#include <cstdio>
#include <QApplication>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString section = QStringLiteral(
        "## Section\n\nThe **analyst** reads the `plan` and follows [the guide](https://example.com/guide) "
        "with *care* and <https://example.com>.\nA second line keeps its break.\n\n"
        "| Field | Meaning |\n|---|---|\n| id | the *key* |\n| name | `text` |\n\n"
        "```\ncode line one\ncode line two\n```\n\n- a list line\n- another one\n\n");
    QString text;
    while (text.size() < 1024 * 1024)
        text += section;

    const double parseMs = medianMs(5, [&] {
        for (const QString& block : ArtifactMarkdown::blocks(text, QStringLiteral("Plan"))) {
            const auto shown = ArtifactMarkdown::classify(block);
            if (shown.kind == ArtifactMarkdown::Block::Kind::Paragraph)
                (void)ArtifactMarkdown::inlineHtml(shown.text);
        }
    });
    const double viewMs = medianMs(3, [&] {
        ArtifactMarkdownView view(text, QStringLiteral("Plan"), QStringLiteral("deliverables/plan.md"),
                                  QStringLiteral("/nonexistent"));
        view.resize(800, 600);
        view.adjustSize();
    });
    std::printf("markdown of %lld bytes (%lld blocks): split and inline %.1f ms, reader built and laid out "
                "%.1f ms (medians)\n",
                static_cast<long long>(text.toUtf8().size()),
                static_cast<long long>(ArtifactMarkdown::blocks(text, QString()).size()), parseMs, viewMs);
    return 0;
}
