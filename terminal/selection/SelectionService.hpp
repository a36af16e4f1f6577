#pragma once

#include "terminal/engine/TerminalSelection.hpp"
#include "terminal/screen/CharData.hpp"
#include "terminal/screen/Position.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvix {

class Buffer;
class Terminal;

// A text selection over a terminal's current buffer, in buffer rows (0 = the oldest line of the
// scroll-back). The view drives it from the mouse; the terminal holds it weakly so that scrolling
// can move or drop it. Every change is reported through the delegate's `selectionChanged`.
// `start` may lie after `end`; readers order the two themselves. Ranges end one column past
// their last cell. The calls that change or read the selection check that the terminal's host
// lock is held (`Terminal::assertLocked`).
class SelectionService final : public TerminalSelection {
public:
    enum class SelectionMode { character, word, row };

    // Makes a selection service and registers it with the terminal. The terminal must outlive it.
    static std::shared_ptr<SelectionService> create(Terminal& terminal);
    // Not registered: pass the shared pointer to `Terminal::registerSelection` (or use `create`).
    explicit SelectionService(Terminal& terminal) : terminal_(terminal) {}

    Terminal& terminal() const { return terminal_; }

    bool active() const { return active_; }
    // Notifies the terminal's delegate when the value changes; clears the pivot when inactive.
    void setActive(bool value);

    // An explicit range, clamped to the last line of the current buffer, the start to its last
    // column and the end to one past it (no lower clamp); makes the selection active.
    void setSelection(Position start, Position end);
    // A character selection collapsed at `start`.
    void startSelection();
    // An anchor for a later extension; active, but nothing is selected yet.
    void setSoftStart(Position bufferPosition);
    // Shift-click: moves the end to the click, keeping the far side of the selection fixed.
    void shiftExtend(Position bufferPosition);
    // Mouse drag: moves the end; in word mode never shrinks below the double-clicked word.
    void dragExtend(Position bufferPosition);
    // Every line the buffer holds, from the oldest to the last holding anything: the buffer as it
    // is when asked. It stays on those lines as output moves them, keeps what is left of them when
    // the oldest leave the scroll-back, and is not ended by output changing its cells: asked for
    // everything, not for a piece of text. Lines that come after are not in it.
    void selectAll();
    // The user is still making the selection (the pointer's button is down): output does not end
    // it while its lines stay, the release decides what it is. Once made, output is judged against
    // the cells as they are from then on, and its text is taken for the copy (`textToCopy`).
    void setInProgress(bool making);
    void select(int row);
    // Ends the selection and forgets its range, pivot, word anchor and row mode. What the user
    // highlighted stays theirs to copy: output ending the highlight does not take it away.
    void clearSelection();
    // The user ended the selection (a key, select none): it ends, and its text is forgotten.
    void dismiss();
    // What a copy gives: the text the user highlighted, taken when the selection was made (the
    // release, a match found), as it read then, even after output moved or ended the highlight;
    // until the user makes or dismisses another. A selection still being made, or of everything,
    // gives what it covers now. Empty when there is nothing.
    std::string textToCopy();
    // Double-click: the run of blanks, of nulls or of word characters under the position, or a
    // bracketed expression through its matching bracket.
    void selectWordOrExpression(Position at, Buffer& in);
    // The selected text of the current buffer as it reads now; empty when the selection starts
    // outside it.
    std::string getSelectedText();
    // The selected columns [first, end) of buffer row `row` in a row of `cols` columns, or
    // nothing; whether or not the selection is active. The cells highlighted, copied and watched.
    std::optional<std::pair<int, int>> selectedColumns(int row, int cols) const;

    // Output leaves the selection on its text while it only moves its lines (they move up with the
    // buffer, see `adjustForInPlaceScroll`) or writes the same text again, where it was or on
    // other rows nearby (a program redrawing its block a row higher): the selection moves with
    // it. The blank cells after the selection's text may fill (its last line growing). It ends
    // when output changes its text (not a selection still being made, nor one of everything: see
    // `setInProgress`, `selectAll`). Output
    // writes only to the screen's rows, so the selected cells there are all it can change:
    // `watchCellsForOutput`, before each piece of output is parsed, keeps them with their lines'
    // change counters unless they are kept already; `endIfOutputChangedCells`, once the output
    // that was ready is parsed (however many pieces), compares the cells of the lines written to
    // since, wherever they moved meanwhile: what a selected cell held in between (a row erased,
    // then written again) does not count. What is kept serves from one judgement to the next
    // while the selection stays: the work is a look at each selected row on the screen, a compare
    // of the selected cells of the rows written (one block for cells written again unchanged),
    // and a copy of its cells when the selection is made. Nothing when the selection lies wholly
    // in the scroll-back. The lock held.
    void watchCellsForOutput();
    void endIfOutputChangedCells();

    // TerminalSelection: rows moving under the selection.
    void adjustForInPlaceScroll(int top, int bottom, int lines) override;
    bool dropForColumnRestrictedScroll(int top, int bottom, int left, int right) override;
    void dropForReplacedRows(int top, int bottom) override;
    void dropForErasedRows(int top, int bottom) override;

    std::string debugDescription() const;

    bool hasSelectionRange = false;
    Position start;
    std::optional<Position> pivot = Position{0, 0};
    // The word or expression chosen by a double-click.
    std::optional<std::pair<Position, Position>> wordSelectionAnchor;
    Position end;
    bool selectingRows = false;
    SelectionMode selectionMode = SelectionMode::character;
    // What an empty cell reads as.
    std::u32string nullChar = std::u32string(1, U'\0');

private:
    enum class CharClass { null, space, word, other };

    void notifyChanged();
    // Output does not end the selection while its lines stay: one being made, or of everything.
    bool keptUnderOutput() const { return inProgress_ || selectsAll_; }
    // Whether the watched rows, `offset` rows down from where they were watched, hold the
    // selection's text; the blank cells after it are not compared.
    bool watchedTextAt(int offset) const;
    // The watched text written again up to a screen's height above or below: the selection moves
    // onto the nearest such rows. False when it is nowhere near.
    bool followRewrittenText();
    // Rows top...bottom scrolled by `lines` under a selection `keptUnderOutput`: each end follows
    // its line; an end whose line left the region stops at the region's edge, and the selection
    // ends only when nothing of it is left.
    void followScrolledLines(int top, int bottom, int lines);
    // The end a pointer at `p` gives a selection from `start`.
    Position pointerEnd(Position p) const;
    // The selection's ends in document order.
    std::pair<Position, Position> ordered() const;
    // The character of a cell; nothing outside the buffer's lines and cells.
    std::optional<std::u32string> characterAt(Buffer& buffer, int col, int row) const;
    CharClass classAt(Buffer& buffer, int col, int row) const;
    // The first column after (forward) or the first column of (backward) the run of cells of the
    // class of (col, row); `col` itself for characters that do not snap.
    int snap(Buffer& buffer, int col, int row, bool forward) const;
    void balancedSearchForward(Buffer& buffer, Position p);
    void balancedSearchBackward(Buffer& buffer, Position p);

    Terminal& terminal_;
    bool active_ = false;
    bool selectsAll_ = false;
    bool inProgress_ = false;
    // The text of the selection as it was made; none while one is being made or none was.
    std::optional<std::string> madeText_;
    // The selected rows on the screen that output may change, from buffer row `watchedTop_` on:
    // each line's serial and change counter as the selected cells in `watchedCells_` were seen,
    // and where its cells start there. Kept for the selection `watchedStart_`...`watchedEnd_` in
    // a terminal `watchedCols_` wide, and moved with it; no rows when nothing is watched. The
    // vectors keep their storage, so that watching allocates nothing once the screen was watched.
    struct WatchedRow {
        uint64_t serial = 0;
        uint64_t generation = 0;
        size_t firstCell = 0;
        // How many of its cells are compared: the blank ones after the selection's text are not.
        size_t textCells = 0;
    };
    std::vector<WatchedRow> watchedRows_;
    std::vector<CharData> watchedCells_;
    // Whether any watched cell holds text.
    bool watchedHasText_ = false;
    int watchedTop_ = 0;
    Position watchedStart_;
    Position watchedEnd_;
    int watchedCols_ = 0;
};

} // namespace corvix
