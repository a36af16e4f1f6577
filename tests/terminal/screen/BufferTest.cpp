/*
 * Exercises Buffer through a fixture that builds it with its viewport filled and a scroll hook
 * installed, then reads results back as row strings from row() along with the cursor, wrap flags
 * and lastBufferStorage. The tests cover printing runs and single cells with and without
 * wraparound, insert mode, margins, tab stops, history resizing, counting lines with images,
 * resets and setter guards. The hook must be set before any print reaches the scroll bottom with
 * wraparound on; the death test shows Buffer stops with a logged message when it is not. Each hook
 * call appends its isWrapped argument to scrolls, so tests can check how many scrolls happened and
 * in what order.
 */
#include "terminal/screen/Buffer.hpp"
#include "terminal/screen/Log.hpp"

#include "tests/terminal/screen/TestLog.hpp"

#include "tests/terminal/screen/CellsAndImages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace corvix;
using namespace corvix::test;

namespace {

// Views the string's bytes without copying, so the span is only valid while s lives; a temporary
// argument lasts until the end of the full expression that contains the insertAsciiRun call.
std::span<const uint8_t> bytes(const std::string& s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A buffer with its viewport filled and a scroll hook that scrolls the whole screen up the way
// the terminal does (recycling the oldest line once the ring is full).
class BufferTest : public ::testing::Test {
protected:
    // scrollback defaults to 100 lines of history on top of the rows; the 8 is passed to Buffer
    // unchanged.
    std::unique_ptr<Buffer> make(int cols, int rows, std::optional<int64_t> scrollback = 100)
    {
        auto buffer = std::make_unique<Buffer>(cols, rows, 8, scrollback, BidiPresentationState{});
        Buffer* b = buffer.get();
        // Once the ring holds maxLength lines, recycle reuses the oldest line as the newest and
        // yBase stays put; before that, a blank line is pushed and yBase and yDisp both advance by
        // one so the view follows the cursor.
        b->scroll = [this, b](bool isWrapped) {
            scrolls.push_back(isWrapped);
            CircularBufferLineList& lines = b->lines();
            if (lines.count() == lines.maxLength()) {
                lines.recycle(Attribute{});
            } else {
                lines.push(b->getBlankLine(Attribute{}));
                b->setYBase(b->yBase() + 1);
                b->setYDisp(b->yBase());
            }
            // The cursor's row after the scroll gets the flag, so a scroll caused by a wrap marks
            // the continuation row as wrapped.
            lines[b->yBase() + b->y()].setIsWrapped(isWrapped);
        };
        // Without this the ring stays empty and lines()[row] has nothing to read.
        b->fillViewportRows();
        return buffer;
    }

    // The text of the absolute row, '.' for code 0 and '_' for placeholders.
    static std::string row(Buffer& b, int absoluteRow, int from = 0, int to = -1)
    {
        BufferLine& line = b.lines()[absoluteRow];
        std::string out;
        // A to of -1 means up to the line's own length.
        for (int c = from; c < (to == -1 ? line.count() : to); ++c) {
            const CharData& d = line[c];
            // Width is tested first, so the second half of a wide character shows as '_' whatever
            // its code; codes of 128 and above show as 'W'.
            out += d.width == 0 ? '_' : d.code == 0 ? '.' : d.code < 128 ? static_cast<char>(d.code) : 'W';
        }
        return out;
    }

    // One entry per scroll hook call, holding its isWrapped argument, in call order.
    std::vector<bool> scrolls;
};

} // namespace

TEST_F(BufferTest, CreationDefaults)
{
    auto b = make(80, 25);
    // The capacity is rows plus scrollback: 25 + 100 = 125.
    EXPECT_EQ(b->lines().maxLength(), 125);
    EXPECT_EQ(b->lines().count(), 25);
    EXPECT_EQ(b->scrollBottom(), 24);
    EXPECT_EQ(b->marginRight(), 79);
    EXPECT_EQ(b->curAttr, Attribute::empty);
    EXPECT_EQ(b->savedAttr, Attribute{});
    EXPECT_FALSE(b->wraparound);
    EXPECT_TRUE(b->isReflowEnabled());
    EXPECT_EQ(b->lines()[3][0], CharData::Null);

    // Without scrollback the ring is capped at the row count, and it starts empty because
    // fillViewportRows is not called.
    Buffer alt(80, 25, 8, std::nullopt, BidiPresentationState{});
    EXPECT_EQ(alt.lines().maxLength(), 25);
    EXPECT_EQ(alt.lines().count(), 0);
    EXPECT_FALSE(alt.hasScrollback());
    EXPECT_EQ(alt.getCorrectBufferLength(40), 40);
    // This buffer is constructed after b, and its serial is the greater one.
    EXPECT_GT(alt.serial(), b->serial());
}

TEST_F(BufferTest, AsciiRunWrapsAcrossRowsWithWraparound)
{
    auto b = make(80, 25);
    b->wraparound = true;
    // 200 cells at 80 columns fill rows 0 and 1 and put 40 on row 2, leaving x at 40; only rows
    // reached by wrapping are marked wrapped.
    EXPECT_EQ(b->insertAsciiRun(bytes(std::string(200, 'x')), Attribute{}), 200);
    EXPECT_EQ(row(*b, 0), std::string(80, 'x'));
    EXPECT_EQ(row(*b, 1), std::string(80, 'x'));
    EXPECT_EQ(row(*b, 2), std::string(40, 'x') + std::string(40, '.'));
    EXPECT_EQ(row(*b, 3), std::string(80, '.'));
    EXPECT_FALSE(b->lines()[0].isWrapped());
    EXPECT_TRUE(b->lines()[1].isWrapped());
    EXPECT_TRUE(b->lines()[2].isWrapped());
    EXPECT_FALSE(b->lines()[3].isWrapped());
    EXPECT_EQ(b->x(), 40);
    EXPECT_EQ(b->y(), 2);
    // lastBufferStorage holds the last written cell, column 39, not the cursor column 40.
    EXPECT_EQ(b->lastBufferStorage.y, 2);
    EXPECT_EQ(b->lastBufferStorage.x, 39);
    EXPECT_EQ(b->lastBufferStorage.cols, 80);
    // Three rows of a 25-row screen never reach the scroll bottom, so the hook is never called.
    EXPECT_TRUE(scrolls.empty());
}

TEST_F(BufferTest, WithoutAutowrapTheCursorStaysOnTheMarginAndItsCellIsOverwritten)
{
    auto b = make(80, 25);
    // Without wraparound every byte past the margin overwrites column 79, so the final 'w' is what
    // remains, and the run still reports all 200 bytes consumed.
    EXPECT_EQ(b->insertAsciiRun(bytes(std::string(199, 'x') + "w"), Attribute{}), 200);
    EXPECT_EQ(row(*b, 0, 77), "xxw");
    EXPECT_EQ(b->x(), 79);
    EXPECT_EQ(b->y(), 0);
    EXPECT_EQ(b->lastBufferStorage.x, 79);
    // Later runs keep overwriting the margin cell: "more" leaves its 'e' there.
    EXPECT_EQ(b->insertAsciiRun(bytes("more"), Attribute{}), 4);
    EXPECT_EQ(row(*b, 0, 78), "xe");
    EXPECT_EQ(b->x(), 79);

    b->insertCharacter(cell('y'));
    EXPECT_EQ(row(*b, 0, 78), "xy");
    EXPECT_EQ(b->x(), 79);
    b->insertCharacter(cell('z'));
    EXPECT_EQ(row(*b, 0, 78), "xz");
    EXPECT_EQ(b->x(), 79);
    EXPECT_EQ(row(*b, 1), std::string(80, '.'));

    // From the pending-wrap column (autowrap turned off after it was reached) the same.
    b->setX(80);
    // From x 80 the run consumes none of its bytes, while insertCharacter still writes into column
    // 79 and sets x back to 79.
    EXPECT_EQ(b->insertAsciiRun(bytes("pq"), Attribute{}), 0);
    b->insertCharacter(cell('p'));
    EXPECT_EQ(row(*b, 0, 78), "xp");
    EXPECT_EQ(b->x(), 79);
}

TEST_F(BufferTest, WideCharacterAtTheLastColumn)
{
    auto b = make(80, 25);
    b->setX(79);
    // The wide cell needs two columns and only one is left; without wraparound nothing is written
    // on this row or the next, and x stays at 79.
    b->insertCharacter(cell(0x4E2D, 2));
    EXPECT_EQ(b->x(), 79);
    EXPECT_EQ(row(*b, 0, 78), "..");
    EXPECT_EQ(row(*b, 1, 0, 2), "..");

    b->wraparound = true;
    Attribute red;
    red.fg = Attribute::Color::ansi256(1);
    CharData wide = cell(0x4E2D, 2);
    wide.attribute = red;
    // With wraparound the wide cell moves to row 1 as 'W' plus a width-0 placeholder, the row is
    // marked wrapped, and x advances by two to 2.
    b->insertCharacter(wide);
    EXPECT_EQ(row(*b, 0, 78), "..");
    EXPECT_EQ(row(*b, 1, 0, 3), "W_.");
    EXPECT_TRUE(b->lines()[1].isWrapped());
    EXPECT_EQ(b->x(), 2);
    EXPECT_EQ(b->y(), 1);
    // Both halves carry the character's attribute.
    EXPECT_EQ(b->lines()[1][0].attribute, red);
    EXPECT_EQ(b->lines()[1][1].attribute, red);
    // lastBufferStorage points at the wide cell's first half, column 0.
    EXPECT_EQ(b->lastBufferStorage.x, 0);
    EXPECT_EQ(b->lastBufferStorage.y, 1);
}

TEST_F(BufferTest, InsertModeShiftsTheLineRight)
{
    auto b = make(10, 3);
    b->insertAsciiRun(bytes("abcdefghij"), Attribute{});
    b->insertMode = true;
    // With insertMode on, this run consumes none of its bytes.
    EXPECT_EQ(b->insertAsciiRun(bytes("zz"), Attribute{}), 0);
    b->setX(0);
    // Inserting at column 0 shifts the line right by one, so 'j' falls off the right edge.
    b->insertCharacter(cell('Q'));
    EXPECT_EQ(row(*b, 0), "Qabcdefghi");
    EXPECT_EQ(b->x(), 1);
    // A wide cell shifts the line by two, dropping 'h' and 'i'.
    b->insertCharacter(cell(0x4E2D, 2));
    EXPECT_EQ(row(*b, 0), "QW_abcdefg");
    EXPECT_EQ(b->x(), 3);
}

TEST_F(BufferTest, InsertModeBlanksAWideCharacterPushedToTheLastColumn)
{
    auto b = make(10, 3);
    b->insertAsciiRun(bytes("abcdefgh"), Attribute{});
    // Columns 8 and 9 take the wide cell and its placeholder.
    b->insertCharacter(cell(0x4E2D, 2));
    EXPECT_EQ(row(*b, 0), "abcdefghW_");
    b->insertMode = true;
    b->setX(0);
    // The shift would split the wide cell at column 9, so that column is blanked instead, with
    // Attribute::empty as its attribute.
    b->insertCharacter(cell('Q'));
    EXPECT_EQ(row(*b, 0), "Qabcdefgh.");
    CharData fill = CharData::Null;
    fill.attribute = Attribute::empty;
    EXPECT_EQ(b->lines()[0][9], fill);
}

TEST_F(BufferTest, WrapAtTheScrollBottomCallsTheScrollHook)
{
    // Ten lines of scrollback against three rows, so the hook pushes lines rather than recycling
    // them.
    auto b = make(10, 3, 10);
    b->wraparound = true;
    b->setY(2);
    // Starting on row 2, the scroll bottom: the first 10 bytes fill row 2 and each further 10 need
    // a scroll, giving two scrolls, both wrapped; y stays 2 while yBase goes from 0 to 2.
    EXPECT_EQ(b->insertAsciiRun(bytes("0123456789abcdefghijKLMNO"), Attribute{}), 25);
    EXPECT_EQ(scrolls, (std::vector<bool>{true, true}));
    EXPECT_EQ(b->y(), 2);
    EXPECT_EQ(b->yBase(), 2);
    EXPECT_EQ(row(*b, 2), "0123456789");
    EXPECT_EQ(row(*b, 3), "abcdefghij");
    // Absolute rows 2 to 4 are viewport rows 0 to 2 once yBase is 2.
    EXPECT_EQ(row(*b, 4), "KLMNO.....");
    EXPECT_TRUE(b->lines()[4].isWrapped());
    EXPECT_EQ(b->lastBufferStorage.y, 4);
}

TEST(BufferDeathTest, ScrollWithoutTheOwnersHookStops)
{
    // Built directly rather than through make, so Buffer::scroll is never set.
    Buffer b(10, 2, 8, 10, BidiPresentationState{});
    b.fillViewportRows();
    b.wraparound = true;
    b.setY(1);
    // 11 bytes on the bottom row of 10 columns need one scroll; the log must reach stderr for
    // EXPECT_DEATH to match the message.
    EXPECT_DEATH(
        {
            test::logToStderr();
            b.insertAsciiRun(bytes("01234567890"), Attribute{});
        },
        "This should be set after creating a buffer");
}

TEST_F(BufferTest, WrapHonoursTheMarginsAndCarriesTheBidiState)
{
    auto b = make(30, 5);
    b->wraparound = true;
    b->marginMode = true;
    b->setMarginLeft(10);
    b->setMarginRight(19);
    BidiPresentationState rtl;
    rtl.fallbackDirection = BidiDirection::rightToLeft;
    b->lines()[0].setBidiState(rtl);
    b->setX(15);
    // From x 15 with margins 10 to 19, five cells fit up to the right margin and the other five
    // wrap to the left margin on row 1, leaving x at 15.
    EXPECT_EQ(b->insertAsciiRun(bytes("abcdefghij"), Attribute{}), 10);
    EXPECT_EQ(row(*b, 0, 10, 21), ".....abcde.");
    EXPECT_EQ(row(*b, 1, 9, 16), ".fghij.");
    EXPECT_TRUE(b->lines()[1].isWrapped());
    // The continuation row takes its bidi state from row 0.
    EXPECT_EQ(b->lines()[1].bidiState(), rtl);
    EXPECT_EQ(b->x(), 15);

    // A left margin right of the right margin: the wrap pending at the right margin lands beyond
    // it, where the screen's edge is the limit, and the run ends instead of looping.
    b->setX(17);
    // From x 17, "klm" fills columns 17 to 19 and leaves a wrap pending.
    EXPECT_EQ(b->insertAsciiRun(bytes("klm"), Attribute{}), 3);
    EXPECT_TRUE(b->wrapPending());
    b->setMarginLeft(25);
    // With the left margin moved to 25, the pending wrap lands at column 25 of row 2, so "xyz"
    // goes into columns 25 to 27.
    EXPECT_EQ(b->insertAsciiRun(bytes("xyz"), Attribute{}), 3);
    EXPECT_EQ(row(*b, 2, 24, 29), ".xyz.");
}

TEST_F(BufferTest, TabStops)
{
    auto b = make(80, 5);
    // Default stops are every 8 columns; with no stop after 72, the search from 75 ends at the
    // last column, 79, and a search from 79 stays there.
    EXPECT_EQ(b->nextTabStop(false, 75), 79);
    EXPECT_EQ(b->nextTabStop(false, 0), 8);
    EXPECT_EQ(b->nextTabStop(false, 8), 16);
    EXPECT_EQ(b->nextTabStop(false, 79), 79);
    // The previous stop is the nearest one strictly left of the column, or 0 when there is none.
    EXPECT_EQ(b->previousTabStop(3), 0);
    EXPECT_EQ(b->previousTabStop(17), 16);
    EXPECT_EQ(b->previousTabStop(16), 8);
    EXPECT_EQ(b->previousTabStop(0), 0);

    b->setX(20);
    // From x 20 the next stop is 24; passing true caps it at the right margin, 22, while false
    // ignores the margin.
    EXPECT_EQ(b->nextTabStop(false), 24);
    b->setMarginRight(22);
    EXPECT_EQ(b->nextTabStop(true), 22);
    EXPECT_EQ(b->nextTabStop(false), 24);

    b->tabClear(24);
    b->tabSet(30);
    b->tabSet(500);
    EXPECT_EQ(b->nextTabStop(false), 30);
    // The previous stop from x 20 is still 16, since the changes were all to its right.
    EXPECT_EQ(b->previousTabStop(), 16);

    // Rebuilding from a column walks back to the previous stop and sets every width-th from it.
    b->setupTabStops(21, 4);
    // From 21 the walk back finds 16, then sets 16, 20, 24 and 28; stops already present, such as
    // 8 and 30, are kept, and 12 stays unset because it is not a multiple of 8 and the rebuild
    // starts at 16.
    EXPECT_TRUE(b->tabStops[16]);
    EXPECT_TRUE(b->tabStops[20]);
    EXPECT_TRUE(b->tabStops[24]);
    EXPECT_TRUE(b->tabStops[28]);
    EXPECT_TRUE(b->tabStops[30]);
    EXPECT_TRUE(b->tabStops[8]);
    EXPECT_FALSE(b->tabStops[12]);
}

// Stops in a wide screen, sparse and dense, on and around the 64-column words the stops are kept
// in: every next and previous stop is the one a column-by-column walk finds, also after the
// screen narrows and widens again (a narrowing forgets the stops past its edge).
TEST_F(BufferTest, TabStopsAreFoundAcrossWideScreens)
{
    // No scrollback is needed; 200 columns span four 64-column words.
    auto b = make(200, 5, 0);
    // Reference search that returns limit when no stop lies between from and limit.
    const auto walkNext = [&](int from, int limit) {
        for (int c = from + 1; c <= limit; ++c)
            if (b->tabStops[size_t(c)]) return c;
        return limit;
    };
    const auto walkPrevious = [&](int from) {
        // The min keeps the walk inside the stop set when from lies past its end.
        for (int c = std::min(from - 1, int(b->tabStops.size()) - 1); c >= 0; --c)
            if (b->tabStops[size_t(c)]) return c;
        return 0;
    };
    const auto expectWalks = [&](const std::string& context) {
        const int last = int(b->tabStops.size()) - 1;
        for (int col = 0; col <= last; ++col) {
            ASSERT_EQ(b->nextTabStop(false, col), walkNext(col, last)) << context << ", next from " << col;
            ASSERT_EQ(b->previousTabStop(col), walkPrevious(col)) << context << ", previous from " << col;
        }
    };
    b->tabStops.clearAll();
    expectWalks("no stops");
    // The pairs 63/64 and 127/128 straddle the word boundaries, and 0 and 199 are the two ends.
    for (int col : {0, 1, 62, 63, 64, 65, 127, 128, 190, 199}) b->tabSet(col);
    expectWalks("stops at the words' edges");
    for (int col : {63, 64, 128}) b->tabClear(col);
    expectWalks("some cleared");
    b->setupTabStops(-1, 7);
    expectWalks("every seventh");

    // Narrowing to 70 columns truncates the stop set to 70 entries.
    b->resize(70, 5);
    ASSERT_EQ(b->tabStops.size(), 70u);
    expectWalks("narrowed");
    b->resize(200, 5);
    // The widened columns come back with no stops at all, not even the every-seventh pattern set
    // before the narrowing.
    for (int col = 70; col < 200; ++col) ASSERT_FALSE(b->tabStops[size_t(col)]) << col;
}

TEST_F(BufferTest, ChangeHistorySizeDropsTheOldestLines)
{
    // Capacity is 24 rows plus 500 scrollback, 524 in all, and the loop fills it exactly.
    auto b = make(80, 24, 500);
    for (int i = 0; i < 500; ++i) {
        auto line = b->getBlankLine(Attribute{});
        // Each pushed line carries its index in column 0, so later checks can tell which lines
        // survived.
        line->set(0, cell(0x1000 + i));
        b->lines().push(line);
    }
    ASSERT_EQ(b->lines().count(), 524);
    b->setYBase(500);
    b->setYDisp(490);
    b->savedY = 10;
    b->changeHistorySize(100);
    EXPECT_EQ(b->lines().maxLength(), 124);
    EXPECT_EQ(b->lines().count(), 124);
    EXPECT_EQ(b->yBase(), 100);
    EXPECT_EQ(b->yDisp(), 90);
    EXPECT_EQ(b->savedY, 0);
    EXPECT_EQ(b->linesTop, 400);
    EXPECT_EQ(b->lines()[0][0].code, 0x1000 + 376);
    EXPECT_EQ(b->lines()[123][0].code, 0x1000 + 499);

    // Growing only raises the capacity and keeps every line.
    b->changeHistorySize(1000);
    EXPECT_EQ(b->lines().maxLength(), 1024);
    EXPECT_EQ(b->lines()[123][0].code, 0x1000 + 499);
    // No scrollback keeps only the newest 24 lines, dropping 100 more, so linesTop reaches 500.
    b->changeHistorySize(std::nullopt);
    EXPECT_FALSE(b->hasScrollback());
    EXPECT_EQ(b->lines().maxLength(), 24);
    EXPECT_EQ(b->linesTop, 500);
    EXPECT_EQ(b->lines()[23][0].code, 0x1000 + 499);
}

TEST_F(BufferTest, GetCharReadsFromTheDisplayedRows)
{
    auto b = make(10, 3);
    b->lines()[1].set(4, cell('k'));
    EXPECT_EQ(b->getChar(Position{4, 1}).code, 'k');
    // Columns outside 0 to 9 give CharData::Null rather than reading out of range.
    EXPECT_EQ(b->getChar(Position{10, 1}), CharData::Null);
    EXPECT_EQ(b->getChar(Position{-1, 1}), CharData::Null);
    b->setYDisp(1);
    // getChar reads relative to yDisp, so with yDisp at 1, view row 0 is absolute row 1;
    // getCharBufferRelative, with yBase still 0, finds 'k' at row 1.
    EXPECT_EQ(b->getChar(Position{4, 0}).code, 'k');
    EXPECT_EQ(b->getCharBufferRelative(Position{4, 1}).code, 'k');
}

TEST_F(BufferTest, CountsLinesHoldingImages)
{
    auto b = make(10, 3, 0); // a ring exactly one screen long: scrolling recycles
    b->attachImage(std::make_shared<FakeImage>(), 0);
    b->attachImage(std::make_shared<FakeImage>(), 0);
    b->attachImage(std::make_shared<FakeImage>(), 2);
    EXPECT_EQ(b->linesWithImagesCount(), 2);
    b->clearImagesFromLine(2);
    // A second clear on a line already cleared does not lower the count again.
    b->clearImagesFromLine(2);
    EXPECT_EQ(b->linesWithImagesCount(), 1);
    EXPECT_TRUE(b->hasAnyImages());

    b->lines().recycle(Attribute{}); // the line with images leaves the top
    // Once the image line has left the top, both the count and hasAnyImages drop.
    EXPECT_EQ(b->linesWithImagesCount(), 0);
    EXPECT_FALSE(b->hasAnyImages());

    auto withImage = b->getBlankLine(Attribute{});
    withImage->attach(std::make_shared<FakeImage>());
    b->lines().push(withImage);
    // Pushing a line that already holds an image raises the count.
    EXPECT_EQ(b->linesWithImagesCount(), 1);
    b->lines()[0].setImages(BufferLine::ImageList{});
    b->recalculateLinesWithImagesCount();
    EXPECT_EQ(b->linesWithImagesCount(), 2);
}

TEST_F(BufferTest, ClearAndResets)
{
    auto b = make(10, 3);
    b->setX(4);
    b->setY(2);
    b->setYBase(1);
    b->linesTop = 3;
    b->setScrollTop(1);
    b->setMarginLeft(2);
    b->savedX = 5;
    b->savedWraparound = true;
    b->savedCharset = reinterpret_cast<const CharsetMap*>(&b);
    b->savedAttr.style = CharacterStyle::bold;
    b->attachImage(std::make_shared<FakeImage>(), 0);

    // softReset clears the saved cursor state and the left margin but leaves the cursor itself at
    // x 4.
    b->softReset();
    EXPECT_EQ(b->savedX, 0);
    EXPECT_FALSE(b->savedWraparound);
    EXPECT_EQ(b->savedCharset, nullptr);
    EXPECT_EQ(b->savedAttr, Attribute{});
    EXPECT_EQ(b->marginLeft(), 0);
    EXPECT_EQ(b->x(), 4);

    // clear empties the ring and resets the cursor, base, scroll region and trimmed count, so rows
    // must be filled again before they can be read.
    b->clear();
    EXPECT_EQ(b->x(), 0);
    EXPECT_EQ(b->y(), 0);
    EXPECT_EQ(b->yBase(), 0);
    EXPECT_EQ(b->totalLinesTrimmed(), 0);
    EXPECT_EQ(b->scrollTop(), 0);
    EXPECT_EQ(b->scrollBottom(), 2);
    EXPECT_EQ(b->lines().count(), 0);
    EXPECT_EQ(b->linesWithImagesCount(), 0);
    Attribute blue;
    blue.bg = Attribute::Color::ansi256(4);
    // The viewport is refilled with blank lines carrying the given attribute; a second call on a
    // full viewport adds nothing.
    b->fillViewportRows(blue);
    EXPECT_EQ(b->lines().count(), 3);
    EXPECT_EQ(b->lines()[2][9].attribute, blue);
    b->fillViewportRows();
    EXPECT_EQ(b->lines().count(), 3);
    // The callbacks are installed again on the new ring.
    auto withImage = b->getBlankLine(Attribute{});
    withImage->attach(std::make_shared<FakeImage>());
    b->lines().push(withImage);
    EXPECT_EQ(b->linesWithImagesCount(), 1);
}

TEST_F(BufferTest, AccessorsIgnoreNegativeValues)
{
    auto b = make(10, 3);
    b->setX(3);
    b->setY(1);
    b->setYDisp(2);
    b->setScrollTop(1);
    b->setScrollBottom(2);
    // Each setter ignores a negative value and keeps the previous one.
    b->setX(-1);
    b->setY(-1);
    b->setYDisp(-1);
    b->setScrollTop(-1);
    b->setScrollBottom(-1);
    EXPECT_EQ(b->x(), 3);
    EXPECT_EQ(b->y(), 1);
    EXPECT_EQ(b->yDisp(), 2);
    EXPECT_EQ(b->scrollTop(), 1);
    EXPECT_EQ(b->scrollBottom(), 2);
}

TEST_F(BufferTest, BlankLinesAndNullCells)
{
    auto b = make(6, 2);
    BidiPresentationState explicitRtl{BidiSupportMode::explicit_, false, BidiDirection::rightToLeft, true};
    b->defaultBidiState = explicitRtl;
    Attribute green;
    green.bg = Attribute::Color::ansi256(2);
    // The true argument marks the blank line as wrapped; the line takes the column count and
    // defaultBidiState, and its fill keeps code 0 with the given attribute.
    auto line = b->getBlankLine(green, true);
    EXPECT_EQ(line->count(), 6);
    EXPECT_TRUE(line->isWrapped());
    EXPECT_EQ(line->bidiState(), explicitRtl);
    EXPECT_EQ(line->fillCharacter().attribute, green);
    EXPECT_EQ(line->fillCharacter().code, 0);
    // The null cell is a space, code 0x20, unlike the code-0 fill of blank lines.
    EXPECT_EQ(b->getNullCell().code, 0x20);
    EXPECT_EQ(b->getNullCell().attribute, Attribute::empty);
    EXPECT_EQ(b->getNullCell(green).attribute, green);
}
