// Scrolling the region up by one line: what every line feed at the bottom margin does.
#include "terminal/engine/Terminal.hpp"

#include "terminal/screen/Log.hpp"

#include <optional>
#include <string>

namespace corvix {

Attribute Terminal::eraseAttribute() const
{
    Attribute a;
    a.bg = curAttr.bg;
    return a;
}

const BufferLine& Terminal::blankTemplateLine(const Attribute& erase, bool isWrapped, BidiPresentationState bidi)
{
    if (blankLine->count() != cols || (*blankLine)[0].attribute != erase) blankLine = buffer_->getBlankLine(erase, false);
    blankLine->setIsWrapped(isWrapped);
    blankLine->setBidiState(bidi);
    return *blankLine;
}

// Inline: the common scroll calls it for every line.
[[gnu::always_inline]] inline void Terminal::oldestLineDropped(int lastMovedRow)
{
    Buffer& b = *buffer_;
    if (b.hasScrollback()) b.linesTop++;
    forEachSelection([&](TerminalSelection& s) { s.adjustForInPlaceScroll(0, lastMovedRow, 1); });
    if (userScrolling) b.setYDisp(std::max(b.yDisp() - 1, 0));
}

void Terminal::scroll(bool isWrapped)
{
    Buffer& b = *buffer_;
    auto& lines = b.lines();
    const int topRow = b.yBase() + b.scrollTop();
    const int bottomRow = b.yBase() + b.scrollBottom();
    const Attribute& erase = eraseCell().attribute;

    // 1. The new line's bidi state.
    BidiPresentationState bidi = currentBidiState;
    if (isWrapped && bottomRow < lines.count()) bidi = lines[bottomRow].bidiState();

    // 2. The lines move. Output running off the bottom of the whole screen with a full ring is
    // nearly every scroll: the oldest line is cleared and becomes the newest, here; the other
    // cases are apart, so that this path stays short.
    ScrolledLines moved;
    const bool columnRestricted = scrollsBetweenColumnMargins();
    if (!columnRestricted && b.scrollTop() == 0 && bottomRow == lines.count() - 1
        && lines.count() == lines.maxLength()) {
        // The line that goes into the scroll-back keeps only the cells it uses, where the ring
        // is large enough for that to pay, and gives its full-width storage to the new line.
        // Not when the top line is itself the one dropped.
        BufferLine::CellStorage spare;
        if (topRow != 0 && b.compactsScrollback()) spare = lines[topRow].compact(&b.scrollbackCells());
        BufferLine& newest = lines.recycle(erase, std::move(spare));
        newest.setIsWrapped(isWrapped);
        newest.setBidiState(bidi);
        // The recycled line may have been a double-width one; a new line is plain.
        newest.setRenderMode(BufferLine::RenderLineMode::single);
        oldestLineDropped(lines.count() - 1);
        moved = {0, -1};
    } else if (columnRestricted) {
        scrollBetweenColumnMargins(topRow, bottomRow, erase);
    } else if (b.scrollTop() == 0) {
        moved = scrollIntoScrollback(isWrapped, bidi, topRow, bottomRow, erase);
    } else {
        const std::optional<ScrolledLines> within = scrollWithinRegion(isWrapped, bidi, topRow, bottomRow, erase);
        if (!within) return;
        moved = *within;
    }

    // 3. The view follows the output unless the user is scrolling back.
    if (!userScrolling) b.setYDisp(b.yBase());

    // 4. Dirty rows. The whole screen moving under a view that follows it is told apart: the view
    // can move the pixels it drew rather than draw every row again.
    const bool fullScreenRegion = b.scrollTop() == 0 && b.scrollBottom() == rows - 1;
    if (fullScreenRegion && !columnRestricted && !userScrolling && b.yDisp() == b.yBase()) {
        markScreenScrolled(rows, b.yDisp(), !b.hasScrollback());
    } else {
        refreshStart = std::min(refreshStart, b.scrollTop());
        refreshEnd = std::max(refreshEnd, b.scrollBottom());
        markChangedRows(b.scrollTop(), b.scrollBottom());
        if (!(fullScreenRegion && b.hasScrollback())) {
            updateRange(b.scrollTop());
            updateRange(b.scrollBottom());
        }
    }

    // 5. Kitty placements follow their lines.
    kittyImages_.kittyLinesScrolled(moved.removedRow, moved.insertedRow);

    // 6.
    if (tdel) tdel->scrolled(*this, b.yDisp());
}

// Only the columns between the margins move; the ring stays as it is.
void Terminal::scrollBetweenColumnMargins(int topRow, int bottomRow, const Attribute& erase)
{
    Buffer& b = *buffer_;
    auto& lines = b.lines();
    const int left = b.marginLeft(), right = b.marginRight();
    const int len = right - left + 1;
    for (int row = topRow; row < bottomRow; row++) {
        lines[row].copyFrom(lines[row + 1], left, left, len);
        b.clearImagesFromLine(row);
    }
    lines[bottomRow].setBidiState(currentBidiState);
    finishColumnRestrictedScroll(bottomRow, topRow, bottomRow, erase);
}

void Terminal::finishColumnRestrictedScroll(int row, int top, int bottom, const Attribute& erase)
{
    Buffer& b = *buffer_;
    const int left = b.marginLeft(), right = b.marginRight();
    BufferLine& line = b.lines()[row];
    CharData blank = CharData::Null;
    blank.attribute = erase;
    line.replaceCells(left, right + 1, blank);
    line.setIsWrapped(false);
    line.setRenderMode(BufferLine::RenderLineMode::single);
    b.clearImagesFromLine(row);
    selectionsInvalidateForColumnRestrictedScroll(top, bottom, left, right);
}

// A region at the top whose bottom is not the ring's last line, or a ring not yet full: the top
// line goes into the scroll-back and a new line comes in under the region.
Terminal::ScrolledLines Terminal::scrollIntoScrollback(bool isWrapped, BidiPresentationState bidi, int topRow,
                                                      int bottomRow, const Attribute& erase)
{
    Buffer& b = *buffer_;
    auto& lines = b.lines();
    ScrolledLines moved;
    const bool ringFull = lines.count() == lines.maxLength();
    bool grew = false;
    bool dropped = false;
    bool footerMoved = false;
    // As on the common path: the line going into the scroll-back gives its storage to the new one.
    BufferLine::CellStorage spare;
    if (!(ringFull && topRow == 0) && b.compactsScrollback()) {
        spare = lines[topRow].compact(&b.scrollbackCells());
    }
    if (bottomRow == lines.count() - 1) {
        // Only a ring not yet full comes here at its last line.
        lines.push(b.newLine(blankTemplateLine(erase, isWrapped, bidi), std::move(spare)));
        grew = true;
    } else {
        const int before = lines.count();
        auto copy = b.newLine(blankTemplateLine(erase, isWrapped, bidi), std::move(spare));
        lines.splice(bottomRow + 1, 0, {&copy, 1}, [&](int index) { updateRange(index - b.yBase()); });
        if (ringFull)
            dropped = true;
        else
            footerMoved = grew = lines.count() > before;
        // A full ring dropped its oldest line, which brought the new one up to `bottomRow`.
        moved.removedRow = dropped ? 0 : -1;
        moved.insertedRow = dropped ? bottomRow : bottomRow + 1;
    }
    if (grew) {
        b.setYBase(b.yBase() + 1);
        if (!userScrolling) b.setYDisp(b.yDisp() + 1);
    }
    // The lines under the region (a footer) stay on their screen rows: with the ring not full the
    // new line pushed them one row further into the ring, with a full ring only the lines down to
    // the region's bottom moved up. Selections follow their lines either way.
    if (dropped) {
        oldestLineDropped(bottomRow);
    } else if (footerMoved) {
        const int last = lines.count() - 1;
        forEachSelection([&](TerminalSelection& s) { s.adjustForInPlaceScroll(bottomRow + 1, last, -1); });
    }
    return moved;
}

// A region below the top: its lines move up inside the ring. Nothing when the region lies
// outside the ring (reported).
std::optional<Terminal::ScrolledLines> Terminal::scrollWithinRegion(bool isWrapped, BidiPresentationState bidi,
                                                                   int topRow, int bottomRow, const Attribute& erase)
{
    Buffer& b = *buffer_;
    auto& lines = b.lines();
    if (bottomRow >= lines.count()) {
        log::write(log::Category::engine, log::Level::warning,
                   "scroll: bottomRow " + std::to_string(bottomRow) + " >= lines.count "
                       + std::to_string(lines.count()) + ", state: yBase=" + std::to_string(b.yBase())
                       + " scrollTop=" + std::to_string(b.scrollTop())
                       + " scrollBottom=" + std::to_string(b.scrollBottom())
                       + " isAlternate=" + (isCurrentBufferAlternate() ? "true" : "false"));
        return std::nullopt;
    }
    // The line leaving the region at the top is reused as the new bottom line, so nothing is
    // allocated per scrolled line. Its images go through the buffer, which counts them.
    b.clearImagesFromLine(topRow);
    // The region's lines move up one slot each; the top one comes round to the bottom.
    if (topRow < bottomRow) lines.rotate(topRow, bottomRow, 1);
    const auto& leaving = lines.getLine(bottomRow);
    if (leaving.use_count() > 1) {
        lines.set(bottomRow, std::make_shared<BufferLine>(blankTemplateLine(erase, isWrapped, bidi)));
    } else {
        leaving->copyFrom(blankTemplateLine(erase, isWrapped, bidi));
        leaving->setRenderMode(BufferLine::RenderLineMode::single);
    }
    forEachSelection([&](TerminalSelection& s) { s.adjustForInPlaceScroll(topRow, bottomRow, 1); });
    return ScrolledLines{topRow, bottomRow};
}

} // namespace corvix
