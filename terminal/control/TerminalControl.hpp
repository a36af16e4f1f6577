#pragma once

#include "terminal/control/KeyTranslation.hpp"
#include "terminal/engine/KittyKeyboardEncoder.hpp"
#include "terminal/screen/BidiPresentationState.hpp"
#include "terminal/selection/SearchOptions.hpp"
#include "terminal/session/TerminalSession.hpp"

#include <QList>
#include <QSize>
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

// The terminal beneath the widget: input as plain values (keys, text, key-binding commands,
// scrolling) turned into what the terminal and the program get. One per session, made on first
// use (`of`); it works over the session's terminal, selection and search and never reaches a
// widget: what the widget must show comes back as the methods' values.
//
// Threads: the GUI thread's. Every public method takes the session's lock itself (recursive, so a
// caller that already holds it, the widget's event entry, may call freely).
class TerminalControl final : public SessionAttachment {
public:
    // The session's control, made the first time it is asked for.
    static TerminalControl& of(TerminalSession& session);

    explicit TerminalControl(TerminalSession& session);
    ~TerminalControl() override;
    TerminalControl(const TerminalControl&) = delete;
    TerminalControl& operator=(const TerminalControl&) = delete;

    TerminalSession& session() const { return session_; }

    // ---- Keys and text --------------------------------------------------------------------------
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
    TerminalSessionView::ScrollState scrollState() const;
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
    // The engine moved the view to `yDisp`: at the bottom again the view follows the output.
    void viewScrolledByOutput(int yDisp);

    // Scrolls buffer row `row` to the middle of the view when it is out of sight or
    // `hiddenAtScreenRow` says its screen row is covered; never on the alternate screen. True when
    // the view moved.
    bool revealRow(int row, const std::function<bool(int screenRow)>& hiddenAtScreenRow);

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

    // ---- Selection ------------------------------------------------------------------------------
    bool selectionActive() const;
    // The text between the selection's ends, whether or not it is shown.
    std::string selectedText() const;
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

    // ---- Size -----------------------------------------------------------------------------------
    // Fits the terminal to `cols` x `rows`, the size the view's pushed metrics hold: the selection
    // ends, the search forgets its lines. False when the size is already that.
    bool fit(int cols, int rows);

private:
    // A key handed to the key bindings under the Kitty protocol, kept for the text or command
    // it turns into.
    struct PendingKittyKeyEvent {
        KeyPress event;
        KittyKeyboardEventType eventType = KittyKeyboardEventType::press;
    };
    // Runs `work` with the lock held, collecting what it sends.
    template <typename Work>
    InputOutcome collect(Work&& work);
    void send(std::span<const uint8_t> bytes);
    void send(std::string_view bytes);

    void keyDown(const KeyPress& key);
    void legacyKeyDown(const KeyPress& key);
    void kittyKeyDown(const KeyPress& key, KittyKeyboardFlags flags);
    void keyUp(const KeyPress& key);
    // A modifier key went down or up.
    void flagsChanged(const KeyPress& key);
    // The key bindings: a command, typed text, or nothing.
    void interpretKeyEvent(const KeyPress& key);
    void doCommand(std::string_view selector);
    void insertText(const QString& text, bool isPaste);
    // Alt counts as the Kitty `alt` when `altFollowsOption` or Option-as-Meta is on.
    KittyKeyboardModifiers kittyModifiers(const KeyPress& key, bool altFollowsOption) const;
    KittyKeyEvent kittyFunctionalKeyEvent(KittyFunctionalKey k, const KeyPress& key, KittyKeyboardEventType type,
                                          std::optional<std::string> text) const;
    std::optional<KittyKeyEvent> kittyTextEvent(const KeyPress& key, KittyKeyboardEventType type,
                                                std::optional<std::string> text) const;
    std::optional<KittyKeyEvent> kittyKeyEvent(const KeyPress& key, KittyKeyboardEventType type,
                                               std::optional<std::string> text) const;
    // Encodes with the terminal's current flags; false when the encoder gives nothing to send.
    bool sendKittyKeyEvent(const KittyKeyEvent& event);
    bool sendKittyFunctionalKey(KittyFunctionalKey key, KittyKeyboardModifiers modifiers,
                                KittyKeyboardEventType eventType);
    // An arrow key in the direction the cursor line's text direction calls for.
    void sendHorizontalKey(bool left);
    bool cursorLineIsRightToLeft() const;
    void pageUpLocked();
    void pageDownLocked();
    bool scrollToLocked(int row);
    void updateUserScrollingState(int row);

    TerminalSession& session_;
    // What the call at hand sent; the lock held.
    InputOutcome outcome_;
    std::optional<PendingKittyKeyEvent> pendingKittyKeyEvent_;
    bool kittyIsComposing_ = false;
    bool optionAsMetaKey_ = true;
    bool backspaceSendsControlH_ = false;
    BidiHostPolicy bidiHostPolicy_ = BidiHostPolicy::respectTerminal;
    uint64_t fontSerial_ = 0;
};

} // namespace corvix
