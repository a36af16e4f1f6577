// The frame builder: the row model (a buffer line as text segments with attributes, and the cells
// that custom glyph renderers draw), colours, the images rows show and the cursor.
#include "terminal/render/FrameBuilder.hpp"
#include "terminal/session/TerminalSession.hpp"

#include "terminal/bidi/TerminalBidi.hpp"
#include "terminal/graphics/KittyPlaceholderDecoder.hpp"
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/render/BlockElementRenderer.hpp"
#include "terminal/render/ColorConversion.hpp"
#include "terminal/render/PowerlineRenderer.hpp"
#include "terminal/screen/UnicodeProperties.hpp"
#include "terminal/screen/UnicodeUtil.hpp"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvix {

namespace {

constexpr size_t kTrueColorCacheLimit = 4096;

// The palette index a cell's colour code is drawn with.
int paletteIndex(int code, bool isBold, bool useBrightColors)
{
    if (useBrightColors) return (isBold && code <= 6) ? code + 8 : code;
    // Brightness is shown by the bold face instead: the bright base colours fold onto the
    // normal ones. The cube and the grey ramp (16 and up) are their own colours and stay.
    return (code >= 8 && code <= 15) ? code - 8 : code;
}

constexpr size_t kAttributeCacheLimit = 4096;

bool isDefaultSide(Attribute::Color c)
{
    return c.kind() == Attribute::Color::Kind::defaultColor || c.kind() == Attribute::Color::Kind::defaultInvertedColor;
}

FontFace faceFor(bool bold, bool italic)
{
    if (bold) return italic ? FontFace::boldItalic : FontFace::bold;
    return italic ? FontFace::italic : FontFace::normal;
}

// Appends a scalar as UTF-16; the number of units written.
int appendScalar(QString& text, char32_t scalar)
{
    if (scalar < 0x10000) {
        text.append(QChar(char16_t(scalar)));
        return 1;
    }
    const char32_t v = scalar - 0x10000;
    text.append(QChar(char16_t(0xD800 + (v >> 10))));
    text.append(QChar(char16_t(0xDC00 + (v & 0x3FF))));
    return 2;
}

// A segment being filled, cell by cell.
struct SegmentBuilder {
    ViewLineSegment segment;
    int cellCount = 0;

    void append(const QString& text, const TextAttributes& attributes, std::span<const int> cellUTF16Lengths)
    {
        const int start = int(segment.text.size());
        segment.text.append(text);
        TextRun& run = segment.runs.emplace_back();
        run.start = start;
        run.length = int(text.size());
        run.attributes = attributes;
        segment.characterCount += 1;
        for (int length : cellUTF16Lengths) {
            if (length >= 2) segment.utf16IsCellIdentity = false;
            for (int i = 0; i < std::max(length, 1); i++) segment.utf16ToCellOrdinal.push_back(cellCount);
            cellCount += 1;
        }
    }
};

} // namespace

// ---- Attribute dictionaries -------------------------------------------------------------------

const TextAttributes& FrameBuilder::getAttributes(const Attribute& attribute, bool withUrl)
{
    auto& cache = withUrl ? urlAttributes_ : attributes_;
    if (auto it = cache.find(attribute); it != cache.end()) return it->second;

    Attribute::Color fg = attribute.fg;
    Attribute::Color bg = attribute.bg;
    const CharacterStyle style = attribute.style;
    if (style.contains(CharacterStyle::inverse)) {
        std::swap(fg, bg);
        if (isDefaultSide(fg)) fg = Attribute::Color::defaultInvertedColor();
        if (isDefaultSide(bg)) bg = Attribute::Color::defaultInvertedColor();
    }
    const bool bold = style.contains(CharacterStyle::bold);
    // Without bright colours, brightness shows as the bold face.
    const bool brightAsBold =
        !this->style.useBrightColors && fg.kind() == Attribute::Color::Kind::ansi256 && fg.code() >= 8 && fg.code() <= 15;
    TextAttributes result;
    result.face = faceFor(bold || brightAsBold, style.contains(CharacterStyle::italic));
    result.foreground = mapColor(fg, true, bold, this->style.useBrightColors);
    result.background = mapColor(bg, false, false, true);
    if (style.contains(CharacterStyle::dim)) result.foreground = dimmedColor(result.foreground, result.background);

    addDecorations(result, attribute);
    if (withUrl) {
        // A highlighted link always shows a dashed underline in its text colour.
        result.underlineStyle = UnderlineStyle::dashed;
        result.underlineColor = result.foreground;
    }
    if (cache.size() >= kAttributeCacheLimit) cache.clear();
    return cache.emplace(attribute, result).first->second;
}

// Underline and strikethrough, in the run's foreground unless the cell names an underline colour.
void FrameBuilder::addDecorations(TextAttributes& result, const Attribute& attribute)
{
    const CharacterStyle style = attribute.style;
    if (style.contains(CharacterStyle::underline)) {
        const bool bold = style.contains(CharacterStyle::bold);
        result.underlineColor = attribute.underlineColor ? mapColor(*attribute.underlineColor, true, bold, this->style.useBrightColors)
                                                         : result.foreground;
        // The underline bit without a style is a single underline.
        result.underlineStyle =
            attribute.underlineStyle == UnderlineStyle::none ? UnderlineStyle::single : attribute.underlineStyle;
    }
    if (style.contains(CharacterStyle::crossedOut)) {
        result.strikethrough = true;
        result.strikethroughColor = result.foreground;
    }
}

TextAttributes FrameBuilder::getAttributedValue(const Attribute& attribute, const QColor& usingFg, const QColor& andBg)
{
    const CharacterStyle style = attribute.style;
    const bool bold = style.contains(CharacterStyle::bold);
    TextAttributes result;
    result.face = faceFor(bold, style.contains(CharacterStyle::italic));
    const bool inverse = style.contains(CharacterStyle::inverse);
    result.foreground = inverse ? andBg : usingFg;
    result.background = inverse ? usingFg : andBg;
    addDecorations(result, attribute);
    return result;
}

// ---- Selection --------------------------------------------------------------------------------

std::optional<std::pair<int, int>> FrameBuilder::selectedColumnsRange(int row, int cols)
{
    if (!selection_ || !selection_->active()) return std::nullopt;
    return selection_->selectedColumns(row, cols);
}

// ---- Row building -----------------------------------------------------------------------------

std::optional<BidiRowLayout> FrameBuilder::bidiLayout(int row)
{
    if (style.bidiHostPolicy != BidiHostPolicy::respectTerminal) return std::nullopt;
    Buffer& buffer = terminal_->buffer();
    if (row < 0 || row >= buffer.lines().count()) return std::nullopt;
    const BidiPresentationState& state = buffer.lines()[row].bidiState();
    if (state.supportMode == BidiSupportMode::explicit_) {
        if (state.fallbackDirection != BidiDirection::rightToLeft) return std::nullopt;
        return TerminalBidi::explicitRightToLeftLayout(row, buffer, terminal_->cols, *terminal_);
    }
    const auto paragraph = TerminalBidi::paragraphResult(row, buffer, terminal_->cols, *terminal_, fonts_.fonts().serial);
    if (!paragraph) return std::nullopt;
    auto it = paragraph->rows.find(row);
    if (it == paragraph->rows.end()) return std::nullopt;
    return it->second;
}

namespace {

// Cells a bidi row shows on their own, in a font that can shape them: clusters and Arabic script.
bool isIsolatedInBidiRow(int scalarCount, uint32_t codePoint)
{
    if (scalarCount >= 2) return true;
    return (codePoint >= 0x0600 && codePoint <= 0x06FF) || (codePoint >= 0x0750 && codePoint <= 0x077F)
        || (codePoint >= 0x0870 && codePoint <= 0x08FF) || (codePoint >= 0xFB50 && codePoint <= 0xFDFF)
        || (codePoint >= 0xFE70 && codePoint <= 0xFEFC);
}

} // namespace

ViewLineInfo FrameBuilder::buildAttributedString(int row, const BufferLine& line, int cols)
{
    ViewLineInfo info;
    info.images = line.images();
    const std::optional<std::pair<int, int>> selected = selectedColumnsRange(row, cols);

    std::optional<SegmentBuilder> open;
    auto closeSegment = [&] {
        if (open && open->segment.characterCount > 0) info.segments.push_back(std::move(open->segment));
        open.reset();
    };

    // The pending run: text of consecutive cells with equal attributes and flags.
    QString pendingText;
    std::vector<int> pendingLengths;
    std::optional<TextAttributes> runAttributes;
    Attribute runCellAttribute;
    bool runLink = false;
    bool runSelected = false;
    auto flushPending = [&] {
        if (!pendingText.isEmpty() && runAttributes) {
            if (open) open->append(pendingText, *runAttributes, pendingLengths);
            pendingText.clear();
            pendingLengths.clear();
        }
    };

    const std::optional<std::vector<LinkMatch::RowRange>>& highlight = style.linkHighlightRange;
    auto hoverOverlaps = [&](int col, int w) {
        if (!highlight) return false;
        for (const LinkMatch::RowRange& r : *highlight) {
            if (r.row != row) continue;
            return !r.range.empty() && r.range.lowerBound < col + w && col < r.range.upperBound;
        }
        return false;
    };

    const int count = line.count();
    if (count == 0) return info;
    // A row with right-to-left text is visited in its visual order; every run then keeps its
    // glyphs left to right, as does any row that might otherwise be reordered.
    const std::optional<BidiRowLayout> layout = bidiLayout(row);
    const bool override = layout || TerminalBidi::mayNeedBidi(line, cols, *terminal_);
    const size_t visualCount = layout ? layout->visualCells.size() : 0;
    std::optional<KittyPlaceholderCell> previousPlaceholder;
    std::optional<Attribute> previousPlaceholderAttribute;
    size_t visualIndex = 0;
    int screenColumn = 0;
    const int one[1] = {1};
    QString cellText;
    for (int col = 0; layout ? visualIndex < visualCount : col < cols;) {
        const BidiCell* visual = layout ? &layout->visualCells[visualIndex] : nullptr;
        if (visual) col = visual->logicalCol;
        // A right half visited on its own has lost its wide character (overwritten, or moved by an
        // insert or a delete): it shows as a blank, not in the colours of a character it no longer
        // belongs to.
        const CharData& stored = line[std::min(col, count - 1)];
        const CharData& cell = stored.width == 0 ? CharData::Null : stored;
        const int w = visual ? (visual->width == 2 ? 2 : 1) : (cell.width == 2 ? 2 : 1);

        bool link = false;
        switch (style.linkHighlightMode) {
        case LinkHighlightMode::hover: link = hoverOverlaps(col, w); break;
        case LinkHighlightMode::hoverWithModifier: link = style.commandActive && hoverOverlaps(col, w); break;
        case LinkHighlightMode::always: link = cell.hasPayload(); break;
        case LinkHighlightMode::alwaysWithModifier: link = cell.hasPayload() && style.commandActive; break;
        }

        if (!open || open->segment.columnWidth != w) {
            flushPending();
            closeSegment();
            open.emplace();
            open->segment.column = screenColumn;
            open->segment.columnWidth = w;
        }

        const bool isSelected = selected && selected->first < col + w && col < selected->second;
        if (!(runAttributes && cell.attribute == runCellAttribute && link == runLink && isSelected == runSelected)) {
            flushPending();
            TextAttributes attrs = getAttributes(cell.attribute, link);
            if (isSelected) {
                attrs.selectionBackground = style.selectionBackground;
                attrs.foreground = style.selectionForeground;
                if (attrs.underlineColor) attrs.underlineColor = style.selectionForeground;
                if (attrs.strikethroughColor) attrs.strikethroughColor = style.selectionForeground;
            }
            attrs.leftToRightOverride = override;
            runAttributes = std::move(attrs);
            runCellAttribute = cell.attribute;
            runLink = link;
            runSelected = isSelected;
        }

        // The cell's text; a single scalar is written without going through a string.
        cellText.clear();
        uint32_t codePoint = uint32_t(cell.code);
        // The text's first scalar: what tells a Kitty placeholder (its marks follow it).
        char32_t firstScalar = cell.isSimpleRune() ? char32_t(cell.code) : 0;
        int textLength = 0;
        int scalarCount = 1;
        // Concealed text keeps its cell, colours and decorations but shows no glyph.
        if (cell.code == 0 || cell.attribute.style.contains(CharacterStyle::invisible)) {
            cellText.append(QChar(u' '));
            textLength = 1;
            codePoint = ' ';
        } else if (visual && visual->display) {
            // A shaped, joined or mirrored form stands in for the stored character.
            for (char32_t c : *visual->display) textLength += appendScalar(cellText, c);
            scalarCount = int(visual->display->size());
            codePoint = scalarCount == 1 ? uint32_t((*visual->display)[0]) : uint32_t(cell.code);
        } else if (cell.isSimpleRune()) {
            textLength = appendScalar(cellText, char32_t(cell.code));
        } else {
            const std::u32string cluster = terminal_->character(cell.code);
            for (char32_t c : cluster) textLength += appendScalar(cellText, c);
            scalarCount = int(cluster.size());
            if (scalarCount == 1) codePoint = uint32_t(cluster[0]);
            if (!cluster.empty()) firstScalar = cluster[0];
        }

        bool handled = false;
        if (style.customBlockGlyphs) {
            const QColor color = runAttributes->foreground.isValid() ? runAttributes->foreground : style.foreground;
            if (PowerlineRenderer::glyph(codePoint)) {
                flushPending();
                info.powerlineGlyphs.push_back({screenColumn, w, codePoint, color});
                handled = true;
            } else if (codePoint >= 0x2500 && codePoint <= 0x257F) {
                flushPending();
                info.boxDrawings.push_back({screenColumn, w, codePoint, color});
                handled = true;
            } else if (codePoint >= 0x2580 && codePoint <= 0x259F) {
                if (auto rects = BlockElementMapping::rects(codePoint)) {
                    flushPending();
                    info.blockElements.push_back({screenColumn, w, codePoint, *rects, color});
                    handled = true;
                }
            }
            // The cell still takes its place in the text, as a space with the run's attributes.
            if (handled && open) open->append(QStringLiteral(" "), *runAttributes, one);
        }

        // A Kitty placeholder shows a piece of an image; its text is a space.
        const bool placeholderText = firstScalar == KittyPlaceholder::kCharacter && cell.code != 0
            && !cell.attribute.style.contains(CharacterStyle::invisible);
        if (!handled && placeholderText) {
            const std::u32string character = cell.isSimpleRune() ? std::u32string(1, char32_t(cell.code))
                                                                 : terminal_->character(cell.code);
            if (auto placeholder = KittyPlaceholderDecoder::decode(character, cell.attribute, row, screenColumn,
                                                                   previousPlaceholder, previousPlaceholderAttribute)) {
                flushPending();
                info.kittyPlaceholders.push_back(*placeholder);
                if (open) open->append(QStringLiteral(" "), *runAttributes, one);
                previousPlaceholder = placeholder;
                previousPlaceholderAttribute = cell.attribute;
                screenColumn += w;
                if (layout) {
                    visualIndex++;
                } else {
                    col += w;
                }
                continue;
            }
        }
        if (!handled || !placeholderText) {
            previousPlaceholder.reset();
            previousPlaceholderAttribute.reset();
        }

        if (!handled && layout && isIsolatedInBidiRow(scalarCount, codePoint)) {
            flushPending();
            closeSegment();
            open.emplace();
            open->segment.column = screenColumn;
            open->segment.columnWidth = w;
            const int lengths[1] = {textLength};
            open->append(cellText, *runAttributes, lengths);
            closeSegment();
            handled = true;
        }

        if (!handled) {
            pendingText.append(cellText);
            int length = textLength;
            if (scalarCount == 1 && codePoint > 0xFF) {
                const UnicodeProperties props = UnicodeProperties::of(char32_t(codePoint));
                // Ask for the text form of characters that default to text presentation.
                if (props.isEmoji() && !props.isEmojiPresentation()) {
                    pendingText.append(QChar(u'\uFE0E'));
                    length += 1;
                }
            }
            pendingLengths.push_back(length);
        }

        screenColumn += w;
        if (layout) {
            visualIndex++;
        } else {
            col += w;
        }
    }
    flushPending();
    closeSegment();
    return info;
}


// ---- Colours ----------------------------------------------------------------------------------

QColor FrameBuilder::mapColor(Attribute::Color color, bool isFg, bool isBold, bool useBrightColors)
{
    switch (color.kind()) {
    case Attribute::Color::Kind::ansi256: {
        const int index = paletteIndex(color.code(), isBold, useBrightColors);
        std::optional<QColor>& slot = colors_[size_t(index)];
        if (!slot) slot = makeColor(terminal_->ansiColors[size_t(index)]);
        return *slot;
    }
    case Attribute::Color::Kind::trueColor: {
        if (auto it = trueColors_.find(color); it != trueColors_.end()) return it->second;
        if (trueColors_.size() >= kTrueColorCacheLimit) trueColors_.clear();
        const QColor made = QColor::fromRgb(color.red(), color.green(), color.blue());
        trueColors_.emplace(color, made);
        return made;
    }
    case Attribute::Color::Kind::defaultColor:
        return isFg ? style.foreground : style.background;
    case Attribute::Color::Kind::defaultInvertedColor:
        // The opposite default: inverse video of default text swaps the two.
        return isFg ? style.background : style.foreground;
    }
    return style.foreground;
}

void FrameBuilder::paletteChanged(std::optional<int> index)
{
    if (index && *index >= 0 && *index < 256) {
        colors_[size_t(*index)].reset();
    } else {
        colors_.fill(std::nullopt);
    }
    colorsChanged();
}

void FrameBuilder::colorsChanged()
{
    attributes_.clear();
    urlAttributes_.clear();
}

void FrameBuilder::resetCaches()
{
    attributes_.clear();
    urlAttributes_.clear();
    colors_.fill(std::nullopt);
    trueColors_.clear();
    fonts_.resetFaces();
}

// ---- Images -----------------------------------------------------------------------------------

std::unordered_map<uint32_t, std::vector<KittyPlacementRecord>> FrameBuilder::virtualPlacementsByImageId()
{
    std::unordered_map<uint32_t, std::vector<KittyPlacementRecord>> placements;
    const bool alternate = terminal_->isCurrentBufferAlternate();
    for (const auto& [key, record] : terminal_->kittyGraphicsState().placementsByKey)
        if (record.isVirtual && record.isAlternateBuffer == alternate) placements[key.imageId].push_back(record);
    // The store's order is its hash's: sorted, a cell with placement id 0 picks the same one everywhere.
    for (auto& [id, list] : placements)
        std::sort(list.begin(), list.end(),
                  [](const KittyPlacementRecord& a, const KittyPlacementRecord& b) { return a.placementId < b.placementId; });
    return placements;
}

std::optional<QRectF> FrameBuilder::kittyPlaceholderArea(const std::vector<KittyPlacementRecord>& placements,
                                                         const KittyPlaceholderCell& cell, QSizeF cellSize,
                                                         double rowTop, double scale)
{
    for (const KittyPlacementRecord& record : placements) {
        if (cell.placementId != 0 && record.placementId != cell.placementId) continue;
        if (record.cols < 1 || record.rows < 1 || cell.placeholderCol >= record.cols ||
            cell.placeholderRow >= record.rows)
            continue;
        // The whole placement, laid out from this cell's place in it; the pixel offsets move it
        // right and down.
        const double cw = cellSize.width();
        const double h = cellSize.height();
        const QRectF area(record.pixelOffsetX / scale + cw * (cell.col - cell.placeholderCol),
                          record.pixelOffsetY / scale + rowTop - h * cell.placeholderRow, cw * record.cols,
                          h * record.rows);
        if (area.width() <= 0 || area.height() <= 0) return std::nullopt;
        return area;
    }
    return std::nullopt;
}

namespace {

// Sorts a line's images into a row's three layers, each strip laid out on the row, with the part of
// its picture the view shows.
void layerImages(RenderRow& row, const BufferLine::ImageList& images, QSizeF cell, double viewWidth, double scale,
                 PictureCache& pictures)
{
    std::vector<const AppleImage*> below;
    std::vector<const AppleImage*> above;
    const auto shown = [&](const AppleImage& apple, bool withOffsets, std::vector<RenderImage>& into) {
        const QRectF strip = apple.stripRect(cell, row.top, withOffsets);
        const QRectF laidOut = apple.laidOutRect(strip, cell);
        // A picture still being decoded shows from the frame after it arrives; meanwhile, and for
        // good when it never will be drawn, its place shows which.
        if (const auto picture = pictures.stripPicture(apple.stripPicture(), laidOut, viewWidth, scale))
            into.push_back({picture->picture, picture->target, strip});
        else if (PictureCache::shownShare(laidOut, viewWidth) > 0)
            into.push_back({nullptr, laidOut, strip, apple.stripPicture()->undecodable()});
    };
    for (const auto& image : images) {
        const auto* apple = image->appleImage();
        if (!apple) continue;
        if (!apple->kittyIsKitty) {
            shown(*apple, false, row.otherImages);
        } else {
            (apple->kittyZIndex < 0 ? below : above).push_back(apple);
        }
    }
    const auto byZ = [](const AppleImage* a, const AppleImage* b) {
        if (a->kittyZIndex != b->kittyZIndex) return a->kittyZIndex < b->kittyZIndex;
        return a->kittyImageId.value_or(0) < b->kittyImageId.value_or(0);
    };
    // Kitty pixel offsets move a picture by the share of its first cell they took as placed.
    const auto place = [&](std::vector<const AppleImage*>& list, std::vector<RenderImage>& into) {
        std::stable_sort(list.begin(), list.end(), byZ);
        for (const AppleImage* apple : list) shown(*apple, true, into);
    };
    place(below, row.imagesBelow);
    place(above, row.imagesAbove);
}

} // namespace

// ---- Frames -----------------------------------------------------------------------------------

KittyCacheStamp KittyCacheStamp::of(const KittyGraphicsState& state)
{
    return {state.imagesById.size(), state.placementsByKey.size(), state.nextImageId, state.nextPlacementId,
            state.revision};
}

FrameBuilder::FrameBuilder(TerminalFonts& fonts) : fonts_(fonts) {}

void FrameBuilder::attach(TerminalSession& session)
{
    attach(&session.terminal(), &session.selection());
}

void FrameBuilder::attach(Terminal* terminal, SelectionService* selection)
{
    terminal_ = terminal;
    selection_ = selection;
    colors_.fill(std::nullopt);
    colorsChanged();
}

RenderFrame FrameBuilder::settings(const QRect& dirtyRect, const FrameViewport& viewport)
{
    RenderFrame frame;
    placer_.setDeviceScale(viewport.devicePixelRatio);
    frame.dirtyRect = dirtyRect;
    frame.bufferOffset = viewport.bufferOffset;
    frame.cols = terminal_->cols;
    frame.screenRows = terminal_->rows;
    frame.viewWidth = viewport.width;
    frame.viewHeight = viewport.height;
    frame.cellSize = fonts_.cellSize();
    frame.devicePixelRatio = viewport.devicePixelRatio;
    frame.fontSerial = fonts_.fonts().serial;
    frame.foreground = style.foreground;
    frame.background = style.background;
    frame.fontSmoothing = fonts_.fontSmoothing();
    frame.customBlockGlyphs = style.customBlockGlyphs;
    frame.antiAliasCustomBlockGlyphs = style.antiAliasCustomBlockGlyphs;
    frame.alternateBuffer = terminal_->isCurrentBufferAlternate();
    frame.bidiHostPolicy = style.bidiHostPolicy;
    frame.kittyStamp = KittyCacheStamp::of(terminal_->kittyGraphicsState());
    frame.firstVisibleRow = viewport.bufferOffset;
    return frame;
}

RenderFrame FrameBuilder::frame(const QRect& dirtyRect, const FrameViewport& viewport)
{
    const double h = fonts_.cellSize().height();
    const int firstRow = viewport.bufferOffset + int(dirtyRect.top() / h);
    const int lastRow = viewport.bufferOffset + int((dirtyRect.top() + dirtyRect.height()) / h);
    return frame(dirtyRect, viewport, firstRow, lastRow);
}

RenderFrame FrameBuilder::frame(const QRect& dirtyRect, const FrameViewport& viewport, int firstRow, int lastRow)
{
    RenderFrame frame = settings(dirtyRect, viewport);
    Buffer& buffer = terminal_->buffer();
    firstRow = std::max(firstRow, 0);
    // The strip under the last whole row shows the background, scrolled back too, when the line
    // after the screen's last exists.
    lastRow = std::min({lastRow, buffer.lines().count() - 1, viewport.bufferOffset + buffer.rows() - 1});
    // Every visible row's pictures, drawn in this frame or kept from an earlier one.
    shown_.showLines(buffer, viewport.bufferOffset, viewport.bufferOffset + buffer.rows() - 1);
    const auto virtualPlacements = virtualPlacementsByImageId();
    if (lastRow >= firstRow) frame.rows.reserve(size_t(lastRow - firstRow + 1));
    // The painter keeps no rows between frames: its rows need no key.
    for (int r = firstRow; r <= lastRow; r++) buildRow(frame, r, RowKey{}, virtualPlacements);
    frame.cursor = cursor(firstRow, lastRow);
    // A frame of every visible row shows every picture still in use.
    const int lastVisible = std::min(viewport.bufferOffset + buffer.rows() - 1, buffer.lines().count() - 1);
    if (firstRow <= viewport.bufferOffset && lastRow >= lastVisible) pictures_.sweep();
    return frame;
}

RenderFrame FrameBuilder::visibleFrame(const FrameViewport& viewport, const KeptRows& kept)
{
    RenderFrame frame = settings(QRect(0, 0, viewport.width, viewport.height), viewport);
    Buffer& buffer = terminal_->buffer();
    const int firstRow = viewport.bufferOffset;
    const int lastRow = std::min(firstRow + buffer.rows() - 1, buffer.lines().count() - 1);
    // Without rows to show, the damage waits for a frame that has them.
    if (lastRow < firstRow) return frame;
    frame.damage = std::exchange(damage_, std::nullopt);
    const bool all = kept.signature != FrameSignature::of(frame);
    shown_.showLines(buffer, firstRow, lastRow);
    const auto virtualPlacements = virtualPlacementsByImageId();
    frame.visibleKeys.reserve(size_t(lastRow - firstRow + 1));
    for (int r = firstRow; r <= lastRow; r++) {
        const RowKey key = rowKey(r);
        frame.visibleKeys.push_back(key);
        const RowKey* held = kept.key(r);
        const bool damaged = frame.damage && r >= frame.damage->first && r <= frame.damage->second;
        if (all || damaged || !held || *held != key) buildRow(frame, r, key, virtualPlacements);
    }
    frame.cursor = cursor(firstRow, lastRow);
    if (frame.rows.size() == frame.visibleKeys.size()) pictures_.sweep();
    return frame;
}

std::optional<FrameDamage> FrameBuilder::takeDamage()
{
    const int start = terminal_->refreshStart;
    const int end = terminal_->refreshEnd;
    if (start > end) return std::nullopt;
    const int scrolled = terminal_->screenScrolled;
    const int changedStart = terminal_->changedStart;
    const int changedEnd = terminal_->changedEnd;
    terminal_->clearUpdateRange();
    Buffer& buffer = terminal_->buffer();
    const int yDisp = buffer.yDisp();
    const int rows = terminal_->rows;
    FrameDamage damage{start, end, std::max(start, 0), std::min(end, rows - 1)};
    const int lastLine = buffer.lines().count() - 1;
    if (lastLine < 0) return damage;
    if (scrolled > 0 && scrolled < rows) {
        damage.scrolled = scrolled;
        if (changedStart <= changedEnd) {
            const int lo = std::max(std::min(lastLine, yDisp + std::max(changedStart, 0)), 0);
            const int hi = std::max(std::min(lastLine, yDisp + std::min(changedEnd, rows - 1)), lo);
            const TerminalBidi::RowRange range =
                TerminalBidi::renderingDependencyRange({lo, hi}, buffer, terminal_->options.maximumBidiParagraphRows);
            damage.changedFirst = std::max(range.first - yDisp, 0);
            damage.changedLast = std::min(range.last - yDisp, rows - 1);
        }
    }
    if (0 <= start && end < rows) {
        const int lo = std::max(std::min(lastLine, yDisp + start), 0);
        const int hi = std::max(std::min(lastLine, yDisp + end), lo);
        const TerminalBidi::RowRange range =
            TerminalBidi::renderingDependencyRange({lo, hi}, buffer, terminal_->options.maximumBidiParagraphRows);
        damage.first = std::max(range.first - yDisp, 0);
        damage.last = std::min(range.last - yDisp, rows - 1);
        addDamage(range.first, range.last);
    } else {
        // A change past the screen's rows (the whole screen, or a scroll) is every visible row.
        addDamage(yDisp, std::min(yDisp + rows - 1, lastLine));
    }
    return damage;
}

void FrameBuilder::addDamage(int firstRow, int lastRow)
{
    if (lastRow < firstRow) return;
    damage_ = damage_ ? std::make_pair(std::min(damage_->first, firstRow), std::max(damage_->second, lastRow))
                      : std::make_pair(firstRow, lastRow);
}

RowKey FrameBuilder::rowKey(int row)
{
    Buffer& buffer = terminal_->buffer();
    const BufferLine& line = buffer.lines()[row];
    return {line.serial(), line.generation(),
            TerminalBidi::layoutRevision(row, buffer, terminal_->options.maximumBidiParagraphRows)};
}

void FrameBuilder::buildRow(RenderFrame& frame, int r, const RowKey& key,
                            const std::unordered_map<uint32_t, std::vector<KittyPlacementRecord>>& virtualPlacements)
{
    const BufferLine& line = terminal_->buffer().lines()[r];
    const QSizeF cell = frame.cellSize;
    const double scale = frame.devicePixelRatio;
    RenderRow& row = frame.rows.emplace_back();
    row.row = r;
    row.top = cell.height() * (r - frame.bufferOffset);
    row.key = key;
    row.mode = line.renderMode();
    row.info = buildAttributedString(r, line, terminal_->cols);
    for (ViewLineSegment& segment : row.info.segments) placer_.place(segment);
    if (row.info.images) layerImages(row, *row.info.images, cell, frame.viewWidth, scale, pictures_);
    const KittyGraphicsState& store = terminal_->kittyGraphicsState();
    for (const KittyPlaceholderCell& p : row.info.kittyPlaceholders) {
        auto entry = virtualPlacements.find(p.imageId);
        if (entry == virtualPlacements.end()) continue;
        const std::optional<QRectF> area = kittyPlaceholderArea(entry->second, p, cell, row.top, scale);
        if (!area) continue;
        // Each cell shows its own piece of the whole placement.
        const QRectF piece(cell.width() * p.col, row.top, cell.width(), cell.height());
        const std::optional<QSize> natural = pictures_.kittyImageSize(store, p.imageId);
        if (!natural) continue;
        const QRectF target = AppleImage::kittyAspectFitRect(QSizeF(*natural), *area);
        const QSize size = (target.size() * scale).toSize();
        if (size.isEmpty()) continue;
        PictureCache::Found found = pictures_.kittyPicture(store, p.imageId, size);
        row.placeholders.push_back({std::move(found.picture), target, piece, found.refused});
    }
}

std::optional<RenderCursor> FrameBuilder::cursor(int firstRow, int lastRow)
{
    Buffer& buffer = terminal_->buffer();
    const int cursorRow = buffer.y() + buffer.yBase();
    int x = buffer.x();
    if (terminal_->cursorHidden || cursorRow < firstRow || cursorRow > lastRow || cursorRow < 0 ||
        cursorRow >= buffer.lines().count() || x < 0 || x > terminal_->cols)
        return std::nullopt;
    const BufferLine& line = buffer.lines()[cursorRow];
    // A wrap pending (the cursor past the last column) shows the caret on the last cell shown (the
    // half of the columns on a double-width line), on the whole of a wide character that ends
    // there: never beyond the grid.
    const int shownCols = line.renderMode() == BufferLine::RenderLineMode::single ? terminal_->cols
                                                                                   : std::max(terminal_->cols / 2, 1);
    if (x >= shownCols) {
        x = shownCols - 1;
        if (x > 0 && x < line.count() && line[x].width == 0 && line[x - 1].width == 2) x--;
    }
    const CharData cell = line.count() > 0 ? line[std::min(x, line.count() - 1)] : CharData::Null;
    RenderCursor cursor;
    // On a reordered row the cursor stands where its cell is shown; the character it shows
    // stays the logical cell's.
    cursor.col = x;
    if (const std::optional<BidiRowLayout> layout = bidiLayout(cursorRow)) {
        if (x < int(layout->logicalToVisualCol.size())) cursor.col = layout->logicalToVisualCol[size_t(x)];
    }
    cursor.row = cursorRow;
    cursor.columnWidth = std::max<int>(cell.width, 1);
    cursor.widthFactor = line.renderMode() == BufferLine::RenderLineMode::single ? 1 : 2;
    cursor.mode = line.renderMode();
    cursor.style = style.cursorStyle;
    cursor.color = style.caretColor;
    // The character under a block reads on it: in the text colour the caret was given, else the
    // foreground where it reads at 4.5:1, else the cell's background where it reads so (the cell
    // inverted, as a block caret conventionally shows it), else black or white.
    cursor.textColor = style.caretTextColor ? *style.caretTextColor
                                            : readableOn(style.caretColor, style.foreground,
                                                         getAttributes(cell.attribute, false).background);
    cursor.focused = style.focused;
    cursor.attributes = getAttributedValue(cell.attribute, cursor.textColor, cursor.color);
    // Concealed text stays hidden under a block caret too.
    const bool shown = cell.code != 0 && !cell.attribute.style.contains(CharacterStyle::invisible);
    cursor.text = QStringLiteral(" ");
    if (shown) {
        const std::u32string character = terminal_->character(cell.code);
        cursor.text = QString::fromStdString(UnicodeUtil::textPresentationAdjusted(
            QString::fromUcs4(character.data(), qsizetype(character.size())).toStdString()));
    }
    if (shown && style.customBlockGlyphs && PowerlineRenderer::glyph(uint32_t(cell.code)))
        cursor.powerlineCodePoint = uint32_t(cell.code);
    else
        cursor.glyphs = placer_.placeCell(cursor.text, cursor.attributes.face, cursor.columnWidth);
    return cursor;
}

} // namespace corvix
