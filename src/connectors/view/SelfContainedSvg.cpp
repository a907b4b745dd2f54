#include "connectors/view/SelfContainedSvg.h"

#include <algorithm>
#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <utility>

namespace {

// Local names, whatever the prefix: qualified names are kept as written,
// since QtSvg looks attributes up by them ("xlink:href").
bool isNamed(QStringView qualifiedName, QLatin1StringView localName)
{
    return qualifiedName == localName ||
           (qualifiedName.endsWith(localName) &&
            qualifiedName.at(qualifiedName.size() - localName.size() - 1) == QLatin1Char(':'));
}

// A data: URI that QtSvg decodes into a picture it draws without looking
// further: one of the raster formats, told by its content, as QtSvg tells
// it. Another SVG inside would be drawn with none of the cleaning here.
bool isRasterData(QStringView address)
{
    if (!address.startsWith(QLatin1String("data:")))
        return false;
    static const QLatin1StringView marker("base64,");
    const qsizetype at = address.lastIndexOf(marker);
    if (at < 0)
        return false;
    QByteArray data = QByteArray::fromBase64(address.mid(at + marker.size()).toLatin1());
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    static const QList<QByteArray> raster{"png", "jpeg", "jpg", "gif", "bmp", "webp"};
    return raster.contains(QImageReader::imageFormat(&buffer));
}

// "min-x min-y width height", apart by spaces or commas; empty unless both
// sizes are positive, as QtSvg reads it.
QSizeF viewBoxSize(QStringView text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    const QList<QStringView> numbers = text.trimmed().split(separators, Qt::SkipEmptyParts);
    if (numbers.size() != 4)
        return {};
    bool wide = false;
    bool high = false;
    const QSizeF size(numbers[2].toDouble(&wide), numbers[3].toDouble(&high));
    return wide && high && size.width() > 0 && size.height() > 0 ? size : QSizeF();
}

// The image plugin measures a picture with no size of its own by its view
// box in whole units and draws nothing when a side rounds to none; such a
// root is given a size of the view box's shape, which the drawing fits
// anyway.
void keepMeasurable(const QXmlStreamAttributes& attributes, QSizeF viewBox, QXmlStreamAttributes& kept)
{
    const qreal shorter = std::min(viewBox.width(), viewBox.height());
    if (viewBox.isEmpty() || shorter >= 1 || attributes.hasAttribute(QLatin1StringView("width")) ||
        attributes.hasAttribute(QLatin1StringView("height")))
        return;
    kept.append(QStringLiteral("width"), QString::number(viewBox.width() / shorter));
    kept.append(QStringLiteral("height"), QString::number(viewBox.height() / shorter));
}

} // namespace

std::optional<SelfContainedSvg> SelfContainedSvg::clean(const QByteArray& svg)
{
    QXmlStreamReader reader(svg);
    // Names and namespace declarations pass through exactly as written.
    reader.setNamespaceProcessing(false);
    QByteArray cleaned;
    cleaned.reserve(svg.size());
    QXmlStreamWriter writer(&cleaned);
    QSizeF viewBox;
    bool root = true;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const bool image = isNamed(reader.qualifiedName(), QLatin1StringView("image"));
            QXmlStreamAttributes kept;
            if (std::exchange(root, false)) {
                viewBox = viewBoxSize(reader.attributes().value(QLatin1StringView("viewBox")));
                keepMeasurable(reader.attributes(), viewBox, kept);
            }
            bool drawable = !image;
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                if (!isNamed(attribute.qualifiedName(), QLatin1StringView("href"))) {
                    kept.append(attribute);
                    continue;
                }
                const QStringView address = attribute.value().trimmed();
                if (image ? isRasterData(address) : address.startsWith(QLatin1Char('#'))) {
                    kept.append(attribute);
                    drawable = true;
                }
            }
            if (!drawable) {
                reader.skipCurrentElement();
                break;
            }
            writer.writeStartElement(reader.qualifiedName().toString());
            writer.writeAttributes(kept);
            break;
        }
        case QXmlStreamReader::EndElement:
        case QXmlStreamReader::Characters:
            writer.writeCurrentToken(reader);
            break;
        default:
            // The document's own declaration, its DTD (whose entities the
            // reader has already put in place), comments and processing
            // instructions such as a style sheet's are left out.
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return SelfContainedSvg(std::move(cleaned), viewBox);
}

QImage SelfContainedSvg::render(const QSize& area) const
{
    // Through the image plugin rather than QtSvg itself: the window then
    // maps QtSvg on the first picture, not at start.
    QBuffer device;
    device.setData(m_text);
    QImageReader reader(&device, "svg");
    // Measured as QtSvg's renderer measures it, by its view box, else by
    // its own size; the plugin draws the view box over the whole image.
    const QSizeF natural = m_viewBox.isEmpty() ? QSizeF(reader.size()) : m_viewBox;
    if (natural.isEmpty() || area.isEmpty())
        return {};
    reader.setScaledSize(natural.scaled(QSizeF(area), Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    return image.isNull() ? image : std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
