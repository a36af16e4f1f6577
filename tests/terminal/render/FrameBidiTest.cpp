// Rows with right-to-left text: runs in screen order, and the cursor and the selection where their
// cells are shown.
#include "terminal/render/FrameFixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace corvix;
using corvix::testing::FrameFixture;
using corvix::testing::ShownRun;
using corvix::testing::shownRuns;
using corvix::testing::shownText;
using corvix::testing::utf8;

namespace {

// "abc " then Hebrew alef and bet in red and gimel in green; a plain row below.
constexpr const char* kMixedRow = "abc \x1b[31m\xd7\x90\xd7\x91\x1b[32m\xd7\x92\x1b[0m\r\nplain";

TEST(FrameBidi, ARightToLeftRowIsShownInScreenOrderWithEachCellsAttributes)
{
    FrameFixture screen(10, 2);
    screen.feed(kMixedRow);
    const RenderFrame frame = screen.frame();
    ASSERT_EQ(frame.rows.size(), 2u);

    // The Hebrew reads right to left: gimel first on screen, at column 4.
    struct Expected {
        int col;
        QString text;
        QColor foreground;
    };
    const Expected expected[] = {
        {0, QStringLiteral("abc "), screen.builder.style.foreground},
        {4, QStringLiteral("\u05D2"), screen.palette(2)},
        {5, QStringLiteral("\u05D1\u05D0"), screen.palette(1)},
        {7, QStringLiteral("   "), screen.builder.style.foreground},
    };
    const std::vector<ShownRun> runs = shownRuns(frame.rows[0]);
    ASSERT_EQ(runs.size(), std::size(expected));
    for (size_t i = 0; i < runs.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].col, expected[i].col);
        EXPECT_EQ(utf8(runs[i].text), utf8(expected[i].text));
        EXPECT_EQ(runs[i].attributes.foreground, expected[i].foreground);
        // Each run keeps its glyphs in the order the row already has.
        EXPECT_TRUE(runs[i].attributes.leftToRightOverride);
    }

    // A row of left-to-right text alone is not reordered.
    for (const ShownRun& run : shownRuns(frame.rows[1])) EXPECT_FALSE(run.attributes.leftToRightOverride);
    EXPECT_EQ(utf8(shownText(frame.rows[1])), "plain     ");
}

TEST(FrameBidi, TheCursorStandsWhereItsCellIsShown)
{
    struct Case {
        const char* move;
        int col;
        QString text;
    };
    const Case cases[] = {
        {"\x1b[1;1H", 0, QStringLiteral("a")},
        {"\x1b[1;5H", 6, QStringLiteral("\u05D0")},
        {"\x1b[1;6H", 5, QStringLiteral("\u05D1")},
        {"\x1b[1;7H", 4, QStringLiteral("\u05D2")},
        {"\x1b[1;9H", 8, QStringLiteral(" ")},
        {"\x1b[2;3H", 2, QStringLiteral("a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.move)));
        FrameFixture screen(10, 2);
        screen.feed(kMixedRow);
        screen.feed(c.move);
        const std::optional<RenderCursor> cursor = screen.frame().cursor;
        ASSERT_TRUE(cursor.has_value());
        EXPECT_EQ(cursor->col, c.col);
        // The character is the cursor's own cell's, not the one shown in its column.
        EXPECT_EQ(utf8(cursor->text), utf8(c.text));
    }
}

TEST(FrameBidi, ARowStartingRightToLeftIsShownFromTheRight)
{
    FrameFixture screen(10, 1);
    // Alef, bet, gimel, a space and "abc": the Hebrew sets the row's direction.
    screen.feed("\xd7\x90\xd7\x91\xd7\x92 abc\x1b[1;1H");
    const RenderFrame frame = screen.frame();
    EXPECT_EQ(utf8(shownText(frame.rows.at(0))), utf8(QStringLiteral("   abc \u05D2\u05D1\u05D0")));
    // Alef, the row's first cell, is shown in its last column.
    ASSERT_TRUE(frame.cursor.has_value());
    EXPECT_EQ(frame.cursor->col, 9);
    EXPECT_EQ(utf8(frame.cursor->text), utf8(QStringLiteral("\u05D0")));
}

TEST(FrameBidi, TheSelectionHighlightsTheCellsShowingTheSelectedCharacters)
{
    // "abc", then shalom shown reversed (shin, logical column 4, in screen column 7; final mem,
    // logical 7, in screen column 4), then " def"; a row below. The selection holds buffer
    // columns; each selected cell is highlighted where it is shown.
    struct Case {
        Position start;
        Position end;
        const char* text;
        std::array<const char*, 2> highlighted;
    };
    const Case cases[] = {
        {{4, 0}, {2, 1}, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d def\nne", {"....##########", "##............"}},
        {{6, 0}, {2, 1}, "\xd7\x95\xd7\x9d def\nne", {"....##..######", "##............"}},
        {{7, 0}, {2, 1}, "\xd7\x9d def\nne", {"....#...######", "##............"}},
        {{2, 1}, {7, 0}, "\xd7\x9d def\nne", {"....#...######", "##............"}},
        // Within the row: lamed and vav, shown between the word's ends.
        {{5, 0}, {7, 0}, "\xd7\x9c\xd7\x95", {".....##.......", ".............."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.debugDescription() + " to " + c.end.debugDescription());
        FrameFixture screen(14, 2);
        screen.feed("abc \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d def\r\nnext");
        screen.selection->setSelection(c.start, c.end);
        EXPECT_EQ(screen.selection->getSelectedText(), c.text);
        const RenderFrame frame = screen.frame();
        ASSERT_EQ(frame.rows.size(), 2u);
        for (size_t r = 0; r < 2; r++) {
            std::string shown(14, '.');
            for (const ViewLineSegment& s : frame.rows[r].info.segments)
                for (const TextRun& run : s.runs)
                    if (run.attributes.selectionBackground)
                        for (int col = s.column + run.firstOrdinal * s.columnWidth;
                             col < s.column + (run.lastOrdinal + 1) * s.columnWidth; col++)
                            shown[size_t(col)] = '#';
            EXPECT_EQ(shown, c.highlighted[r]) << "row " << r;
        }
    }
}

TEST(FrameBidi, TheLegacyPolicyShowsRowsInTheirStoredOrder)
{
    FrameFixture screen(10, 2);
    screen.builder.style.bidiHostPolicy = BidiHostPolicy::legacyLeftToRight;
    screen.feed(kMixedRow);
    screen.feed("\x1b[1;5H");
    const RenderFrame frame = screen.frame();
    EXPECT_EQ(frame.bidiHostPolicy, BidiHostPolicy::legacyLeftToRight);
    EXPECT_EQ(utf8(shownText(frame.rows.at(0))), utf8(QStringLiteral("abc \u05D0\u05D1\u05D2   ")));
    ASSERT_TRUE(frame.cursor.has_value());
    EXPECT_EQ(frame.cursor->col, 4);
    EXPECT_EQ(utf8(frame.cursor->text), utf8(QStringLiteral("\u05D0")));
}

} // namespace
