#include "terminal/view/gpu/RowDrawData.hpp"

#include "terminal/render/BoxDrawingRenderer.hpp"
#include "terminal/render/DecorationShapes.hpp"
#include "terminal/render/PicturePlaceholder.hpp"
#include "terminal/render/PixelGrid.hpp"
#include "terminal/render/PowerlineRenderer.hpp"
#include "terminal/view/gpu/UnderlineSegments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvix {

RowPlacement::RowPlacement(double boundsHeight, QSizeF cellSize, double scale, double rowTopDown)
    : boundsHeight(boundsHeight), cellWidth(cellSize.width()), cellHeight(cellSize.height()), scale(scale),
      rowBottom(boundsHeight - rowTopDown - cellSize.height()), rowTop(boundsHeight - rowTopDown)
{
}

QRectF RowPlacement::up(const QRectF& down) const
{
    return QRectF(down.left(), boundsHeight - down.bottom(), down.width(), down.height());
}

namespace {

using Mode = BufferLine::RenderLineMode;

// What every record of one row goes through: the render mode's transform and the row's clip.
struct RowOutput {
    RowDrawData& data;
    Mode mode;
    std::optional<ClipRect> clip;
    double pivot;

    void color(std::vector<ColorCell>& into, double x0, double y0, double x1, double y1, GpuFloat4 color) const
    {
        clipped(into, renderModeTransform(x0, y0, x1, y1, mode, pivot), color);
    }
    // A rectangle already in the row's transformed space.
    void clipped(std::vector<ColorCell>& into, PixelEdges rect, GpuFloat4 color) const
    {
        const auto edges = clipRect(rect, clip);
        if (!edges) return;
        into.push_back({{edges->x0, edges->y0}, {edges->x1 - edges->x0, edges->y1 - edges->y0}, color});
    }

    // A quad showing atlas `region`; the atlas keeps glyphs bottom scan line first.
    void glyph(std::vector<TextCell>& into, double x0, double y0, double x1, double y1, const AtlasRegion& region,
               int side, GpuFloat4 color) const
    {
        texturedQuad(into, renderModeTransform(x0, y0, x1, y1, mode, pivot), region, side, color);
    }
    // The same, already in the row's transformed space.
    void texturedQuad(std::vector<TextCell>& into, PixelEdges e, const AtlasRegion& region, int side,
                      GpuFloat4 color, float under = -1) const
    {
        const float s = float(side);
        const auto quad = clipRect(TexturedEdges{e.x0, e.y0, e.x1, e.y1, region.x / s, region.y / s,
                                                 (region.x + region.width) / s, (region.y + region.height) / s},
                                   clip);
        if (!quad) return;
        into.push_back({{quad->x0, quad->y0},
                        {quad->x1 - quad->x0, quad->y1 - quad->y0},
                        {quad->u0, quad->v0},
                        {quad->u1 - quad->u0, quad->v1 - quad->v0},
                        color,
                        under});
    }

    // The part `piece` (points, y down) of a picture laid out at `picture`, from a texture that
    // holds the picture bottom row first.
    void image(std::vector<ImageDraw>& into, const GpuObjectRef& texture, const QRectF& picture, const QRectF& piece,
               const RowPlacement& at) const
    {
        if (piece.isEmpty() || picture.isEmpty()) return;
        const QRectF uv((piece.left() - picture.left()) / picture.width(),
                        (picture.bottom() - piece.bottom()) / picture.height(), piece.width() / picture.width(),
                        piece.height() / picture.height());
        if (auto draw = imageDraw(texture, at.up(piece), uv, mode, clip, pivot, at.scale))
            into.push_back(std::move(*draw));
    }

    // The shapes of a picture's place that shows no picture, from the white texel `white`: one
    // draw for the placeholders that follow one another in a layer (every cell of a placement).
    void placeholder(std::vector<ImageDraw>& into, const GpuObjectRef& white, const RenderImage& image,
                     const RenderFrame& frame, const RowPlacement& at) const
    {
        const PicturePlaceholder::Shapes shapes =
            PicturePlaceholder::shapes(image, frame.foreground, frame.background, at.scale);
        if (shapes.count == 0) return;
        if (into.empty() || into.back().texture != white) into.push_back({white, {}});
        std::vector<GlyphVertex>& vertices = into.back().vertices;
        for (const PicturePlaceholder::Shape& shape : shapes) {
            // Drawable pixels, y up, through the row's render mode.
            PicturePlaceholder::Shape placed = shape;
            for (int i = 0; i < placed.count; i++) {
                const QPointF p = placed.points[size_t(i)];
                const double x = p.x() * at.scale, y = (at.boundsHeight - p.y()) * at.scale;
                const PixelEdges moved = renderModeTransform(x, y, x, y, mode, pivot);
                placed.points[size_t(i)] = QPointF(moved.x0, moved.y0);
            }
            if (clip)
                placed = PicturePlaceholder::clipped(
                    placed, QRectF(QPointF(clip->left, clip->bottom), QPointF(clip->right, clip->top)));
            const GpuFloat4 color = colorToSIMD(shape.color);
            const auto vertex = [&](int i) {
                const QPointF p = placed.points[size_t(i)];
                return GlyphVertex{{float(p.x()), float(p.y())}, {0.5f, 0.5f}, color};
            };
            for (int i = 1; i + 1 < placed.count; i++) {
                vertices.push_back(vertex(0));
                vertices.push_back(vertex(i));
                vertices.push_back(vertex(i + 1));
            }
        }
    }
};

} // namespace

RowDrawBuilder::RowDrawBuilder(TerminalFonts& fonts, GlyphEntries& glyphs, const GlyphAtlas& grayscaleAtlas,
                               const GlyphAtlas& colorAtlas, GpuImageTextures& images)
    : fonts(fonts), glyphs(glyphs), grayscaleAtlas(grayscaleAtlas), colorAtlas(colorAtlas), images(images)
{
}

RowDrawData RowDrawBuilder::build(const RenderRow& row, const RenderFrame& frame, double scale)
{
    RowDrawData data;
    const ViewLineInfo& info = row.info;
    // Records count y up from the drawable's bottom edge, which is as many whole pixels below the
    // top as the surface is high: the row's edges are the painter's, rounded from the top.
    const int boundsHeightPx = PixelGrid::extent(frame.viewHeight, scale);
    const RowPlacement at(boundsHeightPx / scale, frame.cellSize, scale, row.top);
    const double cw = at.cellWidth;
    const double ch = at.cellHeight;
    const int rowTopDownPx = PixelGrid::edge(row.top, scale);
    const double rowBottomPx = boundsHeightPx - PixelGrid::edge(row.top + ch, scale);
    const double rowHeightPx = boundsHeightPx - rowTopDownPx - rowBottomPx;
    const int cellWidthPx = std::max(1, int(std::round(cw * scale)));
    const int cellHeightPx = std::max(1, int(std::round(ch * scale)));
    const double viewWidthPx = frame.viewWidth * scale;
    const Mode mode = row.mode;

    // Font metrics are y down: the underline lies this far below the baseline.
    const QFontMetricsF& normal = fonts.faceMetrics(FontFace::normal);
    const double lineWidth = normal.lineWidth();
    const double underlinePosition = normal.underlinePos();
    const int underlineThicknessPx = DecorationShapes::lineThicknessPx(lineWidth, scale);
    const double baseline =
        at.boundsHeight - PixelGrid::baseline(row.top, ch, std::ceil(normal.descent() + normal.leading()), scale);

    std::optional<ClipRect> clip;
    double pivot = 0;
    if (mode == Mode::doubledTop || mode == Mode::doubledDown) {
        clip = ClipRect{0, float(rowBottomPx), float(viewWidthPx), float(rowBottomPx + rowHeightPx)};
        pivot = mode == Mode::doubledTop ? rowBottomPx + rowHeightPx : rowBottomPx;
    }
    const RowOutput out{data, mode, clip, pivot};
    // A y-up coordinate rounded to the pixel the painter rounds its y-down one to.
    const auto roundDown = [boundsHeightPx](double yUp) { return boundsHeightPx - std::round(boundsHeightPx - yUp); };

    // Custom glyphs: line art drawn to the cell's own pixels.
    const int side = grayscaleAtlas.size();
    const bool antiAlias = frame.antiAliasCustomBlockGlyphs;
    const double oy = rowBottomPx;
    if (!info.boxDrawings.empty()) {
        const int thickness = BoxDrawingRenderer::baseThicknessPx(scale, lineWidth);
        const double h = antiAlias ? rowHeightPx : cellHeightPx;
        for (const BoxDrawingRenderItem& item : info.boxDrawings) {
            const int w = cellWidthPx * item.columnWidth;
            const auto entry = glyphs.customGlyphEntry(item.codePoint, w, cellHeightPx, scale, thickness, false);
            if (!entry) continue;
            const double x = double(item.column) * cellWidthPx;
            out.glyph(data.glyphCellsGray, x, oy, x + w, oy + h, entry->region, side, colorToSIMD(item.foregroundColor));
        }
    }
    for (const BlockElementRenderItem& item : info.blockElements) {
        const int w = antiAlias ? std::max(1, int(std::round(cw * scale * item.columnWidth)))
                                : cellWidthPx * item.columnWidth;
        const auto entry = glyphs.customGlyphEntry(item.codePoint, w, cellHeightPx, scale, 0, antiAlias);
        if (!entry) continue;
        const double x = antiAlias ? item.column * cw * scale : double(item.column) * cellWidthPx;
        const double width = antiAlias ? cw * scale * item.columnWidth : double(w);
        const double y = antiAlias ? rowBottomPx : oy;
        out.glyph(data.glyphCellsGray, x, y, x + width, y + cellHeightPx, entry->region, side,
                  colorToSIMD(item.foregroundColor));
    }
    for (const PowerlineRenderItem& item : info.powerlineGlyphs) {
        const auto entry =
            glyphs.customGlyphEntry(item.codePoint, cellWidthPx * item.columnWidth, cellHeightPx, scale, 0, true);
        if (!entry) continue;
        const GpuFloat4 color = colorToSIMD(item.foregroundColor);
        const double x = double(item.column) * cellWidthPx;
        const double x1 = x + entry->size.width();
        const double y1 = oy + entry->size.height();
        out.glyph(data.glyphCellsGray, x, oy, x1, y1, entry->region, side, color);
        const PixelEdges t = renderModeTransform(x, oy, x1, y1, mode, pivot);
        if (const auto join = PowerlineRenderer::devicePixelJoinRect(
                item.codePoint, QRectF(t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0)))
            out.clipped(data.powerlineJoinCells,
                        {float(join->left()), float(join->top()), float(join->right()), float(join->bottom())}, color);
    }

    // Backgrounds: the selection's, else the run's.
    for (const ViewLineSegment& segment : info.segments) {
        for (const TextRun& run : segment.runs) {
            const TextAttributes& a = run.attributes;
            // The payload resolves the default background to the native colour, which the frame is
            // cleared with: a run in it has no background of its own. A selection's always counts.
            if (!a.selectionBackground && (!a.background.isValid() || a.background == frame.background)) continue;
            const QColor background = a.selectionBackground ? *a.selectionBackground : a.background;
            const int startCol = segment.column + run.firstOrdinal * segment.columnWidth;
            const int endCol = segment.column + (run.lastOrdinal + 1) * segment.columnWidth;
            if (endCol <= startCol) continue;
            const double x0 = startCol * cw * scale;
            double x1 = endCol * cw * scale;
            // A coloured background reaching the last column runs on to the view's right edge.
            if (endCol >= frame.cols) x1 = std::max(x1, viewWidthPx);
            out.color(data.backgroundCells, x0, rowBottomPx, x1, rowBottomPx + rowHeightPx, colorToSIMD(background));
        }
    }

    // Attached pictures: each strip shows the part of its picture that falls inside it.
    const auto attach = [&](const std::vector<RenderImage>& list, std::vector<ImageDraw>& into) {
        for (const RenderImage& image : list) {
            if (!image.picture) {
                if (const GpuObjectRef& white = images.white()) out.placeholder(into, white, image, frame, at);
                continue;
            }
            const GpuImageTexture texture = images.texture(image.picture);
            if (!texture.texture) continue;
            out.image(into, texture.texture, image.target, image.target.intersected(image.clip), at);
        }
    };
    attach(row.imagesBelow, data.underImageDraws);
    attach(row.imagesAbove, data.overImageDraws);
    attach(row.otherImages, data.otherImageDraws);

    // Text, each glyph where and in the face the frame placed it, and its decorations: one stroke
    // across the run's cells. Double-size lines draw their glyphs at the doubled size, not as
    // stretched bitmaps.
    const double glyphScale = mode == Mode::doubledTop || mode == Mode::doubledDown ? 2 : 1;
    const int glyphStretch = mode == Mode::doubleWidth ? 2 : 1;
    for (const ViewLineSegment& segment : info.segments) {
        const double segmentX = segment.column * cw;
        const double advance = segment.columnWidth * cw;
        for (const TextRun& run : segment.runs) {
            const TextAttributes& a = run.attributes;
            const GpuFloat4 textColor = colorToSIMD(a.foreground.isValid() ? a.foreground : frame.foreground);
            // The text's background, which its coverage is blended over as the painter blends it.
            const QColor background = a.selectionBackground ? *a.selectionBackground
                                      : a.background.isValid() ? a.background
                                                               : frame.background;
            const GpuFloat4 under = colorToSIMD(background);
            const float underLuminance = 0.2126f * under.x + 0.7152f * under.y + 0.0722f * under.z;
            for (const PlacedGlyphs& part : run.glyphs) {
                const DeviceFace& face = glyphs.deviceFace(part.font, scale * glyphScale, glyphStretch);
                for (qsizetype i = 0; i < part.glyphs.size(); i++) {
                    const auto entry = glyphs.glyphEntry(face, part.glyphs[i]);
                    if (!entry || entry->size.isEmpty()) continue;
                    // The pen position goes through the row's transform; the glyph, drawn at the
                    // size it shows at, does not. Offsets are y down from the baseline; up here.
                    const QPointF offset = part.offsets[i];
                    const double penX =
                        (segmentX + (run.firstOrdinal + part.ordinals[i]) * advance + offset.x()) * scale;
                    const double penY = (baseline - offset.y()) * scale;
                    const PixelEdges pen = renderModeTransform(penX, penY, penX, penY, mode, pivot);
                    // Bitmaps stand on whole pixels as the painter puts them (x floored, y rounded
                    // y down, so that a pen half-way between two pixels goes the same way): never
                    // resampled.
                    const bool gray = entry->atlasKind == GlyphAtlasKind::grayscale;
                    const float x0 = float(gray ? std::floor(pen.x0) : PixelGrid::picturePenPixel(pen.x0)) +
                                     float(entry->bearing.x());
                    const float y0 = float(roundDown(pen.y0)) + float(entry->bearing.y());
                    out.texturedQuad(gray ? data.glyphCellsGray : data.glyphCellsColor,
                                     {x0, y0, x0 + float(entry->size.width()), y0 + float(entry->size.height())},
                                     entry->region, gray ? side : colorAtlas.size(), glyphColor(*entry, textColor),
                                     face.textGamma ? underLuminance : -1.f);
                }
            }
            if (!a.hasDecorations() || run.lastOrdinal < run.firstOrdinal) continue;
            const double left = segmentX + run.firstOrdinal * advance;
            const double right = segmentX + (run.lastOrdinal + 1) * advance;
            // The shapes are laid y down, as the painter lays them, and turned y up here.
            const double x0 = left * scale, x1 = right * scale;
            // The baseline is a whole pixel row.
            const int baselineDown = int(std::lround((at.boundsHeight - baseline) * scale));
            if (a.underlineStyle == UnderlineStyle::curly) {
                const auto tile = glyphs.curlyTileEntry(underlineThicknessPx, scale);
                const double centre = DecorationShapes::underlineCentrePx(baselineDown, underlinePosition, scale);
                const int first = int(std::lround(x0)), last = int(std::lround(x1));
                if (tile && last > first) {
                    const int top = DecorationShapes::curlyTileTop(centre, tile->size.height());
                    const double bottomUp = boundsHeightPx - (top + tile->size.height());
                    const int period = tile->size.width();
                    const GpuFloat4 color = colorToSIMD(a.underlineColor.value_or(frame.foreground));
                    for (int x = first; x < last; x += period) {
                        // The last period cut at the run's end, its texture with it.
                        AtlasRegion region = tile->region;
                        region.width = std::min(period, last - x);
                        out.glyph(data.glyphCellsGray, x, bottomUp, x + region.width, bottomUp + tile->size.height(),
                                  region, side, color);
                    }
                }
            } else if (a.underlineStyle != UnderlineStyle::none) {
                const GpuFloat4 color = colorToSIMD(a.underlineColor.value_or(frame.foreground));
                const double centre = DecorationShapes::underlineCentrePx(baselineDown, underlinePosition, scale);
                appendUnderlineSegments(x0, x1, DecorationShapes::lineTopPx(centre, underlineThicknessPx),
                                        underlineThicknessPx, boundsHeightPx, color, a.underlineStyle, scale, mode,
                                        clip, pivot, data.decorationCells);
            }
            // The engine knows one strikethrough style: a single line through the x-height.
            if (a.strikethrough) {
                const GpuFloat4 color = colorToSIMD(a.strikethroughColor.value_or(frame.foreground));
                const QFontMetricsF& runFont = fonts.faceMetrics(a.face);
                const int thickness = DecorationShapes::lineThicknessPx(runFont.lineWidth(), scale);
                const double centre =
                    DecorationShapes::strikethroughCentrePx(baselineDown, runFont.xHeight(), thickness, scale);
                appendUnderlineSegments(x0, x1, DecorationShapes::lineTopPx(centre, thickness), thickness,
                                        boundsHeightPx, color, UnderlineStyle::single, scale, mode, clip, pivot,
                                        data.decorationCells);
            }
        }
    }

    // Placeholder cells: each shows its own piece of the placement's aspect-fitted picture.
    attach(row.placeholders, data.placeholderImageDraws);
    return data;
}

} // namespace corvix
