/*
 * Finds, or places on first use, the atlas region for a font glyph, a line-art cell or a
 * curly-underline tile, caching each by its own key. A lookup that misses the cache first makes
 * the bitmap and records the atlas's side. It then asks `ensureRegion` for room, reports the
 * outcome to `handleAtlasChange`, writes the bitmap and caches the entry. Line art and tiles
 * always go to the grayscale atlas as white shapes whose fourth byte carries coverage. Font glyphs
 * go to whichever atlas matches the bitmap.
 */
#include "terminal/view/gpu/GlyphEntries.hpp"

#include "terminal/render/BlockElementRenderer.hpp"
#include "terminal/render/BoxDrawingRenderer.hpp"
#include "terminal/render/DecorationShapes.hpp"
#include "terminal/render/PowerlineRenderer.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <span>

namespace corvix {

GpuFloat4 glyphColor(const GlyphEntry& entry, GpuFloat4 textColor)
{
    // White leaves a colour bitmap's own colours unchanged.
    return entry.isColor ? GpuFloat4{1, 1, 1, 1} : textColor;
}

std::optional<QImage> drawCustomGlyph(std::uint32_t codePoint, int cellWidthPx, int cellHeightPx, double scale,
                                      int baseThicknessPx, bool antiAlias)
{
    if (cellWidthPx < 1 || cellHeightPx < 1) return std::nullopt;
    enum class Kind { powerline, box, block } kind;
    std::span<const BlockElementRect> rects;
    // Powerline is tested first, so a code point it accepts is drawn as Powerline, whatever range
    // it is in.
    if (PowerlineRenderer::glyph(codePoint)) {
        kind = Kind::powerline;
    } else if (codePoint >= 0x2500 && codePoint <= 0x257F) {
        kind = Kind::box;
    } else if (auto blockRects = codePoint >= 0x2580 && codePoint <= 0x259F ? BlockElementMapping::rects(codePoint)
                                                                             : std::nullopt) {
        kind = Kind::block;
        rects = *blockRects;
    } else {
        return std::nullopt;
    }

    QImage image(cellWidthPx, cellHeightPx, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    // Written as `!(scale > 0)` so that a NaN scale also gives a transparent cell.
    if (!(scale > 0)) return image;

    QPainter painter(&image);
    painter.scale(scale, scale);
    // The cell in points, at the exact scale.
    const QRectF cell(0, 0, cellWidthPx / scale, cellHeightPx / scale);
    switch (kind) {
    case Kind::powerline:
        // Its join strip lies left or right of the cell, outside the bitmap: the row draws it.
        painter.setRenderHint(QPainter::Antialiasing, true);
        PowerlineRenderer::draw(codePoint, painter, cell, {scale, scale}, Qt::white);
        break;
    case Kind::box:
        // Box drawing is never anti-aliased. Block elements follow `antiAlias` and Powerline
        // always is.
        painter.setRenderHint(QPainter::Antialiasing, false);
        BoxDrawingRenderer::draw(codePoint, painter, cell.topLeft(), cell.size(), scale, Qt::white, baseThicknessPx);
        break;
    case Kind::block:
        painter.setRenderHint(QPainter::Antialiasing, antiAlias);
        BlockElementRenderer::draw(rects, painter, cell, scale, Qt::white);
        break;
    }
    return image;
}

std::size_t GlyphEntries::GlyphKeyHash::operator()(const GlyphKey& key) const noexcept
{
    return (std::size_t(unsigned(key.face)) << 32) ^ key.glyph;
}

std::size_t GlyphEntries::CustomGlyphKeyHash::operator()(const CustomGlyphKey& key) const noexcept
{
    // Mixes each field with the multiplier 1000003. `scale` here is already the rounded integer
    // from the key.
    std::size_t h = key.codePoint;
    for (int part : {key.cellWidthPx, key.cellHeightPx, key.baseThicknessPx, key.scale, int(key.antiAlias)})
        h = h * 1000003u ^ std::size_t(unsigned(part));
    return h;
}

GlyphEntries::GlyphEntries(GlyphRasterizer& rasterizer, GlyphAtlas& grayscaleAtlas, GlyphAtlas& colorAtlas)
    : rasterizer(rasterizer), grayscaleAtlas(grayscaleAtlas), colorAtlas(colorAtlas)
{
}

std::optional<GlyphEntry> GlyphEntries::glyphEntry(const DeviceFace& face, std::uint32_t glyph)
{
    const GlyphKey key{face.id, glyph};
    if (auto it = glyphCache.find(key); it != glyphCache.end()) return it->second;
    // Only a face that is not colour passes `face.base` to the rasterizer.
    const std::optional<GlyphBitmap> bitmap = rasterizer.rasterize(face.raw, glyph, face.xStretch, face.colour,
                                                                      face.colour ? nullptr : &face.base, face.scale);
    if (!bitmap) return std::nullopt;
    // The bitmap's own `isColor` picks the atlas, not the face's flag.
    GlyphAtlas& atlas = bitmap->isColor ? colorAtlas : grayscaleAtlas;
    const int previousSize = atlas.size();
    const std::optional<AtlasRegion> region = atlas.ensureRegion(bitmap->width, bitmap->height);
    // Runs before the region check, because a request that returns nothing may still have grown or
    // reset the atlas.
    handleAtlasChange(atlas, previousSize);
    if (!region) return std::nullopt;
    atlas.write(*region, bitmap->pixels, bitmap->width, bitmap->height);
    const GlyphEntry entry{*region, QSize(bitmap->width, bitmap->height), QPoint(bitmap->bearingX, bitmap->bearingY),
                           bitmap->isColor, bitmap->isColor ? GlyphAtlasKind::color : GlyphAtlasKind::grayscale};
    // Only successes are cached, so a failure is retried on the next lookup.
    glyphCache.emplace(key, entry);
    return entry;
}

std::optional<CustomGlyphEntry> GlyphEntries::customGlyphEntry(std::uint32_t codePoint, int cellWidthPx,
                                                               int cellHeightPx, double scale, int baseThicknessPx,
                                                               bool antiAlias)
{
    // The key holds the scale rounded to an integer of at least 1. Example: 1.25 and 1.4 both give
    // 1 and share one entry, drawn at the exact scale of the first lookup.
    const CustomGlyphKey key{codePoint,       cellWidthPx, cellHeightPx, baseThicknessPx,
                             std::max(1, int(std::lround(scale))), antiAlias};
    if (auto it = customGlyphCache.find(key); it != customGlyphCache.end()) return it->second;
    const std::optional<QImage> bitmap =
        drawCustomGlyph(codePoint, cellWidthPx, cellHeightPx, scale, baseThicknessPx, antiAlias);
    if (!bitmap) return std::nullopt;
    const int previousSize = grayscaleAtlas.size();
    // The region is exactly the cell, matching the bitmap `drawCustomGlyph` made.
    const std::optional<AtlasRegion> region = grayscaleAtlas.ensureRegion(cellWidthPx, cellHeightPx);
    handleAtlasChange(grayscaleAtlas, previousSize);
    if (!region) return std::nullopt;
    grayscaleAtlas.write(*region, std::span(bitmap->constBits(), std::size_t(bitmap->sizeInBytes())), cellWidthPx,
                         cellHeightPx);
    const CustomGlyphEntry entry{*region, QSize(cellWidthPx, cellHeightPx)};
    customGlyphCache.emplace(key, entry);
    return entry;
}

std::optional<CustomGlyphEntry> GlyphEntries::curlyTileEntry(int thicknessPx, double scale)
{
    // Thickness fills the high 32 bits and scale in thousandths the low ones. Example: thickness 2
    // at scale 1.5 gives (2 << 32) | 1500.
    const std::uint64_t key = (std::uint64_t(unsigned(thicknessPx)) << 32) | std::uint32_t(std::lround(scale * 1000));
    if (auto it = curlyTileCache.find(key); it != curlyTileCache.end()) return it->second;
    const QImage tile = DecorationShapes::curlyTile(thicknessPx, scale);
    if (tile.isNull()) return std::nullopt;
    const int previousSize = grayscaleAtlas.size();
    const std::optional<AtlasRegion> region = grayscaleAtlas.ensureRegion(tile.width(), tile.height());
    handleAtlasChange(grayscaleAtlas, previousSize);
    if (!region) return std::nullopt;
    grayscaleAtlas.write(*region, std::span(tile.constBits(), std::size_t(tile.sizeInBytes())), tile.width(),
                         tile.height());
    const CustomGlyphEntry entry{*region, tile.size()};
    curlyTileCache.emplace(key, entry);
    return entry;
}

void GlyphEntries::handleAtlasChange(const GlyphAtlas& atlas, int previousSize)
{
    // A reset of either atlas drops all three caches, entries placed in the other atlas included.
    // They are placed again on their next lookup.
    if (atlas.didReset()) {
        glyphCache.clear();
        customGlyphCache.clear();
        curlyTileCache.clear();
    } else if (atlas.size() == previousSize) {
        return;
    }
    // Cached rows hold texture coordinates normalised to the old side, or regions now reused.
    if (emptyRowCache) emptyRowCache();
    // Set for both a growth and a reset.
    atlasInvalidatedDuringBuild = true;
}

} // namespace corvix
