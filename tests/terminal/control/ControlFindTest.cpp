// Find through the control: matches selected in document order from the selection on.
#include "tests/terminal/control/ControlFixture.hpp"

#include <optional>

using namespace corvix;
using corvix::testing::ControlFixture;

// The fed text holds "needle" at row 0 column 4 and at row 2 columns 0 and 13. With no selection,
// the backward walk starts from the end and meets them as (2,13), (2,0), (0,4); the forward steps
// then go from (0,4) to (2,0) and (2,13). lastCol is firstCol + 5 because "needle" covers six
// cells.
TEST_F(ControlFixture, FindWalksTheMatchesFromTheSelectionAndSelectsEach)
{
    feed("one needle\r\ntwo\r\nneedle three needle\r\n");
    // `next` picks the direction; `row` is optional, yet every step fills it, since the loop
    // dereferences it.
    struct Step {
        bool next;
        std::optional<int> row;
        int firstCol;
    };
    // From the end backwards, then forwards again; each step starts at the last match.
    const Step steps[] = {{false, 2, 13}, {false, 2, 0}, {false, 0, 4}, {true, 2, 0}, {true, 2, 13}};
    for (const Step& step : steps) {
        const std::optional<TerminalControl::Match> match = control.find("needle", {}, step.next);
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->row, *step.row);
        EXPECT_EQ(match->firstCol, step.firstCol);
        EXPECT_EQ(match->lastCol, step.firstCol + 5);
        EXPECT_TRUE(control.selectionActive());
        EXPECT_EQ(control.selectedText(), "needle");
    }
    // After the walk ends on the third of three matches, the summary reads (3, 3); once the search
    // is cleared below, its first figure is 0 and its second stays 3.
    EXPECT_EQ(control.searchMatchSummary("needle", {}, 100), std::make_pair(3, 3));

    EXPECT_FALSE(control.find("absent", {}, true).has_value());
    EXPECT_FALSE(control.selectionActive()) << "no match ends the selection";
    // A fresh find sets a selection again, so clearSearch has one to end.
    control.find("needle", {}, true);
    control.clearSearch();
    EXPECT_FALSE(control.selectionActive());
    EXPECT_EQ(control.searchMatchSummary("needle", {}, 100), std::make_pair(0, 3));
}

// With 76 dots on 80 columns, "wrap" lands in columns 76 to 79 and "ped" wraps onto row 1. The
// match is reported on its first row with lastCol 79, that row's last column, not 76 + 6. The
// selection still reads the whole word across the wrap.
TEST_F(ControlFixture, AMatchThatWrapsEndsItsFirstRowAtTheLastColumn)
{
    feed(std::string(76, '.') + "wrapped");
    const std::optional<TerminalControl::Match> match = control.find("wrapped", {}, true);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->row, 0);
    EXPECT_EQ(match->firstCol, 76);
    EXPECT_EQ(match->lastCol, 79);
    EXPECT_EQ(control.selectedText(), "wrapped");
}
