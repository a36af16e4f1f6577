#include "terminal/view/gpu/CursorDrawData.hpp"

#include "terminal/render/DecorationShapes.hpp"
#include "terminal/render/PixelGrid.hpp"
#include "terminal/render/PowerlineRenderer.hpp"
#include "terminal/view/gpu/GlyphEntries.hpp"
#include "terminal/view/gpu/UnderlineSegments.hpp"

#include <algorithm>
#include <cmath>

namespace corvix {

namespace {

void appendQuad(std::vector<ColorVertex>& out, float x0, float y0, float x1, float y1, GpuFloat4 color)
{
    const ColorVertex leftBottom{{x0, y0}, {}, color};
    const ColorVertex rightBottom{{x1, y0}, {}, color};
    const ColorVertex leftTop{{x0, y1}, {}, color};
    const ColorVertex rightTop{{x1, y1}, {}, color};
    out.insert(out.end(), {leftBottom, rightBottom, leftTop, rightBottom, rightTop, leftTop});
}

// `quad` (texture coordinates of its full extent) cut to `clip`; nothing when nothing is left.
void appendGlyphQuad(std::vector<GlyphVertex>& out, const TexturedEdges& quad, const ClipRect& clip, GpuFloat4 color)
{
    const std::optional<TexturedEdges> cut = clipRect(quad, clip);
    if (!cut) return;
    const std::array<GlyphVertex, 6> vertices = quadVertices(*cut, color);
    out.insert(out.end(), vertices.begin(), vertices.end());
}

// A region's texture coordinates in an atlas of `side` pixels: v = 0 is the first stored row,
// which the atlas keeps at the bottom.
TexturedEdges regionQuad(double x0, double y0, double x1, double y1, const AtlasRegion& region, int side)
{
    const float s = float(side);
    return {float(x0),
            float(y0),
            float(x1),
            float(y1),
            float(region.x) / s,
            float(region.y) / s,
            float(region.x + region.width) / s,
            float(region.y + region.height) / s};
}

} // namespace

CursorDrawData buildCursorDrawData(const RenderCursor& cursor, const RenderFrame& frame, TerminalFonts& fonts,
                                   GlyphEntries& entries, const GlyphAtlas& grayscale,
                                   const GlyphAtlas& color, double scale)
{
    CursorDrawData out;
    const double widthFactor = cursor.widthFactor;
    const int charWidth = cursor.columnWidth;
    const int column = cursor.col;
    const double cellWidth = frame.cellSize.width();
    const double cellHeight = frame.cellSize.height();
    // The cell's pixels as the rows have them (y down), turned y up from the drawable's bottom.
    const int boundsHeightPx = PixelGrid::extent(frame.viewHeight, scale);
    const double cellTop = (cursor.row - frame.bufferOffset) * cellHeight;
    const QRect cell = PixelGrid::cellRect(frame.cellSize, scale, cellTop, column, charWidth, int(widthFactor));
    const double x0 = cell.left();
    const double x1 = cell.left() + cell.width();
    const double y0 = boundsHeightPx - (cell.top() + cell.height());
    const double y1 = boundsHeightPx - cell.top();
    const GpuFloat4 caretColor = colorToSIMD(cursor.color);
    auto quad = [&](double left, double bottom, double right, double top) {
        appendQuad(out.colorVertices, float(left), float(bottom), float(right), float(top), caretColor);
    };

    if (!cursor.focused) {
        // The outline the caret draws, on the cell's pixels (y down there, y up here).
        for (const QRect& edge : DecorationShapes::hollowCursorEdges(cell, scale)) {
            if (edge.isEmpty()) continue;
            quad(edge.left(), boundsHeightPx - (edge.bottom() + 1), edge.right() + 1, boundsHeightPx - edge.top());
        }
        return out;
    }
    const double thin = std::max(2 * scale, 1.0);
    switch (cursor.style) {
    case CursorStyle::blinkUnderline:
    case CursorStyle::steadyUnderline:
        quad(x0, y0, x1, y0 + thin);
        return out;
    case CursorStyle::blinkBar:
    case CursorStyle::steadyBar:
        quad(x0, y0, x0 + thin, y1);
        return out;
    case CursorStyle::blinkBlock:
    case CursorStyle::steadyBlock:
        quad(x0, y0, x1, y1);
        break;
    }

    const GpuFloat4 textColor = colorToSIMD(cursor.textColor);
    const ClipRect block{float(x0), float(y0), float(x1), float(y1)};
    // The solid separators a block draws as the row draws them, not from the font.
    if (cursor.powerlineCodePoint) {
        const int cellWidthPx = std::max(1, int(std::lround(x1 - x0)));
        const int cellHeightPx = std::max(1, int(std::lround(cellHeight * scale)));
        const std::optional<CustomGlyphEntry> entry =
            entries.customGlyphEntry(*cursor.powerlineCodePoint, cellWidthPx, cellHeightPx, scale, 0, true);
        if (entry) {
            appendGlyphQuad(out.glyphVerticesGray,
                            regionQuad(x0, y0, x0 + entry->size.width(), y0 + entry->size.height(), entry->region,
                                       grayscale.size()),
                            block, textColor);
        }
        return out;
    }

    // The cell's character in the faces and places the frame chose for it.
    const QFontMetricsF& normal = fonts.faceMetrics(FontFace::normal);
    const double baselineY = boundsHeightPx / scale -
                             PixelGrid::baseline(cellTop, cellHeight, std::ceil(normal.descent() + normal.leading()), scale);
    // As the row draws them: at twice the size on a double-height line (the half the row shows),
    // stretched on a double-width one, the pen through the row's transform.
    using Mode = BufferLine::RenderLineMode;
    const double glyphScale = cursor.mode == Mode::doubledTop || cursor.mode == Mode::doubledDown ? 2 : 1;
    const int glyphStretch = cursor.mode == Mode::doubleWidth ? 2 : 1;
    const double pivot = cursor.mode == Mode::doubledTop ? y1 : y0;
    for (const PlacedGlyphs& part : cursor.glyphs) {
        const DeviceFace& face = entries.deviceFace(part.font, scale * glyphScale, glyphStretch);
        for (qsizetype i = 0; i < part.glyphs.size(); ++i) {
            const std::optional<GlyphEntry> entry = entries.glyphEntry(face, part.glyphs[i]);
            if (!entry || entry->size.isEmpty()) continue;
            // Offsets are y down from the baseline. The bitmap stands on whole pixels as the row's
            // text does (pen x floored, y rounded y down).
            const double penX = (cellWidth * column + part.offsets[i].x()) * scale;
            const double penY = (baselineY - part.offsets[i].y()) * scale;
            const PixelEdges pen = renderModeTransform(penX, penY, penX, penY, cursor.mode, pivot);
            const bool colour = entry->atlasKind == GlyphAtlasKind::color;
            const double left =
                (colour ? PixelGrid::picturePenPixel(pen.x0) : std::floor(pen.x0)) + entry->bearing.x();
            const double bottom = boundsHeightPx - std::round(boundsHeightPx - pen.y0) + entry->bearing.y();
            const double right = left + entry->size.width();
            const double top = bottom + entry->size.height();
            const GlyphAtlas& atlas = entry->atlasKind == GlyphAtlasKind::color ? color : grayscale;
            appendGlyphQuad(entry->atlasKind == GlyphAtlasKind::color ? out.glyphVerticesColor : out.glyphVerticesGray,
                            regionQuad(left, bottom, right, top, entry->region, atlas.size()), block,
                            glyphColor(*entry, textColor));
        }
    }
    return out;
}

} // namespace corvix
