// Scrolling and fitting through the control: the view's top, the user's scrolling, the size.
#include "tests/terminal/control/ControlFixture.hpp"

#include <string>

using namespace corvix;
using corvix::testing::ControlFixture;

namespace {

// Each test starts scrolled to the bottom of 100 numbered lines, with `bottom` holding that top
// row.
struct ScrolledFixture : ControlFixture {
    int bottom = 0;
    void SetUp() override
    {
        for (int i = 0; i < 100; ++i) feed("line " + std::to_string(i) + "\r\n");
        bottom = yDisp();
        // The 100 lines plus the cursor's empty line make 101 lines. 101 - 24 rows puts the bottom
        // view's top at 77.
        ASSERT_EQ(bottom, 77); // 101 lines, 24 rows
    }
    void feed(const std::string& text) { ControlFixture::feed(text); }
};

} // namespace

TEST_F(ScrolledFixture, MovesAreClampedAndTellWhetherTheViewMovedAndTheUserScrolls)
{
    struct Step {
        const char* what;
        std::function<bool(TerminalControl&)> move;
        bool moved;
        int top;
    };
    // Steps run in order, each from where the last left the view. Targets clamp to 0 and 77, and a
    // move onto the current top reports false. scroll(0.5) maps to 0.5 × 77 = 38.5, landing on 38.
    const Step steps[] = {
        {"to row 10", [](TerminalControl& c) { return c.scrollTo(10); }, true, 10},
        {"to row 10 again", [](TerminalControl& c) { return c.scrollTo(10); }, false, 10},
        {"above the top", [](TerminalControl& c) { return c.scrollTo(-5); }, true, 0},
        {"up at the top", [](TerminalControl& c) { return c.scrollUp(3); }, false, 0},
        {"down 5 lines", [](TerminalControl& c) { return c.scrollDown(5); }, true, 5},
        {"to the middle", [](TerminalControl& c) { return c.scroll(0.5); }, true, 38},
        {"past the bottom", [](TerminalControl& c) { return c.scrollDown(1000); }, true, 77},
        {"to the top", [](TerminalControl& c) { return c.scroll(0.0); }, true, 0},
        {"below the bottom", [](TerminalControl& c) { return c.scrollTo(500); }, true, 77},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.move(control), step.moved) << step.what;
        EXPECT_EQ(yDisp(), step.top) << step.what;
        // The user counts as scrolling exactly when the top is above the bottom.
        EXPECT_EQ(control.userScrolling(), step.top < bottom) << step.what;
        const SessionScrollState state = control.scrollState();
        EXPECT_EQ(state.topVisibleRow, step.top) << step.what;
        // The position is the top over the bottom row: 38 / 77 in the middle, 1 at the bottom.
        EXPECT_DOUBLE_EQ(state.scrollPosition, double(step.top) / bottom) << step.what;
    }
    // The thumb is the visible rows over all lines: 24 of 101.
    EXPECT_DOUBLE_EQ(control.scrollThumbSize(), 24.0 / 101.0);
}

TEST_F(ScrolledFixture, OutputLeavesAScrolledBackViewWhereTheUserPutItUntilTheCursorIsWanted)
{
    ASSERT_TRUE(control.scrollTo(20));
    feed("more\r\n");
    EXPECT_EQ(yDisp(), 20) << "the user reads the scroll-back";
    EXPECT_TRUE(control.bringCursorIntoView());
    EXPECT_EQ(yDisp(), yBase());
    EXPECT_FALSE(control.userScrolling());
    EXPECT_FALSE(control.bringCursorIntoView()) << "already in sight";

    // Synchronized output leaves the view alone.
    ASSERT_TRUE(control.scrollTo(20));
    // While synchronized output holds the frame, bringing the cursor into view does nothing and
    // returns false, although the view sits 20 rows back.
    feed("\x1b[?2026h");
    EXPECT_FALSE(control.bringCursorIntoView());
    feed("\x1b[?2026l");
}

TEST_F(ScrolledFixture, ErasingTheScrollBackTheUserReadsLetsTheViewFollowTheOutputAgain)
{
    ASSERT_TRUE(control.scrollTo(20));
    feed("more\r\n");
    EXPECT_TRUE(control.userScrolling()) << "still above the bottom";
    // ESC[3J erases the scroll-back the view was reading, which ends the user's scrolling.
    feed("\x1b[3J");
    EXPECT_FALSE(control.userScrolling());
}

TEST_F(ScrolledFixture, RevealingARowCentresItWhenItIsOutOfSightOrCovered)
{
    const auto nothingCovered = [](int) { return false; };
    EXPECT_FALSE(control.revealRow(90, nothingCovered)) << "in sight";
    EXPECT_TRUE(control.revealRow(30, nothingCovered));
    // Row 30 is put at screen row 12, the middle of 24 rows, so the top becomes 18.
    EXPECT_EQ(yDisp(), 30 - 12);
    // A bar over the row's screen row scrolls it to the middle too.
    ASSERT_TRUE(control.scrollTo(40));
    // Row 40 sits on screen row 0, which the predicate reports covered, so it is centred as well:
    // 40 - 12 = 28.
    EXPECT_TRUE(control.revealRow(40, [](int screenRow) { return screenRow == 0; }));
    EXPECT_EQ(yDisp(), 28);
    // The alternate screen does not scroll.
    feed("\x1b[?1049h");
    EXPECT_FALSE(control.revealRow(0, [](int) { return true; }));
}

TEST_F(ControlFixture, FittingResizesTheTerminalEndsTheSelectionAndSaysWhetherTheSizeChanged)
{
    feed("hello");
    {
        const auto held = session.lock();
        session.selection().setSelection({0, 0}, {4, 0});
    }
    // An unchanged size returns false and leaves the selection.
    EXPECT_FALSE(control.fit(80, 24));
    EXPECT_TRUE(control.selectionActive()) << "the same size changes nothing";
    EXPECT_TRUE(control.fit(100, 30));
    EXPECT_FALSE(control.selectionActive());
    const auto held = session.lock();
    EXPECT_EQ(session.terminal().cols, 100);
    EXPECT_EQ(session.terminal().rows, 30);
}

TEST_F(ControlFixture, TheDisplayStateFollowsTheTerminalAndAResizeKeepsWhatASetUpResets)
{
    // CSI 5;11 H is 1-based, so 'x' lands at 0-based column 10 on row 4 and leaves the cursor at
    // column 11. Then 25l hides the cursor and 2026h starts synchronized output.
    feed("\x1b[5;11Hx\x1b[?25l\x1b[?2026h");
    TerminalControl::DisplayState shown = control.displayState();
    EXPECT_EQ(shown.cursorCol, 11);
    EXPECT_EQ(shown.cursorRow, 4);
    EXPECT_TRUE(shown.cursorHidden);
    EXPECT_TRUE(shown.synchronizedOutput);
    EXPECT_EQ(shown.cols, 80);
    EXPECT_EQ(shown.rows, 24);
    feed("\x1b[?2026l\x1b[?25h");

    // Application cursor keys are on, so "moveUp:" sends ESC O A until something resets the modes.
    feed("\x1b[?1h");
    {
        const auto held = session.lock();
        session.selection().setSelection({0, 4}, {5, 4});
    }
    // A plain resize keeps the program's modes; the selection ends, as the lines are laid out
    // anew.
    control.resize(100, 30);
    shown = control.displayState();
    EXPECT_EQ(shown.cols, 100);
    EXPECT_EQ(shown.rows, 30);
    EXPECT_FALSE(control.selectionActive());
    EXPECT_EQ(control.command("moveUp:").sends, std::vector<std::string>{"\x1bOA"});

    // Setting up afresh ends the selection and the modes.
    {
        const auto held = session.lock();
        session.selection().setSelection({0, 4}, {5, 4});
    }
    ASSERT_TRUE(control.selectionActive());
    control.setUp(QSize(90, 20));
    EXPECT_EQ(control.gridSize(), QSize(90, 20));
    EXPECT_FALSE(control.selectionActive());
    // setUp reset the program's modes, so the arrow is back to ESC [ A.
    EXPECT_EQ(control.command("moveUp:").sends, std::vector<std::string>{"\x1b[A"});
}
