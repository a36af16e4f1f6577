#pragma once

#include "terminal/render/TerminalFonts.hpp"
#include "terminal/render/TerminalRenderer.hpp"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRawFont>

#include <vector>

class QPainter;

namespace corvix {

class TerminalFonts;

// Draws one face's placed glyphs in the pen's colour: each at its cell's left edge
// (`x0 + ordinal * cellAdvance`, `x0` the run's first cell) plus its offset, on `baseline`.
// Glyphs of a colour-bitmap face keep their own colours and come from ColourGlyphCache.
// `positions` is scratch space.
void drawPlacedGlyphs(QPainter& painter, const PlacedGlyphs& part, double x0, double cellAdvance, double baseline,
                      QList<QPointF>& positions);

// Draws frames with a QPainter: the rows a dirty rectangle touches, each with its backgrounds,
// images below the text, box, block and Powerline glyphs, text placed cell by cell, underlines
// and strikethroughs, placeholder pieces, and images above the text. The cursor is not drawn
// here: on this path it is a widget of its own over the cell (the caret).
class PainterRenderer final : public TerminalRenderer {
public:
    explicit PainterRenderer(TerminalFonts& fonts) : fonts_(fonts) {}

    // Where frames are drawn; set for the length of one paint pass.
    void setPainter(QPainter* painter) { painter_ = painter; }
    void render(const RenderFrame& frame) override;

    // Strokes a run's underlines and strikethroughs from `start` (the left edge of its first
    // cell, on the baseline) across `width` points: one stroke per run, so patterns and waves
    // run on unbroken over the run's cells, wide ones included.
    void drawRunAttributes(QPainter& painter, const RenderFrame& frame, const TextAttributes& attributes, QPointF start,
                           double width);
    void drawBoxDrawings(QPainter& painter, const RenderFrame& frame, const std::vector<BoxDrawingRenderItem>& items,
                         double lineTop);
    void drawBlockElements(QPainter& painter, const RenderFrame& frame,
                           const std::vector<BlockElementRenderItem>& items, double lineTop);
    void drawPowerlineGlyphs(QPainter& painter, const RenderFrame& frame, const std::vector<PowerlineRenderItem>& items,
                             double lineTop, BufferLine::RenderLineMode mode);

private:
    void drawRow(QPainter& painter, const RenderFrame& frame, const RenderRow& row);
    // Pictures, and the placeholders of those that cannot be drawn (`PicturePlaceholder`).
    void drawImages(QPainter& painter, const RenderFrame& frame, const std::vector<RenderImage>& images);

    TerminalFonts& fonts_;
    QPainter* painter_ = nullptr;
    // Glyph positions of one run, kept between runs so that drawing allocates no more per run.
    QList<QPointF> positions_;
    // The curly underline's period in the colour it was last drawn in.
    QImage curlyTile_;
    QColor curlyColor_;
    int curlyThickness_ = 0;
    double curlyScale_ = 0;
};

} // namespace corvix
