#pragma once

#include "terminal/render/TerminalFonts.hpp"
#include "terminal/render/TextAttributes.hpp"
#include "terminal/render/ViewLineInfo.hpp"

#include <QString>

#include <vector>

namespace corvix {

// Chooses the face of every glyph a frame draws and places the glyph in its cells: the run's
// face where it has the character, else the face Qt falls back to, the colour emoji face for
// emoji presentation, the run's missing-glyph box (one per cluster) where no face has it; a
// glyph too wide for its cells is shrunk to fit them. GUI thread only.
class GlyphPlacer {
public:
    explicit GlyphPlacer(TerminalFonts& fonts) : fonts_(fonts) {}

    // Places the glyphs of every run of `segment`, with the cells each run covers.
    void place(ViewLineSegment& segment);
    // One cell's text in `face`, in a slot of `columnWidth` cells (ordinal 0): the caret's cell.
    std::vector<PlacedGlyphs> placeCell(const QString& text, FontFace face, int columnWidth);

private:
    void placeCluster(std::vector<PlacedGlyphs>& parts, const QString& text, FontFace face, int ordinal,
                      int columnWidth);
    void placeEmoji(std::vector<PlacedGlyphs>& parts, const QString& text, int ordinal, int columnWidth);
    void add(std::vector<PlacedGlyphs>& parts, const QRawFont& font, quint32 glyph, QPointF offset, int ordinal,
             int columnWidth, bool fallback);

    TerminalFonts& fonts_;
    // The glyphs the run being placed may have: room made at once in its first part.
    qsizetype expected_ = 1;
};

} // namespace corvix
