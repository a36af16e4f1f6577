// What a frame carries beyond its rows' contents: the damage the builder takes from the terminal
// (widened to bidirectional paragraphs), the rows a visible frame brings against those a renderer
// keeps, and the cursor standing past the last column.
#include "terminal/render/FrameFixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace corvix;
using corvix::testing::FrameFixture;

namespace {

std::vector<int> carriedRows(const RenderFrame& frame)
{
    std::vector<int> rows;
    for (const RenderRow& row : frame.rows) rows.push_back(row.row);
    return rows;
}

// What a renderer that drew `frame` whole keeps.
KeptRows keptFrom(const RenderFrame& frame)
{
    KeptRows kept{FrameSignature::of(frame), frame.firstVisibleRow, {}};
    for (const RowKey& key : frame.visibleKeys) kept.keys.emplace_back(key);
    return kept;
}

TEST(FrameDamage, TheBuilderTakesTheTerminalsMarksWidenedToTheirParagraph)
{
    struct Case {
        const char* label;
        // Applied to a 10x4 screen whose first two rows are one wrapped paragraph.
        std::function<void(Terminal&)> change;
        std::optional<std::pair<int, int>> marked;
        std::pair<int, int> drawn;
    };
    const Case cases[] = {
        {"nothing", [](Terminal&) {}, std::nullopt, {}},
        {"a row outside the paragraph", [](Terminal& t) { t.feed("\x1b[4;1Hx"); }, std::pair{3, 3}, {3, 3}},
        {"the paragraph's second row: both its rows", [](Terminal& t) { t.refresh(1, 1); }, std::pair{1, 1}, {0, 1}},
        {"the whole screen, marked one past the last row", [](Terminal& t) { t.updateFullScreen(); },
         std::pair{0, 4}, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FrameFixture screen(10, 4);
        screen.feed("aaaaaaaaaaaaaaa\r\n\r\nbelow");
        screen.builder.takeDamage();
        screen.builder.visibleFrame(screen.viewport(), KeptRows{});
        c.change(screen.terminal);

        const std::optional<FrameDamage> damage = screen.builder.takeDamage();
        ASSERT_EQ(damage.has_value(), c.marked.has_value());
        if (!damage) continue;
        EXPECT_EQ(std::pair(damage->markedFirst, damage->markedLast), *c.marked);
        EXPECT_EQ(std::pair(damage->first, damage->last), c.drawn);
        // The terminal's marks are taken; the rows wait for the next visible frame.
        EXPECT_FALSE(screen.builder.takeDamage());
        EXPECT_EQ(screen.builder.damage(), c.drawn);
        const RenderFrame frame = screen.builder.visibleFrame(screen.viewport(), keptFrom(screen.frame()));
        EXPECT_EQ(frame.damage, c.drawn);
        EXPECT_FALSE(screen.builder.damage());
    }
}

TEST(FrameDamage, MarksTakenTwiceBeforeAFrameAreMerged)
{
    // The renderer draws once for every mark taken since its last frame: the frame's damage spans
    // them all, whichever reaches further.
    const struct {
        const char* label;
        std::pair<int, int> first;
        std::pair<int, int> second;
        std::pair<int, int> drawn;
    } cases[] = {
        {"the second further down", {1, 1}, {2, 3}, {1, 3}},
        {"the second further up", {2, 3}, {0, 0}, {0, 3}},
        {"the second inside the first", {0, 3}, {1, 2}, {0, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FrameFixture screen(10, 4);
        screen.feed("one\r\ntwo\r\nthree\r\nfour");
        screen.builder.takeDamage();
        screen.builder.visibleFrame(screen.viewport(), KeptRows{});
        screen.terminal.refresh(c.first.first, c.first.second);
        ASSERT_TRUE(screen.builder.takeDamage());
        screen.terminal.refresh(c.second.first, c.second.second);
        ASSERT_TRUE(screen.builder.takeDamage());
        EXPECT_EQ(screen.builder.damage(), c.drawn);
        const RenderFrame frame = screen.builder.visibleFrame(screen.viewport(), keptFrom(screen.frame()));
        EXPECT_EQ(frame.damage, c.drawn);
    }
}

TEST(FrameDamage, AVisibleFrameCarriesTheRowsTheRendererLacks)
{
    struct Case {
        const char* label;
        // Changes the screen, or what the renderer keeps, after a whole frame was drawn.
        std::function<void(FrameFixture&, KeptRows&, FrameViewport&)> change;
        std::vector<int> carried;
    };
    const Case cases[] = {
        {"nothing changed", [](FrameFixture&, KeptRows&, FrameViewport&) {}, {}},
        {"a line written", [](FrameFixture& s, KeptRows&, FrameViewport&) { s.feed("\x1b[3;1Hx"); }, {2}},
        {"rows marked, unchanged",
         [](FrameFixture& s, KeptRows&, FrameViewport&) {
             s.terminal.refresh(0, 1);
             s.builder.takeDamage();
         },
         {0, 1}},
        {"a row the renderer lost", [](FrameFixture&, KeptRows& kept, FrameViewport&) { kept.keys[3].reset(); }, {3}},
        {"nothing kept", [](FrameFixture&, KeptRows& kept, FrameViewport&) { kept = KeptRows{}; }, {0, 1, 2, 3}},
        {"another scale", [](FrameFixture&, KeptRows&, FrameViewport& viewport) { viewport.devicePixelRatio = 2; },
         {0, 1, 2, 3}},
        {"another font",
         [](FrameFixture& s, KeptRows&, FrameViewport&) {
             s.fonts.setBase(QFont(QStringLiteral("DejaVu Sans Mono"), 14));
             s.fonts.measure(1);
         },
         {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FrameFixture screen(10, 4);
        screen.feed("one\r\ntwo\r\nthree\r\nfour");
        screen.builder.takeDamage();
        FrameViewport viewport = screen.viewport();
        KeptRows kept = keptFrom(screen.builder.visibleFrame(viewport, KeptRows{}));
        c.change(screen, kept, viewport);
        const RenderFrame frame = screen.builder.visibleFrame(viewport, kept);
        EXPECT_EQ(carriedRows(frame), c.carried);
        // Every visible row has its key, carried or not.
        EXPECT_EQ(frame.firstVisibleRow, 0);
        EXPECT_EQ(frame.visibleKeys.size(), 4u);
    }
}

TEST(FrameDamage, ACursorPastTheLastColumnStandsOnTheLastCell)
{
    // A full row leaves a wrap pending: the cursor is one past the last column, and shows on the
    // last cell, never beyond the grid.
    FrameFixture screen(10, 3);
    screen.feed("abcdefghij");
    ASSERT_EQ(screen.terminal.buffer().x(), 10);
    const std::optional<RenderCursor> cursor = screen.frame().cursor;
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->col, 9);
    EXPECT_EQ(cursor->row, 0);
    EXPECT_EQ(cursor->text, QStringLiteral("j"));
    // The next character wraps: the cursor is back in the grid, on the next row.
    screen.feed("k");
    EXPECT_EQ(screen.frame().cursor->col, 1);
    EXPECT_EQ(screen.frame().cursor->row, 1);
}

} // namespace
