#include "terminal/render/GlyphRasterizer.hpp"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>

#include <cmath>
#include <cstring>

namespace corvix {

GlyphInkBox yUpInkBox(const QRectF& yDownBounds)
{
    return {yDownBounds.left(), -yDownBounds.bottom(), yDownBounds.width(), yDownBounds.height()};
}

bool GlyphRasterizer::drawsColourBitmaps(const QRawFont& font)
{
    const QString face = font.familyName() + QLatin1Char('\n') + font.styleName();
    auto known = colourBitmapFaces_.constFind(face);
    if (known == colourBitmapFaces_.constEnd()) {
        // Colour bitmap strikes: CBLC locates CBDT's bitmaps; sbix holds its own.
        known = colourBitmapFaces_.insert(face, !font.fontTable("CBLC").isEmpty() || !font.fontTable("sbix").isEmpty());
    }
    return *known;
}

std::optional<GlyphImage> GlyphRasterizer::draw(const QRawFont& font, std::uint32_t glyph, int xStretch)
{
    if (!font.isValid()) return std::nullopt;
    GlyphInkBox box = yUpInkBox(font.boundingRect(glyph));
    box.minX *= xStretch;
    box.width *= xStretch;
    if (!(box.width > 0) || !(box.height > 0)) return std::nullopt;
    const int x0 = int(std::floor(box.minX));
    const int width = int(std::ceil(box.minX + box.width)) - x0;
    const int y0 = int(std::floor(box.minY));
    const int height = int(std::ceil(box.minY + box.height)) - y0;
    if (width < 1 || height < 1) return std::nullopt;

    // B, G, R, A in memory, premultiplied, top scan line first.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    if (drawsColourBitmaps(font)) {
        // The painter would keep every colour glyph it draws in a cache of the face's own that
        // never shrinks (hundreds of MiB for a flood of large emoji). The glyph's own bitmap is
        // the same picture, its top-left corner on the ink box's.
        QPainter painter(&image);
        const QImage picture = font.alphaMapForGlyph(glyph);
        painter.drawImage(QRectF(0, 0, picture.width() * xStretch, picture.height()), picture);
    } else {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, fontSmoothing);
        painter.setPen(Qt::white);
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes({glyph});
        run.setPositions({QPointF(0, 0)});
        // The ink box's lower-left corner lands on the bitmap's lower-left pixel.
        painter.translate(-x0, height + y0);
        painter.scale(xStretch, 1);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    return GlyphImage{std::move(image), x0, y0};
}

std::optional<GlyphBitmap> GlyphRasterizer::rasterize(const QRawFont& font, std::uint32_t glyph, int xStretch,
                                                      bool colourFace)
{
    const std::optional<GlyphImage> drawn = draw(font, glyph, xStretch);
    if (!drawn) return std::nullopt;
    const QImage& image = drawn->image;
    const int width = image.width();
    const int height = image.height();
    GlyphBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bearingX = drawn->bearingX;
    bitmap.bearingY = drawn->bearingY;
    bitmap.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
    for (int row = 0; row < height; ++row) {
        std::memcpy(bitmap.pixels.data() + std::size_t(row) * std::size_t(width) * 4, image.constScanLine(row),
                    std::size_t(width) * 4);
    }
    bitmap.isColor = colourFace;
    for (std::size_t i = 0; i < bitmap.pixels.size() && !bitmap.isColor; i += 4) {
        const std::uint8_t* p = bitmap.pixels.data() + i;
        if (p[0] != p[1] || p[1] != p[2]) {
            bitmap.isColor = true;
            break;
        }
    }
    return bitmap;
}

} // namespace corvix
