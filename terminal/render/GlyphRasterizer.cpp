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

std::optional<GlyphImage> GlyphRasterizer::draw(const QRawFont& font, std::uint32_t glyph, int xStretch,
                                                const QRawFont* base, double baseScale)
{
    if (!font.isValid()) return std::nullopt;
    GlyphInkBox box = yUpInkBox(font.boundingRect(glyph));
    box.minX *= xStretch;
    box.width *= xStretch;
    if (!(box.width > 0) || !(box.height > 0)) return std::nullopt;
    // Drawn from the frame's face, the ink may reach a pixel past the device face's box.
    const int margin = base ? 1 : 0;
    const int x0 = int(std::floor(box.minX)) - margin;
    const int width = int(std::ceil(box.minX + box.width)) + margin - x0;
    const int y0 = int(std::floor(box.minY)) - margin;
    const int height = int(std::ceil(box.minY + box.height)) + margin - y0;
    if (width < 1 || height < 1) return std::nullopt;

    // B, G, R, A in memory, premultiplied, top scan line first.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    if (drawsColourBitmaps(font)) {
        // The painter would keep every colour glyph it draws in a cache of the face's own that
        // never shrinks (hundreds of MiB for a flood of large emoji). The glyph's own bitmap is
        // the same picture, its top-left corner on the ink box's (in colour whatever is asked
        // for; asking for subpixels needs a layout the screen may not report).
        QPainter painter(&image);
        const QImage picture = font.alphaMapForGlyph(glyph, QRawFont::PixelAntialiasing);
        painter.drawImage(QRectF(0, 0, picture.width() * xStretch, picture.height()), picture);
    } else {
        // Drawn as the painter draws text on the screen, white on an opaque black: onto a
        // transparent image the painter blends without its text gamma, and strokes come out
        // thinner than on the CPU path. The grey level is the coverage.
        image.fill(Qt::black);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::TextAntialiasing, fontSmoothing);
            painter.setPen(Qt::white);
            QGlyphRun run;
            run.setRawFont(base ? *base : font);
            run.setGlyphIndexes({glyph});
            run.setPositions({QPointF(0, 0)});
            // The ink box's lower-left corner lands on the bitmap's lower-left pixel.
            painter.translate(-x0, height + y0);
            painter.scale(xStretch, 1);
            if (base) painter.scale(baseScale, baseScale);
            painter.drawGlyphRun(QPointF(0, 0), run);
        }
        for (int row = 0; row < height; ++row) {
            QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int x = 0; x < width; ++x) {
                const int coverage = qGreen(line[x]);
                line[x] = qRgba(coverage, coverage, coverage, coverage);
            }
        }
    }
    return GlyphImage{std::move(image), x0, y0};
}

std::optional<GlyphBitmap> GlyphRasterizer::rasterize(const QRawFont& font, std::uint32_t glyph, int xStretch,
                                                      bool colourFace, const QRawFont* base, double baseScale)
{
    const std::optional<GlyphImage> drawn = draw(font, glyph, xStretch, base, baseScale);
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
