#pragma once

// The cursor as GPU records, rebuilt at every draw-data pass and drawn after all rows: quads in
// the caret colour, and under a focused block the cell's glyph in the caret's text colour.
// Drawable pixels, origin bottom-left, y up.

#include "terminal/render/RenderFrame.hpp"
#include "terminal/render/TerminalFonts.hpp"
#include "terminal/view/gpu/GpuRecords.hpp"

#include <vector>

namespace corvix {

class GlyphAtlas;
class GlyphEntries;

struct CursorDrawData {
    std::vector<ColorVertex> colorVertices;
    std::vector<GlyphVertex> glyphVerticesGray;
    std::vector<GlyphVertex> glyphVerticesColor;
};

// The frame's cursor as records at `scale` drawable pixels per point, in its style, hollow when
// the frame shows it unfocused (a blinking one is left out while its blink is off). A
// block shows the cursor cell's own character in the caret's text colour, from the font, or for
// a solid Powerline separator (with custom block glyphs on) the drawn shape; the glyphs go into
// the atlases through `entries`, whose grayscale and colour atlases are `grayscale` and `color`.
CursorDrawData buildCursorDrawData(const RenderCursor& cursor, const RenderFrame& frame, TerminalFonts& fonts,
                                   GlyphEntries& entries, const GlyphAtlas& grayscale,
                                   const GlyphAtlas& color, double scale);

} // namespace corvix
