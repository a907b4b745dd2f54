/*
 * Draws one SVG in a worker and takes the result back through the future watcher. request()
 * records the wanted size, drawNext() hands the worker copies of the members so that it never
 * touches the object, and finish() stores the outcome and calls drawNext() again.
 */
#include "connectors/view/SvgPreview.h"

#include "foundation/L10n.h"

#include <QFile>
#include <QtConcurrent>

SvgPreview::SvgPreview(QString file, QObject* parent) : QObject(parent), m_file(std::move(file))
{
    connect(&m_watcher, &QFutureWatcher<Drawing>::finished, this, &SvgPreview::finish);
}

// A drawing still under way finishes on its own; its result goes unused.
SvgPreview::~SvgPreview() = default;

void SvgPreview::request(const QSize& area)
{
    m_wanted = area;
    if (!busy())
        drawNext();
}

void SvgPreview::drawNext()
{
    // An error is final: once set, no later size is drawn.
    if (m_error || m_wanted.isEmpty() || m_wanted == m_drawn)
        return;
    m_drawn = m_wanted;
    m_busy = true;
    m_watcher.setFuture(
        QtConcurrent::run([file = m_file, document = m_document, area = m_wanted]() mutable -> Drawing {
            if (!document) {
                QFile source(file);
                if (!source.open(QIODevice::ReadOnly))
                    return {std::nullopt, {}, false};
                document = SelfContainedSvg::clean(source.readAll());
            }
            // `readable` stays true here, which is how finish() tells malformed XML from an
            // unreadable file.
            if (!document)
                return {};
            QImage image = document->render(area);
            return {std::move(document), std::move(image)};
        }));
    emit changed();
}

void SvgPreview::finish()
{
    m_busy = false;
    Drawing drawing = m_watcher.result();
    if (!drawing.readable) {
        m_error = L10n::text(QStringLiteral("The picture's copy can no longer be read."),
                             QStringLiteral("Копию изображения больше не удаётся прочитать."));
    } else if (!drawing.document) {
        m_error = L10n::text(QStringLiteral("The picture is not a well-formed SVG file."),
                             QStringLiteral("Изображение не является корректным файлом SVG."));
    } else {
        m_document = std::move(drawing.document);
        m_image = std::move(drawing.image);
    }
    // With 100x100 under way, requests for 200x200 and then 300x300 leave only 300x300 to draw;
    // drawNext() then emits changed() itself.
    drawNext();
    if (!busy())
        emit changed();
}
