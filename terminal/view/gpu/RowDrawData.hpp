#pragma once

// One screen row as GPU records: backgrounds, custom and text glyphs, decorations and image
// quads, placed on the pixel grid from the view's render payload.

#include "terminal/render/RenderFrame.hpp"
#include "terminal/render/TerminalFonts.hpp"
#include "terminal/view/gpu/GlyphEntries.hpp"
#include "terminal/view/gpu/GpuImageTextures.hpp"
#include "terminal/view/gpu/GpuRecords.hpp"

#include <vector>

namespace corvix {

// A row's records: the lists of a frame's, which aggregated drawing appends row by row.
using RowDrawData = FrameDrawData;

// Where a row lies in the drawable. The view's payload is in points, y down; records are drawable
// pixels, y up from the bottom edge. This is the one place that turns one into the other.
struct RowPlacement {
    double boundsHeight = 0; // the view's height in points
    double cellWidth = 0;
    double cellHeight = 0;
    double scale = 1; // drawable pixels per point
    // The row's bottom and top edges in y-up points, from its top edge in y-down points.
    double rowBottom = 0;
    double rowTop = 0;

    RowPlacement(double boundsHeight, QSizeF cellSize, double scale, double rowTopDown);
    // A y-down rectangle in points as a y-up one (QRectF's top is then its lower edge).
    QRectF up(const QRectF& down) const;
};

// Builds the records of a frame's rows with the renderer's caches: glyph and custom glyph
// entries, image textures. Keeps nothing of its own between rows. GUI thread only.
class RowDrawBuilder {
public:
    RowDrawBuilder(TerminalFonts& fonts, GlyphEntries& glyphs, const GlyphAtlas& grayscaleAtlas,
                   const GlyphAtlas& colorAtlas, GpuImageTextures& images);

    // One row of a frame, at `scale` drawable pixels per point.
    RowDrawData build(const RenderRow& row, const RenderFrame& frame, double scale);

private:
    TerminalFonts& fonts;
    GlyphEntries& glyphs;
    const GlyphAtlas& grayscaleAtlas;
    const GlyphAtlas& colorAtlas;
    GpuImageTextures& images;
};

} // namespace corvix
