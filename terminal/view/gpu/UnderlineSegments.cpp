/*
 * Turns decoration pieces and textured quads into drawable-pixel geometry. renderModeTransform
 * applies a row's doubled width or height, clipRect cuts a rectangle or quad to an optional clip,
 * and quadVertices splits a quad into two triangles. appendUnderlineSegments takes each piece
 * DecorationShapes lays out, flips it to y up, then transforms, clips and appends it as a
 * ColorCell.
 */
#include "terminal/view/gpu/UnderlineSegments.hpp"

#include "terminal/render/DecorationShapes.hpp"

#include <algorithm>
#include <cmath>

namespace corvix {

PixelEdges renderModeTransform(double x0, double y0, double x1, double y1, BufferLine::RenderLineMode mode,
                               double pivotY)
{
    using Mode = BufferLine::RenderLineMode;
    // x doubles from the origin in every mode but single: 10..20 becomes 20..40.
    if (mode != Mode::single) {
        x0 *= 2;
        x1 *= 2;
    }
    if (mode == Mode::doubledTop || mode == Mode::doubledDown) {
        // Each half of a double-height line stretches about the pivot: with pivot 100, y 110
        // becomes 120.
        y0 = 2 * (y0 - pivotY) + pivotY;
        y1 = 2 * (y1 - pivotY) + pivotY;
    }
    // The edges are re-ordered, then narrowed to float.
    return {float(std::min(x0, x1)), float(std::min(y0, y1)), float(std::max(x0, x1)), float(std::max(y0, y1))};
}

std::optional<PixelEdges> clipRect(PixelEdges rect, const std::optional<ClipRect>& clip)
{
    if (!clip) return rect;
    const PixelEdges cut{std::max(rect.x0, clip->left), std::max(rect.y0, clip->bottom), std::min(rect.x1, clip->right),
                         std::min(rect.y1, clip->top)};
    // A rectangle that only touches the clip, or lies outside it, gives nothing.
    if (cut.x1 <= cut.x0 || cut.y1 <= cut.y0) return std::nullopt;
    return cut;
}

std::optional<TexturedEdges> clipRect(TexturedEdges quad, const std::optional<ClipRect>& clip)
{
    if (!clip) return quad;
    const float width = quad.x1 - quad.x0, height = quad.y1 - quad.y0;
    // A degenerate quad is dropped before its width or height divides.
    if (width <= 0 || height <= 0) return std::nullopt;
    const auto cut = clipRect(PixelEdges{quad.x0, quad.y0, quad.x1, quad.y1}, clip);
    if (!cut) return std::nullopt;
    const float du = quad.u1 - quad.u0, dv = quad.v1 - quad.v0;
    // Texture coordinates move in proportion: for x 0..10 over u 0..1, a cut at x 2 gives u0 0.2.
    return TexturedEdges{cut->x0,
                         cut->y0,
                         cut->x1,
                         cut->y1,
                         quad.u0 + du * (cut->x0 - quad.x0) / width,
                         quad.v0 + dv * (cut->y0 - quad.y0) / height,
                         quad.u0 + du * (cut->x1 - quad.x0) / width,
                         quad.v0 + dv * (cut->y1 - quad.y0) / height};
}

std::array<GlyphVertex, 6> quadVertices(const TexturedEdges& quad, GpuFloat4 color)
{
    const GlyphVertex leftBottom{{quad.x0, quad.y0}, {quad.u0, quad.v0}, color};
    const GlyphVertex rightBottom{{quad.x1, quad.y0}, {quad.u1, quad.v0}, color};
    const GlyphVertex leftTop{{quad.x0, quad.y1}, {quad.u0, quad.v1}, color};
    const GlyphVertex rightTop{{quad.x1, quad.y1}, {quad.u1, quad.v1}, color};
    // Both triangles share the rightBottom–leftTop diagonal.
    return {leftBottom, rightBottom, leftTop, rightBottom, rightTop, leftTop};
}

void appendUnderlineSegments(double x0, double x1, int topDown, int thicknessPx, double boundsHeightPx,
                             GpuFloat4 color, UnderlineStyle style, double scale,
                             BufferLine::RenderLineMode renderMode, const std::optional<ClipRect>& clip, double pivotY,
                             std::vector<ColorCell>& output)
{
    DecorationShapes::forEachUnderlinePiece(style, x0, x1, topDown, thicknessPx, scale, [&](int left, int right, int top) {
        // Pieces come y down: in a 600-pixel drawable, top 580 and thickness 2 give a bottom edge
        // at 18 going up.
        const double bottomUp = boundsHeightPx - (top + thicknessPx);
        const auto kept =
            clipRect(renderModeTransform(left, bottomUp, right, bottomUp + thicknessPx, renderMode, pivotY), clip);
        // A piece wholly outside the clip adds nothing.
        if (!kept) return;
        output.push_back({{kept->x0, kept->y0}, {kept->x1 - kept->x0, kept->y1 - kept->y0}, color});
    });
}

} // namespace corvix
