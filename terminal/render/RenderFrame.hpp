#pragma once

#include "terminal/engine/KittyGraphics.hpp"
#include "terminal/render/ViewLineInfo.hpp"
#include "terminal/screen/BidiPresentationState.hpp"
#include "terminal/screen/BufferLine.hpp"
#include "terminal/screen/TerminalOptions.hpp"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvix {

// What one frame of a terminal draws: plain values, built by the frame builder from the terminal
// and read by every renderer. Coordinates are the view's (points, y down).

// A picture a row shows: the whole picture laid out at `target`, of which only the part inside
// `clip` shows. The picture is shared, immutable and ready to draw. Without one, nothing of it can
// be drawn yet, or ever (`refused`): its place shows which (`PicturePlaceholder`).
struct RenderImage {
    std::shared_ptr<const QImage> picture;
    QRectF target;
    QRectF clip;
    bool refused = false;
    friend bool operator==(const RenderImage&, const RenderImage&) = default;
};

// What a shown row was built from: a row cache keeps a row while its key stays.
struct RowKey {
    uint64_t lineSerial = 0;
    uint64_t generation = 0;
    uint64_t bidiRevision = 0;
    friend bool operator==(const RowKey&, const RowKey&) = default;
};

// What of the Kitty store rows depend on besides their own lines: placeholder cells show
// whatever image and virtual placement their ids name now.
struct KittyCacheStamp {
    std::size_t imagesCount = 0;
    std::size_t placementsCount = 0;
    std::uint32_t nextImageId = 0;
    std::uint32_t nextPlacementId = 0;
    // The counts miss an image re-sent under its id and a placement put again under its key.
    std::uint64_t revision = 0;
    bool operator==(const KittyCacheStamp&) const = default;

    static KittyCacheStamp of(const KittyGraphicsState& state);
};

// One screen row.
struct RenderRow {
    // The absolute buffer row (scroll-back included) and the y of its top edge.
    int row = 0;
    double top = 0;
    RowKey key;
    BufferLine::RenderLineMode mode = BufferLine::RenderLineMode::single;
    // Runs in screen order with their attributes, custom glyphs and the line's placeholder cells.
    ViewLineInfo info;
    // The line's images by layer: Kitty ones with negative z below the text, other Kitty ones
    // above it, each in z order with ties by image id; the rest (Sixel, inline) as attached.
    std::vector<RenderImage> imagesBelow;
    std::vector<RenderImage> imagesAbove;
    std::vector<RenderImage> otherImages;
    // The pieces placeholder cells show, each clipped to its cell; drawn over the text.
    std::vector<RenderImage> placeholders;
};

// The cursor, when it shows in the frame's rows: computed once, drawn by either renderer.
struct RenderCursor {
    // The screen column (where a reordered row shows the cursor's cell) and the absolute row.
    int col = 0;
    int row = 0;
    int columnWidth = 1;
    // 2 on a double-width or double-height line.
    int widthFactor = 1;
    // The line's mode: a block caret shows its character as the row does (stretched, or its half
    // of the doubled glyph).
    BufferLine::RenderLineMode mode = BufferLine::RenderLineMode::single;
    CursorStyle style = CursorStyle::blinkBlock;
    QColor color;
    QColor textColor;
    // Without the focus the cursor shows as an outline of its cell.
    bool focused = true;
    // The cell's character as a block caret shows it (in the caret's text colour): its glyphs,
    // placed in the cursor's cell (ordinal 0), or for a solid Powerline separator drawn by the
    // custom glyphs, its code point.
    QString text;
    TextAttributes attributes;
    std::vector<PlacedGlyphs> glyphs;
    std::optional<uint32_t> powerlineCodePoint;
    friend bool operator==(const RenderCursor&, const RenderCursor&) = default;
};

struct RenderFrame {
    // The part of the view to draw, and the buffer row shown at the top.
    QRect dirtyRect;
    int bufferOffset = 0;
    int cols = 0;
    int screenRows = 0;
    // A background reaching the last column runs on to this edge.
    int viewWidth = 0;
    int viewHeight = 0;
    QSizeF cellSize;
    double devicePixelRatio = 1;
    // The font set the runs name faces of.
    uint64_t fontSerial = 0;
    // The default colours: the background under everything, the text colour where a run has none.
    QColor foreground;
    QColor background;
    bool fontSmoothing = true;
    bool customBlockGlyphs = true;
    bool antiAliasCustomBlockGlyphs = false;
    bool alternateBuffer = false;
    BidiHostPolicy bidiHostPolicy = BidiHostPolicy::respectTerminal;
    KittyCacheStamp kittyStamp;
    // The visible rows' first buffer row and the key of each, top to bottom.
    int firstVisibleRow = 0;
    std::vector<RowKey> visibleKeys;
    // Buffer rows whose contents changed since the last frame of the visible rows.
    std::optional<std::pair<int, int>> damage;
    // The rows drawn, top to bottom.
    std::vector<RenderRow> rows;
    std::optional<RenderCursor> cursor;
};

// The frame-wide settings a row is drawn under: a row kept from a frame of other settings is
// drawn anew. Floating-point fields compare exactly.
struct FrameSignature {
    double scale = 0;
    double cellWidth = 0;
    double cellHeight = 0;
    int viewWidth = 0;
    int viewHeight = 0;
    int bufferOffset = 0;
    int screenRows = 0;
    int cols = 0;
    uint64_t fontSerial = 0;
    bool alternateBuffer = false;
    KittyCacheStamp kittyStamp;
    BidiHostPolicy bidiHostPolicy = BidiHostPolicy::respectTerminal;
    friend bool operator==(const FrameSignature&, const FrameSignature&) = default;

    static FrameSignature of(const RenderFrame& frame)
    {
        return {frame.devicePixelRatio, frame.cellSize.width(), frame.cellSize.height(), frame.viewWidth,
                frame.viewHeight, frame.bufferOffset, frame.screenRows, frame.cols, frame.fontSerial,
                frame.alternateBuffer, frame.kittyStamp, frame.bidiHostPolicy};
    }
};

// What a renderer keeps of the visible rows it drew: the settings they were drawn under and the key
// of each. A visible frame built against it carries only the rows the renderer lacks.
struct KeptRows {
    std::optional<FrameSignature> signature;
    // The key of buffer row `firstRow + i`, none where the row is not kept.
    int firstRow = 0;
    std::vector<std::optional<RowKey>> keys;

    const RowKey* key(int row) const
    {
        const std::size_t i = std::size_t(row - firstRow);
        return row >= firstRow && i < keys.size() && keys[i] ? &*keys[i] : nullptr;
    }
    // Whether every visible row of `frame` is kept.
    bool holdsEveryRowOf(const RenderFrame& frame) const
    {
        for (int i = 0; i < int(frame.visibleKeys.size()); ++i)
            if (!key(frame.firstVisibleRow + i)) return false;
        return true;
    }
};

} // namespace corvix
