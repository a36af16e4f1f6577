#pragma once

#include "terminal/control/KeyEncoder.hpp"
#include "terminal/control/KeyTranslation.hpp"
#include "terminal/screen/BidiPresentationState.hpp"
#include "terminal/selection/SearchOptions.hpp"
#include "terminal/session/TerminalSession.hpp"

#include <QList>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvix {

// What one input did, for the widget to show: the bytes for the program, each send apart and in
// order (a bracketed paste is three), and whether the view moved (the page keys).
struct InputOutcome {
    std::vector<std::string> sends;
    bool scrolled = false;
    friend bool operator==(const InputOutcome&, const InputOutcome&) = default;
};

// How the program asked for the pointer to be reported.
struct PointerModes {
    MouseMode mode = MouseMode::off;
    MouseProtocolEncoding protocol = MouseProtocolEncoding::x10;
    bool shiftCapture = false;
    friend bool operator==(const PointerModes&, const PointerModes&) = default;
};

// The pointer as the control reads it: the left button's press, release and drags, and motion
// without a button. The widget maps the point to the buffer's logical cell (the frame's bidi
// layout decides that).
struct PointerEvent {
    enum class Kind { press, release, drag, move };
    Kind kind = Kind::press;
    // The buffer cell (scroll-back included) under the pointer, its logical column.
    Position cell;
    // The point in the view's device-independent pixels from its top-left corner: where clicks
    // are counted and what the SGR-pixel encoding reports. With the time of the event (ms) and the
    // platform's limits for counting clicks.
    QPointF point;
    uint64_t timestampMs = 0;
    int doubleClickIntervalMs = 400;
    int doubleClickDistance = 4;
    // The toolkit's double-click event: the press counts at least 2.
    bool doubleClick = false;
    // 0, 1, 2: left, middle, right.
    int button = 0;
    bool shift = false;
    bool alt = false;
    bool control = false;
    // The program's modes published as the event came (`TerminalControl::publishedPointerModes`):
    // reported or selecting as they say, whenever its turn comes. None: the terminal's now.
    std::optional<PointerModes> modes;
};

// What a pointer event did.
struct PointerOutcome {
    // It went to the program as a mouse report: these, in order.
    bool reported = false;
    std::vector<std::string> reports;
    // It went to the selection (a press, a click's word or line, a drag): the view redraws.
    bool selecting = false;
    // A drag that selects set the auto-scroll: rows per tick past the top (negative) or the bottom
    // edge, 0 for none.
    std::optional<int> autoScroll;
    // A wheel's arrow keys for the program on the alternate screen, or the scroll-back moved.
    InputOutcome input;
};

// The cells a character of a shown row covers: [startCell, endCell).
struct ShownCellRange {
    int startCell = 0;
    int endCell = 0;
    friend bool operator==(const ShownCellRange&, const ShownCellRange&) = default;
};

// One row of what a terminal shows, as characters with the cells each covers, taken cell by cell
// and never segmented again: two cells that a later segmentation would join (two regional
// indicators, say) stay two characters, so columns keep matching cells.
struct ShownRow {
    // One character (a scalar or a whole cluster) per occupied cell run; empty cells are spaces.
    QStringList characters;
    // One per character, in the same order.
    QList<ShownCellRange> characterCellRanges;

    QString text() const { return characters.join(QString()); }
    friend bool operator==(const ShownRow&, const ShownRow&) = default;
};

class TerminalFrontEnd;

// The terminal beneath the widget: input as plain values (keys, text, key-binding commands,
// scrolling) turned into what the terminal and the program get, and the session's events applied
// to the terminal and handed to one front end to show. One per session, made on first use
// (`of`); it works over the session's terminal, selection and search and never reaches a widget:
// what the widget must show comes back as the methods' values, or as the value `showEvents` is handed.
//
// Threads: the GUI thread's. Every public method that reaches the terminal is called with the
// session's lock held, which it checks in every build and never takes itself: its callers come
// through the session's ordered way (`TerminalSession::inOrder`), or hold the lock for a frame.
// Keys are encoded without it (`KeyEncoder`), in the modes the parser had published at their
// press: at once (`typeAtOnce`), or in turn (`type`).
class TerminalControl final : public SessionAttachment, private SessionListener {
public:
    // The session's control, made the first time it is asked for.
    static TerminalControl& of(TerminalSession& session);

    explicit TerminalControl(TerminalSession& session);
    ~TerminalControl() override;
    TerminalControl(const TerminalControl&) = delete;
    TerminalControl& operator=(const TerminalControl&) = delete;

    TerminalSession& session() const { return session_; }

    // ---- The session's events -------------------------------------------------------------------
    // The front end the session's events are shown by; a new one replaces the old. While there is
    // none the session hears nothing (see TerminalSession::setListener). Both take the lock. A
    // front end detaches before any part of it goes.
    void attachFrontEnd(TerminalFrontEnd* frontEnd);
    void detachFrontEnd(const TerminalFrontEnd* frontEnd);
    TerminalFrontEnd* frontEnd() const { return frontEnd_; }
    // Output from the GUI thread into the terminal; shown as output parsed elsewhere is.
    void feed(std::span<const uint8_t> bytes);

    // ---- Keys and text --------------------------------------------------------------------------
    // What the user typed, as the encoder takes it: a key, text or a command.
    using Typing = std::function<KeyEncoder::Result(KeyEncoder& encoder, const KeyModes& modes)>;
    static Typing keyTyping(const KeyPress& key);
    static Typing textTyping(const QString& text, bool isPaste);
    static Typing commandTyping(std::string_view selector);
    // The modes the parser published as it reached them, read without the lock: what input is
    // encoded in, taken at its press. Where the arrows follow the cursor line's direction, only
    // the terminal can say which way they go (`lineDecidesArrows`): that is read in turn.
    struct PressModes {
        KeyModes modes;
        bool lineDecidesArrows = false;
    };
    PressModes publishedModes() const;
    // Encoded now, without the lock, in the modes taken at the press; none where the line decides
    // the arrows: the caller then types in turn (`type`).
    std::optional<KeyEncoder::Result> typeAtOnce(const Typing& typing, const PressModes& atPress);
    // What typed input sent at once changes in the terminal, in its turn: a key going down ends the
    // selection; the page of scroll-back it moved (or the page key for the program).
    InputOutcome typed(std::optional<KeyEncoder::PageMove> page, bool keyGoesDown);
    // Encoded in the modes taken at the press and applied, in one turn: the same bytes whether it
    // went at once or waited behind the user's earlier work.
    InputOutcome type(const Typing& typing, bool keyGoesDown, const PressModes& atPress);
    // Encoded in the terminal's own modes and applied, in one turn.
    InputOutcome type(const Typing& typing, bool keyGoesDown);
    // A key went down or up: legacy encodings or the Kitty protocol, as the program asked. A key
    // that goes down ends the selection.
    InputOutcome key(const KeyPress& key);
    // Committed or pasted text; a paste is bracketed (and cleaned) when the program asked for it.
    // Ends any composition.
    InputOutcome text(const QString& text, bool isPaste);
    // A key-binding command ("insertNewline:", ...).
    InputOutcome command(std::string_view selector);
    // The input method composes (marked text) or stopped: the Kitty protocol reports it.
    void setComposing(bool composing);
    // Text committed without a key press of this terminal: no earlier key may claim it.
    void forgetPendingKey();
    // Alt acts as Meta (prefixes ESC, reported as the Kitty `alt`); Alt+Super+O toggles it.
    bool optionAsMetaKey() const;
    void setOptionAsMetaKey(bool value);
    bool backspaceSendsControlH() const;
    void setBackspaceSendsControlH(bool value);
    // How the arrow keys follow the cursor line's direction: the host's bidi policy, and the fonts'
    // serial the line's paragraph layout is kept under.
    void setBidiLayout(BidiHostPolicy policy, uint64_t fontSerial);

    // ---- Scrolling ------------------------------------------------------------------------------
    SessionScrollState scrollState() const;
    // The knob's share of the scroller: 0 on the alternate screen, at least 0.01.
    double scrollThumbSize() const;
    // The user keeps the view off the bottom: output does not move it.
    bool userScrolling() const;
    // Moves the view's top to `row` (clamped); true when it moved.
    bool scrollTo(int row);
    // To a position between 0 (top of the scroll-back) and 1 (bottom); true when it moved.
    bool scroll(double toPosition);
    bool scrollUp(int lines);
    bool scrollDown(int lines);
    // A page of scroll-back, or the page key itself for the program on the alternate screen.
    InputOutcome pageUp();
    InputOutcome pageDown();
    // Back to the cursor's row when it is outside the view (not during synchronized output); true
    // when it moved.
    bool bringCursorIntoView();

    // Scrolls buffer row `row` to the middle of the view when it is out of sight or
    // `hiddenAtScreenRow` says its screen row is covered; never on the alternate screen. True when
    // the view moved.
    bool revealRow(int row, const std::function<bool(int screenRow)>& hiddenAtScreenRow);

    // ---- Pointer --------------------------------------------------------------------------------
    // The buffer row under `point` and the column shown there (visual: a reordered row's logical
    // column is the frame's to say), for cells of `cellSize`. A double-width row shows half the
    // columns, each twice as wide.
    Position shownCellAt(QPointF point, QSizeF cellSize) const;
    // Reports to the program, unless reporting is off or Shift is held and the program did not
    // capture Shift; otherwise clicks select: a double click the word, a triple the line, Shift
    // extends, a drag selects from where the button went down.
    PointerOutcome pointer(const PointerEvent& event);
    // A wheel turn of `lines` (positive: up) at the event's cell: reported, the arrow keys on the
    // alternate screen, or the scroll-back scrolled.
    PointerOutcome wheel(int lines, const PointerEvent& event);
    // An auto-scroll tick moved the text under a pointer that stayed put: the selection follows.
    void extendSelection(Position cell);
    // Whether pointer events go to the program at all (the view's setting).
    void setMouseReporting(bool allowed);
    // The pointer's modes the parser published as it reached them; read without the lock.
    PointerModes publishedPointerModes() const;
    // The program wants every motion reported.
    bool reportsEveryMotion() const;
    // The link at a buffer cell: explicit (OSC 8), else, with `implicitToo`, one found in the text.
    std::optional<LinkMatch> linkAt(Position cell, bool implicitToo) const;
    // The OSC 8 payload of the cell at a buffer position (the right half of a wide character
    // carries the character's).
    std::optional<std::string> linkPayloadAt(Position cell) const;
    // Marks the shown rows among `rows` (buffer rows) to be drawn again.
    void refreshBufferRows(const std::vector<int>& rows);

    // ---- Find -----------------------------------------------------------------------------------
    // A match, selected: its buffer row and its cells on that row.
    struct Match {
        int row = 0;
        int firstCol = 0;
        int lastCol = 0;
    };
    // The next or previous match of `term`, from the selection on in document order: selected.
    // Without one the selection ends.
    std::optional<Match> find(std::string_view term, const SearchOptions& options, bool next);
    // Forgets the search and ends the selection.
    void clearSearch();
    // The current match's place among the first `limit` matches (0 without one), and their count.
    std::pair<int, int> searchMatchSummary(std::string_view term, const SearchOptions& options, int limit);
    // The match of `term` the selection holds, as the number of matches after it: the lines laid
    // out anew (a resize reflows them) keep that count, not the match's rows and columns. None
    // when the selection holds no match of it.
    std::optional<int> selectedMatchFromEnd(std::string_view term, const SearchOptions& options);
    // Selects the match with `fromEnd` matches after it, as `find` selects one; none when there
    // are not that many.
    std::optional<Match> selectMatchFromEnd(std::string_view term, const SearchOptions& options, int fromEnd);

    // ---- Selection ------------------------------------------------------------------------------
    bool selectionActive() const;
    // The text between the selection's ends, whether or not it is shown.
    std::string selectedText() const;
    // What the copy chord copies: what the user highlighted (SelectionService::textToCopy).
    std::string textToCopy() const;
    void selectAll();
    void selectNone();

    // ---- What the terminal shows, for the application ---------------------------------------------
    // Viewport rows [first, end) (0 = the top row shown), one value each in order: nothing for a
    // row outside the screen. Copied out under the lock; whatever scans them does so without it.
    std::vector<std::optional<ShownRow>> shownRows(int first, int end) const;
    // The terminal's columns and rows.
    QSize gridSize() const;
    // Whether the program asked for pastes to be marked (bracketed paste).
    bool pastesBracketed() const;
    // For a diagnostic overlay: the cursor and viewport numbers, and the first `lines` lines of the
    // active buffer as stored, each "[index:slot]" with "D"/"B" marks for yDisp and yBase, then
    // its cells.
    struct RawBuffer {
        QString status;
        QStringList lines;
    };
    RawBuffer rawBuffer(int lines) const;

    // ---- What the view draws from ----------------------------------------------------------------
    // The terminal's state a redraw outside the frame builder needs, as one value.
    struct DisplayState {
        bool synchronizedOutput = false;
        bool cursorHidden = false;
        CursorStyle cursorStyle = CursorStyle::blinkBlock;
        int cols = 0;
        int rows = 0;
        // The cursor's column and screen row.
        int cursorCol = 0;
        int cursorRow = 0;
        // The buffer rows of the screen's top and of the view's top.
        int yBase = 0;
        int yDisp = 0;
    };
    DisplayState displayState() const;

    // ---- The view's settings for the terminal -----------------------------------------------------
    // The engine reports its colours back (the view's colours follow it); a program's own stay.
    void reportColors();
    void setForegroundColor(const Color& color);
    void setBackgroundColor(const Color& color);
    // Sixteen colours, or nothing changes.
    void installPalette(const std::vector<Color>& colors);
    void setFocus(bool focused);
    // Every row is drawn again.
    void redrawAll();
    void changeScrollback(std::optional<int> lines);

    // ---- Size -----------------------------------------------------------------------------------
    // The size only: the program keeps its modes, colours and cursor.
    void resize(int cols, int rows);
    // Sets the terminal up afresh, at `grid` when given, with the default colours; the selection
    // ends, the search forgets its lines.
    void setUp(std::optional<QSize> grid);
    // Fits the terminal to `cols` x `rows`, the size the view's pushed metrics hold: the selection
    // ends, the search forgets its lines. False when the size is already that.
    bool fit(int cols, int rows);

private:
    // ---- SessionListener: the lock held ----------------------------------------------------------
    // What belongs to the terminal is done here, then the front end shows the value.
    void sessionEvents(const SessionEvents& events) override;
    void picturesArrived() override;
    std::optional<std::vector<uint8_t>> clipboardRead() override;
    // The engine moved the view: at the bottom again the view follows the output.
    void viewScrolledByOutput();

    // Runs `work` with the lock held, collecting what it sends.
    template <typename Work>
    InputOutcome collect(const Work& work);
    void send(std::span<const uint8_t> bytes);
    void send(std::string_view bytes);

    // The terminal's modes for the key encoder; the lock held.
    KeyModes keyModes();
    bool cursorLineIsRightToLeft() const;
    void pageUpLocked();
    void pageDownLocked();
    bool scrollToLocked(int row);
    void updateUserScrollingState(int row);
    // Counts a press towards a double, triple, ... click.
    int countClick(const PointerEvent& event);
    // The event's modes, else the terminal's.
    PointerModes modesOf(const PointerEvent& event) const;
    bool reportingApplies(const PointerEvent& event) const;
    int encodeButton(const PointerEvent& event, int button, bool release) const;
    // One report at the cell's screen row (and pixel, for the SGR-pixel encoding), in `outcome`.
    void sendMouseReport(int buttonFlags, const PointerEvent& event, PointerOutcome& outcome);
    // A point of the view in the device pixels the program is told of: on the grid of the
    // session's reported cell, so that a pixel divided by the reported cell size is the cell
    // under the pointer. Clamped to the text area, as the cell the report names is.
    Position reportedPixels(QPointF point) const;
    void pointerDown(const PointerEvent& event, PointerOutcome& outcome);
    void pointerDragged(const PointerEvent& event, PointerOutcome& outcome);

    TerminalSession& session_;
    TerminalFrontEnd* frontEnd_ = nullptr;
    // What the call at hand sent; the lock held.
    InputOutcome outcome_;
    KeyEncoder keys_;
    BidiHostPolicy bidiHostPolicy_ = BidiHostPolicy::respectTerminal;
    uint64_t fontSerial_ = 0;
    bool mouseReporting_ = true;
    // The cell the left button went down on, while it is held and the press went to selection.
    std::optional<Position> pressPosition_;
    int clickCount_ = 0;
    uint64_t lastClickTimestampMs_ = 0;
    QPointF lastClickPoint_;
};

// What shows a control's terminal: the widget. On the GUI thread, the session's lock held.
class TerminalFrontEnd {
public:
    virtual ~TerminalFrontEnd() = default;
    // The session's events, the terminal's part of them already done, with the display state
    // after them. A branch per field, in the order they are declared.
    virtual void showEvents(const SessionEvents& events, const TerminalControl::DisplayState& display) = 0;
    // Pictures decoded off the GUI thread arrived: every shown row is drawn again, later. The lock
    // is not held here and not to be waited for.
    virtual void picturesArrived() = 0;
    // The clipboard's text for the program, answered at once.
    virtual std::optional<std::vector<uint8_t>> clipboardRead() { return std::nullopt; }
};

} // namespace corvix
