#pragma once

#include <optional>
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>

// An SVG picture that holds nothing from outside itself. QtSvg loads the
// file an <image> names from disk, so a picture an agent wrote could
// otherwise show any file the user can read, or wait forever on a pipe; only
// a document cleaned here is ever drawn.
class SelfContainedSvg
{
public:
    // The document without anything that reaches outside it: an <image>
    // whose address is not a data: URI of a raster image is dropped, any
    // other address that does not point into the document is removed, and
    // so are the DTD, processing instructions and comments. A root sized by
    // its view box alone, with a side under one unit, gets a size of that
    // shape so that it can be drawn. Absent when the text is not well-formed
    // XML.
    static std::optional<SelfContainedSvg> clean(const QByteArray& svg);

    const QByteArray& text() const { return m_text; }

    // Drawn as large as fits `area`, keeping the aspect ratio, on a
    // transparent ground. A null image when it is no SVG picture or has no
    // size.
    QImage render(const QSize& area) const;

private:
    SelfContainedSvg(QByteArray text, QSizeF viewBox) : m_text(std::move(text)), m_viewBox(viewBox) {}

    QByteArray m_text;
    // The size of the root's view box; empty when it has none.
    QSizeF m_viewBox;
};
