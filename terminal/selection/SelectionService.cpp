#include "terminal/selection/SelectionService.hpp"

#include "terminal/engine/Terminal.hpp"
#include "terminal/screen/UnicodeProperties.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace corvix {

namespace {

bool isBefore(const Position& a, const Position& b)
{
    return Position::compare(a, b) == Position::CompareResult::before;
}

// A cell output may fill without changing the text after it: never written, erased, or a space.
bool isBlank(const CharData& cell)
{
    return cell.code == 0 || cell.code == ' ';
}

bool isLetterOrNumber(const std::u32string& ch)
{
    if (ch.empty()) return false;
    auto props = UnicodeProperties::of(ch[0]);
    return props.isLetter() || props.isNumber();
}

} // namespace

std::shared_ptr<SelectionService> SelectionService::create(Terminal& terminal)
{
    auto selection = std::make_shared<SelectionService>(terminal);
    terminal.registerSelection(selection);
    return selection;
}

void SelectionService::notifyChanged()
{
    if (auto* d = terminal_.delegate()) d->selectionChanged(terminal_);
}

void SelectionService::setActive(bool value)
{
    terminal_.assertLocked();
    bool changed = value != active_;
    active_ = value;
    if (!active_) {
        pivot.reset();
        selectsAll_ = false;
    }
    if (changed) notifyChanged();
}

// ---- Character classes ----------------------------------------------------------------------

std::optional<std::u32string> SelectionService::characterAt(Buffer& buffer, int col, int row) const
{
    auto& ring = buffer.lines();
    if (row < 0 || row >= ring.count() || col < 0) return std::nullopt;
    const BufferLine& line = ring[row];
    if (col >= line.count()) return std::nullopt;
    const CharData& cell = line[col];
    // The right half of a wide character belongs to it: otherwise it would read as an empty cell
    // and a word of wide characters would end after its first half.
    if (cell.width == 0 && cell.code == 0 && col > 0 && line[col - 1].width == 2)
        return terminal_.character(line[col - 1].code);
    return terminal_.character(cell.code);
}

SelectionService::CharClass SelectionService::classAt(Buffer& buffer, int col, int row) const
{
    auto ch = characterAt(buffer, col, row);
    if (!ch) return CharClass::other;
    if (*ch == nullChar) return CharClass::null;
    if (*ch == U" ") return CharClass::space;
    if (isLetterOrNumber(*ch) || *ch == U"." || *ch == U"_" || *ch == U"-") return CharClass::word;
    return CharClass::other;
}

int SelectionService::snap(Buffer& buffer, int col, int row, bool forward) const
{
    CharClass cls = classAt(buffer, col, row);
    if (cls == CharClass::other) return col;
    if (forward) {
        while (col < terminal_.cols && classAt(buffer, col, row) == cls) col++;
    } else {
        while (col > 0 && classAt(buffer, col - 1, row) == cls) col--;
    }
    return col;
}

// ---- Selecting ------------------------------------------------------------------------------

void SelectionService::setSelection(Position newStart, Position newEnd)
{
    terminal_.assertLocked();
    Buffer& buffer = terminal_.buffer();
    const int maxRow = std::max(buffer.lines().count() - 1, 0);
    start = {std::min(newStart.col, buffer.cols() - 1), std::min(newStart.row, maxRow)};
    end = {std::min(newEnd.col, buffer.cols()), std::min(newEnd.row, maxRow)};
    hasSelectionRange = start != end;
    selectsAll_ = false;
    // Not the pointer's: set whole, from elsewhere (a match found).
    inProgress_ = false;
    active_ = true;
    madeText_ = getSelectedText();
    notifyChanged();
}

void SelectionService::startSelection()
{
    terminal_.assertLocked();
    end = start;
    selectingRows = false;
    selectionMode = SelectionMode::character;
    wordSelectionAnchor.reset();
    hasSelectionRange = false;
    selectsAll_ = false;
    active_ = true;
    notifyChanged();
}

void SelectionService::setSoftStart(Position bufferPosition)
{
    terminal_.assertLocked();
    start = end = bufferPosition;
    hasSelectionRange = false;
    selectsAll_ = false;
    active_ = true;
    notifyChanged();
}

void SelectionService::shiftExtend(Position p)
{
    terminal_.assertLocked();
    const Position newEnd = selectionMode == SelectionMode::word
        ? Position{snap(terminal_.buffer(), p.col, p.row, !isBefore(p, start)), p.row}
        : pointerEnd(p);
    // Extending past the start flips the selection around its far side.
    if (start != end
        && ((isBefore(start, end) && isBefore(newEnd, start)) || (isBefore(end, start) && isBefore(start, newEnd))))
        start = end;
    end = newEnd;
    hasSelectionRange = start != end;
    selectsAll_ = false;
    active_ = true;
    notifyChanged();
}

void SelectionService::dragExtend(Position p)
{
    terminal_.assertLocked();
    if (selectionMode != SelectionMode::word) {
        end = pointerEnd(p);
    } else if (wordSelectionAnchor) {
        const auto [a, b] = *wordSelectionAnchor;
        if (isBefore(p, a)) {
            start = {snap(terminal_.buffer(), p.col, p.row, false), p.row};
            end = b;
        } else if (!isBefore(b, p)) {
            start = a;
            end = b;
        } else {
            start = a;
            end = {snap(terminal_.buffer(), p.col, p.row, true), p.row};
        }
    } else {
        end = {snap(terminal_.buffer(), p.col, p.row, !isBefore(p, start)), p.row};
    }
    hasSelectionRange = start != end;
    selectsAll_ = false;
    active_ = true;
    notifyChanged();
}

Position SelectionService::pointerEnd(Position p) const
{
    // The pointer's column stops at the last one: there it stands for the row's end, so that the
    // last cell can be selected (and is copied as it is highlighted).
    if (p.col >= terminal_.cols - 1 && !isBefore(p, start)) return {terminal_.cols, p.row};
    return p;
}

void SelectionService::selectAll()
{
    terminal_.assertLocked();
    // To the last line holding anything: blank rows under it are not text yet, and what output
    // writes there later is not what was asked for.
    auto& ring = terminal_.buffer().lines();
    int last = std::max(ring.count() - 1, 0);
    while (last > 0 && !ring[last].hasAnyContent()) last--;
    start = {0, 0};
    end = {terminal_.cols, last};
    hasSelectionRange = true;
    selectingRows = false;
    selectionMode = SelectionMode::character;
    wordSelectionAnchor.reset();
    selectsAll_ = true;
    inProgress_ = false;
    active_ = true;
    madeText_.reset();
    notifyChanged();
}

void SelectionService::setInProgress(bool making)
{
    terminal_.assertLocked();
    // A new gesture: what was highlighted before is no longer what the user means. Made: its
    // text is what the user saw highlighted as they let go.
    if (making) {
        madeText_.reset();
    } else if (inProgress_ && active_) {
        madeText_ = hasSelectionRange ? getSelectedText() : std::string();
    }
    inProgress_ = making;
}

void SelectionService::select(int row)
{
    terminal_.assertLocked();
    start = {0, row};
    end = {terminal_.cols, row};
    hasSelectionRange = true;
    selectingRows = true;
    selectionMode = SelectionMode::row;
    wordSelectionAnchor.reset();
    selectsAll_ = false;
    active_ = true;
    notifyChanged();
}

void SelectionService::selectWordOrExpression(Position at, Buffer& buffer)
{
    terminal_.assertLocked();
    // Clicks land on existing cells only: a column at the edge or a row past the last line would
    // read a cell that is not there.
    const int c = std::clamp(at.col, 0, std::max(terminal_.cols - 1, 0));
    const int r = std::clamp(at.row, 0, std::max(buffer.lines().count() - 1, 0));
    const Position p{c, r};
    auto ch = characterAt(buffer, c, r);

    auto selectRun = [&] {
        start = {snap(buffer, c, r, false), r};
        end = {snap(buffer, c, r, true), r};
        hasSelectionRange = start.col != end.col;
    };
    if (ch && (*ch == nullChar || *ch == U" " || isLetterOrNumber(*ch))) {
        selectRun();
    } else if (ch && (*ch == U"(" || *ch == U"[" || *ch == U"{")) {
        balancedSearchForward(buffer, p);
    } else if (ch && (*ch == U")" || *ch == U"]" || *ch == U"}")) {
        balancedSearchBackward(buffer, p);
    } else {
        start = end = p;
        hasSelectionRange = false;
    }
    selectionMode = SelectionMode::word;
    wordSelectionAnchor = std::make_pair(start, end);
    selectsAll_ = false;
    active_ = true;
    notifyChanged();
}

namespace {

// The bracket that closes (or, scanning backwards, opens) the one at a cell; 0 for other cells.
// Brackets are plain scalars, so cluster codes never match and need no look-up.
int32_t partnerOf(int32_t code, bool forward)
{
    if (forward) return code == '(' ? ')' : code == '[' ? ']' : code == '{' ? '}' : 0;
    return code == ')' ? '(' : code == ']' ? '[' : code == '}' ? '{' : 0;
}

} // namespace

void SelectionService::balancedSearchForward(Buffer& buffer, Position p)
{
    auto& ring = buffer.lines();
    std::vector<int32_t> expected;
    for (int y = p.row; y < ring.count(); y++) {
        const BufferLine& line = ring[y];
        for (int x = y == p.row ? p.col : 0; x < line.count(); x++) {
            const int32_t code = line[x].code;
            if (int32_t closer = partnerOf(code, true)) {
                expected.push_back(closer);
            } else if (!expected.empty() && code == expected.back()) {
                expected.pop_back();
                if (expected.empty()) {
                    start = p;
                    end = {x + 1, y};
                    hasSelectionRange = start != end;
                    return;
                }
            }
        }
    }
    start = end = p;
    hasSelectionRange = false;
}

void SelectionService::balancedSearchBackward(Buffer& buffer, Position p)
{
    auto& ring = buffer.lines();
    std::vector<int32_t> expected;
    for (int y = p.row; y >= 0; y--) {
        const BufferLine& line = ring[y];
        for (int x = y == p.row ? std::min(p.col, line.count() - 1) : line.count() - 1; x >= 0; x--) {
            const int32_t code = line[x].code;
            if (int32_t opener = partnerOf(code, false)) {
                expected.push_back(opener);
            } else if (!expected.empty() && code == expected.back()) {
                expected.pop_back();
                if (expected.empty()) {
                    start = {x, y};
                    end = {p.col + 1, p.row};
                    hasSelectionRange = start != end;
                    return;
                }
            }
        }
    }
    start = end = p;
    hasSelectionRange = false;
}

// ---- Reading --------------------------------------------------------------------------------

std::string SelectionService::getSelectedText()
{
    terminal_.assertLocked();
    // The terminal's extraction orders the positions, returns nothing for a selection that starts
    // outside the buffer and clamps the last row to the existing lines.
    return terminal_.getText(start, end);
}

std::string SelectionService::textToCopy()
{
    terminal_.assertLocked();
    if (active_ && (inProgress_ || selectsAll_ || !madeText_)) return hasSelectionRange ? getSelectedText() : std::string();
    return madeText_.value_or(std::string());
}

std::optional<std::pair<int, int>> SelectionService::selectedColumns(int row, int cols) const
{
    const auto [first, second] = ordered();
    if (row < first.row || row > second.row) return std::nullopt;
    const int lower = std::clamp(row == first.row ? first.col : 0, 0, cols);
    const int upper = std::min(row == second.row ? second.col : cols, cols);
    if (lower >= upper) return std::nullopt;
    return std::make_pair(lower, upper);
}

std::pair<Position, Position> SelectionService::ordered() const
{
    return isBefore(end, start) ? std::pair{end, start} : std::pair{start, end};
}

// ---- Output over the selection --------------------------------------------------------------

void SelectionService::watchCellsForOutput()
{
    terminal_.assertLocked();
    if (!active_ || !hasSelectionRange || keptUnderOutput()) {
        watchedRows_.clear();
        return;
    }
    const auto [first, last] = ordered();
    Buffer& buffer = terminal_.buffer();
    auto& ring = buffer.lines();
    const int top = std::max(first.row, buffer.yBase());
    const int bottom = std::min(last.row, ring.count() - 1);
    if (top > bottom) {
        watchedRows_.clear();
        return;
    }
    // What is kept holds the cells as the last judgement left them: it serves as long as the
    // selection is the one it was kept for and covers the selected rows on the screen.
    const bool sameSelection =
        !watchedRows_.empty() && start == watchedStart_ && end == watchedEnd_ && terminal_.cols == watchedCols_;
    const int watchedEnd = watchedTop_ + int(watchedRows_.size());
    if (sameSelection && top >= watchedTop_ && bottom < watchedEnd) return;
    // More of it came onto the screen (a taller screen): the output parsed so far is judged
    // before the cells are kept again.
    if (sameSelection) {
        endIfOutputChangedCells();
        if (!active_) return;
    }
    watchedStart_ = start;
    watchedEnd_ = end;
    watchedCols_ = terminal_.cols;
    watchedTop_ = top;
    watchedRows_.clear();
    watchedCells_.clear();
    int lastTextRow = -1;
    for (int row = top; row <= bottom; row++) {
        const BufferLine& line = ring[row];
        WatchedRow& watched = watchedRows_.emplace_back(WatchedRow{line.serial(), line.generation(), watchedCells_.size()});
        if (const std::optional<std::pair<int, int>> columns = selectedColumns(row, terminal_.cols)) {
            for (int col = columns->first; col < columns->second; col++) {
                watchedCells_.push_back(line[col]);
                if (!isBlank(line[col])) watched.textCells = watchedCells_.size() - watched.firstCell;
            }
        }
        if (watched.textCells > 0) lastTextRow = int(watchedRows_.size()) - 1;
    }
    // Every cell of a selection of blanks is compared; the text of one with text is: the blanks
    // after each row's text may fill, and rows of blanks within it must stay blank.
    watchedHasText_ = lastTextRow >= 0;
    for (int i = 0; i < int(watchedRows_.size()); i++) {
        WatchedRow& watched = watchedRows_[size_t(i)];
        const size_t cells = (i + 1 < int(watchedRows_.size()) ? watchedRows_[size_t(i) + 1].firstCell
                                                                : watchedCells_.size())
            - watched.firstCell;
        if (!watchedHasText_ || (watched.textCells == 0 && i < lastTextRow)) watched.textCells = cells;
    }
}

namespace {

// Whether the line's cells from `col` on are `kept`. Cells copied unchanged are the same bytes:
// most rows written again with the same text compare as one block.
bool holdsCells(const BufferLine& line, int col, std::span<const CharData> kept)
{
    if (col + int(kept.size()) > line.count()) return false;
    const std::span<const CharData> held = line.heldCells();
    if (size_t(col) + kept.size() <= held.size()
        && std::memcmp(held.data() + col, kept.data(), kept.size_bytes()) == 0)
        return true;
    for (size_t i = 0; i < kept.size(); i++)
        if (!(line[col + int(i)] == kept[i])) return false;
    return true;
}

} // namespace

void SelectionService::endIfOutputChangedCells()
{
    terminal_.assertLocked();
    if (watchedRows_.empty()) return;
    // Output that took the selection's lines away has ended it already, and what was kept no
    // longer holds the cells (a selection made again over the same cells keeps them afresh).
    // Otherwise the rows watched moved with it (`adjustForInPlaceScroll`). A selection that output
    // does not end keeps nothing: once it may end, its cells are kept afresh.
    if (!active_ || keptUnderOutput() || start != watchedStart_ || end != watchedEnd_) {
        watchedRows_.clear();
        return;
    }
    auto& ring = terminal_.buffer().lines();
    // Lines laid out anew for another width no longer hold the text selected.
    bool changed = terminal_.cols != watchedCols_;
    for (size_t i = 0; !changed && i < watchedRows_.size(); i++) {
        const int row = watchedTop_ + int(i);
        if (row < 0 || row >= ring.count()) {
            changed = true;
            break;
        }
        const BufferLine& line = ring[row];
        WatchedRow& watched = watchedRows_[i];
        // Rows output did not write to since the last judgement are passed by.
        if (line.serial() == watched.serial && line.generation() == watched.generation) continue;
        // Written to: the selection ends only when its text there reads otherwise now.
        const std::optional<std::pair<int, int>> columns = selectedColumns(row, terminal_.cols);
        changed = watched.textCells > 0
            && !holdsCells(line, columns ? columns->first : 0,
                           std::span(watchedCells_).subspan(watched.firstCell, watched.textCells));
        watched.serial = line.serial();
        watched.generation = line.generation();
    }
    if (!changed) return;
    if (terminal_.cols == watchedCols_ && followRewrittenText()) return;
    watchedRows_.clear();
    clearSelection();
}

bool SelectionService::watchedTextAt(int offset) const
{
    auto& ring = terminal_.buffer().lines();
    for (size_t i = 0; i < watchedRows_.size(); i++) {
        const WatchedRow& watched = watchedRows_[i];
        const int row = watchedTop_ + int(i);
        if (row + offset < 0 || row + offset >= ring.count()) return false;
        if (watched.textCells == 0) continue;
        const std::optional<std::pair<int, int>> columns = selectedColumns(row, terminal_.cols);
        if (!columns
            || !holdsCells(ring[row + offset], columns->first,
                           std::span(watchedCells_).subspan(watched.firstCell, watched.textCells)))
            return false;
    }
    return true;
}

bool SelectionService::followRewrittenText()
{
    // Only a selection wholly on the screen was watched whole; one of blanks has no text to find.
    if (!watchedHasText_ || watchedTop_ != ordered().first.row) return false;
    const int reach = std::max(terminal_.rows, 1);
    for (int distance = 1; distance <= reach; distance++) {
        for (const int offset : {-distance, distance}) {
            if (!watchedTextAt(offset)) continue;
            start.row += offset;
            end.row += offset;
            if (pivot) pivot->row += offset;
            if (wordSelectionAnchor) {
                wordSelectionAnchor->first.row += offset;
                wordSelectionAnchor->second.row += offset;
            }
            watchedStart_ = start;
            watchedEnd_ = end;
            watchedTop_ += offset;
            auto& ring = terminal_.buffer().lines();
            for (size_t i = 0; i < watchedRows_.size(); i++) {
                const BufferLine& line = ring[watchedTop_ + int(i)];
                watchedRows_[i].serial = line.serial();
                watchedRows_[i].generation = line.generation();
            }
            notifyChanged();
            return true;
        }
    }
    return false;
}

std::string SelectionService::debugDescription() const
{
    std::string out = "[Selection (active=";
    out += active_ ? "true" : "false";
    out += ", start=" + start.debugDescription() + " end=" + end.debugDescription() + " hasSR=";
    out += hasSelectionRange ? "true" : "false";
    out += " pivot=" + (pivot ? pivot->debugDescription() : std::string("nil")) + "]";
    return out;
}

// ---- Scrolling ------------------------------------------------------------------------------

bool SelectionService::dropForColumnRestrictedScroll(int top, int bottom, int left, int right)
{
    // Its lines stay where they are: only cells moved.
    if (!active_ || keptUnderOutput()) return false;
    Position a = start, b = end;
    if (b.row < a.row || (b.row == a.row && b.col < a.col)) std::swap(a, b);
    if (b.row < top || a.row > bottom) return false;
    if (a.row == b.row && (b.col < left || a.col > right)) return false;
    setActive(false);
    return true;
}

void SelectionService::dropForReplacedRows(int top, int bottom)
{
    if (!active_) return;
    const auto [first, last] = ordered();
    if (last.row < top || first.row > bottom) return;
    clearSelection();
}

void SelectionService::dropForErasedRows(int top, int bottom)
{
    if (keptUnderOutput()) return;
    // A program redrawing its screen erases it and writes the same text again: a selection whose
    // text is watched is judged by what its cells hold once the output is parsed.
    if (active_ && watchedHasText_ && !watchedRows_.empty() && start == watchedStart_ && end == watchedEnd_) return;
    dropForReplacedRows(top, bottom);
}

void SelectionService::adjustForInPlaceScroll(int top, int bottom, int lines)
{
    if (!active_ || lines == 0) return;
    int lo = std::min(start.row, end.row);
    int hi = std::max(start.row, end.row);
    if (hi < top || lo > bottom) return;
    if (keptUnderOutput()) {
        followScrolledLines(top, bottom, lines);
        return;
    }

    auto inside = [&](int row) { return row >= top && row <= bottom; };
    if (inside(lo) && inside(hi)) {
        bool movePivot = pivot && (*pivot == start || *pivot == end);
        Position newStart = start, newEnd = end;
        std::optional<Position> newPivot = pivot;
        auto anchor = wordSelectionAnchor;
        bool escaped = false;
        auto move = [&](int& row) {
            if (!inside(row)) return;
            row -= lines;
            if (!inside(row)) escaped = true;
        };
        move(newStart.row);
        move(newEnd.row);
        if (movePivot) move(newPivot->row);
        if (anchor) {
            move(anchor->first.row);
            move(anchor->second.row);
        }
        if (!escaped) {
            // The cells kept for output move with the selection they were kept for.
            if (start == watchedStart_ && end == watchedEnd_) {
                watchedStart_ = newStart;
                watchedEnd_ = newEnd;
                watchedTop_ -= lines;
            }
            start = newStart;
            end = newEnd;
            pivot = newPivot;
            wordSelectionAnchor = anchor;
            hasSelectionRange = start != end;
            notifyChanged();
            return;
        }
    }
    setActive(false);
    selectionMode = SelectionMode::character;
    wordSelectionAnchor.reset();
}

void SelectionService::followScrolledLines(int top, int bottom, int lines)
{
    const auto inside = [&](int row) { return row >= top && row <= bottom; };
    const bool movePivot = pivot && (*pivot == start || *pivot == end);
    const bool forward = !isBefore(end, start);
    Position& first = forward ? start : end;
    Position& last = forward ? end : start;
    const bool firstMoves = inside(first.row);
    const bool lastMoves = inside(last.row);
    if (firstMoves) first.row -= lines;
    if (lastMoves) last.row -= lines;
    // An end whose line scrolled out of the region stops at the nearest line of the selection
    // still there; nothing left ends it.
    if (firstMoves && first.row < top) first = {0, top};
    if (firstMoves && first.row > bottom) first = {0, bottom + 1};
    if (lastMoves && last.row > bottom) last = {terminal_.cols, bottom};
    if (lastMoves && last.row < top) last = {terminal_.cols, top - 1};
    if (isBefore(last, first)) {
        clearSelection();
        return;
    }
    const auto followClamped = [&](int& row) {
        if (inside(row)) row = std::clamp(row - lines, top, bottom);
    };
    if (movePivot) followClamped(pivot->row);
    if (wordSelectionAnchor) {
        followClamped(wordSelectionAnchor->first.row);
        followClamped(wordSelectionAnchor->second.row);
    }
    hasSelectionRange = start != end;
    notifyChanged();
}

void SelectionService::dismiss()
{
    terminal_.assertLocked();
    clearSelection();
    madeText_.reset();
}

void SelectionService::clearSelection()
{
    terminal_.assertLocked();
    setActive(false);
    pivot.reset();
    wordSelectionAnchor.reset();
    selectingRows = false;
    start = Position{};
    end = Position{};
    hasSelectionRange = false;
}

} // namespace corvix
