#pragma once

#include "terminal/render/TerminalFonts.hpp"
#include "terminal/render/TextAttributes.hpp"
#include "terminal/render/ViewLineInfo.hpp"

#include <QSizeF>
#include <QString>

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvix {

// Chooses the face of every glyph a frame draws and places the glyph in its cells: the run's
// face where it has the character, else the face Qt falls back to, the colour emoji face for
// emoji presentation, the run's missing-glyph box (one per cluster) where no face has it; a
// glyph too wide for its cells is shrunk to fit them. Glyph ordinals count from the run's first
// cell. GUI thread only.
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
    void placeCluster(std::vector<PlacedGlyphs>& parts, const QString& text, FontFace face, int ordinal,
                      int columnWidth);
    void placeEmoji(std::vector<PlacedGlyphs>& parts, const QString& text, FontFace face, int ordinal, int columnWidth);
    void add(std::vector<PlacedGlyphs>& parts, const QRawFont& font, quint32 glyph, QPointF offset, int ordinal,
             int columnWidth, bool fallback);

    // Runs of one cell per unit, placed, by face, cell width and text; the oldest go first.
    struct RunKey {
        FontFace face;
        int columnWidth;
        QString text;
        bool operator==(const RunKey&) const = default;
    };
    struct RunKeyHash {
        std::size_t operator()(const RunKey& key) const noexcept;
    };
    static constexpr std::size_t kPlacedRunsLimit = 4096;

    TerminalFonts& fonts_;
    // The glyphs the run being placed may have: room made at once in its first part.
    qsizetype expected_ = 1;
    std::unordered_map<RunKey, std::vector<PlacedGlyphs>, RunKeyHash> placedRuns_;
    std::deque<RunKey> placedOrder_;
    double deviceScale_ = 1;
    // The font set, cell size and scale the placed runs hold for.
    struct PlacedWith {
        uint64_t serial = 0;
        QSizeF cell;
        double scale = 0;
        bool operator==(const PlacedWith&) const = default;
    };
    PlacedWith placedWith_;
};

} // namespace corvix
