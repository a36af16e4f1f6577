#pragma once

#include "terminal/graphics/KittyPlaceholderDecoder.hpp"
#include "terminal/screen/BufferLine.hpp"
#include "terminal/render/BlockElementRenderer.hpp"
#include "terminal/render/TextAttributes.hpp"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvix {

// Glyphs of one face placed on the cell grid: each glyph's cell (its ordinal counted from its
// run's first cell) and its origin from that cell's left edge on the baseline (y down). The face is the one the glyph
// is drawn with, a wide glyph's shrunk copy included: renderers draw exactly this.
struct PlacedGlyphs {
    QRawFont font;
    QList<quint32> glyphs;
    QList<QPointF> offsets;
    QList<int> ordinals;
    friend bool operator==(const PlacedGlyphs&, const PlacedGlyphs&) = default;
};

// A run of a segment's text that shares one set of text attributes.
struct TextRun {
    int start = 0;  // UTF-16 index into the segment's text
    int length = 0; // UTF-16 units
    TextAttributes attributes;
    // Set by the frame builder: the cells the run covers (ordinals in its segment, last below
    // first when it covers none) and its glyphs, by face.
    int firstOrdinal = 0;
    int lastOrdinal = -1;
    std::vector<PlacedGlyphs> glyphs;
};

// Cells of one width, side by side on screen, as text with its runs. Cell ordinal k covers the
// screen columns column + k * columnWidth ... + columnWidth - 1.
struct ViewLineSegment {
    int column = 0;
    int columnWidth = 1;
    int characterCount = 0;
    QString text;
    std::vector<TextRun> runs;
    // For each UTF-16 unit of `text`, the ordinal of the cell that produced it.
    std::vector<int> utf16ToCellOrdinal;
    // True while every cell produced exactly one UTF-16 unit.
    bool utf16IsCellIdentity = true;
};

struct BoxDrawingRenderItem {
    int column = 0;
    int columnWidth = 1;
    uint32_t codePoint = 0;
    QColor foregroundColor;
};

struct BlockElementRenderItem {
    int column = 0;
    int columnWidth = 1;
    uint32_t codePoint = 0;
    std::span<const BlockElementRect> rects;
    QColor foregroundColor;
};

struct PowerlineRenderItem {
    int column = 0;
    int columnWidth = 1;
    uint32_t codePoint = 0;
    QColor foregroundColor;
};

// One screen row as both drawing paths draw it: text segments, the line's images and the cells
// that custom glyph renderers draw.
struct ViewLineInfo {
    std::vector<ViewLineSegment> segments;
    std::optional<BufferLine::ImageList> images;
    std::vector<KittyPlaceholderCell> kittyPlaceholders;
    std::vector<BlockElementRenderItem> blockElements;
    std::vector<BoxDrawingRenderItem> boxDrawings;
    std::vector<PowerlineRenderItem> powerlineGlyphs;
};

} // namespace corvix
