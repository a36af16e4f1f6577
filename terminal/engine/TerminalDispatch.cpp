// The parser's calls on the terminal: fixed tables from a finished control, ESC, CSI, OSC or
// DCS sequence to the terminal operation that carries it out, and the fallbacks that log what
// no table handles.
#include "terminal/engine/Terminal.hpp"
#include "terminal/engine/TerminalEditCommands.hpp"
#include "terminal/engine/TerminalKittyKeyboard.hpp"
#include "terminal/engine/TerminalModeCommands.hpp"
#include "terminal/engine/TerminalLineModes.hpp"
#include "terminal/engine/RectangularAreas.hpp"
#include "terminal/engine/TerminalColors.hpp"
#include "terminal/engine/TerminalOsc.hpp"
#include "terminal/engine/TerminalReports.hpp"

#include "terminal/engine/CharSets.hpp"
#include "terminal/graphics/SixelDecoder.hpp"
#include "terminal/screen/Utf8.hpp"

#include <algorithm>
#include <string>

namespace corvix {

namespace {

// UTF-8 text of an OSC argument; the empty string when it is not valid UTF-8.
std::string oscText(std::span<const uint8_t> data)
{
    // Views the OSC bytes as text without copying them; the result is all or nothing, so a title
    // that is not valid UTF-8 reaches the setters as the empty string rather than as partial text.
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    return Utf8::isValid(text) ? std::string(text) : std::string();
}


// Names a parser state for the parse-error log; the table must list the states in the enum's own
// order, since the enum value is used directly as the index.
const char* stateName(ParserState s)
{
    static constexpr const char* names[] = {
        "ground",          "escape",         "escapeIntermediate", "csiEntry",        "csiParam",
        "csiIntermediate", "csiIgnore",      "sosPmApcString",     "oscString",       "apcString",
        "dcsEntry",        "dcsParam",       "dcsIgnore",          "dcsIntermediate", "dcsPassthrough",
    };
    // A state past the end of the table logs as "?" instead of reading beyond the array.
    auto i = size_t(s);
    return i < std::size(names) ? names[i] : "?";
}

} // namespace

// ---- C0 and C1 controls -----------------------------------------------------------------------

void Terminal::dispatchExecute(uint8_t code)
{
    // Every dispatcher in this file except dispatchOsc calls this before it acts, so the control
    // is handled only after the joinable text run has ended.
    endJoinableText();
    Buffer& b = *buffer_;
    switch (code) {
    // BEL only reaches the host when a delegate is set; without one the bell is silently dropped.
    case 0x07:
        if (tdel) tdel->bell(*this);
        break;
    case 0x08: cursorCommands_.cmdBackspace(); break;
    // HT settles a pending wrap first, so the search starts from the cursor's real column; a
    // negative result from nextTabStop means no stop was found and the cursor stays where it is.
    case 0x09: {
        b.settleWrap();
        int t = b.nextTabStop(marginMode, -1);
        if (t >= 0) b.setX(t);
        break;
    }
    // LF, VT and FF all do the same basic line feed; cmdLineFeedBasic itself also returns the
    // column when line feed mode is on.
    case 0x0A:
    case 0x0B:
    case 0x0C: cursorCommands_.cmdLineFeedBasic(); break;
    case 0x0D: cursorCommands_.cmdCarriageReturn(); break;
    // SO and SI switch the active G-set level, to G1 and G0 respectively.
    case 0x0E: setgLevel(1); break;
    case 0x0F: setgLevel(0); break;
    case 0x84: cursorCommands_.cmdIndex(); break;
    case 0x85:
        // NEL: the index is decided at the cursor's column, as IND decides it, and only then
        // does the cursor return.
        cursorCommands_.cmdIndex();
        cursorCommands_.cmdCarriageReturn();
        break;
    // HTS sets a tab stop at the cursor's current column.
    case 0x88: b.tabSet(b.x()); break;
    // Controls not listed are ignored without any log entry, unlike unknown ESC and CSI sequences.
    default: break;
    }
}

// ---- ESC sequences ----------------------------------------------------------------------------

void Terminal::dispatchEsc(std::span<const uint8_t> collect, uint8_t code)
{
    endJoinableText();
    Buffer& b = *buffer_;
    // Sequences with no intermediate byte; anything that does not return here ends up in
    // escHandlerFallback.
    if (collect.empty()) {
        switch (code) {
        // Back index: inside the line the cursor steps back one column; at the left margin the
        // content is shifted instead. columnScroll leaves the screen unchanged when the cursor is
        // outside the scroll region's rows or columns.
        case '6':
            if (b.x() != b.marginLeft())
                cursorCommands_.cursorBackward(1);
            else
                cursorCommands_.columnScroll(true, b.x());
            return;
        // DECSC and DECRC are passed empty spans, so the commands' checks for an empty collect
        // always pass on this path.
        case '7': cursorCommands_.cmdSaveCursor({}, {}); return;
        case '8': cursorCommands_.cmdRestoreCursor({}, {}); return;
        case '9': cursorCommands_.columnIndex(false); return;
        // DECKPAM and DECKPNM only flip the keypad flag; unlike the CSI mode commands, nothing is
        // published here.
        case '=': applicationKeypad = true; return;
        case '>': applicationKeypad = false; return;
        case 'D': cursorCommands_.cmdIndex(); return;
        case 'E':
            cursorCommands_.cmdIndex(); // NEL, as the C1 control above
            cursorCommands_.cmdCarriageReturn();
            return;
        case 'H': b.tabSet(b.x()); return;
        case 'M': cursorCommands_.reverseIndex(); return;
        // A lone string terminator has nothing to end and does nothing.
        case '\\': return;
        // RIS resets the parser before the terminal state, so no half-parsed sequence survives
        // into the fresh state.
        case 'c':
            parser_->reset();
            resetToInitialState();
            collectUnusedCodes(); // the cells are blank: the code tables can be emptied
            return;
        // LS2 and LS2R select the same level, as do LS3 and LS3R; LS1R ('~') selects level 1.
        case 'n':
        case '}': setgLevel(2); return;
        case 'o':
        case '|': setgLevel(3); return;
        case '~': setgLevel(1); return;
        default: break;
        }
    } else if (collect.size() == 1) {
        switch (collect[0]) {
        // G-set designation: the intermediate picks the set and the final byte the charset. For
        // example, ESC ( 0 becomes {'(', '0'} when CharSets::find('0') knows that charset; an
        // unknown charset is logged through the fallback.
        case '(':
        case ')':
        case '*':
        case '+':
        case '-':
        case '.':
        case '/':
            if (CharSets::find(code)) {
                const uint8_t designation[2] = {collect[0], code};
                selectCharset(designation);
                return;
            }
            break;
        // Line attributes and DECALN, each through a TerminalLineModes helper built just for that
        // call.
        case '#':
            switch (code) {
            case '3': TerminalLineModes(*this).setLineRenderMode(BufferLine::RenderLineMode::doubledTop); return;
            case '4': TerminalLineModes(*this).setLineRenderMode(BufferLine::RenderLineMode::doubledDown); return;
            case '5': TerminalLineModes(*this).setLineRenderMode(BufferLine::RenderLineMode::single); return;
            case '6': TerminalLineModes(*this).setLineRenderMode(BufferLine::RenderLineMode::doubleWidth); return;
            case '8': TerminalLineModes(*this).cmdScreenAlignmentPattern(); return;
            default: break;
            }
            break;
        // Selecting a character coding goes back to level 0 and clears G0's charset, passed as
        // nullptr.
        case '%':
            if (code == '@' || code == 'G') {
                setgLevel(0);
                setgCharset(0, nullptr);
                return;
            }
            break;
        // S7C1T and S8C1T choose whether replies use 8-bit C1 controls.
        case ' ':
            if (code == 'F') {
                cc.send8bit = false;
                return;
            }
            if (code == 'G') {
                cc.send8bit = true;
                return;
            }
            break;
        default: break;
        }
    }
    // Reached by every ESC sequence that no case above returned from.
    escHandlerFallback(collect, code);
}

// ---- CSI sequences ----------------------------------------------------------------------------

// Every final byte but 'm' (SGR, the most frequent by far, is taken before this).
void Terminal::dispatchCsiTable(uint8_t code, std::span<const int32_t> pars, std::span<const uint8_t> collect)
{
    endJoinableText();
    Buffer& b = *buffer_;
    // p0 is 0 both when there are no parameters and when the first one is 0.
    const int p0 = pars.empty() ? 0 : pars[0];
    switch (code) {
    case '@': TerminalEditCommands(*this).cmdInsertChars(pars, collect); break;
    case 'A': cursorCommands_.cmdCursorUp(pars, collect); break;
    case 'B': cursorCommands_.cmdCursorDown(pars, collect); break;
    // CUF and CUB treat 0 as 1; a negative count still moves one step, because cursorForward and
    // cursorBackward apply max(count, 1).
    case 'C': cursorCommands_.cursorForward(p0 == 0 ? 1 : p0); break;
    case 'D': cursorCommands_.cursorBackward(p0 == 0 ? 1 : p0); break;
    // CNL and CPL move the row first, then put the column at marginLeft whether or not margin mode
    // is on.
    case 'E':
        cursorCommands_.cmdCursorDown(pars, collect);
        b.setX(b.marginLeft());
        break;
    case 'F':
        cursorCommands_.cmdCursorUp(pars, collect);
        b.setX(b.marginLeft());
        break;
    case 'G': cursorCommands_.cmdCursorCharAbsolute(pars, collect); break;
    case 'H': cursorCommands_.cmdCursorPosition(pars, collect); break;
    // CHT moves at least once and at most cols - 1 times; for example, p0 = 3 on an 80-column
    // screen tries three stops, and once none is found the remaining steps leave the cursor in
    // place.
    case 'I': {
        int n = p0 < 2 ? 1 : p0;
        n = std::min(n, cols - 1);
        b.settleWrap();
        for (int i = 0; i < n; i++) {
            int t = b.nextTabStop(marginMode, -1);
            if (t >= 0) b.setX(t);
        }
        break;
    }
    // ED with parameter 3 erases the scroll-back, and only then are the codes it alone held
    // collected.
    case 'J':
        TerminalEditCommands(*this).cmdEraseInDisplay(pars, collect);
        // The scroll-back is gone: give back the codes only it held.
        if (!pars.empty() && pars[0] == 3) collectUnusedCodes();
        break;
    case 'K': TerminalEditCommands(*this).cmdEraseInLine(pars, collect); break;
    case 'L': TerminalEditCommands(*this).cmdInsertLines(pars, collect); break;
    case 'M': TerminalEditCommands(*this).cmdDeleteLines(pars, collect); break;
    case 'P': TerminalEditCommands(*this).cmdDeleteChars(pars, collect); break;
    // A space intermediate makes this SPD rather than SU.
    case 'S':
        if (collectIs(collect, " "))
            TerminalLineModes(*this).cmdSelectPresentationDirection(pars, collect);
        else
            TerminalEditCommands(*this).cmdScrollUp(pars, collect);
        break;
    // A bare 'T' scrolls down; with '>' each parameter from 0 to 3 turns one title hex or UTF-8
    // flag off, and other values are skipped; any other intermediate does nothing.
    case 'T':
        if (collect.empty()) {
            TerminalEditCommands(*this).cmdScrollDown(pars);
        } else if (collectIs(collect, ">")) {
            for (int32_t p : pars) {
                switch (p) {
                case 0: xtermTitleSetHex = false; break;
                case 1: xtermTitleQueryHex = false; break;
                case 2: xtermTitleSetUtf = false; break;
                case 3: xtermTitleQueryUtf = false; break;
                default: break;
                }
            }
        }
        break;
    case 'X': TerminalEditCommands(*this).cmdEraseChars(pars, collect); break;
    // CBT settles a pending wrap, then takes up to min(p0, buffer width) steps to earlier stops,
    // with p0 below 2 counting as 1.
    case 'Z':
        b.settleWrap();
        if (cols >= b.x()) {
            int n = std::min(p0 < 2 ? 1 : p0, b.cols());
            for (int i = 0; i < n; i++) {
                int t = b.previousTabStop(-1);
                if (t >= 0) b.setX(t);
            }
        }
        break;
    case '`': cursorCommands_.cmdCharPosAbsolute(pars, collect); break;
    case 'a': cursorCommands_.cmdHPositionRelative(pars, collect); break;
    case 'b': TerminalEditCommands(*this).cmdRepeatPrecedingCharacter(pars, collect); break;
    case 'c': TerminalReports(*this).cmdSendDeviceAttributes(pars, collect); break;
    case 'd': cursorCommands_.cmdLinePosAbsolute(pars, collect); break;
    case 'e': cursorCommands_.cmdVPositionRelative(pars, collect); break;
    case 'f': cursorCommands_.cmdHVPosition(pars, collect); break;
    case 'g': cursorCommands_.cmdTabClear(pars, collect); break;
    // The sequences that may change the modes input is encoded in (SM, RM, DECSTR, the restore
    // of private modes, the Kitty flags, the pointer's Shift capture) publish them; no other
    // sequence pays for it.
    case 'h':
        // After the mode change the input modes are published, so the host encodes keys under the
        // new state.
        TerminalModeCommands(*this).cmdSetMode(pars, collect);
        publishInputModes();
        break;
    // Only the form with a space intermediate (SCP) does anything; other forms are dropped without
    // logging.
    case 'k':
        if (collectIs(collect, " ")) cursorCommands_.cmdSelectCharacterPath(pars, collect);
        break;
    case 'l':
        TerminalModeCommands(*this).cmdResetMode(pars, collect);
        publishInputModes();
        break;
    case 'n': TerminalReports(*this).cmdDeviceStatus(pars, collect); break;
    case 'p':
        TerminalModeCommands(*this).csiPHandler(pars, collect);
        publishInputModes();
        break;
    case 'q': TerminalModeCommands(*this).cmdSetCursorStyle(pars, collect); break;
    // '?r' restores the saved private modes, which can change input encoding; any other form goes
    // to DECSTBM, which itself ignores a non-empty collect.
    case 'r':
        if (collectIs(collect, "?")) {
            TerminalModeCommands(*this).cmdRestoreBidiPrivateModes(pars);
            publishInputModes();
        } else {
            cursorCommands_.cmdSetScrollRegion(pars, collect);
        }
        break;
    // A bare 's' is DECSLRM while margin mode is on and a cursor save otherwise. For '>s' only 0
    // and 1 change Shift capture, though every value republishes the modes.
    case 's':
        if (collectIs(collect, ">")) {
            if (p0 == 0)
                mouseShiftCapture = false;
            else if (p0 == 1)
                mouseShiftCapture = true;
            publishInputModes();
        } else if (collectIs(collect, "?")) {
            TerminalModeCommands(*this).cmdSavePrivateModes(pars);
        } else if (collect.empty()) {
            if (marginMode)
                cursorCommands_.cmdSetMargins(pars, collect);
            else
                cursorCommands_.cmdSaveCursor(pars, collect);
        }
        break;
    case 't': TerminalReports(*this).csit(pars, collect); break;
    // The Kitty keyboard handler gets the first chance; only when it declines and there is no
    // intermediate is a bare 'u' a cursor restore.
    case 'u':
        if (TerminalKittyKeyboard(*this).handle(pars, collect))
            publishInputModes();
        else if (collect.empty())
            cursorCommands_.cmdRestoreCursor(pars, collect);
        break;
    case 'v': RectangularAreas(*this).csiCopyRectangularArea(pars, collect); break;
    case 'x': RectangularAreas(*this).csiX(pars, collect); break;
    case 'y': RectangularAreas(*this).cmdDECRQCRA(pars, collect); break;
    case 'z': RectangularAreas(*this).csiZ(pars, collect); break;
    case '{': RectangularAreas(*this).csiOpenBrace(pars, collect); break;
    case '}': TerminalEditCommands(*this).csiCloseBrace(pars, collect); break;
    case '~': TerminalEditCommands(*this).cmdDeleteColumns(pars, collect); break;
    // Unknown final bytes are only logged, unless logging is silenced.
    default: csiHandlerFallback(pars, collect, code); break;
    }
}

// Every code other than 'H' is treated as an erase in line; both paths pass an empty collect.
void Terminal::dispatchCursorOrErase(uint8_t code, std::span<const int32_t> pars)
{
    endJoinableText();
    if (code == 'H')
        cursorCommands_.cmdCursorPosition(pars, {});
    else
        TerminalEditCommands(*this).cmdEraseInLine(pars, {});
}

// ---- OSC strings ------------------------------------------------------------------------------

void Terminal::dispatchOsc(int64_t code, std::span<const uint8_t> data)
{
    switch (code) {
    // OSC 0 and OSC 2 both set the window title; OSC 1 sets only the icon title.
    case 0:
    case 2:
        TerminalOsc(*this).setTitle(oscText(data));
        break;
    case 1: TerminalOsc(*this).setIconTitle(oscText(data)); break;
    case 4: TerminalColors(*this).oscChangeOrQueryColorIndex(data); break;
    case 6: TerminalOsc(*this).oscSetCurrentDocument(data); break;
    case 7: TerminalOsc(*this).oscSetCurrentDirectory(data); break;
    case 8: TerminalOsc(*this).oscHyperlink(data); break;
    // An OSC 9 string that does not parse as a progress report is only logged, not shown as a
    // notification.
    case 9:
        if (auto report = TerminalOsc(*this).parseProgressReport(data)) {
            if (tdel) tdel->progressReport(*this, *report);
        } else {
            oscHandlerFallback(9, data);
        }
        break;
    // code - 10 selects the target colour: 0, 1 or 2 for OSC 10, 11 and 12.
    case 10:
    case 11:
    case 12: TerminalColors(*this).oscSetColors(data, int(code - 10)); break;
    case 52: TerminalOsc(*this).oscClipboard(data); break;
    case 104: TerminalColors(*this).oscResetColor(data); break;
    // OSC 112 resets the cursor colour by handing the delegate an empty optional.
    case 112:
        if (tdel) tdel->setCursorColor(*this, std::nullopt);
        break;
    case 777: TerminalOsc(*this).oscNotification(data); break;
    case 1337: TerminalOsc(*this).osciTerm2(data); break;
    default: oscHandlerFallback(code, data); break;
    }
}

// ---- DCS strings ------------------------------------------------------------------------------

namespace {

// A Sixel string: gathered by graphics' decoder and handed to the delegate to decode and place.
class SixelDcsHandler final : public DcsHandler {
public:
    // `terminal` is not owned and outlives the handler (the parser drops it first).
    explicit SixelDcsHandler(Terminal& terminal) : terminal_(terminal) {}

    // Each string starts with the decoder reset; the DCS parameters are not used.
    void hook(std::span<const uint8_t>, std::span<const int32_t>, uint8_t) override { decoder_.begin(); }
    void put(std::span<const uint8_t> data) override { decoder_.put(data); }
    // Without a delegate, the gathered Sixel data is dropped. Otherwise the delegate may take it
    // for deferred decoding; if it declines, createImageFromSixel decodes and places it right
    // away.
    void unhook() override
    {
        TerminalDelegate* delegate = terminal_.delegate();
        if (!delegate) return;
        // Undefined registers take the generated palette, not the one the program may have changed.
        if (delegate->takeSixel(terminal_, decoder_, terminal_.defaultAnsiColors)) return;
        delegate->createImageFromSixel(terminal_, decoder_, terminal_.defaultAnsiColors);
    }

private:
    Terminal& terminal_;
    SixelDecoder decoder_;
};

} // namespace

// Only DCS strings with final 'q' get a handler: '$' gives DECRQSS and no intermediate gives
// Sixel. A null return leaves the string without a handler.
std::unique_ptr<DcsHandler> Terminal::createDcsHandler(std::span<const uint8_t> collect, uint8_t final)
{
    endJoinableText();
    if (final != 'q') return nullptr;
    if (collectIs(collect, "$")) return TerminalReports(*this).makeDecrqssHandler();
    if (collect.empty()) return std::make_unique<SixelDcsHandler>(*this);
    return nullptr;
}

// ---- Errors and fallbacks ---------------------------------------------------------------------

ParsingState Terminal::errorHandler(const ParsingState& state)
{
    // Parse errors are logged but never repaired: the state comes back unchanged.
    if (!silentLog) {
        logInfo("Corvix: Parsing error, state: position=" + std::to_string(state.position) +
                " code=" + std::to_string(state.code) + " currentState=" + stateName(state.currentState) +
                " print=" + std::to_string(state.print) + " dcs=" + std::to_string(state.dcs) +
                " collect=" + decimalList(state.collect));
    }
    return state;
}

// The fallbacks only log. ESC and CSI record their bytes, while OSC and APC record just their
// code, so string data never reaches the log.
void Terminal::escHandlerFallback(std::span<const uint8_t> collect, uint8_t code)
{
    if (silentLog) return;
    logInfo(std::string("Corvix: Unknown ESC Code: ESC + ") + char(code) + " txt=" + decimalList(collect));
}

void Terminal::csiHandlerFallback(std::span<const int32_t> pars, std::span<const uint8_t> collect, uint8_t code)
{
    if (silentLog) return;
    logInfo("Corvix: Unknown CSI Code (collect=" + decimalList(collect) + " code=" + char(code) +
            " pars=" + decimalList(pars) + ")");
}

void Terminal::oscHandlerFallback(int64_t code, std::span<const uint8_t> data)
{
    if (silentLog) return;
    logInfo("Corvix: Unknown OSC code: " + std::to_string(code));
}

void Terminal::apcHandlerFallback(uint8_t letter, std::span<const uint8_t> data)
{
    if (silentLog) return;
    logInfo(std::string("Corvix: Unknown APC code: ") + char(letter));
}

} // namespace corvix
