#pragma once

#include <atomic>

#include "terminal/bidi/BidiTextSource.hpp"
#include "terminal/engine/CharSets.hpp"
#include "terminal/engine/EngineDiagnostics.hpp"
#include "terminal/engine/EscapeSequenceParser.hpp"
#include "terminal/engine/Executor.hpp"
#include "terminal/engine/GraphemeClusterTable.hpp"
#include "terminal/engine/HyperlinkPayloads.hpp"
#include "terminal/engine/KittyImages.hpp"
#include "terminal/engine/KittyKeyboardProtocol.hpp"
#include "terminal/engine/MouseReports.hpp"
#include "terminal/engine/ParserHandler.hpp"
#include "terminal/engine/SelectionRegistry.hpp"
#include "terminal/engine/SynchronizedOutput.hpp"
#include "terminal/engine/TerminalCursorCommands.hpp"
#include "terminal/engine/TerminalDelegate.hpp"
#include "terminal/engine/TerminalHostState.hpp"
#include "terminal/engine/TerminalModes.hpp"
#include "terminal/engine/TerminalPalette.hpp"
#include "terminal/engine/TerminalPrinter.hpp"
#include "terminal/engine/TerminalReplies.hpp"
#include "terminal/engine/TerminalText.hpp"
#include "terminal/engine/TerminalTypes.hpp"
#include "terminal/engine/TerminalUpdateRanges.hpp"
#include "terminal/screen/Attribute.hpp"
#include "terminal/screen/BidiPresentationState.hpp"
#include "terminal/screen/Buffer.hpp"
#include "terminal/screen/BufferLine.hpp"
#include "terminal/screen/CharData.hpp"
#include "terminal/screen/Color.hpp"
#include "terminal/screen/Line.hpp"
#include "terminal/screen/Position.hpp"
#include "terminal/screen/TerminalOptions.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvix {

// The emulator's engine: two screen buffers, modes, character sets, colours, the parser and the
// host-reported state. Bytes from the child enter through `feed`; replies and events leave
// through the delegate.
//
// Threads: the terminal has no lock of its own. Its host may call it from more than one thread
// (a session parses output on a thread of its own and draws on the GUI thread), provided every
// call holds the host's one lock; the host installs a check of that lock (`setLockCheck`), which
// the entry points (feeding, resizing, scrolling, resets; selection and search over the terminal)
// assert in every build, so that a forgotten lock fails the tests people run. The
// delegate is called on the thread that called the terminal, with that lock held; the executor's
// tasks run under it too.
//
// The state the view, the app and the engine's parts read sits in the bases, one header each
// (modes, dirty ranges, palette and its setters, titles, link payloads, character sets, mouse
// and focus reports, reply introducers, diagnostics, the selections over the rows, the buffers
// read back as text), so its names are the terminal's. Groups of control functions are parts
// of their own (the friends below); the terminal keeps the buffers, the parser's dispatch,
// scrolling and what the parts share.
class Terminal final : public BidiTextSource,
                       public TerminalModes,
                       public TerminalUpdateRanges,
                       public TerminalPalette,
                       public TerminalHostState,
                       public HyperlinkPayloads,
                       public CharacterSetState,
                       public MouseReports,
                       public TerminalReplies,
                       public EngineDiagnostics,
                       public SelectionRegistry,
                       public TerminalText,
                       private ParserHandler {
    // The parser calls the handler operations below on the terminal itself, not through the
    // interface, so the hot ones inline (see EscapeSequenceParserLoop.hpp).
    friend class EscapeSequenceParser;
    // The images on the lines work on the buffers, the cursor and the replies.
    friend class KittyImages;
    // The parts that carry out groups of control functions over the terminal's state.
    friend class RectangularAreas;
    friend class TerminalColors;
    friend class TerminalCursorCommands;
    friend class TerminalEditCommands;
    friend class TerminalLineModes;
    friend class TerminalModeCommands;
    friend class TerminalOsc;
    friend class TerminalPrinter;
    friend class TerminalReports;
    // DECSET 2026's timeout runs on the executor and ends with a redraw.
    friend class SynchronizedOutput;

public:
    static constexpr int MINIMUM_COLS = 2;
    static constexpr int MINIMUM_ROWS = 1;
    // Bounds for sizes a child may request.
    static constexpr int kMaxWindowCells = 2048;
    static constexpr int kMaxWindowPixels = 32768;
    using Params = std::span<const int32_t>;
    using Bytes = std::span<const uint8_t>;

    // `delegate` is not owned and may be null; `executor` (not owned) runs the terminal's one
    // timer and may be null, in which case timed work never fires.
    explicit Terminal(TerminalDelegate* delegate, TerminalOptions options = TerminalOptions::defaults(),
                      Executor* executor = nullptr);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    uint64_t serial() const { return serial_; }
    TerminalDelegate* delegate() const { return tdel; }
    // The host clears the delegate before it goes away.
    void setDelegate(TerminalDelegate* delegate) { tdel = delegate; }
    Executor* executor() const { return executor_; }
    // Whether the calling thread holds the host's lock; none (the default): the terminal is used
    // by one thread and nothing is checked.
    void setLockCheck(std::function<bool()> heldByCaller) { lockHeld_ = std::move(heldByCaller); }
    // Ends the process with a message when a lock check is installed and the caller does not hold
    // the lock. Kept in every build: it runs once per entry (a feed takes a whole slice), never per
    // byte or cell.
    void assertLocked() const
    {
        if (lockHeld_ && !lockHeld_()) [[unlikely]]
            lockNotHeld();
    }

    // ---- Input ------------------------------------------------------------------------------
    // Returns the bytes taken: all of them, unless the delegate deferred a string
    // (deferCurrentString); the caller then feeds the rest later.
    size_t feed(std::span<const uint8_t> buffer);
    size_t feed(std::string_view text);
    size_t feed(const std::vector<uint8_t>& byteArray) { return feed(std::span<const uint8_t>(byteArray)); }
    // Called by the delegate while it handles an OSC string (an inline image it will not decode
    // yet): this feed stops before the string's terminator, and the string is handled again
    // when the rest is fed.
    void deferCurrentString();
    // From a DCS string's handler as the string ends: the chunk being fed stops after it.
    void stopAfterCurrentString();
    EscapeSequenceParser& parser() { return *parser_; }

    // ---- Screen -----------------------------------------------------------------------------
    int cols = 80;
    int rows = 25;
    int tabStopWidth = 8;
    TerminalOptions options;
    // The attribute printed cells take.
    Attribute curAttr;

    Buffer& buffer() { return *buffer_; }
    bool isCurrentBufferAlternate() const { return buffer_ == altBuffer_.get(); }
    // A row of the viewport (yDisp + row); nothing outside 0..<rows.
    BufferLine* getLine(int row);
    std::optional<std::u32string> getCharacter(int col, int row);
    // The text of a cell's code: a scalar, or a stored cluster (a space for an unknown code).
    std::u32string getCharacter(const CharData& cell) const { return character(cell.code); }
    std::u32string character(int32_t code) const override { return clusters_.character(code); }
    int64_t maximumBidiParagraphRows() const override { return options.maximumBidiParagraphRows; }
    // The cell code of a character: the scalar below U+10000, else the cluster table's code.
    int32_t code(std::u32string_view character);
    KittyKeyboardFlags keyboardEnhancementFlags() const;
    // The modes keys and pastes are encoded in, as the parser last reached them: published as
    // they change, with the lock held, and read by any thread without it, so that input that comes
    // while a parser holds the lock is encoded as the program asked, up to the sequence at hand.
    struct InputModes {
        KittyKeyboardFlags keyboardFlags;
        bool applicationCursor = false;
        bool bracketedPaste = false;
        // The arrows follow the cursor line's direction (mode 1243): only the terminal can say.
        bool arrowKeySwap = false;
        bool alternateScreen = false;
        // How the pointer is reported.
        MouseMode mouseMode = MouseMode::off;
        MouseProtocolEncoding mouseProtocol = MouseProtocolEncoding::x10;
        bool mouseShiftCapture = false;
        friend bool operator==(const InputModes&, const InputModes&) = default;
    };
    InputModes publishedInputModes() const;
    void publishInputModes();

private:
    std::atomic<uint32_t> publishedInputModes_{0};

public:
    std::pair<int, int> getCursorLocation() const { return {buffer_->x(), buffer_->y()}; }
    int getTopVisibleRow() const { return buffer_->yDisp(); }
    static std::vector<std::string> getEnvironmentVariables(std::optional<std::string> termName = std::nullopt,
                                                            bool trueColor = true);

    // ---- Host and view ----------------------------------------------------------------------
    void setup(bool isReset = false);
    void resize(int cols, int rows);
    void changeScrollback(std::optional<int64_t> scrollback);
    void changeHistorySize(std::optional<int64_t> scrollback) { changeScrollback(scrollback); }
    // The view tells the terminal whether the user is looking at the scroll-back.
    void setUserScrolling(bool scrolling) { userScrolling = scrolling; }
    // Shows the line ring from `row` (clamped to 0...yBase) at the top of the view.
    void scrollTo(int row);
    // Marks a screen row dirty (see TerminalUpdateRanges). Inline: the print path marks a row
    // for every run.
    void updateRange(int row, bool scrolling = false) { markRow(row, buffer_->yDisp(), scrolling); }
    void refresh(int startRow, int endRow);
    // Marks every screen row dirty.
    void updateFullScreen();
    // (startY, endY) of the dirty screen rows, or nothing. After a full-screen update the end is
    // `rows` (one past the last row); it is clamped there, never beyond.
    std::optional<std::pair<int, int>> getUpdateRange() const;
    bool synchronizedOutputActive() const { return synchronizedOutput_.active(); }
    // The link target under a cell of the active buffer: an OSC 8 hyperlink first, then (in
    // `explicitAndImplicit` mode) a URL or path recognised in the text (TerminalLinks.hpp).
    std::optional<std::string> link(LinkLookupLocation at, LinkLookupMode mode);
    std::optional<Position> resolveLinkLocation(LinkLookupLocation location, Buffer& buffer);
    std::optional<LinkMatch> explicitLinkMatch(Position at, Buffer& buffer);
    std::optional<LinkMatch> implicitLinkMatch(Position at, Buffer& buffer);

    // ---- Inline images (KittyImages.hpp) ------------------------------------------------------
    KittyGraphicsState& kittyGraphicsState() { return kittyImages_.kittyGraphicsState(); }
    // Set only while the delegate places the image of a normal Kitty placement.
    const std::optional<KittyPlacementContext>& kittyPlacementContext() const
    {
        return kittyImages_.kittyPlacementContext();
    }
    // A Kitty transfer's chunk the delegate took (`TerminalDelegate::takeKittyTransfer`) is
    // decoded: handed back, before any later output.
    void kittyTransferDecoded(KittyTransferChunk chunk)
    {
        assertLocked();
        kittyImages_.kittyTransferDecoded(std::move(chunk));
    }
    // What a host calls inside its image call (see KittyImages).
    std::shared_ptr<LineImageCharge> chargeLineImage(int64_t bytes) { return kittyImages_.chargeLineImage(bytes); }
    void attachImageStrips(int cols, int rows,
                           const std::function<std::shared_ptr<KittyPlacementImage>(int strip, int col)>& makeStrip)
    {
        kittyImages_.attachImageStrips(cols, rows, makeStrip);
    }

    // ---- For the engine's parts: replies, scrolling, cursor visibility -----------------------
    void sendResponse(std::span<const uint8_t> data);
    void sendResponse(std::string_view text);
    // Scrolls the region up by one line; `isWrapped` marks the new bottom line as a
    // continuation (auto-wrap).
    void scroll(bool isWrapped = false);
    // Cursor visibility; the delegate hears only of a change.
    void showCursor();
    void hideCursor();

    // ---- For tests and benchmarks: what they check that the view and the app do not read ------
    std::pair<int, int> getDims() const { return {cols, rows}; }
    Buffer& normalBuffer() { return *normalBuffer_; }
    Buffer& altBuffer() { return *altBuffer_; }
    // Rows counted from the first line ever kept; stable while the screen scrolls.
    BufferLine* getScrollInvariantLine(int row);
    std::optional<CharData> getCharData(int col, int row);
    const Attribute& currentAttribute() const { return curAttr; }
    // The cluster table (its size and bounds), its collection, and both code tables' (clusters,
    // hyperlink payloads), which give back what no cell uses. Both run by themselves as the
    // tables grow, and on a full reset or a scroll-back clear.
    const GraphemeClusterTable& clusters() const { return clusters_; }
    void collectClusters();
    void collectUnusedCodes();
    // The images on the lines: the Kitty store and placements, the line-image budget, and the
    // buffer lines looked at so far for Kitty images (work done).
    KittyImages& kittyImages() { return kittyImages_; }
    const LineImageBudget& lineImageBudget() const { return kittyImages_.lineImageBudget(); }
    uint64_t kittyLinesVisited() const { return kittyImages_.kittyLinesVisited(); }

private:
    // The engine's own from here on: what the engine's parts (the friends above) share with it,
    // the control functions the parser dispatches to, and their state.

    void selectionsInvalidateForColumnRestrictedScroll(int top, int bottom, int left, int right);
    // Buffer rows top...bottom lost their lines: the selections over them go.
    void dropSelectionsOverRows(int top, int bottom);
    // Buffer rows top...bottom were erased in place: the selections over them are told.
    void selectionsOverErasedRows(int top, int bottom);
    // Whether left and right margins keep scrolls to the columns between them.
    bool scrollsBetweenColumnMargins() const
    {
        return marginMode && (buffer_->marginLeft() >= 1 || buffer_->marginRight() < cols - 1);
    }
    // The row `row` a scroll between the column margins brought in: blank between them in
    // `erase`, its images gone, a plain line of its own. Selections over the moved area go.
    void finishColumnRestrictedScroll(int row, int top, int bottom, const Attribute& erase);

    // ---- Buffers, modes and bidi ------------------------------------------------------------
    void activateAltBuffer(std::optional<Attribute> fillAttr = std::nullopt);
    void activateNormalBuffer(bool clearAlt);
    void resetToInitialState();
    // DECSTR.
    void softReset();
    void resetNormalBuffer();
    void resizeBuffers(int newColumns, int newRows);
    // The erase attribute: default foreground, the current background, nothing else.
    Attribute eraseAttribute() const;
    // The cell erased columns become: nothing written, in eraseAttribute().
    const CharData& eraseCell()
    {
        if (eraseCell_.attribute.bg != curAttr.bg) eraseCell_.attribute.bg = curAttr.bg;
        return eraseCell_;
    }
    // The template line that scrolling copies; reused while width and erase attribute match.
    std::shared_ptr<BufferLine> blankLine;
    const BufferLine& blankTemplateLine(const Attribute& erase, bool isWrapped, BidiPresentationState bidi);
    // How a scroll moved the ring's lines, for the Kitty placements that follow them: the line
    // that left (-1: none) and where the new line came in (-1: appended at the end).
    struct ScrolledLines {
        int removedRow = -1;
        int insertedRow = -1;
    };
    // The cases of `scroll` other than a full ring scrolling the whole screen.
    void scrollBetweenColumnMargins(int topRow, int bottomRow, const Attribute& erase);
    ScrolledLines scrollIntoScrollback(bool isWrapped, BidiPresentationState bidi, int topRow, int bottomRow,
                                       const Attribute& erase);
    std::optional<ScrolledLines> scrollWithinRegion(bool isWrapped, BidiPresentationState bidi, int topRow,
                                                    int bottomRow, const Attribute& erase);
    // A full ring dropped its oldest line: the scroll-back's count, selections and a scrolled-back
    // view follow. The lines after it up to `lastMovedRow` moved up one row; those below stayed.
    void oldestLineDropped(int lastMovedRow);
    bool keepScreenOnColumnSwitch_ = false; // DECNCSM
    void applyCurrentBidiStateAtParagraphStart(const BidiStateProperties& properties);

    // ---- Control functions ------------------------------------------------------------------
    // CSI commands take the parameter list (at least one element; an omitted parameter is 0)
    // and the collected private-prefix and intermediate bytes. The separators of the sequence
    // being dispatched (';' or ':' before each parameter after the first) are in
    // `csiParameterSeparators_`.
    // True when the collected private-prefix and intermediate bytes are exactly `text`.
    static bool collectIs(Bytes collect, std::string_view text)
    {
        return std::string_view(reinterpret_cast<const char*>(collect.data()), collect.size()) == text;
    }

    CharData makeCharData(const Attribute& attribute, int32_t code, int size) const;
    void garbageCollectPayload();
    // Bounds the link table by the lines the terminal can hold.
    void boundPayloadsToLines();

    // Character attributes.
    void cmdCsiM(Params pars, Bytes collect);
    // An SGR of one parameter the parser read by itself: what cmdCsiM makes of it.
    void sgrOne(int32_t parameter);
    // A CUP or EL the parser read by itself (no collected bytes): what the table runs for it.
    void dispatchCursorOrErase(uint8_t code, std::span<const int32_t> pars);

    // Separators of the CSI sequence being dispatched (';' or ':' before each parameter after
    // the first); empty outside a dispatch.
    Bytes csiParameterSeparators_;

    // ParserHandler: the parser's calls on its terminal. The three made for every coloured
    // character are inline: one printable letter, the clear before a sequence, and SGR.
    void printHandler(std::span<const uint8_t> data) override
    {
        if (data.size() == 1 && isPrintableAscii(data[0]) && printsAsciiDirectly()) {
            Buffer& b = *buffer_;
            if (BufferLine* line = b.insertAsciiCell(data[0], curAttr)) {
                updateRange(b.y());
                printer_.leaveOpen(line);
                return;
            }
        }
        printer_.handlePrint(data);
    }
    void printAsciiHandler(std::span<const uint8_t> data) override
    {
        if (printsAsciiDirectly()) {
            printer_.printAsciiRun(data);
        } else {
            printer_.handlePrint(data);
        }
    }
    // Only SGR came since the last run: printable ASCII goes on on the line that run left open,
    // without finding it again or marking its row (marked already).
    [[gnu::always_inline]] void printContinuedHandler(std::span<const uint8_t> data, bool ascii) override
    {
        BufferLine* line = printer_.openLine();
        if (line == nullptr) {
            printer_.handlePrint(data);
        } else if (!(data.size() == 1 ? isPrintableAscii(data[0]) : ascii)) {
            printer_.continueRun(data);
        } else if (!buffer_->continueAsciiRun(*line, data, curAttr)) {
            printer_.handlePrint(data); // it reaches the margin
        }
    }
    void printStateReset() override { printer_.resetRun(); }
    void dispatchExecute(uint8_t code) override;
    // The end of nearly every line of output: CR and LF without looking each one up.
    void dispatchLineEnd() override
    {
        endJoinableText();
        cursorCommands_.cmdLineEnd();
    }
    void handleKittyGraphics(std::span<const uint8_t> data) override { kittyImages_.handleKittyGraphics(data); }
    void dispatchCsi(uint8_t code, std::span<const int32_t> pars, std::span<const uint8_t> parsTxt,
                     std::span<const uint8_t> collect) override
    {
        csiParameterSeparators_ = parsTxt;
        if (code == 'm') {
            cmdCsiM(pars, collect);
        } else {
            dispatchCsiTable(code, pars, collect);
        }
        csiParameterSeparators_ = {};
    }
    // An extended colour SGR the parser read by itself ("38;2;R;G;B", "48;5;N" and their colon
    // forms): what the general SGR path makes of it, values of up to three digits.
    void sgrExtendedColour(bool background, bool trueColour, int32_t a, int32_t b, int32_t c)
    {
        const auto component = [](int32_t value) { return uint8_t(std::min(value, 255)); };
        (background ? curAttr.bg : curAttr.fg) = trueColour
                                                     ? Attribute::Color::trueColor(component(a), component(b), component(c))
                                                     : Attribute::Color::ansi256(component(a));
    }
    void dispatchCsiTable(uint8_t code, std::span<const int32_t> pars, std::span<const uint8_t> collect);
    void dispatchEsc(std::span<const uint8_t> collect, uint8_t code) override;
    void dispatchOsc(int64_t code, std::span<const uint8_t> data) override;
    std::unique_ptr<DcsHandler> createDcsHandler(std::span<const uint8_t> collect, uint8_t final) override;
    ParsingState errorHandler(const ParsingState& state) override;
    void escHandlerFallback(std::span<const uint8_t> collect, uint8_t code) override;
    void csiHandlerFallback(std::span<const int32_t> pars, std::span<const uint8_t> collect,
                            uint8_t code) override;
    void oscHandlerFallback(int64_t code, std::span<const uint8_t> data) override;
    void apcHandlerFallback(uint8_t letter, std::span<const uint8_t> data) override;

    // Print path steps.
    bool plainAscii() const
    {
        // An empty translation table maps nothing, so it prints exactly like no table. The run
        // writer makes cells without a payload, so text inside an open link goes cell by cell.
        return (charset == nullptr || charset->empty) && !hyperLinkTracking;
    }
    // Printable ASCII goes straight to the buffer's run writer: plain ASCII, and no cut
    // sequence waiting in the print path.
    bool printsAsciiDirectly() const { return printer_.nothingPutBack() && plainAscii(); }
    // A control (anything but text or SGR) came: what prints next starts its own cell.
    void endJoinableText() { buffer_->lastBufferStorage.joinable = false; }

    std::unique_ptr<Buffer> makeNormalBuffer();
    void installBufferHooks(Buffer& buffer);

    uint64_t serial_;
    TerminalDelegate* tdel = nullptr;
    Executor* executor_ = nullptr;
    std::unique_ptr<EscapeSequenceParser> parser_;
    std::unique_ptr<Buffer> normalBuffer_;
    std::unique_ptr<Buffer> altBuffer_;
    Buffer* buffer_ = nullptr;
    KittyImages kittyImages_{*this};

    // The blank that scrolls and erases leave (nothing written, eraseAttribute()), kept between
    // them: it depends on the background alone, and a cell built anew each time stalls on its
    // reload.
    CharData eraseCell_;

    GraphemeClusterTable clusters_;
    // The two parts the parser reaches for every run of text and every line: owned, so a call
    // makes nothing on the stack.
    TerminalPrinter printer_{*this};
    TerminalCursorCommands cursorCommands_{*this};
    // After `executor_`: its destructor cancels the timeout there.
    SynchronizedOutput synchronizedOutput_{*this};

    std::function<bool()> lockHeld_;
    [[noreturn]] static void lockNotHeld();

    // Guards against the terminal being destroyed while a posted task is pending.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvix
