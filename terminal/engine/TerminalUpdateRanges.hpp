#pragma once

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

namespace corvix {

// The rows changed since the view last took them: screen rows, and rows counted from the first
// line ever kept (which stay put while the screen scrolls). Empty while start > end.
struct TerminalUpdateRanges {
    int refreshStart = INT_MAX;
    int refreshEnd = -1;
    int scrollInvariantRefreshStart = INT_MAX;
    int scrollInvariantRefreshEnd = -1;
    // How many lines the whole screen moved up, under a view that follows it, and the screen rows
    // that are not merely those moved: a view that moves what it drew up by `screenScrolled` rows
    // draws only these again. A row marked before a move went up with it; every move brings a new
    // bottom row. Empty while start > end.
    int screenScrolled = 0;
    int changedStart = INT_MAX;
    int changedEnd = -1;

    std::optional<std::pair<int, int>> getScrollInvariantUpdateRange() const
    {
        if (scrollInvariantRefreshStart == INT_MAX && scrollInvariantRefreshEnd == -1) return std::nullopt;
        return std::pair{scrollInvariantRefreshStart, scrollInvariantRefreshEnd};
    }
    void clearUpdateRange()
    {
        *this = TerminalUpdateRanges{};
    }

protected:
    // Screen row `row` with the viewport's top at `yDisp`. The scroll-invariant range widens too
    // unless `scrolling`. Inline: the print path marks a row for every run.
    void markRow(int row, int yDisp, bool scrolling)
    {
        if (!scrolling) {
            // Text arrives a piece at a time on one row: once the row is in both ranges it stays
            // there until they are cleared.
            if (row == lastMarkedRow_ && yDisp == lastMarkedYDisp_) return;
            lastMarkedRow_ = row;
            lastMarkedYDisp_ = yDisp;
            const int invariantRow = row + yDisp;
            if (invariantRow >= 0) {
                scrollInvariantRefreshStart = std::min(scrollInvariantRefreshStart, invariantRow);
                scrollInvariantRefreshEnd = std::max(scrollInvariantRefreshEnd, invariantRow);
            }
        }
        if (row >= 0) {
            refreshStart = std::min(refreshStart, row);
            refreshEnd = std::max(refreshEnd, row);
            changedStart = std::min(changedStart, row);
            changedEnd = std::max(changedEnd, row);
        }
    }
    // The whole screen of `rows` moved up a line. Its rows are all to draw again, as before
    // (`markInvariant`: in the scroll-invariant range too, where the line ring does not move
    // under it); what was drawn can move with them instead, all but the new bottom row.
    void markScreenScrolled(int rows, int yDisp, bool markInvariant)
    {
        refreshStart = 0;
        refreshEnd = std::max(refreshEnd, rows - 1);
        if (markInvariant) {
            scrollInvariantRefreshStart = std::min(scrollInvariantRefreshStart, yDisp);
            scrollInvariantRefreshEnd = std::max(scrollInvariantRefreshEnd, yDisp + rows - 1);
        }
        screenScrolled++;
        if (changedEnd >= 1) {
            changedStart = std::max(changedStart - 1, 0);
            changedEnd -= 1;
        } else {
            changedStart = INT_MAX;
            changedEnd = -1;
        }
        changedStart = std::min(changedStart, rows - 1);
        changedEnd = std::max(changedEnd, rows - 1);
        // The row last marked has moved: marking it again must not be skipped.
        lastMarkedRow_ = INT_MIN;
    }
    // Screen rows `top` to `bottom` changed in place: a scroll of a part of the screen.
    void markChangedRows(int top, int bottom)
    {
        changedStart = std::min(changedStart, std::max(top, 0));
        changedEnd = std::max(changedEnd, bottom);
    }
    // Every row of a screen `rows` high; the end is one past the last row.
    void markAllRows(int rows, int yDisp)
    {
        refreshStart = 0;
        refreshEnd = rows;
        changedStart = 0;
        changedEnd = rows;
        scrollInvariantRefreshStart = yDisp;
        scrollInvariantRefreshEnd = yDisp + rows;
        lastMarkedRow_ = INT_MIN;
    }

private:
    // The last row (with its viewport top) that markRow put in both ranges since they were
    // last set.
    int lastMarkedRow_ = INT_MIN;
    int lastMarkedYDisp_ = INT_MIN;
};

} // namespace corvix
