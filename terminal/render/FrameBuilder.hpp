#pragma once

#include "terminal/bidi/BidiRowLayout.hpp"
#include "terminal/engine/KittyGraphics.hpp"
#include "terminal/engine/Terminal.hpp"
#include "terminal/graphics/KittyPlaceholderDecoder.hpp"
#include "terminal/render/GlyphPlacer.hpp"
#include "terminal/pictures/PictureCache.hpp"
#include "terminal/pictures/ShownPictures.hpp"
#include "terminal/render/RenderFrame.hpp"
#include "terminal/render/TerminalFonts.hpp"
#include "terminal/render/TextAttributes.hpp"
#include "terminal/render/ViewLineInfo.hpp"
#include "terminal/selection/SelectionService.hpp"

#include <QColor>
#include <QRect>

#include <array>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvix {

class TerminalSession;

// When links are underlined under the pointer.
enum class LinkHighlightMode { hover, hoverWithModifier, always, alwaysWithModifier };

// How the terminal is shown: what the host chose, and the state of the view a frame depends on.
// The view writes it; after a change of colours it calls `FrameBuilder::colorsChanged`.
struct FrameStyle {
    // The default colours: the background under everything, the text colour where a run has none.
    QColor foreground = Qt::black;
    QColor background = Qt::white;
    QColor selectionBackground = QColor::fromRgbF(0.0f, 0.6509803921568628f, 0.6980392156862745f, 1.0f);
    QColor selectionForeground = Qt::black;
    bool useBrightColors = true;
    bool customBlockGlyphs = true;
    bool antiAliasCustomBlockGlyphs = false;
    BidiHostPolicy bidiHostPolicy = BidiHostPolicy::respectTerminal;
    LinkHighlightMode linkHighlightMode = LinkHighlightMode::hoverWithModifier;
    // Held while the pointing modifier (Ctrl) is down: hover links show.
    bool commandActive = false;
    // The rows and columns of the link under the pointer.
    std::optional<std::vector<LinkMatch::RowRange>> linkHighlightRange;
    // The caret: its shape, colours, and whether it is drawn as focused.
    CursorStyle cursorStyle = CursorStyle::blinkBlock;
    QColor caretColor;
    std::optional<QColor> caretTextColor;
    bool focused = true;
};

// Where a frame's rows go: the view's size, scale and the buffer row shown at the top.
struct FrameViewport {
    int width = 0;
    int height = 0;
    double devicePixelRatio = 1;
    int bufferOffset = 0;
};

// What changed on the screen since the frame builder last looked.
struct FrameDamage {
    // The screen rows the terminal marked, as marked: after a change of the whole screen the
    // end is one past the last row.
    int markedFirst = 0;
    int markedLast = 0;
    // The screen rows to draw again: those, widened to whole bidirectional paragraphs (a change
    // in one row can reorder every row of its paragraph), within the screen.
    int first = 0;
    int last = 0;
    // How many lines the whole screen moved up, the view following it, and the screen rows to draw
    // again once what was drawn has moved up as many rows (widened the same way; none while
    // `changedFirst` > `changedLast`). With no move these are the rows to draw.
    int scrolled = 0;
    int changedFirst = 0;
    int changedLast = -1;
};

// Builds the frames both renderers draw from a terminal, its selection and the fonts: the row
// model (runs with their colours and decorations, custom glyphs, placeholders), the images each
// row shows, already converted and kept across frames, the cursor and the damage. GUI thread only.
class FrameBuilder {
public:
    explicit FrameBuilder(TerminalFonts& fonts);

    // The terminal and selection shown; both outlive the builder's use of them.
    void attach(Terminal* terminal, SelectionService* selection);
    // The session's terminal and selection.
    void attach(TerminalSession& session);
    bool attached() const { return terminal_ != nullptr; }

    FrameStyle style;
    TerminalFonts& fonts() { return fonts_; }
    // Chooses every face a frame draws with: the rows', the cursor's and the caret's.
    GlyphPlacer& placer() { return placer_; }

    // ---- Frames ------------------------------------------------------------------------------
    // The frame of every row the dirty rectangle touches.
    RenderFrame frame(const QRect& dirtyRect, const FrameViewport& viewport);
    // The frame of buffer rows `firstRow` to `lastRow` (those the buffer has).
    RenderFrame frame(const QRect& dirtyRect, const FrameViewport& viewport, int firstRow, int lastRow);
    // The frame of the visible rows: a key for each, and the contents of those `kept` lacks, of
    // those damaged since the last such frame and, when `kept` was drawn under other settings, of
    // all. Takes the damage collected since the last such frame.
    RenderFrame visibleFrame(const FrameViewport& viewport, const KeptRows& kept);
    // Takes the rows the terminal marked changed since the last call, clearing its marks, and
    // collects them, widened to whole bidirectional paragraphs, for the next visible frame.
    // Nothing when no row changed.
    std::optional<FrameDamage> takeDamage();
    // Buffer rows whose contents changed, collected until the next visible frame takes them.
    const std::optional<std::pair<int, int>>& damage() const { return damage_; }
    // The key of buffer row `row` as it is shown now.
    RowKey rowKey(int row);
    // The cursor where it shows among buffer rows `firstRow` to `lastRow`.
    std::optional<RenderCursor> cursor(int firstRow, int lastRow);

    // ---- Row model ---------------------------------------------------------------------------
    // The visual layout of buffer row `row` when it is shown reordered (right-to-left text);
    // none for rows drawn in logical order.
    std::optional<BidiRowLayout> bidiLayout(int row);
    // The description of buffer row `row` (absolute) that both renderers draw from.
    ViewLineInfo buildAttributedString(int row, const BufferLine& line, int cols);
    // The selected columns [first, end) of a buffer row, or nothing.
    std::optional<std::pair<int, int>> selectedColumnsRange(int row, int cols);

    // ---- Colours -----------------------------------------------------------------------------
    QColor mapColor(Attribute::Color color, bool isFg, bool isBold, bool useBrightColors);
    // The text attributes of a cell attribute, plain or link-highlighted; cached.
    const TextAttributes& getAttributes(const Attribute& attribute, bool withUrl);
    // The attributes with the caller's two colours (the caret's text): no cache, no dim.
    TextAttributes getAttributedValue(const Attribute& attribute, const QColor& usingFg, const QColor& andBg);
    // The palette entry `index` (all without one) changed in the terminal.
    void paletteChanged(std::optional<int> index);
    // Colours or the style changed: attributes are worked out again.
    void colorsChanged();
    // Drops every colour and face cache.
    void resetCaches();

    // ---- Images ------------------------------------------------------------------------------
    // The virtual Kitty placements of the active screen by image id, each list by placement id:
    // what placeholder cells show.
    std::unordered_map<uint32_t, std::vector<KittyPlacementRecord>> virtualPlacementsByImageId();
    // The whole placement a placeholder cell on the row at `rowTop` (points, y down) shows a piece
    // of: the first of `placements` that covers the cell; nothing when none does.
    static std::optional<QRectF> kittyPlaceholderArea(const std::vector<KittyPlacementRecord>& placements,
                                                      const KittyPlaceholderCell& cell, QSizeF cellSize,
                                                      double rowTop, double scale);
    // Converted pictures, kept across frames while rows show them.
    PictureCache& pictures() { return pictures_; }

private:
    RenderFrame settings(const QRect& dirtyRect, const FrameViewport& viewport);
    void buildRow(RenderFrame& frame, int r, const RowKey& key,
                  const std::unordered_map<uint32_t, std::vector<KittyPlacementRecord>>& virtualPlacements);
    void addDecorations(TextAttributes& result, const Attribute& attribute);
    void addDamage(int firstRow, int lastRow);
    TerminalFonts& fonts_;
    GlyphPlacer placer_{fonts_};
    Terminal* terminal_ = nullptr;
    SelectionService* selection_ = nullptr;
    std::unordered_map<Attribute, TextAttributes> attributes_;
    std::unordered_map<Attribute, TextAttributes> urlAttributes_;
    std::array<std::optional<QColor>, 256> colors_;
    std::unordered_map<Attribute::Color, QColor> trueColors_;
    std::optional<std::pair<int, int>> damage_;
    PictureCache pictures_;
    // The pictures on the rows the view shows, as of its last frame: held while they are there,
    // though the view is not drawn again.
    ShownPictures shown_;
};

} // namespace corvix
