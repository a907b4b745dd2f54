// Times the reader on large deliverables: the block splitter and inline
// markup of a realistic 1 MB deliverable and of a 360 KB paragraph of
// markers that never close, and the reader as the review sheet shows it:
// built, laid out and painted, then one resize step.
#include "BenchTiming.h"
#include "screens/ArtifactMarkdown.h"
#include "screens/view/ArtifactMarkdownView.h"

#include <cstdio>
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString realistic()
{
    const QString section = QStringLiteral(
        "## Section\n\nThe **analyst** reads the `plan` and follows [the guide](https://example.com/guide) "
        "with *care* and <https://example.com>.\nA second line keeps its break.\n\n"
        "| Field | Meaning |\n|---|---|\n| id | the *key* |\n| name | `text` |\n\n"
        "```\ncode line one\ncode line two\n```\n\n- a list line\n- another one\n\n");
    QString text;
    while (text.size() < 1024 * 1024)
        text += section;
    return text;
}

double parse(const QString& text)
{
    return medianMs(3, [&] {
        for (const QString& block : ArtifactMarkdown::blocks(text, QStringLiteral("Plan"))) {
            const auto shown = ArtifactMarkdown::classify(block);
            if (shown.kind == ArtifactMarkdown::Block::Kind::Paragraph)
                (void)ArtifactMarkdown::inlineHtml(shown.text);
        }
    });
}

// The reader pane as the sheet shows it: a header above the text.
struct Reader
{
    ArtifactMarkdownView area;

    explicit Reader(const QString& text)
        : area(text, QStringLiteral("Plan"), QStringLiteral("deliverables/plan.md"),
               QStringLiteral("/nonexistent"))
    {
        auto* header = new QWidget;
        auto* layout = new QVBoxLayout(header);
        layout->addWidget(new QLabel(QStringLiteral("deliverables/plan.md")));
        layout->addWidget(new QLabel(QStringLiteral("Plan")));
        area.setHeader(header);
    }
};

// Until what the event loop holds is done and the pane is painted.
void settle(QWidget& widget)
{
    QApplication::processEvents();
    (void)widget.grab();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString text = realistic();
    const double parseMs = parse(text);

    std::unique_ptr<Reader> reader;
    // Shown: built, laid out as far as the pane shows and painted; the
    // previous reader goes before the clock starts.
    const auto shown = [&](const QString& source, int rounds) {
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i) {
            reader.reset();
            times.push_back(medianMs(1, [&] {
                reader = std::make_unique<Reader>(source);
                reader->area.resize(690, 560);
                reader->area.show();
                settle(reader->area);
            }));
        }
        return median(std::move(times));
    };
    const double shownMs = shown(text, 3);
    int width = 690;
    const double resizeMs = medianMs(5, [&] {
        width += 10;
        reader->area.resize(width, 560);
        settle(reader->area);
    });
    reader.reset();

    QString markers;
    while (markers.size() < 360 * 1024)
        markers += QStringLiteral("*a ");
    const double markersMs = medianMs(3, [&] { (void)ArtifactMarkdown::inlineHtml(markers); });
    const double markersShownMs = shown(markers, 3);
    reader.reset();

    std::printf("markdown of %lld bytes (%lld blocks): split and inline %.1f ms; reader shown %.1f ms, "
                "a resize step %.1f ms (medians)\n",
                static_cast<long long>(text.toUtf8().size()),
                static_cast<long long>(ArtifactMarkdown::blocks(text, QString()).size()), parseMs, shownMs,
                resizeMs);
    std::printf("a paragraph of %lld bytes of unmatched markers: inline %.1f ms, reader shown %.1f ms "
                "(medians)\n",
                static_cast<long long>(markers.toUtf8().size()), markersMs, markersShownMs);
    return 0;
}
