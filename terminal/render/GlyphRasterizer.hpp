#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QRawFont;
class QRectF;

namespace corvix {

// One glyph painted in white: B, G, R, A bytes, premultiplied, top scan line first.
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    // Floor of the ink box's minimum x and y (y up) from the glyph origin, in device pixels: where
    // the bitmap's lower-left corner sits.
    int bearingX = 0;
    int bearingY = 0;
    std::vector<std::uint8_t> pixels;
    // A glyph of a colour face, or one with a pixel of unequal colour channels.
    bool isColor = false;
};

// One glyph drawn at device pixels on a transparent premultiplied picture, top scan line first;
// the bearings are those of GlyphBitmap.
struct GlyphImage {
    QImage image;
    int bearingX = 0;
    int bearingY = 0;
};

// A glyph's ink box with y growing upwards, from Qt's y-down bounding rectangle.
struct GlyphInkBox {
    double minX, minY, width, height;
};
GlyphInkBox yUpInkBox(const QRectF& yDownBounds);

// Draws glyphs at the raw font's pixel size, as both renderers show them.
class GlyphRasterizer {
public:
    // Antialiased text, as the CPU path's font smoothing.
    bool fontSmoothing = true;

    // Nothing when the glyph has no ink. `xStretch` widens the glyph (a double-width line's); a
    // glyph of a colour face keeps its own colours even where they are grey. With `base`, a grey
    // glyph is drawn from that face through `baseScale` (`font` is `base` at that scale), as the
    // painter draws text under a scaled transform: its hinting and coverage are the CPU path's.
    std::optional<GlyphBitmap> rasterize(const QRawFont& font, std::uint32_t glyph, int xStretch = 1,
                                         bool colourFace = false, const QRawFont* base = nullptr,
                                         double baseScale = 1);
    // The same glyph as a picture: in white, or in its own colours where its face draws colour
    // bitmaps.
    std::optional<GlyphImage> draw(const QRawFont& font, std::uint32_t glyph, int xStretch = 1,
                                   const QRawFont* base = nullptr, double baseScale = 1);

    // Whether the face draws its glyphs from colour bitmaps (emoji faces), by family and style.
    bool drawsColourBitmaps(const QRawFont& font);

private:

    QHash<QString, bool> colourBitmapFaces_;
};

} // namespace corvix
