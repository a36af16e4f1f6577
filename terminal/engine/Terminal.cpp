/*
 * Holds one terminal's state and wires it together. The constructor sets colors and modes, then
 * builds the parser and the normal and alternate buffers with their hooks and tab stops. feed
 * passes bytes to the parser with the host's lock asserted. Row accessors map view rows, or rows
 * counted from linesTop, onto buffer lines. The input modes are packed into one atomic word so
 * another thread can read them whole. Grapheme cluster codes and payload codes are reclaimed by
 * marking every code still held by a cell in either buffer.
 */
#include "terminal/engine/Terminal.hpp"
#include "terminal/engine/TerminalColors.hpp"

#include "terminal/engine/EscapeSequenceParserLoop.hpp"

#include "terminal/engine/ChildEnvironment.hpp"
#include "terminal/screen/Log.hpp"
#include "terminal/screen/Serial.hpp"
#include "terminal/screen/TinyAtom.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace corvix {

const TerminalModes::BidiStateProperties& TerminalModes::allBidiStateProperties()
{
    // Built once on first call; later calls return the same set.
    static const BidiStateProperties all = {BidiStateProperty::supportMode, BidiStateProperty::autodetectDirection,
                                            BidiStateProperty::fallbackDirection, BidiStateProperty::boxMirroring};
    return all;
}

Terminal::Terminal(TerminalDelegate* delegate, TerminalOptions opts, Executor* executor)
    : options(std::move(opts))
    , serial_(nextSerial())
    , tdel(delegate)
    , executor_(executor)
{
    installedColors = Color::terminalAppColors();
    TerminalColors(*this).rebuildAnsiPalette(false);

    // Must come before makeNormalBuffer below, which reads currentBidiState.
    currentBidiState = options.initialBidiState;
    bidiArrowKeySwap = options.initialBidiArrowKeySwap;
    lineFeedMode = options.convertEol;
    blankLine = std::make_shared<BufferLine>(0);

    // The parser calls back into this terminal through its ParserHandler side.
    parser_ = std::make_unique<EscapeSequenceParser>(static_cast<ParserHandler*>(this));

    normalBuffer_ = makeNormalBuffer();
    // The alternate buffer has no scrollback (nullopt) and starts with the option's bidi state.
    altBuffer_ = std::make_unique<Buffer>(cols, rows, tabStopWidth, std::nullopt, options.initialBidiState);
    buffer_ = normalBuffer_.get();
    cc.send8bit = false;

    // makeNormalBuffer already installed hooks on the normal buffer; only the alternate one needs
    // them here.
    installBufferHooks(*altBuffer_);
    normalBuffer_->setupTabStops(-1, tabStopWidth);
    altBuffer_->setupTabStops(-1, tabStopWidth);
    // Depends on the normal buffer's line limit, so it runs only after that buffer exists.
    boundPayloadsToLines();

    setup(false);
}

// Clears the shared alive_ flag, so anything still holding that flag can see the terminal is gone.
Terminal::~Terminal()
{
    *alive_ = false;
}

std::unique_ptr<Buffer> Terminal::makeNormalBuffer()
{
    std::optional<int64_t> scrollback = options.scrollback;
    auto b = std::make_unique<Buffer>(cols, rows, tabStopWidth, scrollback, currentBidiState);
    installBufferHooks(*b);
    // A fresh buffer with no lines gets one viewport of rows with the default attribute, so every
    // row index below rows is valid.
    if (b->lines().count() == 0) b->fillViewportRows(Attribute{});
    return b;
}

void Terminal::installBufferHooks(Buffer& b)
{
    // The buffer never outlives its terminal, so a plain pointer is safe here.
    b.scroll = [this](bool isWrapped) { scroll(isWrapped); };
    // The hook captures this buffer by reference, so an attached image is reported against the
    // buffer that holds it.
    b.imageAttached = [this, &b](TerminalImage& image, int row) { kittyImages_.kittyImageAttached(b, image, row); };
}

void Terminal::lockNotHeld()
{
    // On standard error whatever the log's rules say, and in the log beside what led to it.
    std::fputs("Terminal called without its host's lock held\n", stderr);
    log::fatal("Terminal called without its host's lock held", log::Category::engine);
}

// ---- Input ----------------------------------------------------------------------------------

size_t Terminal::feed(std::span<const uint8_t> buffer)
{
    // The host's lock must be held before the parser touches any terminal state.
    assertLocked();
    return parser_->parse(*this, buffer);
}

size_t Terminal::feed(std::string_view text)
{
    // Only reinterprets the view's bytes; nothing is copied.
    return feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void Terminal::deferCurrentString()
{
    parser_->deferString();
}

void Terminal::stopAfterCurrentString()
{
    parser_->stopAfterString();
}

// ---- Read accessors -------------------------------------------------------------------------

BufferLine* Terminal::getLine(int row)
{
    if (row < 0 || row >= rows) return nullptr;
    return &buffer_->lines()[row + buffer_->yDisp()];
}

BufferLine* Terminal::getScrollInvariantLine(int row)
{
    // The row is absolute, counted from linesTop: with linesTop at 500, row 510 is lines()[10].
    int top = buffer_->linesTop;
    if (row < top || row >= top + buffer_->lines().count()) return nullptr;
    return &buffer_->lines()[row - top];
}

std::optional<CharData> Terminal::getCharData(int col, int row)
{
    if (col < 0 || col >= cols) return std::nullopt;
    BufferLine* line = getLine(row);
    if (!line || line->count() == 0) return std::nullopt;
    // A column past a short line's end is clamped to its last cell: column 79 on a 40-cell line
    // gives cell 39.
    return (*line)[std::min(col, line->count() - 1)];
}

std::optional<std::u32string> Terminal::getCharacter(int col, int row)
{
    auto cell = getCharData(col, row);
    if (!cell) return std::nullopt;
    return character(cell->code);
}

KittyKeyboardFlags Terminal::keyboardEnhancementFlags() const
{
    // Each screen keeps its own keyboard mode, so switching screens switches the flags.
    return isCurrentBufferAlternate() ? keyboardModeAlt.flags : keyboardModeNormal.flags;
}

namespace {

// The published modes in one word: the Kitty flags in the low bits, one bit for each other mode.
constexpr uint32_t kApplicationCursorBit = 1u << 8;
// Bits 8 to 11 each hold one flag, bits 12 to 14 the mouse mode, bits 15 to 17 the mouse protocol,
// and bit 18 shift capture.
constexpr uint32_t kBracketedPasteBit = 1u << 9;
constexpr uint32_t kArrowKeySwapBit = 1u << 10;
constexpr uint32_t kAlternateScreenBit = 1u << 11;
constexpr int kMouseModeShift = 12;
constexpr int kMouseProtocolShift = 15;
constexpr uint32_t kThreeBits = 7;
constexpr uint32_t kMouseShiftCaptureBit = 1u << 18;

} // namespace

void Terminal::publishInputModes()
{
    // The mask keeps flag bits not in knownMask out of the low bits.
    uint32_t word = uint32_t(keyboardEnhancementFlags().rawValue & KittyKeyboardFlags::knownMask);
    if (applicationCursor) word |= kApplicationCursorBit;
    if (bracketedPasteMode) word |= kBracketedPasteBit;
    if (bidiArrowKeySwap) word |= kArrowKeySwapBit;
    if (isCurrentBufferAlternate()) word |= kAlternateScreenBit;
    // Mouse mode and protocol get three bits each, so only values 0 to 7 survive the decoding.
    word |= uint32_t(mouseMode()) << kMouseModeShift;
    word |= uint32_t(mouseProtocol) << kMouseProtocolShift;
    if (mouseShiftCapture) word |= kMouseShiftCaptureBit;
    // This release store pairs with the acquire load in publishedInputModes, so a reader on
    // another thread sees one whole word.
    publishedInputModes_.store(word, std::memory_order_release);
}

Terminal::InputModes Terminal::publishedInputModes() const
{
    const uint32_t word = publishedInputModes_.load(std::memory_order_acquire);
    InputModes modes;
    modes.keyboardFlags = {int(word & KittyKeyboardFlags::knownMask)};
    modes.applicationCursor = word & kApplicationCursorBit;
    modes.bracketedPaste = word & kBracketedPasteBit;
    modes.arrowKeySwap = word & kArrowKeySwapBit;
    modes.alternateScreen = word & kAlternateScreenBit;
    // Decoded with the same shifts and three-bit mask used to build the word.
    modes.mouseMode = MouseMode((word >> kMouseModeShift) & kThreeBits);
    modes.mouseProtocol = MouseProtocolEncoding((word >> kMouseProtocolShift) & kThreeBits);
    modes.mouseShiftCapture = word & kMouseShiftCaptureBit;
    return modes;
}

void Terminal::showCursor()
{
    // Returns early when nothing changes, so the delegate hears only real changes; hideCursor does
    // the same.
    if (!cursorHidden) return;
    cursorHidden = false;
    if (tdel) tdel->showCursor(*this);
}

void Terminal::hideCursor()
{
    if (cursorHidden) return;
    cursorHidden = true;
    if (tdel) tdel->hideCursor(*this);
}

// ---- Grapheme clusters ----------------------------------------------------------------------

int32_t Terminal::code(std::u32string_view character)
{
    // A known cluster keeps its code; a collection may run only before a new code is stored, so
    // codes it frees can be handed out again.
    if (auto known = clusters_.find(character)) return *known;
    if (clusters_.collectionDue()) collectClusters();
    return clusters_.store(character);
}

void Terminal::collectClusters()
{
    // Every code a cell holds in either buffer is marked; clusters_ reclaims the rest.
    clusters_.collect([&](const auto& markHeldCode) {
        for (Buffer* b : {normalBuffer_.get(), altBuffer_.get()}) {
            auto& lines = b->lines();
            for (int i = 0; i < lines.count(); i++) {
                const auto& line = lines.getLine(i);
                if (!line) continue;
                line->forEachHeldCell([&](const CharData& cell) { markHeldCode(cell.code); });
            }
        }
    });
    // The print run's answers hold codes the collection may have handed out again.
    printer_.forgetCodes();
}

void Terminal::collectUnusedCodes()
{
    // Collects clusters and payloads together, then resets the pause counter.
    collectClusters();
    garbageCollectPayload();
    payloadCollectionPause_ = 0;
}

// ---- Cells ------------------------------------------------------------------------------------

CharData Terminal::makeCharData(const Attribute& attribute, int32_t code, int size) const
{
    CharData c;
    c.code = code;
    // The width is narrowed to int8_t.
    c.width = int8_t(size);
    c.attribute = attribute;
    return c;
}

// ---- Payload collection -----------------------------------------------------------------------

void Terminal::garbageCollectPayload()
{
    payloads.collect([&](const auto& markHeld) {
        // The open link's code is in use even before any cell carries it.
        if (hyperLinkTracking && hyperLinkCode_ != 0) markHeld(hyperLinkCode_);
        // Both buffers are walked, so codes on the screen not shown stay held.
        for (Buffer* b : {normalBuffer_.get(), altBuffer_.get()}) {
            auto& lines = b->lines();
            for (int i = 0; i < lines.count(); i++) {
                const auto& line = lines.getLine(i);
                if (!line) continue;
                line->forEachHeldPayload(markHeld);
            }
        }
    });
    // The next collection waits until the count doubles, with kPayloadCollectionFloor as the
    // floor: 300 live payloads set it to 600 when that is above the floor.
    payloadCollectAt_ = std::max(kPayloadCollectionFloor, 2 * payloads.count());
}

void Terminal::boundPayloadsToLines()
{
    // The bound is the normal buffer's longest line count plus one screen: with a maxLength of
    // 1000 and 24 rows, it is 1024.
    boundPayloads(int64_t(normalBuffer_->lines().maxLength()) + rows);
}

// ---- Selections -----------------------------------------------------------------------------

void Terminal::selectionsInvalidateForColumnRestrictedScroll(int top, int bottom, int left, int right)
{
    forEachSelection([&](TerminalSelection& s) {
        // The delegate is told only for a selection that was actually dropped.
        if (s.dropForColumnRestrictedScroll(top, bottom, left, right) && tdel) tdel->selectionChanged(*this);
    });
}

void Terminal::dropSelectionsOverRows(int top, int bottom)
{
    // Unlike the column-restricted case, nothing tells the delegate here.
    forEachSelection([&](TerminalSelection& s) { s.dropForReplacedRows(top, bottom); });
}

void Terminal::selectionsOverErasedRows(int top, int bottom)
{
    forEachSelection([&](TerminalSelection& s) { s.dropForErasedRows(top, bottom); });
}

// ---- Child environment ----------------------------------------------------------------------

std::vector<std::string> Terminal::getEnvironmentVariables(std::optional<std::string> termName, bool trueColor)
{
    return childEnvironmentVariables(std::move(termName), trueColor);
}

// ---- Replies --------------------------------------------------------------------------------

void Terminal::sendResponse(std::span<const uint8_t> data)
{
    // With no delegate, the reply is dropped.
    if (tdel) tdel->send(*this, data);
}

void Terminal::sendResponse(std::string_view text)
{
    sendResponse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// ---- Delegate defaults that need the terminal -----------------------------------------------

void TerminalDelegate::setForegroundColor(Terminal& source, const Color& color)
{
    // These defaults apply the change to the terminal's own colors.
    source.setForegroundColor(color);
}

void TerminalDelegate::setBackgroundColor(Terminal& source, const Color& color)
{
    source.setBackgroundColor(color);
}

void TerminalDelegate::setCursorColor(Terminal& source, std::optional<Color> color)
{
    source.setCursorColor(color);
}

std::pair<Color, Color> TerminalDelegate::getColors(Terminal& source)
{
    // The pair is foreground first, then background.
    return {source.foregroundColor(), source.backgroundColor()};
}

} // namespace corvix
