/*
 * Drives SelectionService against a real Terminal fed text, with a RecordingDelegate counting its
 * "selectionChanged" calls. Each test builds a SelectionFixture, writes rows by placing the cursor
 * and feeding text, then works the service through double-clicks, drags, shift-clicks, explicit
 * ranges and scrolls. It then checks start, end, hasSelectionRange, the mode and the selected
 * text. Positions are {column, row}, and an end lies one past the last selected cell, so a range
 * with no cells has end equal to start.
 */
#include "terminal/engine/Terminal.hpp"
#include "terminal/selection/SelectionService.hpp"

#include "terminal/engine/support/Options.hpp"
#include "terminal/engine/support/RecordingDelegate.hpp"

#include <gtest/gtest.h>

using namespace corvix;
using corvix::test::sized;
using corvix::test::RecordingDelegate;

namespace corvix {
// Googletest finds this overload by argument-dependent lookup only because it sits in Position's
// namespace; a failed comparison then prints the debug description rather than raw bytes.
void PrintTo(const Position& p, std::ostream* os) { *os << p.debugDescription(); }
} // namespace corvix

namespace {

// Members are built in declaration order, so the delegate must come before the terminal, whose
// constructor is handed its address.
struct SelectionFixture {
    RecordingDelegate delegate;
    Terminal terminal;
    std::shared_ptr<SelectionService> selection;

    explicit SelectionFixture(int cols = 30, int rows = 12) : terminal(&delegate, sized(cols, rows))
    {
        // The service is created only once the terminal exists and is bound to that terminal.
        selection = SelectionService::create(terminal);
    }
    // Writes `text` at the start of screen row `row` (a fresh terminal: buffer row = screen row).
    void write(int row, std::string_view text)
    {
        terminal.buffer().setY(row);
        terminal.buffer().setX(0);
        terminal.feed(text);
    }
    // The buffer is passed on each call, so a click reads the cells as they are at that moment.
    void doubleClick(int col, int row) { selection->selectWordOrExpression({col, row}, terminal.buffer()); }
    // Each change that notifies the delegate adds one recorded call; a call that changes nothing
    // adds none.
    int notifications() const { return int(delegate.callsNamed("selectionChanged").size()); }
};

// With hasRange false the expected end equals the start: the selection is active but covers no
// cells.
struct Range {
    Position start, end;
    bool hasRange;
};

void expectRange(const SelectionService& s, const Range& r, const std::string& what)
{
    EXPECT_EQ(s.start, r.start) << what << ": start " << s.start.debugDescription();
    EXPECT_EQ(s.end, r.end) << what << ": end " << s.end.debugDescription();
    EXPECT_EQ(s.hasSelectionRange, r.hasRange) << what;
}

} // namespace

// On row 1, "foo.bar-baz_1" fills columns 2 to 14, so its range ends at 15; the blanks at 15 to 17
// end where "y" begins at 18.
TEST(SelectionService, DoubleClickSelectsTheRunUnderTheMouse)
{
    SelectionFixture f;
    f.write(1, "x foo.bar-baz_1   y");
    f.write(2, "caf\xc3\xa9 \xe2\x86\x92 x");
    f.write(3, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e x");
    struct Case {
        int col, row;
        Range expected;
    } cases[] = {
        {2, 1, {{2, 1}, {15, 1}, true}},   // start of the token
        {9, 1, {{9, 1}, {9, 1}, false}},   // its "-": joins words but does not start one
        {14, 1, {{2, 1}, {15, 1}, true}},  // its last character
        {16, 1, {{15, 1}, {18, 1}, true}}, // the blanks after it
        {25, 1, {{19, 1}, {30, 1}, true}}, // the empty cells after the text
        {0, 2, {{0, 2}, {4, 2}, true}},    // letters outside ASCII
        {5, 2, {{5, 2}, {5, 2}, false}},   // an arrow is not a word character
        {1, 3, {{0, 3}, {6, 3}, true}},    // wide letters, clicked on a right half
        {7, 3, {{7, 3}, {8, 3}, true}},    // the blank after them
    };
    // Every case leaves the selection active in word mode, even one with no range, and the anchor
    // holds the range that later drags may not shrink below.
    for (const auto& c : cases) {
        f.doubleClick(c.col, c.row);
        expectRange(*f.selection, c.expected, "click at " + std::to_string(c.col));
        EXPECT_TRUE(f.selection->active());
        EXPECT_EQ(f.selection->selectionMode, SelectionService::SelectionMode::word);
        ASSERT_TRUE(f.selection->wordSelectionAnchor);
        EXPECT_EQ(f.selection->wordSelectionAnchor->first, c.expected.start);
        EXPECT_EQ(f.selection->wordSelectionAnchor->second, c.expected.end);
    }
    f.doubleClick(2, 1);
    // The clicked run comes back as text without the blanks on either side of it.
    EXPECT_EQ(f.selection->getSelectedText(), "foo.bar-baz_1");
    f.doubleClick(3, 3);
    // The three wide letters take six cells, yet their text holds each letter once.
    EXPECT_EQ(f.selection->getSelectedText(), "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e");
}

// Row 0 puts "(" at column 1 and its ")" at column 11; the "{" and "}" sit at 8 and 10, and the
// range always ends one past the closing bracket.
TEST(SelectionService, DoubleClickOnABracketSelectsThroughItsPartner)
{
    SelectionFixture f;
    f.write(0, "f(a[1], {b})");
    f.write(1, "g(a[1)");
    f.write(3, "h(x,");
    f.write(4, "  (y)) z");
    struct Case {
        int col, row;
        Range expected;
    } cases[] = {
        {1, 0, {{1, 0}, {12, 0}, true}}, // "(" forward to its ")"
        {3, 0, {{3, 0}, {6, 0}, true}},  // "["
        {10, 0, {{8, 0}, {11, 0}, true}}, // "}" back to its "{"
        {11, 0, {{1, 0}, {12, 0}, true}}, // ")" back over the nested pairs
        {3, 1, {{3, 1}, {3, 1}, false}}, // "[" closed by nothing: the ")" does not match it
        {1, 3, {{1, 3}, {6, 4}, true}},  // across rows, forward
        {5, 4, {{1, 3}, {6, 4}, true}},  // and back
    };
    // Each double-click replaces the previous selection, so the cases run on one fixture without
    // clearing between them.
    for (const auto& c : cases) {
        f.doubleClick(c.col, c.row);
        expectRange(*f.selection, c.expected, "click at " + std::to_string(c.col) + "," + std::to_string(c.row));
    }
    f.doubleClick(1, 0);
    EXPECT_EQ(f.selection->getSelectedText(), "(a[1], {b})");
    f.doubleClick(1, 3);
    // A pair matched across rows yields its rows joined by a newline, with the second row's
    // leading blanks kept.
    EXPECT_EQ(f.selection->getSelectedText(), "(x,\n  (y))");
}

TEST(SelectionService, DoubleClickOutsideTheBufferIsClampedToItsLastCell)
{
    // Ten columns and four rows, so column 10 and row 50 lie past the buffer's last cell.
    SelectionFixture f(10, 4);
    f.write(0, "abc");
    f.write(3, "0123456789");
    // Clamped to column 9 of row 3, the click lands inside "0123456789" and selects the whole run.
    f.doubleClick(10, 3); // one past the last column
    expectRange(*f.selection, {{0, 3}, {10, 3}, true}, "column past the edge");
    f.doubleClick(1, 50); // a row past the last line
    expectRange(*f.selection, {{0, 3}, {10, 3}, true}, "row past the end");
    // Negative coordinates clamp to {0, 0}, so the run "abc" is selected.
    f.doubleClick(-4, -2);
    expectRange(*f.selection, {{0, 0}, {3, 0}, true}, "negative position");
}

// In "one two three four" the words fill columns 0-2, 4-6, 8-12 and 14-17.
TEST(SelectionService, DraggingAfterADoubleClickNeverShrinksBelowTheWord)
{
    SelectionFixture f;
    f.write(0, "one two three four");
    f.doubleClick(9, 0); // "three"
    expectRange(*f.selection, {{8, 0}, {13, 0}, true}, "double-click");

    f.selection->dragExtend({10, 0});
    expectRange(*f.selection, {{8, 0}, {13, 0}, true}, "inside the word");
    f.selection->dragExtend({5, 0});
    // The start moves to the start of "two" while the end stays at the anchor's end, 13.
    expectRange(*f.selection, {{4, 0}, {13, 0}, true}, "left: to the start of the word under the mouse");
    f.selection->dragExtend({15, 0});
    // Moving right puts the start back at the anchor's start, 8, and the end reaches 18, past
    // "four".
    expectRange(*f.selection, {{8, 0}, {18, 0}, true}, "right: to the end of the word under the mouse");
    EXPECT_EQ(f.selection->getSelectedText(), "three four");
}

TEST(SelectionService, ShiftClickKeepsTheFarSideFixed)
{
    SelectionFixture f;
    f.write(0, "alpha beta gamma");
    f.selection->start = {6, 0};
    f.selection->startSelection();
    f.selection->dragExtend({10, 0});
    EXPECT_EQ(f.selection->getSelectedText(), "beta");

    // Start and end are not kept in order: the old end, 10, becomes the start and the click
    // becomes the end.
    f.selection->shiftExtend({2, 0}); // before the start of a forward selection
    expectRange(*f.selection, {{10, 0}, {2, 0}, true}, "flipped");
    EXPECT_EQ(f.selection->getSelectedText(), "pha beta");
    // Column 13 lies past the start at 10, so the far side, now at 2, becomes the start again.
    f.selection->shiftExtend({13, 0}); // past the new start: flips back around the old end
    expectRange(*f.selection, {{2, 0}, {13, 0}, true}, "flipped back");

    // In word mode the click snaps to the word's edge in the direction of the extension.
    f.doubleClick(8, 0);
    // "beta" fills 6 to 9; column 13 falls inside "gamma" (11 to 15), so the end snaps to 16.
    f.selection->shiftExtend({13, 0});
    expectRange(*f.selection, {{6, 0}, {16, 0}, true}, "word mode forward");
}

TEST(SelectionService, ExplicitRangesClampOnlyAboveTheBuffer)
{
    SelectionFixture f(10, 4);
    // Rows past the last line clamp to row 3 and columns past the width clamp to 10.
    f.selection->setSelection({3, 50}, {20, 60});
    // The end stops one past the last column: the last cell is selected.
    expectRange(*f.selection, {{3, 3}, {10, 3}, true}, "past the end");
    // Values below the buffer are kept as given, so start equals end and there is no range.
    f.selection->setSelection({-2, -5}, {-2, -5});
    expectRange(*f.selection, {{-2, -5}, {-2, -5}, false}, "negative values stay");
    EXPECT_TRUE(f.selection->active());
    EXPECT_EQ(f.selection->getSelectedText(), "");
}

TEST(SelectionService, SelectedTextStartingAtTheLineCountIsEmpty)
{
    SelectionFixture f(10, 4);
    f.write(3, "last");
    // The buffer has four lines, so row 4 is the first row past it.
    f.selection->start = {0, 4}; // the line count: a line that does not exist
    f.selection->end = {5, 6};
    f.selection->setActive(true);
    EXPECT_EQ(f.selection->getSelectedText(), "");
    // Once the start row exists, an end row past the buffer still gives that row's text.
    f.selection->start = {0, 3};
    EXPECT_EQ(f.selection->getSelectedText(), "last");
}

TEST(SelectionService, RowAndWholeBufferSelections)
{
    SelectionFixture f(10, 4);
    f.write(0, "top");
    f.write(2, "middle");
    // A row selection runs from column 0 to the full width, 10.
    f.selection->select(2);
    expectRange(*f.selection, {{0, 2}, {10, 2}, true}, "row");
    EXPECT_TRUE(f.selection->selectingRows);
    EXPECT_EQ(f.selection->selectionMode, SelectionService::SelectionMode::row);
    EXPECT_EQ(f.selection->getSelectedText(), "middle");

    // Everything there is: to the last line holding anything.
    f.selection->selectAll();
    EXPECT_EQ(f.selection->end, (Position{10, 2}));
    // The empty row 1 shows as an empty line between the other two.
    EXPECT_EQ(f.selection->getSelectedText(), "top\n\nmiddle");
}

TEST(SelectionService, EveryChangeNotifiesTheDelegate)
{
    SelectionFixture f;
    // A soft start activates the selection without giving it a range.
    f.selection->setSoftStart({4, 1});
    EXPECT_TRUE(f.selection->active());
    EXPECT_FALSE(f.selection->hasSelectionRange);
    f.selection->setActive(true); // no change, no notification
    f.selection->dragExtend({8, 1});
    f.selection->shiftExtend({9, 1});
    f.selection->select(0);
    f.selection->selectAll();
    f.selection->setSelection({0, 0}, {1, 0});
    f.doubleClick(0, 0);
    f.selection->startSelection();
    // Eight calls changed the selection; the repeated setActive(true) did not notify.
    EXPECT_EQ(f.notifications(), 8);

    EXPECT_EQ(f.selection->debugDescription(),
              "[Selection (active=true, start=col=0 row=0 end=col=0 row=0 hasSR=false pivot=col=0 row=0]");
    // Deactivating notifies once more and clears the pivot, which the description then shows as
    // nil.
    f.selection->setActive(false);
    EXPECT_EQ(f.notifications(), 9);
    EXPECT_EQ(f.selection->debugDescription(),
              "[Selection (active=false, start=col=0 row=0 end=col=0 row=0 hasSR=false pivot=nil]");
}

// Scroll region rows 2 to 10; a positive count moves lines up, a negative count down. Rows 5-7
// moved by 6 would start at -1, above the region, so that selection is dropped.
TEST(SelectionService, InPlaceScrollMovesOrDropsTheSelection)
{
    struct Case {
        int startRow, endRow, top, bottom, lines;
        bool stays;
        int newStartRow, newEndRow;
    } cases[] = {
        {5, 7, 2, 10, 2, true, 3, 5},
        {5, 7, 2, 10, -3, true, 8, 10},
        {5, 7, 2, 10, 6, false, 0, 0},  // scrolled out at the top
        {5, 7, 2, 10, -4, false, 0, 0}, // and at the bottom
        {1, 3, 2, 10, 1, false, 0, 0},  // straddles the region's edge
        {0, 1, 2, 10, 1, true, 0, 1},   // wholly outside: untouched
    };
    for (const auto& c : cases) {
        SelectionFixture f;
        // The double-click first puts the service in word mode, so a drop can be seen returning it
        // to character mode.
        f.doubleClick(0, c.startRow);
        f.selection->setSelection({1, c.startRow}, {4, c.endRow});
        f.selection->wordSelectionAnchor = std::make_pair(f.selection->start, f.selection->end);
        f.selection->pivot = f.selection->end;
        f.selection->adjustForInPlaceScroll(c.top, c.bottom, c.lines);
        std::string what = std::to_string(c.startRow) + "-" + std::to_string(c.endRow) + " by " + std::to_string(c.lines);
        EXPECT_EQ(f.selection->active(), c.stays) << what;
        if (c.stays) {
            EXPECT_EQ(f.selection->start, (Position{1, c.newStartRow})) << what;
            EXPECT_EQ(f.selection->end, (Position{4, c.newEndRow})) << what;
            EXPECT_EQ(f.selection->pivot, f.selection->end) << what << ": the pivot moves along";
            EXPECT_EQ(f.selection->wordSelectionAnchor->first.row, c.newStartRow) << what;
        } else {
            EXPECT_FALSE(f.selection->pivot) << what;
            EXPECT_FALSE(f.selection->wordSelectionAnchor) << what;
            EXPECT_EQ(f.selection->selectionMode, SelectionService::SelectionMode::character) << what;
        }
    }
}

// A selection the pointer is still making, under a region of rows 2 to 10 scrolling: each end
// follows its line, one whose line scrolled out stops at the region's edge, and only a selection
// with nothing left ends.
TEST(SelectionService, ASelectionBeingMadeFollowsItsLinesToTheRegionsEdge)
{
    // While the pointer is still selecting, an end moved past the region stops at its edge: rows
    // 5-7 moved by 4 start at {0, 2}, and by -4 end at {30, 10}, column 30 being the width.
    struct Case {
        const char* what;
        int startRow, endRow, lines;
        bool stays;
        Position newStart, newEnd;
    } cases[] = {
        {"inside, moved up", 5, 7, 2, true, {1, 3}, {4, 5}},
        {"its first line scrolled out at the top", 5, 7, 4, true, {0, 2}, {4, 3}},
        {"its last line scrolled out at the bottom", 5, 7, -4, true, {1, 9}, {30, 10}},
        {"across the region's top", 1, 3, 1, true, {1, 1}, {4, 2}},
        {"wholly scrolled out", 5, 7, 6, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SelectionFixture f;
        f.selection->setSelection({1, c.startRow}, {4, c.endRow});
        // Marking the selection in progress chooses the clamping behavior over dropping it.
        f.selection->setInProgress(true);
        f.selection->adjustForInPlaceScroll(2, 10, c.lines);
        EXPECT_EQ(f.selection->active(), c.stays);
        if (!c.stays) continue;
        EXPECT_EQ(f.selection->start, c.newStart);
        EXPECT_EQ(f.selection->end, c.newEnd);
    }
}

TEST(SelectionService, FollowsTheTextOfARegionScrollingBelowTheTop)
{
    for (int lines : {2, 6}) {
        SelectionFixture f;
        for (int r = 0; r < 12; r++) f.write(r, "row" + std::to_string(r));
        // Confining scrolling to rows 2 to 10 means a newline fed at row 10 scrolls only that
        // region.
        f.terminal.buffer().setScrollTop(2);
        f.terminal.buffer().setScrollBottom(10);
        f.selection->setSelection({0, 5}, {4, 7});
        ASSERT_EQ(f.selection->getSelectedText(), "row5\nrow6\nrow7");

        f.terminal.buffer().setY(10);
        // Each newline at the region's bottom moves its lines up one: by 2, rows 5-7 become 3-5;
        // by 6, row 5 would go to -1 and leave the region.
        for (int i = 0; i < lines; i++) f.terminal.feed("\n");
        if (lines == 2) {
            EXPECT_EQ(f.selection->start, (Position{0, 3}));
            EXPECT_EQ(f.selection->end, (Position{4, 5}));
            EXPECT_EQ(f.selection->getSelectedText(), "row5\nrow6\nrow7") << "the same text after the scroll";
        } else {
            EXPECT_FALSE(f.selection->active()) << "its first row left the region";
        }
    }
}
