// Drawing frames with a QPainter, from the row model: every glyph where and in the face the
// frame placed it.
#include "terminal/view/PainterRenderer.hpp"

#include "terminal/render/BlockElementRenderer.hpp"
#include "terminal/render/BoxDrawingRenderer.hpp"
#include "terminal/render/DecorationShapes.hpp"
#include "terminal/render/PicturePlaceholder.hpp"
#include "terminal/render/PixelGrid.hpp"
#include "terminal/render/PowerlineRenderer.hpp"
#include "terminal/render/TerminalFonts.hpp"
#include "terminal/view/ColourGlyphCache.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <optional>
#include <utility>

namespace corvix {

namespace {

// Draws a part of a colour-bitmap face (emoji) from the shared cache of pictures, drawn at the
// size and device scale they show at and standing on whole device pixels as the GL path puts
// them (pen x floored, y rounded). False, drawing nothing, for a face of outlines or a transform
// that is no plain scale: the painter draws those.
bool drawColourPictures(QPainter& painter, const PlacedGlyphs& part, double x0, double cellAdvance, double baseline)
{
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale) return false;
    // A double-width line is as tall as any other and twice as wide: its glyphs are stretched.
    const double scale = device.m22();
    if (!(scale > 0)) return false;
    const int xStretch = int(std::lround(device.m11() / scale));
    if (xStretch < 1 || std::abs(device.m11() - xStretch * scale) > 1e-6 * scale) return false;
    ColourGlyphCache& cache = ColourGlyphCache::shared();
    const DeviceFace* face = cache.colourFace(part.font, scale, xStretch);
    if (!face) return false;
    // Device pixels from here on: the pictures are drawn as they are, never resampled.
    const QTransform world = painter.worldTransform();
    painter.setWorldTransform(device.inverted() * world);
    for (qsizetype i = 0; i < part.glyphs.size(); i++) {
        const GlyphImage picture = cache.picture(*face, part.glyphs[i]);
        if (picture.image.isNull()) continue;
        const QPointF pen = device.map(
            QPointF(x0 + part.ordinals[i] * cellAdvance + part.offsets[i].x(), baseline + part.offsets[i].y()));
        // The bearings are y up from the pen to the picture's lower-left corner.
        const int left = PixelGrid::picturePenPixel(pen.x()) + picture.bearingX;
        const int top = int(std::round(pen.y())) - picture.bearingY - picture.image.height();
        painter.drawImage(QPoint(left, top), picture.image);
    }
    painter.setWorldTransform(world);
    return true;
}

} // namespace

void drawPlacedGlyphs(QPainter& painter, const PlacedGlyphs& part, double x0, double cellAdvance, double baseline,
                      QList<QPointF>& positions)
{
    if (part.glyphs.isEmpty()) return;
    if (drawColourPictures(painter, part, x0, cellAdvance, baseline)) return;
    positions.resize(part.glyphs.size());
    for (qsizetype i = 0; i < part.glyphs.size(); i++)
        positions[i] = QPointF(x0 + part.ordinals[i] * cellAdvance + part.offsets[i].x(), baseline + part.offsets[i].y());
    QGlyphRun run;
    run.setRawFont(part.font);
    run.setGlyphIndexes(part.glyphs);
    run.setPositions(positions);
    painter.drawGlyphRun(QPointF(0, 0), run);
}

void PainterRenderer::render(const RenderFrame& frame)
{
    if (!painter_) return;
    // The view's background shows wherever no cell paints its own.
    painter_->fillRect(frame.dirtyRect, frame.background);
    for (const RenderRow& row : frame.rows) drawRow(*painter_, frame, row);
}

void PainterRenderer::drawRow(QPainter& painter, const RenderFrame& frame, const RenderRow& row)
{
    const QSizeF cell = frame.cellSize;
    const double cw = cell.width();
    const double h = cell.height();
    const double lineTop = row.top;
    const double lineBottom = lineTop + h;
    const int cols = frame.cols;
    const ViewLineInfo& info = row.info;

    const BufferLine::RenderLineMode mode = row.mode;
    painter.save();
    switch (mode) {
    case BufferLine::RenderLineMode::single: break;
    case BufferLine::RenderLineMode::doubleWidth: painter.scale(2, 1); break;
    case BufferLine::RenderLineMode::doubledTop:
    case BufferLine::RenderLineMode::doubledDown: {
        // Text twice the size, of which the row shows its upper or its lower half.
        const double pivot = mode == BufferLine::RenderLineMode::doubledTop ? lineTop : lineBottom;
        painter.setClipRect(QRectF(0, lineTop, frame.dirtyRect.width(), h));
        painter.translate(0, pivot);
        painter.scale(2, 2);
        painter.translate(0, -pivot);
        break;
    }
    }

    // Backgrounds, without anti-aliasing; a run reaching the last column carries its colour to
    // the view's right edge.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const ViewLineSegment& segment : info.segments) {
        for (const TextRun& run : segment.runs) {
            const TextAttributes& a = run.attributes;
            const QColor& bg = a.selectionBackground ? *a.selectionBackground : a.background;
            if (bg == frame.background) continue;
            const int start = segment.column + run.firstOrdinal * segment.columnWidth;
            const int end = segment.column + (run.lastOrdinal + 1) * segment.columnWidth;
            if (end <= start) continue;
            const double right = end >= cols ? std::max(double(frame.viewWidth), cw * end) : cw * end;
            painter.fillRect(QRectF(cw * start, lineTop, right - cw * start, h), bg);
        }
    }

    drawImages(painter, frame, row.imagesBelow);

    if (!info.boxDrawings.empty()) drawBoxDrawings(painter, frame, info.boxDrawings, lineTop);
    if (!info.blockElements.empty()) drawBlockElements(painter, frame, info.blockElements, lineTop);
    if (!info.powerlineGlyphs.empty()) drawPowerlineGlyphs(painter, frame, info.powerlineGlyphs, lineTop, mode);

    // Text.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, frame.fontSmoothing);
    const QFontMetricsF& metrics = fonts_.faceMetrics(FontFace::normal);
    const double baseline =
        PixelGrid::baseline(lineTop, h, std::ceil(metrics.descent() + metrics.leading()), frame.devicePixelRatio);
    for (const ViewLineSegment& segment : info.segments) {
        const double x0 = cw * segment.column;
        const double advance = cw * segment.columnWidth;
        for (const TextRun& run : segment.runs) {
            const TextAttributes& a = run.attributes;
            painter.setPen(a.foreground.isValid() ? a.foreground : frame.foreground);
            const double runX = x0 + run.firstOrdinal * advance;
            for (const PlacedGlyphs& part : run.glyphs) drawPlacedGlyphs(painter, part, runX, advance, baseline, positions_);
            if (a.hasDecorations() && run.lastOrdinal >= run.firstOrdinal) {
                const double left = x0 + run.firstOrdinal * advance;
                drawRunAttributes(painter, frame, a, QPointF(left, baseline), (run.lastOrdinal + 1) * advance + x0 - left);
            }
        }
    }
    drawImages(painter, frame, row.placeholders);
    drawImages(painter, frame, row.imagesAbove);
    drawImages(painter, frame, row.otherImages);
    painter.restore();
}

void PainterRenderer::drawImages(QPainter& painter, const RenderFrame& frame, const std::vector<RenderImage>& images)
{
    // Placeholders come a cell at a time: their two brushes are made once a list, and the
    // painter's state is kept once for a run of them, not for each cell.
    std::optional<std::pair<QBrush, QBrush>> brushes;
    bool placing = false;
    for (const RenderImage& image : images) {
        if (!image.picture) {
            if (!brushes)
                brushes.emplace(PicturePlaceholder::tint(frame.foreground, frame.background),
                                PicturePlaceholder::lines(frame.foreground, frame.background));
            if (!std::exchange(placing, true)) {
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.setPen(Qt::NoPen);
            }
            // Its shapes are cut to the clip already, and stand on whole pixels as the GL path's do.
            for (const PicturePlaceholder::Shape& shape :
                 PicturePlaceholder::shapes(image, frame.foreground, frame.background, frame.devicePixelRatio)) {
                painter.setBrush(shape.color == brushes->first.color() ? brushes->first : brushes->second);
                painter.drawConvexPolygon(shape.points.data(), shape.count);
            }
            continue;
        }
        if (std::exchange(placing, false)) painter.restore();
        // Only the part inside the clip shows: a strip of its row, or a placeholder's cell.
        painter.save();
        painter.setClipRect(image.clip, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(image.target, *image.picture);
        painter.restore();
    }
    if (placing) painter.restore();
}

// ---- Decorations and custom glyphs ------------------------------------------------------------

void PainterRenderer::drawRunAttributes(QPainter& painter, const RenderFrame& frame, const TextAttributes& attributes,
                                        QPointF start, double width)
{
    if (width <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The shapes are device pixels of an unstretched row: the row's own transform (double width,
    // double height) still applies to them, as on the GL path.
    const double scale = frame.devicePixelRatio;
    painter.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale) * painter.worldTransform());
    const double x0 = start.x() * scale;
    const double x1 = (start.x() + width) * scale;
    const auto fill = [&](const QColor& color) {
        return [&painter, color](int left, int right, int top, int thickness) {
            painter.fillRect(QRect(left, top, right - left, thickness), color);
        };
    };

    const QFontMetricsF& normal = fonts_.faceMetrics(FontFace::normal);
    // The baseline is a whole pixel row.
    const int baselinePx = int(std::lround(start.y() * scale));
    const UnderlineStyle style = attributes.underlineStyle;
    if (style != UnderlineStyle::none) {
        const QColor color = attributes.underlineColor.value_or(frame.foreground);
        const int t = DecorationShapes::lineThicknessPx(normal.lineWidth(), scale);
        // The underline sits this far below the baseline (y grows downward).
        const double centre = DecorationShapes::underlineCentrePx(baselinePx, normal.underlinePos(), scale);
        if (style == UnderlineStyle::curly) {
            if (curlyTile_.isNull() || curlyColor_ != color || curlyThickness_ != t || curlyScale_ != scale) {
                curlyTile_ = DecorationShapes::curlyTile(t, scale);
                QPainter tint(&curlyTile_);
                tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tint.fillRect(curlyTile_.rect(), color);
                curlyColor_ = color;
                curlyThickness_ = t;
                curlyScale_ = scale;
            }
            const int left = int(std::lround(x0));
            const int top = DecorationShapes::curlyTileTop(centre, curlyTile_.height());
            painter.setBrushOrigin(left, top);
            painter.fillRect(QRect(left, top, int(std::lround(x1)) - left, curlyTile_.height()), QBrush(curlyTile_));
        } else {
            const auto piece = fill(color);
            DecorationShapes::forEachUnderlinePiece(style, x0, x1, DecorationShapes::lineTopPx(centre, t), t, scale,
                                                    [&](int left, int right, int top) { piece(left, right, top, t); });
        }
    }

    if (attributes.strikethrough) {
        const QColor color = attributes.strikethroughColor.value_or(frame.foreground);
        const QFontMetricsF& runFont = fonts_.faceMetrics(attributes.face);
        const int t = DecorationShapes::lineThicknessPx(runFont.lineWidth(), scale);
        const double centre = DecorationShapes::strikethroughCentrePx(baselinePx, runFont.xHeight(), t, scale);
        const auto piece = fill(color);
        DecorationShapes::forEachUnderlinePiece(UnderlineStyle::single, x0, x1, DecorationShapes::lineTopPx(centre, t),
                                                t, scale, [&](int left, int right, int top) { piece(left, right, top, t); });
    }
    painter.restore();
}

void PainterRenderer::drawBoxDrawings(QPainter& painter, const RenderFrame& frame,
                                      const std::vector<BoxDrawingRenderItem>& items, double lineTop)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double scale = frame.devicePixelRatio;
    const QSizeF cell = frame.cellSize;
    const double cwPx = std::max(1.0, std::round(scale * cell.width()));
    const double ch = std::max(1.0, std::round(scale * cell.height())) / scale;
    const int thickness = BoxDrawingRenderer::baseThicknessPx(scale, fonts_.faceMetrics(FontFace::normal).lineWidth());
    const double oy = PixelGrid::edge(lineTop, scale) / scale;
    for (const BoxDrawingRenderItem& item : items) {
        QColor color = item.foregroundColor;
        color.setAlphaF(std::clamp(color.alphaF(), 0.0f, 1.0f));
        BoxDrawingRenderer::draw(item.codePoint, painter, QPointF(item.column * cwPx / scale, oy),
                                 QSizeF(cwPx * item.columnWidth / scale, ch), scale, color, thickness);
    }
    painter.restore();
}

void PainterRenderer::drawBlockElements(QPainter& painter, const RenderFrame& frame,
                                        const std::vector<BlockElementRenderItem>& items, double lineTop)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, frame.antiAliasCustomBlockGlyphs);
    const QSizeF cell = frame.cellSize;
    for (const BlockElementRenderItem& item : items) {
        const QRectF rect(cell.width() * item.column, lineTop, cell.width() * item.columnWidth, cell.height());
        BlockElementRenderer::draw(item.rects, painter, rect, frame.devicePixelRatio, item.foregroundColor);
    }
    painter.restore();
}

void PainterRenderer::drawPowerlineGlyphs(QPainter& painter, const RenderFrame& frame,
                                          const std::vector<PowerlineRenderItem>& items, double lineTop,
                                          BufferLine::RenderLineMode mode)
{
    const PowerlineRenderer::DeviceScale scale = PowerlineRenderer::deviceScale(mode, frame.devicePixelRatio);
    const QSizeF cell = frame.cellSize;
    for (const PowerlineRenderItem& item : items) {
        const QRectF rect(cell.width() * item.column, lineTop, cell.width() * item.columnWidth, cell.height());
        PowerlineRenderer::draw(item.codePoint, painter, rect, scale, item.foregroundColor);
    }
}

} // namespace corvix
