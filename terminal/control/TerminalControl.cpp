// Input as plain values turned into what the terminal and the program get (keys encoded by the
// key encoder), and the session's events applied and handed to the front end.
#include "terminal/control/TerminalControl.hpp"

#include "terminal/bidi/TerminalBidi.hpp"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <utility>

namespace corvix {

namespace {

// The smallest thumb the scroll bar gets, as a share of the track: with 24 rows over 10,000 lines
// the ratio is 0.0024, and `scrollThumbSize` raises it to 0.01.
constexpr double kMinimumThumb = 0.01;

// Rows per auto-scroll tick for a drag `distance` rows beyond the edge row.
int autoScrollSpeed(int distance, int rows)
{
    // The speed grows in steps with the distance: 0 or 1 row beyond the edge gives 1 row per tick,
    // 2 to 5 give 3, 6 to 9 give 10, and 10 or more give a page or 20 rows, whichever is more. For
    // example, a drag 12 rows below a 24-row grid scrolls 24 rows per tick. Callers pass a
    // distance of 0 or more.
    if (distance < 2) return 1;
    if (distance < 6) return 3;
    if (distance < 10) return 10;
    return std::max(rows, 20);
}

// The cells a match selects, from its start to one past its end in reading order (on a following
// row when it runs past its own); a match of length 0 ends at its start.
std::pair<Position, Position> matchEnds(const SearchResult& match, int cols)
{
    // A grid of 0 columns is treated as 1 wide, so the division and the modulo below never divide
    // by zero.
    const int width = std::max(cols, 1);
    const Position start{match.col, match.row};
    if (match.size == 0) return {start, start};
    // The end is found by counting cells in reading order; the product is taken in 64 bits so a
    // large row times the width cannot overflow. For example, 80 columns with a match at row 3,
    // column 78, of size 5: 3*80+78+5 = 323, which gives column 3 of row 4.
    const int64_t endLinear = int64_t(match.row) * width + match.col + match.size;
    return {start, Position{int(endLinear % width), int(endLinear / width)}};
}

// A selected match's row and its cells on that row.
TerminalControl::Match matchCells(Position start, Position end, int cols)
{
    // The result holds the start's row, the first column and the last column. On one row the last
    // cell is one before the end, but never left of the start, so a match of length 0 still covers
    // its start cell. A match that wraps is cut at the row's last column: start (78, 3) and end
    // (3, 4) on 80 columns give row 3, columns 78 to 79.
    return {start.row, start.col, end.row == start.row ? std::max(end.col - 1, start.col) : cols - 1};
}

// The Page Up and Page Down key sequences. On the alternate screen the page moves send these to
// the program instead of scrolling the view.
constexpr std::string_view kPageUp = "\x1b[5~";
constexpr std::string_view kPageDown = "\x1b[6~";

} // namespace

// Returns the control attached to the session, and makes and attaches one when the attachment is
// missing or is of another type. The reference is taken before the owning pointer is moved, so it
// points at the object the session now holds.
TerminalControl& TerminalControl::of(TerminalSession& session)
{
    if (auto* control = dynamic_cast<TerminalControl*>(session.attachment())) return *control;
    auto made = std::make_unique<TerminalControl>(session);
    TerminalControl& control = *made;
    session.setAttachment(std::move(made));
    return control;
}

// Holding the session only by reference, the control becomes the session's listener only once
// `attachFrontEnd` is given a front end.
TerminalControl::TerminalControl(TerminalSession& session) : session_(session) {}

TerminalControl::~TerminalControl()
{
    // On whichever thread lets the session go, once no parser works on it: the only time the
    // control takes the lock itself.
    const std::lock_guard held(session_.mutex());
    // The listener is cleared only when it is still this control, so a listener that something
    // else set stays in place.
    if (session_.listener() == this) session_.setListener(nullptr);
}

// ---- The session's events ---------------------------------------------------------------------

void TerminalControl::attachFrontEnd(TerminalFrontEnd* frontEnd)
{
    // A null front end also removes this control as listener, so the session stops handing over
    // events at once.
    session_.mutex().expectHeld();
    frontEnd_ = frontEnd;
    session_.setListener(frontEnd ? this : nullptr);
}

void TerminalControl::detachFrontEnd(const TerminalFrontEnd* frontEnd)
{
    // A detach from a front end that has already been replaced does nothing, so a late detach from
    // an old view cannot cut off a newer one.
    if (frontEnd_ != frontEnd) return;
    // The front end goes now, whoever holds the lock: the events the session hands over meanwhile
    // reach no one, and the session stops calling later, in turn, unless another front end came
    // by then.
    frontEnd_ = nullptr;
    session_.inOrder([this] {
        if (!frontEnd_) session_.setListener(nullptr);
    });
}

void TerminalControl::feed(std::span<const uint8_t> bytes)
{
    // Output is parsed under the lock. The scroll state is taken before the bytes go in, so that
    // the front end can compare the view before and after them.
    session_.mutex().expectHeld();
    SessionEvents output;
    output.beforeOutput = session_.scrollState();
    session_.feed(bytes);
    output.outputArrived = true;
    // The bytes are parsed even with no listener, but the events go out only while this control is
    // the listener; after a detach the output still changes the terminal without anyone being
    // told.
    if (session_.listener() == this) sessionEvents(output);
}

// The order matters. The cursor colour is applied to the terminal and the scroll state is checked
// first, so the display state the front end gets already reflects both.
void TerminalControl::sessionEvents(const SessionEvents& events)
{
    // A listener's call may detach the front end; the session's lock is recursive and held.
    if (events.cursorColor) session_.terminal().setCursorColor(*events.cursorColor);
    // This may clear `userScrolling` before the display state below reads the buffer.
    if (events.scrolled) viewScrolledByOutput();
    // The front end is checked here and not at entry, because the earlier steps can end in a
    // listener call that detaches it.
    if (frontEnd_) frontEnd_->showEvents(events, displayState());
}

void TerminalControl::picturesArrived()
{
    if (frontEnd_) frontEnd_->picturesArrived();
}

std::optional<std::vector<uint8_t>> TerminalControl::clipboardRead()
{
    // With no front end attached there is no clipboard to read, and the result is empty.
    return frontEnd_ ? frontEnd_->clipboardRead() : std::nullopt;
}

template <typename Work>
InputOutcome TerminalControl::collect(const Work& work)
{
    // Every lock-held input call gathers its bytes and its scroll flag in `outcome_` through
    // `send` and `scrollToLocked`. The outcome is cleared first and handed back cleared with
    // `exchange`, so each call starts from nothing. The work must not call `collect` again, since
    // the inner call would reset the outer call's outcome and take it.
    session_.mutex().expectHeld();
    outcome_ = {};
    work();
    return std::exchange(outcome_, {});
}

void TerminalControl::send(std::span<const uint8_t> bytes)
{
    // Each call adds a separate send, so the bytes stay in separate sends, in the order the sends
    // were made.
    outcome_.sends.emplace_back(bytes.begin(), bytes.end());
}

void TerminalControl::send(std::string_view bytes)
{
    outcome_.sends.emplace_back(bytes);
}

// ---- Settings ---------------------------------------------------------------------------------
// The key encoder's: the GUI thread's own, no lock.

bool TerminalControl::optionAsMetaKey() const
{
    return keys_.optionAsMetaKey();
}

void TerminalControl::setOptionAsMetaKey(bool value)
{
    keys_.setOptionAsMetaKey(value);
}

bool TerminalControl::backspaceSendsControlH() const
{
    return keys_.backspaceSendsControlH();
}

void TerminalControl::setBackspaceSendsControlH(bool value)
{
    keys_.setBackspaceSendsControlH(value);
}

void TerminalControl::setBidiLayout(BidiHostPolicy policy, uint64_t fontSerial)
{
    // These two are read by `cursorLineIsRightToLeft`. A policy other than `respectTerminal` makes
    // every line count as left-to-right for the arrows, and the font serial goes to the paragraph
    // layout.
    session_.mutex().expectHeld();
    bidiHostPolicy_ = policy;
    fontSerial_ = fontSerial;
}

void TerminalControl::setComposing(bool composing)
{
    keys_.setComposing(composing);
}

void TerminalControl::forgetPendingKey()
{
    keys_.forgetPendingKey();
}

// ---- Keys and text: encoded without the lock ------------------------------------------------------

KeyModes TerminalControl::keyModes()
{
    // Reads the terminal's live modes, so this must run with the lock held, as `type` without
    // press modes calls it.
    const Terminal& terminal = session_.terminal();
    KeyModes modes;
    modes.flags = terminal.keyboardEnhancementFlags();
    modes.applicationCursor = terminal.applicationCursor;
    modes.bracketedPaste = terminal.bracketedPasteMode;
    // The cursor line's direction is worked out only for a program that asked for it.
    modes.arrowsSwapped = terminal.bidiArrowKeySwap && cursorLineIsRightToLeft();
    return modes;
}

TerminalControl::Typing TerminalControl::keyTyping(const KeyPress& key)
{
    // The key is captured by value, so the typing can run after the event is gone, either at once
    // without the lock or later under it.
    return [key](KeyEncoder& encoder, const KeyModes& modes) { return encoder.key(key, modes); };
}

TerminalControl::Typing TerminalControl::textTyping(const QString& text, bool isPaste)
{
    // The text is copied into the closure for the same reason as the key.
    return [text, isPaste](KeyEncoder& encoder, const KeyModes& modes) { return encoder.text(text, isPaste, modes); };
}

TerminalControl::Typing TerminalControl::commandTyping(std::string_view selector)
{
    // The selector is copied into a `std::string` because the view passed in could refer to
    // storage that is gone by the time the typing runs.
    return [selector = std::string(selector)](KeyEncoder& encoder, const KeyModes& modes) {
        return encoder.command(selector, modes);
    };
}

TerminalControl::PressModes TerminalControl::publishedModes() const
{
    // Published with the lock held as the parser reached them: read without it.
    const Terminal::InputModes published = session_.terminal().publishedInputModes();
    PressModes press;
    press.modes.flags = published.keyboardFlags;
    press.modes.applicationCursor = published.applicationCursor;
    press.modes.bracketedPaste = published.bracketedPaste;
    press.lineDecidesArrows = published.arrowKeySwap;
    return press;
}

std::optional<KeyEncoder::Result> TerminalControl::typeAtOnce(const Typing& typing, const PressModes& atPress)
{
    // When the arrows depend on the cursor line, nothing is encoded here. The key then has to go
    // through `type` with the press's modes, which works out the direction under the lock.
    if (atPress.lineDecidesArrows) return std::nullopt;
    return typing(keys_, atPress.modes);
}

InputOutcome TerminalControl::typed(std::optional<KeyEncoder::PageMove> page, bool keyGoesDown)
{
    return collect([&] {
        // Only a key going down dismisses the selection; text, commands, modifiers and releases
        // leave it as it is.
        if (keyGoesDown && session_.selection().active()) session_.selection().dismiss();
        // A page move from the encoder becomes a scroll on the main screen, or the Page Up/Page
        // Down bytes on the alternate screen, added to this outcome.
        if (page) *page == KeyEncoder::PageMove::up ? pageUpLocked() : pageDownLocked();
    });
}

InputOutcome TerminalControl::type(const Typing& typing, bool keyGoesDown, const PressModes& atPress)
{
    session_.mutex().expectHeld();
    // The press-time modes are kept, except the arrow swap, which is worked out now from the line
    // the cursor is on.
    KeyModes modes = atPress.modes;
    if (atPress.lineDecidesArrows) modes.arrowsSwapped = cursorLineIsRightToLeft();
    KeyEncoder::Result result = typing(keys_, modes);
    InputOutcome outcome = typed(result.page, keyGoesDown);
    // The encoder's bytes are put in front of those `typed` gathered, so any page sequence for the
    // alternate screen goes out after the key's own bytes.
    outcome.sends.insert(outcome.sends.begin(), std::make_move_iterator(result.sends.begin()),
                         std::make_move_iterator(result.sends.end()));
    return outcome;
}

InputOutcome TerminalControl::type(const Typing& typing, bool keyGoesDown)
{
    session_.mutex().expectHeld();
    // Without press-time modes the modes are read from the terminal now, under the lock.
    KeyEncoder::Result result = typing(keys_, keyModes());
    InputOutcome outcome = typed(result.page, keyGoesDown);
    outcome.sends.insert(outcome.sends.begin(), std::make_move_iterator(result.sends.begin()),
                         std::make_move_iterator(result.sends.end()));
    return outcome;
}

InputOutcome TerminalControl::key(const KeyPress& key)
{
    // A key counts as going down only when it is not a modifier and not a release; auto-repeats
    // count, so holding a key keeps the selection dismissed.
    return type(keyTyping(key), !key.isModifierKey && !key.isRelease);
}

InputOutcome TerminalControl::text(const QString& text, bool isPaste)
{
    // Committed or pasted text never dismisses the selection.
    return type(textTyping(text, isPaste), false);
}

InputOutcome TerminalControl::command(std::string_view selector)
{
    return type(commandTyping(selector), false);
}

// ---- Arrows in the line's direction -----------------------------------------------------------

bool TerminalControl::cursorLineIsRightToLeft() const
{
    // A host policy other than `respectTerminal` makes arrows never swap, whatever the program
    // asked for.
    if (bidiHostPolicy_ != BidiHostPolicy::respectTerminal) return false;
    Terminal& terminal = session_.terminal();
    Buffer& buffer = terminal.buffer();
    // The cursor's row in the buffer is its screen row plus `yBase`; a row outside the stored
    // lines counts as left-to-right.
    const int row = buffer.y() + buffer.yBase();
    if (row < 0 || row >= buffer.lines().count()) return false;
    const BidiPresentationState& state = buffer.lines()[row].bidiState();
    // Only implicit mode works out the paragraph. If that gives no result, or the mode is
    // different, the line's stored fallback direction decides.
    if (state.supportMode == BidiSupportMode::implicit) {
        // The paragraph's own direction, else the line's fallback.
        if (const auto paragraph = TerminalBidi::paragraphResult(row, buffer, terminal.cols, terminal, fontSerial_))
            return paragraph->baseDirection == BidiDirection::rightToLeft;
    }
    return state.fallbackDirection == BidiDirection::rightToLeft;
}

// ---- Scrolling --------------------------------------------------------------------------------

SessionScrollState TerminalControl::scrollState() const
{
    session_.mutex().expectHeld();
    return session_.scrollState();
}

double TerminalControl::scrollThumbSize() const
{
    session_.mutex().expectHeld();
    Terminal& terminal = session_.terminal();
    // The alternate screen keeps no scroll-back, so the thumb is 0 there. Otherwise it is the
    // page's share of all lines: 24 rows over 1,000 lines give 0.024, and no lines at all give
    // 1.0.
    if (terminal.isCurrentBufferAlternate()) return 0;
    const int lines = terminal.buffer().lines().count();
    const double thumb = lines > 0 ? double(terminal.rows) / double(lines) : 1.0;
    return thumb <= kMinimumThumb ? kMinimumThumb : thumb;
}

bool TerminalControl::userScrolling() const
{
    session_.mutex().expectHeld();
    return session_.terminal().userScrolling;
}

void TerminalControl::updateUserScrollingState(int row)
{
    Terminal& terminal = session_.terminal();
    // `maxTop` is the highest top row that still fills the view, never below 0. For example, with
    // 1,000 lines and 24 rows it is 976: a top row of 900 counts as the user scrolling, and 976
    // does not.
    const int maxTop = std::max(terminal.buffer().lines().count() - terminal.rows, 0);
    terminal.userScrolling = maxTop > row;
}

bool TerminalControl::scrollToLocked(int row)
{
    Terminal& terminal = session_.terminal();
    Buffer& buffer = terminal.buffer();
    const int maxTop = std::max(buffer.lines().count() - terminal.rows, 0);
    // Any requested row is clamped into the scrollable range, so callers may pass rows beyond
    // either end.
    row = std::clamp(row, 0, maxTop);
    // The scrolling flag is worked out again even when the view does not move, so asking for the
    // bottom clears it.
    updateUserScrollingState(row);
    if (row == buffer.yDisp()) return false;
    buffer.setYDisp(row);
    // Output not yet shown is judged against where the user put the view.
    session_.noteViewMoved();
    terminal.refresh(0, terminal.rows);
    // The scroll is recorded in the current outcome, so this must run inside `collect` for callers
    // to see it.
    outcome_.scrolled = true;
    return true;
}

bool TerminalControl::scrollTo(int row)
{
    // True only when the view actually moved.
    return collect([this, row] { scrollToLocked(row); }).scrolled;
}

bool TerminalControl::scroll(double toPosition)
{
    return collect([this, toPosition] {
        Terminal& terminal = session_.terminal();
        Buffer& buffer = terminal.buffer();
        const int maxTop = std::max(buffer.lines().count() - terminal.rows, 0);
        // The position is a fraction of the scrollable range, truncated and clamped. For example,
        // with `maxTop` 976, 0.5 gives row 488, a negative fraction gives 0 and one above 1 gives
        // 976.
        const int target = std::min(maxTop, std::max(int(std::trunc(maxTop * toPosition)), 0));
        if (target != buffer.yDisp()) {
            scrollToLocked(target);
        } else {
            // A view that does not move still has its scrolling flag worked out again from where
            // it is.
            updateUserScrollingState(target);
        }
    }).scrolled;
}

bool TerminalControl::scrollUp(int lines)
{
    // One step up per line, stopping at the top; the clamp in `scrollToLocked` keeps the bottom in
    // range.
    return collect([this, lines] { scrollToLocked(std::max(session_.terminal().buffer().yDisp() - lines, 0)); })
        .scrolled;
}

bool TerminalControl::scrollDown(int lines)
{
    return collect([this, lines] {
        Terminal& terminal = session_.terminal();
        Buffer& buffer = terminal.buffer();
        const int maxTop = std::max(buffer.lines().count() - terminal.rows, 0);
        // The move down stops at the last full page; the outer `max` keeps 0 for a buffer shorter
        // than the grid.
        scrollToLocked(std::max(std::min(maxTop, buffer.yDisp() + lines), 0));
    }).scrolled;
}

void TerminalControl::pageUpLocked()
{
    Terminal& terminal = session_.terminal();
    // On the alternate screen the program gets the Page Up key instead, since there is no
    // scroll-back to show.
    if (terminal.isCurrentBufferAlternate()) {
        send(kPageUp);
        return;
    }
    // On the main screen the view moves up one full grid height, stopping at the top.
    scrollToLocked(std::max(terminal.buffer().yDisp() - terminal.rows, 0));
}

void TerminalControl::pageDownLocked()
{
    Terminal& terminal = session_.terminal();
    if (terminal.isCurrentBufferAlternate()) {
        send(kPageDown);
        return;
    }
    Buffer& buffer = terminal.buffer();
    const int maxTop = std::max(buffer.lines().count() - terminal.rows, 0);
    // On the main screen the view moves down one grid height, stopping at the last full page.
    scrollToLocked(std::max(std::min(maxTop, buffer.yDisp() + terminal.rows), 0));
}

InputOutcome TerminalControl::pageUp()
{
    return collect([this] { pageUpLocked(); });
}

InputOutcome TerminalControl::pageDown()
{
    return collect([this] { pageDownLocked(); });
}

bool TerminalControl::bringCursorIntoView()
{
    return collect([this] {
        Terminal& terminal = session_.terminal();
        // While synchronized output is active the view is left where it is.
        if (terminal.synchronizedOutputActive()) return;
        Buffer& buffer = terminal.buffer();
        const int cursorRow = buffer.yBase() + buffer.y();
        // If the cursor's buffer row lies outside the shown rows, the view jumps to `yBase`, the
        // page the cursor is written on.
        if (cursorRow < buffer.yDisp() || cursorRow >= buffer.yDisp() + terminal.rows) scrollToLocked(buffer.yBase());
    }).scrolled;
}

bool TerminalControl::revealRow(int row, const std::function<bool(int screenRow)>& hiddenAtScreenRow)
{
    return collect([this, row, hiddenAtScreenRow] {
        Terminal& terminal = session_.terminal();
        // Nothing is revealed on the alternate screen or on a grid with no rows.
        if (terminal.rows <= 0 || terminal.isCurrentBufferAlternate()) return;
        Buffer& buffer = terminal.buffer();
        const int yDisp = buffer.yDisp();
        // A row counts as in sight only when it is on screen and the caller's test does not report
        // it hidden at its screen row, which counts from the view's top.
        const bool inSight = row >= yDisp && row <= yDisp + terminal.rows - 1 && !hiddenAtScreenRow(row - yDisp);
        if (inSight) return;
        const int maxTop = std::max(buffer.lines().count() - terminal.rows, 0);
        // A row out of sight is centred. Row 500 on a 24-row grid puts the top at 488, clamped to
        // the scrollable range.
        scrollToLocked(std::clamp(row - terminal.rows / 2, 0, maxTop));
    }).scrolled;
}

void TerminalControl::viewScrolledByOutput()
{
    // Erasing the scroll-back the user was reading leaves the view at the bottom: it follows the
    // output again.
    Terminal& terminal = session_.terminal();
    const int yDisp = terminal.buffer().yDisp();
    // This applies only when the user was scrolling and the view now sits at or below the bottom
    // page. The flag is then worked out again against the new `maxTop`, which clears it at the
    // bottom.
    if (terminal.userScrolling && yDisp >= terminal.buffer().yBase()) updateUserScrollingState(yDisp);
}

// ---- Pointer ----------------------------------------------------------------------------------

Position TerminalControl::shownCellAt(QPointF at, QSizeF cell) const
{
    session_.mutex().expectHeld();
    Terminal& terminal = session_.terminal();
    Buffer& buffer = terminal.buffer();
    // The screen row is the point's whole row count plus the view's top, clamped to the stored
    // lines, so points above or below the grid map to the first or last line.
    const int row = std::clamp(int(std::trunc(at.y() / cell.height())) + buffer.yDisp(), 0,
                               std::max(buffer.lines().count() - 1, 0));
    // A double-width or double-height line shows its first half of the columns, each twice as wide.
    const bool doubled = row < buffer.lines().count()
        && buffer.lines()[row].renderMode() != BufferLine::RenderLineMode::single;
    const int shownCols = doubled ? std::max(terminal.cols / 2, 1) : terminal.cols;
    // On a doubled line each cell is drawn twice as wide. For example, with 8-pixel cells, x = 100
    // gives trunc(100 / 16) = 6, clamped to the half of the columns the line shows.
    const int col = std::clamp(int(std::trunc(at.x() / (cell.width() * (doubled ? 2 : 1)))), 0,
                               std::max(shownCols - 1, 0));
    return {col, row};
}

void TerminalControl::setMouseReporting(bool allowed)
{
    session_.mutex().expectHeld();
    // The front end's switch; while it is off, `reportingApplies` is false and the pointer always
    // selects.
    mouseReporting_ = allowed;
}

bool TerminalControl::reportsEveryMotion() const
{
    session_.mutex().expectHeld();
    return session_.terminal().mouseMode() == MouseMode::anyEvent;
}

PointerModes TerminalControl::publishedPointerModes() const
{
    // A snapshot taken without the lock, so a pointer event can carry the modes that held when it
    // happened.
    const Terminal::InputModes published = session_.terminal().publishedInputModes();
    return {published.mouseMode, published.mouseProtocol, published.mouseShiftCapture};
}

PointerModes TerminalControl::modesOf(const PointerEvent& event) const
{
    // The modes carried by the event win; without them the terminal's live modes are read, which
    // needs the lock.
    if (event.modes) return *event.modes;
    const Terminal& terminal = session_.terminal();
    return {terminal.mouseMode(), terminal.mouseProtocol, terminal.mouseShiftCapture};
}

bool TerminalControl::reportingApplies(const PointerEvent& event) const
{
    // Holding Shift skips reporting unless the program claimed Shift, so the user can still select
    // under a program that takes the mouse.
    return mouseReporting_ && !(event.shift && !modesOf(event).shiftCapture);
}

int TerminalControl::encodeButton(const PointerEvent& event, int button, bool release) const
{
    return MouseReports::encodeButton(modesOf(event).mode, button, release, event.shift, event.alt, event.control);
}

void TerminalControl::sendMouseReport(int buttonFlags, const PointerEvent& event, PointerOutcome& outcome)
{
    Terminal& terminal = session_.terminal();
    // The report's row is the screen row, clamped into the grid; the column is passed on as the
    // event gives it.
    const int y = std::clamp(event.cell.row - terminal.buffer().yDisp(), 0, std::max(terminal.rows - 1, 0));
    const Position pixels = reportedPixels(event.point);
    const std::vector<uint8_t> report =
        terminal.report(modesOf(event).protocol, buttonFlags, event.cell.col, y, pixels.col, pixels.row);
    outcome.reports.emplace_back(report.begin(), report.end());
    // `reported` marks that the program got this pointer event, separate from whether any bytes
    // were made.
    outcome.reported = true;
}

Position TerminalControl::reportedPixels(QPointF point) const
{
    const std::optional<QSize> cell = session_.reportedCellSize();
    // With no reported cell size the pixels are (0, 0).
    if (!cell) return {};
    const QSizeF side = session_.viewMetrics().cellSize;
    const Terminal& terminal = session_.terminal();
    // Whole cells of the reported size, and the point's share of the cell it is in: scaling the
    // point alone would drift from the reported grid by a fraction of a pixel per cell.
    const auto axis = [](double at, double side, int count, int reportedSide) {
        const double cells = at / side;
        // Whole cells are clamped to the grid, and the share within a cell is capped one pixel
        // short of the reported side. For example, a 9.5-pixel cell reported as 10: x = 52 is 5.47
        // cells, which gives 5*10 + 4 = 54.
        const int whole = int(std::clamp(std::floor(cells), 0.0, double(std::max(count - 1, 0))));
        const double share = std::clamp(cells - whole, 0.0, 1.0);
        return whole * reportedSide + std::min(int(share * reportedSide), reportedSide - 1);
    };
    return {axis(point.x(), side.width(), terminal.cols, cell->width()),
            axis(point.y(), side.height(), terminal.rows, cell->height())};
}

int TerminalControl::countClick(const PointerEvent& event)
{
    // A click continues the count only when an earlier click exists, time has not gone backwards,
    // and the gap is within the double-click interval. For example, with a 400 ms interval, clicks
    // at 1000 and 1300 count 1 and then 2.
    const bool recent = clickCount_ > 0 && event.timestampMs >= lastClickTimestampMs_
        && event.timestampMs - lastClickTimestampMs_ <= uint64_t(event.doubleClickIntervalMs);
    const bool near = (event.point - lastClickPoint_).manhattanLength() <= event.doubleClickDistance;
    clickCount_ = recent && near ? clickCount_ + 1 : 1;
    // The toolkit's own double-click flag raises the count to at least 2, even when the time or
    // distance check failed.
    if (event.doubleClick) clickCount_ = std::max(clickCount_, 2);
    // Time and place are stored on every click, so the next click is compared with this one.
    lastClickTimestampMs_ = event.timestampMs;
    lastClickPoint_ = event.point;
    return clickCount_;
}

PointerOutcome TerminalControl::pointer(const PointerEvent& event)
{
    session_.mutex().expectHeld();
    PointerOutcome outcome;
    switch (event.kind) {
    case PointerEvent::Kind::press: pointerDown(event, outcome); break;
    case PointerEvent::Kind::release: {
        // The press position is dropped on every release, so the next drag starts from its own
        // press.
        pressPosition_.reset();
        // The selection is made: from now on output that changes its cells ends it.
        session_.selection().setInProgress(false);
        // X10 mode reports presses only.
        const MouseMode mode = modesOf(event).mode;
        // The release carries the button being released, encoded as a release.
        if (reportingApplies(event) && mode != MouseMode::off && mode != MouseMode::x10) {
            sendMouseReport(encodeButton(event, event.button, true), event, outcome);
        }
        break;
    }
    case PointerEvent::Kind::drag: pointerDragged(event, outcome); break;
    case PointerEvent::Kind::move:
        if (modesOf(event).mode == MouseMode::anyEvent && reportingApplies(event)) {
            // Motion is reported only in any-event mode, as a release-style button code plus 32,
            // the xterm motion bit.
            sendMouseReport(encodeButton(event, event.button, true) + 32, event, outcome);
        }
        break;
    }
    return outcome;
}

void TerminalControl::pointerDown(const PointerEvent& event, PointerOutcome& outcome)
{
    // Clicks are counted before the reporting check, so the count runs on through presses that go
    // to the program.
    const int clicks = countClick(event);
    SelectionService& selection = session_.selection();
    // X10 mode reports presses too, without modifiers (the encoder leaves them out).
    pressPosition_.reset();
    selection.setInProgress(false);
    // A press the program gets starts no selection, and no press position is kept.
    if (reportingApplies(event) && modesOf(event).mode != MouseMode::off) {
        sendMouseReport(encodeButton(event, event.button, false), event, outcome);
        return;
    }
    pressPosition_ = event.cell;
    // Until the button comes up, output does not take the selection from under the pointer.
    selection.setInProgress(true);
    // Two clicks select a word or expression, three or more select the line, and a single click
    // either extends an existing selection with Shift or drops it.
    if (clicks == 2) {
        selection.selectWordOrExpression(event.cell, session_.terminal().buffer());
    } else if (clicks >= 3) {
        selection.select(event.cell.row);
    } else if (selection.active()) {
        if (event.shift) {
            selection.shiftExtend(event.cell);
        } else {
            selection.setActive(false);
        }
    }
    outcome.selecting = true;
}

void TerminalControl::pointerDragged(const PointerEvent& event, PointerOutcome& outcome)
{
    Terminal& terminal = session_.terminal();
    if (reportingApplies(event)) {
        // Button-event and any-event modes report the drag as motion. X10 and VT200 take the drag
        // without reporting it and without selecting, and only mode off falls through to
        // selection.
        switch (modesOf(event).mode) {
        case MouseMode::buttonEventTracking:
        case MouseMode::anyEvent:
            sendMouseReport(encodeButton(event, event.button, false) + 32, event, outcome);
            return;
        case MouseMode::x10:
        case MouseMode::vt200: return;
        case MouseMode::off: break;
        }
    }
    SelectionService& selection = session_.selection();
    if (!selection.active()) {
        // The selection starts where the button went down: the pointer has moved on by the time
        // the first motion is reported.
        selection.setSoftStart(pressPosition_.value_or(event.cell));
        selection.startSelection();
        // The selection is extended only when the pointer has left the press cell, so a drag that
        // has not moved selects nothing beyond its start.
        if (pressPosition_ && *pressPosition_ != event.cell) selection.dragExtend(event.cell);
    } else {
        selection.dragExtend(event.cell);
    }
    outcome.selecting = true;
    const int rows = terminal.rows;
    const int screenRow = event.cell.row - terminal.buffer().yDisp();
    // Dragging on or above the top row scrolls up and dragging at or past the bottom scrolls down.
    // For example, screen row -3 gives -3 per tick, and screen row 0 gives -1; a row equal to the
    // grid height gives +1.
    if (screenRow <= 0) {
        outcome.autoScroll = -autoScrollSpeed(-screenRow, rows);
    } else if (screenRow >= rows) {
        outcome.autoScroll = autoScrollSpeed(screenRow - rows, rows);
    } else {
        outcome.autoScroll = 0;
    }
}

PointerOutcome TerminalControl::wheel(int lines, const PointerEvent& event)
{
    PointerOutcome outcome;
    outcome.input = collect([&] {
        Terminal& terminal = session_.terminal();
        // Positive lines scroll up; each line of the wheel becomes one report or one arrow key.
        const bool up = lines > 0;
        const int count = std::abs(lines);
        if (reportingApplies(event) && modesOf(event).mode != MouseMode::off) {
            // Buttons 4 and 5 are the wheel up and down in the mouse report encoding.
            const int flags = encodeButton(event, up ? 4 : 5, false);
            for (int i = 0; i < count; i++) sendMouseReport(flags, event, outcome);
            return;
        }
        // Full-screen programs have no scroll-back to show: they get the arrow keys instead.
        if (terminal.isCurrentBufferAlternate()) {
            const bool app = terminal.applicationCursor;
            // The arrows follow the cursor-key mode: SS3 forms in application mode, CSI forms
            // otherwise.
            const std::string_view arrow = up ? (app ? "\x1bOA" : "\x1b[A") : (app ? "\x1bOB" : "\x1b[B");
            for (int i = 0; i < count; i++) send(arrow);
            return;
        }
        Buffer& buffer = terminal.buffer();
        if (up) {
            // On the main screen the wheel scrolls the view directly, clamped at both ends.
            scrollToLocked(std::max(buffer.yDisp() - count, 0));
        } else {
            const int maxTop = std::max(buffer.lines().count() - terminal.rows, 0);
            scrollToLocked(std::max(std::min(maxTop, buffer.yDisp() + count), 0));
        }
    });
    return outcome;
}

void TerminalControl::extendSelection(Position cell)
{
    session_.mutex().expectHeld();
    // A selection that is not active is never started here.
    if (session_.selection().active()) session_.selection().dragExtend(cell);
}

std::optional<LinkMatch> TerminalControl::linkAt(Position cell, bool implicitToo) const
{
    session_.mutex().expectHeld();
    Terminal& terminal = session_.terminal();
    Buffer& buffer = terminal.buffer();
    // The cell is first resolved to the link location; explicit links are tried before implicit
    // ones, and implicit ones only when asked for.
    const std::optional<Position> location = terminal.resolveLinkLocation(LinkLookupLocation::buffer(cell), buffer);
    if (!location) return std::nullopt;
    std::optional<LinkMatch> match = terminal.explicitLinkMatch(*location, buffer);
    if (!match && implicitToo) match = terminal.implicitLinkMatch(*location, buffer);
    return match;
}

std::optional<std::string> TerminalControl::linkPayloadAt(Position at) const
{
    session_.mutex().expectHeld();
    Terminal& terminal = session_.terminal();
    Buffer& buffer = terminal.buffer();
    if (at.row < 0 || at.row >= buffer.lines().count()) return std::nullopt;
    const BufferLine& line = buffer.lines()[at.row];
    // Only columns inside both the line and the grid count, and the column is clamped into them;
    // an empty line gives no link.
    const int last = std::min(line.count(), terminal.cols) - 1;
    if (last < 0) return std::nullopt;
    const int col = std::clamp(at.col, 0, last);
    auto text = [&](const CharData& cell) -> std::optional<std::string> {
        if (auto s = terminal.payloads.target(cell.payload.code())) return std::string(*s);
        return std::nullopt;
    };
    const CharData& cell = line[col];
    if (cell.hasPayload()) return text(cell);
    // The right half of a wide character carries the character's link.
    if (cell.code == 0 && col > 0 && line[col - 1].width == 2 && line[col - 1].hasPayload()) return text(line[col - 1]);
    return std::nullopt;
}

void TerminalControl::refreshBufferRows(const std::vector<int>& rows)
{
    session_.mutex().expectHeld();
    Terminal& terminal = session_.terminal();
    const int yDisp = terminal.buffer().yDisp();
    for (int r : rows) {
        // Buffer rows become screen rows; rows not in the view are skipped.
        const int s = r - yDisp;
        if (s < 0 || s >= terminal.rows) continue;
        terminal.refresh(s, s);
    }
}

// ---- Find -------------------------------------------------------------------------------------

std::optional<TerminalControl::Match> TerminalControl::find(std::string_view term, const SearchOptions& options,
                                                            bool next)
{
    session_.mutex().expectHeld();
    SearchService& search = session_.search();
    SelectionService& selection = session_.selection();
    // The search continues from the current selection, in document order.
    search.lastSelection.reset();
    if (selection.active()) {
        Position a = selection.start;
        Position b = selection.end;
        if (Position::compare(b, a) == Position::CompareResult::before) std::swap(a, b);
        search.lastSelection = SearchSelection{a, b};
    }
    const std::string utf8(term);
    const std::optional<SearchResult> result = next ? search.findNext(utf8, options) : search.findPrevious(utf8, options);
    if (!result) {
        // A failed search also drops the selection, so no stale match stays highlighted.
        if (selection.active()) selection.dismiss();
        return std::nullopt;
    }
    const int cols = std::max(session_.terminal().cols, 1);
    const auto [start, end] = matchEnds(*result, cols);
    // The match becomes the selection, which the next `find` continues from.
    selection.setSelection(start, end);
    return matchCells(start, end, cols);
}

void TerminalControl::clearSearch()
{
    session_.mutex().expectHeld();
    session_.search().reset();
    if (session_.selection().active()) session_.selection().dismiss();
}

std::pair<int, int> TerminalControl::searchMatchSummary(std::string_view term, const SearchOptions& options, int limit)
{
    session_.mutex().expectHeld();
    SearchService& search = session_.search();
    // The result is the match's 1-based position among at most `limit` matches, and the total. For
    // example, with the last result being the third of 7, it is {3, 7}; {0, total} means the last
    // result was not found among them.
    const std::vector<SearchResult> all = search.findAll(std::string(term), options, limit);
    const int total = int(all.size());
    if (search.lastResult && total > 0) {
        for (int i = 0; i < total; i++)
            if (all[size_t(i)].row == search.lastResult->row && all[size_t(i)].col == search.lastResult->col)
                return {i + 1, total};
    }
    return {0, total};
}

std::optional<int> TerminalControl::selectedMatchFromEnd(std::string_view term, const SearchOptions& options)
{
    session_.mutex().expectHeld();
    const SelectionService& selection = session_.selection();
    // The result counts from the last match: 0 when the selection is exactly the last match. It is
    // empty with no term, no selection, or no match equal to the selection.
    if (term.empty() || !selection.active()) return std::nullopt;
    Position first = selection.start;
    Position last = selection.end;
    if (Position::compare(last, first) == Position::CompareResult::before) std::swap(first, last);
    const std::vector<SearchResult> all =
        session_.search().findAll(term, options, std::numeric_limits<int>::max());
    const int cols = session_.terminal().cols;
    const int lastRow = std::max(session_.terminal().buffer().lines().count() - 1, 0);
    // The matches are scanned from the end, so the first equal match found gives the smallest
    // count from the end.
    for (size_t i = all.size(); i-- > 0;) {
        auto [start, end] = matchEnds(all[i], cols);
        // The selection keeps an end past the last line on the last line.
        end.row = std::min(end.row, lastRow);
        if (start == first && end == last) return int(all.size() - 1 - i);
    }
    return std::nullopt;
}

std::optional<TerminalControl::Match> TerminalControl::selectMatchFromEnd(std::string_view term,
                                                                          const SearchOptions& options, int fromEnd)
{
    session_.mutex().expectHeld();
    SearchService& search = session_.search();
    const std::vector<SearchResult> all = search.findAll(term, options, std::numeric_limits<int>::max());
    // A count out of range selects nothing; 0 is the last match, 1 the one before it.
    if (fromEnd < 0 || size_t(fromEnd) >= all.size()) return std::nullopt;
    const SearchResult& match = all[all.size() - 1 - size_t(fromEnd)];
    const int cols = std::max(session_.terminal().cols, 1);
    const auto [start, end] = matchEnds(match, cols);
    session_.selection().setSelection(start, end);
    // Find next and the match summary go on from it, as after `find`.
    search.lastResult = match;
    search.lastSelection = SearchSelection{start, end};
    return matchCells(start, end, cols);
}

// ---- Selection --------------------------------------------------------------------------------

bool TerminalControl::selectionActive() const
{
    session_.mutex().expectHeld();
    return session_.selection().active();
}

std::string TerminalControl::selectedText() const
{
    session_.mutex().expectHeld();
    return session_.selection().getSelectedText();
}

std::string TerminalControl::textToCopy() const
{
    session_.mutex().expectHeld();
    return session_.selection().textToCopy();
}

void TerminalControl::selectAll()
{
    session_.mutex().expectHeld();
    session_.selection().selectAll();
}

void TerminalControl::selectNone()
{
    session_.mutex().expectHeld();
    session_.selection().dismiss();
}

// ---- What the terminal shows -----------------------------------------------------------------

std::vector<std::optional<ShownRow>> TerminalControl::shownRows(int first, int end) const
{
    session_.mutex().expectHeld();
    Terminal& terminal = session_.terminal();
    std::vector<std::optional<ShownRow>> rows;
    rows.reserve(size_t(std::max(end - first, 0)));
    // Each viewport row from `first` up to `end` gives a row, or an empty entry where the terminal
    // has no line.
    for (int viewportRow = first; viewportRow < end; ++viewportRow) {
        const BufferLine* bufferLine = terminal.getLine(viewportRow);
        if (!bufferLine) {
            rows.emplace_back();
            continue;
        }
        const int count = bufferLine->count();
        ShownRow& line = rows.emplace_back(ShownRow{}).value();
        line.characters.reserve(count);
        line.characterCellRanges.reserve(count);
        for (int i = 0; i < count;) {
            const CharData& cell = (*bufferLine)[i];
            // The right half of a wide character: the character was taken at its left half.
            if (cell.width == 0) {
                ++i;
                continue;
            }
            QString character;
            // An empty cell shows as a space; cluster codes are looked up in the terminal as whole
            // clusters.
            if (cell.code < CharData::kClusterBase) {
                const char32_t scalar = cell.getCharacter();
                character = scalar == 0 ? QStringLiteral(" ") : QString::fromUcs4(&scalar, 1);
            } else {
                const std::u32string cluster = terminal.getCharacter(cell);
                character = QString::fromUcs4(cluster.data(), qsizetype(cluster.size()));
            }
            // Each character keeps the half-open range of cells it covers. For example, a wide
            // character at column 4 covers {4, 6}.
            const int cellEnd = cell.width >= 2 ? i + cell.width : i + 1;
            line.characters.append(character);
            line.characterCellRanges.append({i, cellEnd});
            i = cellEnd;
        }
    }
    return rows;
}

QSize TerminalControl::gridSize() const
{
    session_.mutex().expectHeld();
    return {session_.terminal().cols, session_.terminal().rows};
}

TerminalControl::RawBuffer TerminalControl::rawBuffer(int lineLimit) const
{
    session_.mutex().expectHeld();
    Terminal& terminal = session_.terminal();
    Buffer& b = terminal.buffer();
    auto& lines = b.lines();
    RawBuffer raw;
    // A debugging dump: the cursor, view and base rows, the line count and the ring's start index.
    raw.status = QStringLiteral("x: %1 y: %2 yDisp: %3 yBase: %4 clc: %5 startIndex: %6")
                     .arg(b.x())
                     .arg(b.y())
                     .arg(b.yDisp())
                     .arg(b.yBase())
                     .arg(lines.count())
                     .arg(lines.startIndex());
    for (int index = 0; index < std::min(lineLimit, lines.count()); index++) {
        const int slot = int((index + lines.startIndex()) % std::max(lines.maxLength(), 1));
        QString text = QString::asprintf("[%03d:%03d]", index, slot);
        // `D` marks the view's top row and `B` the base row.
        text += index == b.yDisp() ? QLatin1Char('D') : QLatin1Char(' ');
        text += index == b.yBase() ? QLatin1Char('B') : QLatin1Char(' ');
        const BufferLine& line = lines[index];
        const int cols = std::min(terminal.cols, line.count());
        for (int col = 0; col < cols; col++) {
            const CharData& cell = line[col];
            if (cell.width == 0) continue;
            const std::u32string s = cell.code == 0 ? std::u32string(U" ") : terminal.character(cell.code);
            text += QString::fromUcs4(s.data(), qsizetype(s.size()));
        }
        raw.lines.push_back(text);
    }
    return raw;
}

bool TerminalControl::pastesBracketed() const
{
    session_.mutex().expectHeld();
    return session_.terminal().bracketedPasteMode;
}

// ---- What the view draws from -------------------------------------------------------------------

TerminalControl::DisplayState TerminalControl::displayState() const
{
    session_.mutex().expectHeld();
    Terminal& terminal = session_.terminal();
    Buffer& buffer = terminal.buffer();
    DisplayState state;
    state.synchronizedOutput = terminal.synchronizedOutputActive();
    state.cursorHidden = terminal.cursorHidden;
    state.cursorStyle = terminal.options.cursorStyle;
    state.cols = terminal.cols;
    state.rows = terminal.rows;
    state.cursorCol = buffer.x();
    state.cursorRow = buffer.y();
    state.yBase = buffer.yBase();
    state.yDisp = buffer.yDisp();
    return state;
}

// ---- The view's settings ----------------------------------------------------------------------

void TerminalControl::reportColors()
{
    session_.mutex().expectHeld();
    Terminal& terminal = session_.terminal();
    // Each colour is set back to the value it already has; whatever the setters do on a set then
    // happens without changing the colours.
    const Color background = terminal.backgroundColor();
    const Color foreground = terminal.foregroundColor();
    terminal.setBackgroundColor(background);
    terminal.setForegroundColor(foreground);
}

void TerminalControl::setForegroundColor(const Color& color)
{
    session_.mutex().expectHeld();
    session_.terminal().setForegroundColor(color);
}

void TerminalControl::setBackgroundColor(const Color& color)
{
    session_.mutex().expectHeld();
    session_.terminal().setBackgroundColor(color);
}

void TerminalControl::installPalette(const std::vector<Color>& colors)
{
    session_.mutex().expectHeld();
    // Only a palette of exactly 16 colours is installed; any other size is ignored.
    if (colors.size() == 16) session_.terminal().installPalette(colors);
}

void TerminalControl::setFocus(bool focused)
{
    session_.mutex().expectHeld();
    session_.terminal().setTerminalFocus(focused);
}

void TerminalControl::redrawAll()
{
    session_.mutex().expectHeld();
    session_.terminal().updateFullScreen();
}

void TerminalControl::changeScrollback(std::optional<int> lines)
{
    session_.mutex().expectHeld();
    Terminal& terminal = session_.terminal();
    // No limit passes through as an empty value; a given count is widened to 64 bits.
    terminal.changeScrollback(lines ? std::optional<int64_t>(*lines) : std::nullopt);
    terminal.refresh(0, terminal.rows - 1);
}

void TerminalControl::resize(int cols, int rows)
{
    session_.mutex().expectHeld();
    session_.terminal().resize(cols, rows);
}

void TerminalControl::setUp(std::optional<QSize> grid)
{
    session_.mutex().expectHeld();
    Terminal& terminal = session_.terminal();
    // Only a given grid size is written into the options, and only then is the terminal set up
    // again. The colours are reset, the selection is dropped and the search is invalidated in
    // either case.
    if (grid) {
        TerminalOptions options = terminal.options;
        options.cols = grid->width();
        options.rows = grid->height();
        terminal.options = options;
        terminal.setup(false);
    }
    // The engine reports these back through the colour callbacks.
    terminal.setBackgroundColor(Color::defaultBackground());
    terminal.setForegroundColor(Color::defaultForeground());
    session_.selection().setActive(false);
    session_.search().invalidate();
}

// ---- Size -------------------------------------------------------------------------------------

bool TerminalControl::fit(int cols, int rows)
{
    session_.mutex().expectHeld();
    Terminal& terminal = session_.terminal();
    // An unchanged size returns false and touches nothing. A resize invalidates the search,
    // because the results' rows and columns no longer hold after the reflow.
    if (cols == terminal.cols && rows == terminal.rows) return false;
    terminal.resize(cols, rows);
    session_.search().invalidate();
    return true;
}

} // namespace corvix
