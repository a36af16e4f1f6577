#pragma once

#include "terminal/render/TerminalFonts.hpp"
#include "terminal/render/TextAttributes.hpp"
#include "terminal/render/ViewLineInfo.hpp"

#include <QGlyphRun>
#include <QList>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvix {

// Chooses the face of every glyph a frame draws and places the glyph in its cells: the run's
// face where it has the character, else the face Qt falls back to, the colour emoji face for
// emoji presentation, the run's missing-glyph box (one per cluster) where no face has it; a
// glyph too wide for its cells is shrunk to fit them, and marks stacked on a letter are kept
// apart and inside its row. Glyph ordinals count from the run's first cell. Runs placed once
// serve every view of the process with the same font, cell size and scale (a page of tiles places
// each run once, not once per tile). GUI thread only.
class GlyphPlacer {
public:
    explicit GlyphPlacer(TerminalFonts& fonts) : fonts_(fonts) {}

    // Places the glyphs of every run of `segment`, with the cells each run covers.
    void place(ViewLineSegment& segment);
    // One cell's text in `face`, in a slot of `columnWidth` cells (ordinal 0): the caret's cell.
    std::vector<PlacedGlyphs> placeCell(const QString& text, FontFace face, int columnWidth);
    // Device pixels per point of the frames placed for: pictures are put on whole pixels.
    void setDeviceScale(double scale) { deviceScale_ = scale > 0 ? scale : 1; }

private:
    // One UTF-16 unit of a cell, `glyph` its glyph in the run's face (0 where the face lacks it).
    void placeUnit(std::vector<PlacedGlyphs>& parts, QChar c, quint32 glyph, FontFace face, int ordinal,
                   int columnWidth);
    void placeCluster(std::vector<PlacedGlyphs>& parts, const QString& text, FontFace face, int ordinal,
                      int columnWidth);
    // A letter's layout with each mark the layout could not draw with it drawn from a face of its
    // own that has it, after the letter, or left out; false when the letter itself has no face.
    bool marksFromOwnFaces(QList<QGlyphRun>& runs, const QString& text, FontFace face);
    void placeEmoji(std::vector<PlacedGlyphs>& parts, const QString& text, FontFace face, int ordinal, int columnWidth);
    // How a one-cell glyph meets its cell: as the font lays it out (the run's own face), moved or
    // shrunk into it (a lone glyph of a fallback face; a letter with marks keeps its line), or
    // shrunk keeping its line where it must be (one of the run's own face drawn wider than the
    // cell or reaching out of its row, as a CJK face draws its full-width forms, or the narrow
    // face's that stands in for it), or placed already (a cluster fitted as one).
    enum class Fit { asLaidOut, intoCell, letterIntoCell, keepingLine, placed };
    void add(std::vector<PlacedGlyphs>& parts, const QRawFont& font, quint32 glyph, QPointF offset, int ordinal,
             int columnWidth, Fit fit);
    // The glyph of another monospace face for a one-cell character the run's face draws wider
    // than its cell (TerminalFonts::narrowGlyph); none for a cluster of several characters.
    std::optional<TerminalFonts::NarrowGlyph> narrowGlyph(const QString& text, FontFace face, int columnWidth);
    // Whether a glyph of the run's own face is more than a device pixel wider than its cells
    // (the cell's width is its face's advance rounded to the pixel).
    bool widerThanCells(const QRawFont& font, quint32 glyph, int columnWidth) const;
    // The row's band from the baseline (y down): its top and bottom, in points.
    std::pair<double, double> band() const;
    // How far `ink` (from the baseline, y down) moves, on whole device pixels, to stand in the
    // row's band: no further than it must; ink taller than the band stands at its top.
    double intoBand(const QRectF& ink) const;
    // `ink` (on the baseline, which is a whole device pixel) grown to the device pixels it covers
    // up and down: what the row must hold.
    QRectF onPixels(const QRectF& ink) const;
    // Whether a glyph's ink, on the baseline, reaches out of the row's band.
    bool leavesBand(const QRawFont& font, quint32 glyph) const;

public:
    // Runs of one cell per unit, placed, by what they were placed with (the fonts, cell size and
    // scale: `space`), face, cell width and text. One store for the process; the oldest go first.
    struct RunKey {
        int space;
        FontFace face;
        int columnWidth;
        QString text;
        bool operator==(const RunKey&) const = default;
    };
    struct RunKeyHash {
        std::size_t operator()(const RunKey& key) const noexcept;
    };
    static constexpr std::size_t kPlacedRunsLimit = 8192;
    // How many runs the process placed afresh so far (those no view had placed yet).
    static std::size_t runsPlaced();

private:
    TerminalFonts& fonts_;
    // The glyphs the run being placed may have: room made at once in its first part.
    qsizetype expected_ = 1;
    double deviceScale_ = 1;
    // The font set, cell size and scale the placed runs hold for, and the number of the space
    // they stand for: the same for every font set with the same faces.
    struct PlacedWith {
        uint64_t serial = 0;
        QSizeF cell;
        double scale = 0;
        bool operator==(const PlacedWith&) const = default;
    };
    PlacedWith placedWith_;
    int space_ = -1;
};

} // namespace corvix
