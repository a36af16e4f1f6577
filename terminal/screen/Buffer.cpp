/*
 * Writes printable text into a terminal's screen and history and keeps the cursor, margins, tab
 * stops and image count that go with it. Lines live in a ring (`lines_`) sized to the viewport
 * rows plus any scrollback, and the ring reports pushed lines with images and recycled image lines
 * back through callbacks. Row indices passed to the ring count from the oldest kept line, so the
 * cursor row is `yBase_ + y_` and the viewport row is `yDisp_ + row`. The `scroll` callback must
 * be set before any write reaches the scroll bottom; until then it logs a fatal error.
 */
#include "terminal/screen/Buffer.hpp"

#include "terminal/screen/Log.hpp"
#include "terminal/screen/Serial.hpp"

#include <algorithm>
#include <climits>
#include <utility>

namespace corvix {

namespace {

// The ring holds the viewport plus the whole history, clamped to INT_MAX: 24 rows with 1000 lines
// of scrollback give 1024; with no scrollback only the viewport is kept.
int ringCapacity(int rows, const std::optional<int64_t>& scrollback)
{
    if (!scrollback) {
        return rows;
    }
    return static_cast<int>(std::min<int64_t>(int64_t{rows} + *scrollback, INT_MAX));
}

} // namespace

Buffer::Buffer(int cols, int rows, int tabStopWidth, std::optional<int64_t> scrollback,
               const BidiPresentationState& bidiState)
    : defaultBidiState(bidiState)
    , scroll([](bool) { log::fatal(kScrollNotSetMessage); })
    , serial_(nextSerial())
    , lines_(ringCapacity(rows, scrollback))
    , scrollBottom_(rows - 1)
    , marginRight_(cols - 1)
    , hasScrollback_(scrollback.has_value())
    , cols_(cols)
    , rows_(rows)
    , scrollback_(scrollback)
{
    // Tab stops start from column 0, every `tabStopWidth` columns, over the full width.
    makeLines();
    setupTabStops(-1, tabStopWidth);
}

int Buffer::getCorrectBufferLength(int rows) const
{
    // With scrollback the capacity is recomputed from the stored size, so `clear` restores the
    // same ring size.
    return hasScrollback_ ? ringCapacity(rows, scrollback_.value_or(0)) : rows;
}

void Buffer::makeLines()
{
    // New rows appear as blank lines with the plain attribute; the slot number does not matter.
    lines_.makeEmpty = [this](int) { return getBlankLine(Attribute{}, false); };
    setupLinesCallbacks();
}

void Buffer::setupLinesCallbacks()
{
    // The ring is a member of this buffer and never outlives it, so capturing `this` is safe.
    lines_.onLinePushed = [this](bool hasImages) {
        if (hasImages) {
            ++linesWithImagesCount_;
        }
    };
    lines_.onImagesRecycled = [this] { --linesWithImagesCount_; };
}

void Buffer::clear()
{
    yDisp_ = 0;
    linesTop = 0;
    xBase = 0;
    x_ = 0;
    y_ = 0;
    wrapPending_ = false;
    yBase_ = 0;
    lines_ = CircularBufferLineList(getCorrectBufferLength(rows_));
    trimScrollbackBlocks();
    // The fresh ring has no callbacks; they must be installed again or the image count would
    // drift.
    makeLines();
    linesWithImagesCount_ = 0;
    scrollTop_ = 0;
    scrollBottom_ = rows_ - 1;
    marginLeft_ = 0;
    marginRight_ = cols_ - 1;
}

void Buffer::softReset()
{
    savedAttr = Attribute{};
    savedX = 0;
    savedY = 0;
    savedWrapPending = false;
    savedCharset = nullptr;
    savedOriginMode = false;
    savedWraparound = false;
    marginLeft_ = 0;
    marginRight_ = cols_ - 1;
}

void Buffer::fillViewportRows(const std::optional<Attribute>& attribute)
{
    // Only an empty ring is filled, so calling this again never adds a second screenful.
    if (lines_.count() != 0) {
        return;
    }
    const Attribute fill = attribute.value_or(Attribute{});
    for (int i = 0; i < rows_; ++i) {
        lines_.push(getBlankLine(fill, false));
    }
}

void Buffer::changeHistorySize(std::optional<int64_t> newSize)
{
    scrollback_ = newSize;
    hasScrollback_ = newSize.has_value();
    const int m = ringCapacity(rows_, newSize);
    if (m == lines_.maxLength()) {
        return;
    }
    if (m < lines_.maxLength()) {
        // Shrinking drops the oldest lines: 1024 lines kept and a new capacity of 124 give e =
        // 900, so the start moves 900 lines on and every stored row index falls by 900, clamped at
        // 0.
        const int e = lines_.count() - m;
        if (e >= 1) {
            const int dropped = std::min(lines_.count(), e);
            lines_.setStartIndex(lines_.startIndex() + dropped);
            lines_.setCount(lines_.count() - e);
            // Rows counted from the top of the history must keep naming the same lines.
            linesTop += dropped;
            yBase_ = std::max(yBase_ - e, 0);
            yDisp_ = std::max(yDisp_ - e, 0);
            savedY = std::max(savedY - e, 0);
        }
    }
    // Growing only raises the limit; existing lines and indices stay as they are.
    lines_.setMaxLength(m);
}

std::shared_ptr<BufferLine> Buffer::newLine(const BufferLine& blank, BufferLine::CellStorage&& storage)
{
    // When scrollback is compacted, line objects come from the scrollback arena that
    // `trimScrollbackBlocks` trims.
    if (!compactsScrollback()) {
        return std::make_shared<BufferLine>(blank, std::move(storage));
    }
    return std::allocate_shared<BufferLine>(ArenaAllocator<BufferLine>(&scrollbackLineObjects_), blank,
                                            std::move(storage));
}

void Buffer::trimScrollbackBlocks()
{
    scrollbackCells_.trim();
    scrollbackLineObjects_.trim();
}

std::shared_ptr<BufferLine> Buffer::getBlankLine(const Attribute& attribute, bool isWrapped) const
{
    CharData fill;
    fill.attribute = attribute;
    return std::make_shared<BufferLine>(cols_, fill, isWrapped, defaultBidiState);
}

void Buffer::blankLine(int row, const CharData& fill)
{
    const CircularBufferLineList::LinePtr& line = lines_.getLine(row);
    // A line is reused in place only when the ring is its sole owner and it already has the
    // screen's width; otherwise a new line replaces it so other holders keep their contents.
    if (line.use_count() == 1 && line->count() == cols_) {
        line->fill(fill);
        line->setIsWrapped(false);
        line->setBidiState(defaultBidiState);
        line->setRenderMode(BufferLine::RenderLineMode::single);
    } else {
        lines_.set(row, std::make_shared<BufferLine>(cols_, fill, false, defaultBidiState));
    }
}

CharData Buffer::getNullCell(const std::optional<Attribute>& attribute) const
{
    CharData cell;
    cell.code = 0x20;
    // A null cell is a space; without an attribute it takes `Attribute::empty`.
    cell.attribute = attribute.value_or(Attribute::empty);
    return cell;
}

CharData Buffer::getChar(Position at)
{
    return getCharBufferRelative(Position{at.col, yDisp_ + at.row});
}

CharData Buffer::getCharBufferRelative(Position at)
{
    BufferLine& line = lines_[at.row];
    // A column outside the line returns `CharData::Null` rather than reading past the cells.
    if (at.col < 0 || at.col >= line.count()) {
        return CharData::Null;
    }
    return line[at.col];
}

void Buffer::clearImagesFromLine(int row)
{
    BufferLine& line = lines_[row];
    // The count drops only for a line that had images, so clearing a line twice does not count
    // twice.
    if (line.images()) {
        line.setImages(std::nullopt);
        --linesWithImagesCount_;
    }
}

void Buffer::attachImage(std::shared_ptr<TerminalImage> image, int row)
{
    BufferLine& line = lines_[row];
    const bool had = line.images().has_value();
    // The reference is taken before `image` is moved into the line, so the callback still sees the
    // attached image.
    TerminalImage& attached = *image;
    line.attach(std::move(image));
    // A line is counted once, when it gains its first image.
    if (!had) {
        ++linesWithImagesCount_;
    }
    if (imageAttached) {
        imageAttached(attached, row);
    }
}

void Buffer::recalculateLinesWithImagesCount()
{
    int n = 0;
    for (int i = 0; i < lines_.count(); ++i) {
        if (lines_[i].images()) {
            ++n;
        }
    }
    linesWithImagesCount_ = n;
}

void Buffer::setupTabStops(int index, int tabStopWidth)
{
    // A zero or negative width would never leave the loop below.
    log::check(tabStopWidth > 0, "Buffer.setupTabStops: tab stop width must be positive");
    int start = 0;
    // Index -1 rebuilds the list from scratch; any other index keeps the stops left of it and lays
    // new ones from it onward.
    if (index == -1) {
        tabStops.assign(static_cast<size_t>(std::max(cols_, 0)));
    } else {
        log::check(tabStops.size() >= static_cast<size_t>(cols_), "Buffer.setupTabStops: tab stop list too short");
        tabStops.resize(static_cast<size_t>(cols_));
        // When `start` is not a stop, it moves back to `previousTabStop`, so new stops continue
        // the old spacing rather than starting at the index.
        start = std::min(cols_ - 1, index);
        if (start >= 0 && !tabStops[static_cast<size_t>(start)]) {
            start = previousTabStop(start);
        }
    }
    for (int i = std::max(start, 0); i < cols_; i += tabStopWidth) {
        tabStops.set(static_cast<size_t>(i), true);
    }
}

void Buffer::tabSet(int pos)
{
    if (pos >= 0 && static_cast<size_t>(pos) < tabStops.size()) {
        tabStops.set(static_cast<size_t>(pos), true);
    }
}

void Buffer::tabClear(int pos)
{
    if (pos >= 0 && static_cast<size_t>(pos) < tabStops.size()) {
        tabStops.set(static_cast<size_t>(pos), false);
    }
}

int Buffer::nextTabStop(bool marginMode, int index) const
{
    const int s = index == -1 ? x_ : index;
    // A tab from beyond the right margin stops at the screen's edge, never back on the margin.
    const int limit = marginMode && s <= marginRight_ ? marginRight_ : cols_ - 1;
    if (s >= limit) {
        return limit;
    }
    const int stop = tabStops.next(s, limit);
    // With no stop before the limit, the tab goes to the limit.
    return stop >= 0 ? stop : limit;
}

int Buffer::previousTabStop(int index) const
{
    const int s = index == -1 ? x_ : index;
    const int stop = tabStops.previous(s);
    // A stop past the last column is clamped to it; with none, the result is column 0.
    return stop >= 0 ? std::min(stop, cols_ - 1) : 0;
}

void Buffer::wrapToNextRow()
{
    // The cursor returns to the left margin in margin mode, else to column 0.
    x_ = marginMode ? marginLeft_ : 0;
    wrapPending_ = false;
    // On the scroll bottom the region scrolls and the cursor row stays the same.
    if (y_ >= scrollBottom_) {
        scroll(true);
        return;
    }
    const BidiPresentationState bidi = lines_[yBase_ + y_].bidiState();
    ++y_;
    BufferLine& next = lines_[yBase_ + y_];
    // The next line is marked as the continuation of this one and takes on its bidi state.
    next.setIsWrapped(true);
    next.setBidiState(bidi);
}

void Buffer::insertCharacterAtEdge(const CharData& ch, Attribute::Color eraseBackground)
{
    int right = printLimit();
    // A wide character that would cross the margin also wraps: at x 79 with right 79 and width 2,
    // 79 + 1 > 79.
    if (wrapPending_ || x_ + ch.width - 1 > right) {
        if (!wraparound) {
            // Without autowrap, a wide character that does not fit is dropped; a narrow one
            // overwrites the margin cell.
            if (ch.width == 2) {
                return;
            }
            x_ = right;
            wrapPending_ = false;
        } else {
            wrapToNextRow();
            right = printLimit();
        }
    }
    BufferLine& line = lines_[yBase_ + y_];
    lastBufferStorage = BufferStorage{yBase_ + y_, x_, cols_, rows_};
    if (x_ >= cols_) {
        x_ = cols_ - 1;
    }
    if (insertMode) {
        CharData fill = CharData::Null;
        fill.attribute = curAttr;
        // Cells opened by the insert take the current attribute, but with the erase background.
        fill.attribute.bg = eraseBackground;
        CharData& cell = line.cellForInsertedCharacter(x_, ch.width, right, fill);
        // A wide character pushed onto the last column would have lost its right half.
        if (line[std::min(cols_, line.count()) - 1].width == 2) {
            line.set(cols_ - 1, fill);
        }
        storeCharacter(line, cell, ch.code, ch.width, ch.payload, ch.attribute);
    } else {
        storeCharacter(line, line.cellForCharacter(x_), ch.code, ch.width, ch.payload, ch.attribute);
    }
    // Without autowrap the cursor stays on the margin, and the next character overwrites it.
    if (x_ > right) {
        if (wraparound) {
            wrapPending_ = true;
        } else {
            x_ = right;
        }
    }
}

int Buffer::insertAsciiRunWrapping(std::span<const uint8_t> bytes, const Attribute& attribute)
{
    // Insert mode and empty input return 0, writing nothing, so the caller handles those bytes
    // another way.
    if (insertMode || bytes.empty()) {
        return 0;
    }
    int right = printLimit();
    const int total = static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX));
    int written = 0;
    while (written < total) {
        if (x_ > right) {
            if (!wraparound) {
                break;
            }
            wrapToNextRow();
            right = printLimit();
            if (x_ > right) {
                // A left margin right of the right margin: wrapping cannot make room.
                break;
            }
        }
        // Each chunk fills up to the right margin: with x 75, right 79 and 10 bytes, 5 are
        // written, the cursor wraps, then the other 5 go to columns 0 to 4.
        const int n = std::min(total - written, right - x_ + 1);
        lines_[yBase_ + y_].writeAsciiRun(x_, bytes.subspan(static_cast<size_t>(written), static_cast<size_t>(n)),
                                          attribute);
        x_ += n;
        written += n;
    }
    if (written > 0) {
        // The recorded position is the last cell written, one left of the cursor.
        lastBufferStorage = BufferStorage{yBase_ + y_, x_ - 1, cols_, rows_};
        if (!wraparound && x_ > right) {
            // Without autowrap the cursor stays on the margin, and every byte past it lands on the
            // margin cell: the run's last byte is the one left there.
            if (written < total) {
                lines_[yBase_ + y_].writeAsciiCell(right, bytes[static_cast<size_t>(total) - 1], attribute);
            }
            x_ = right;
            // Every byte is reported as written, so the caller does not try to write the rest
            // again.
            written = total;
        } else if (x_ > right) {
            // A run that ends exactly past the margin leaves a pending wrap, so the next character
            // starts the next row.
            wrapPending_ = true;
        }
    }
    return written;
}

} // namespace corvix
