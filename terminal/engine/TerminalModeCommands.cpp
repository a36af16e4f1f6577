// Mode sequences (SM/RM, DECSET/DECRST), mode reports (DECRQM), XTSAVE/XTRESTORE of the bidi
// private modes, soft reset (DECSTR), conformance level (DECSCL) and cursor style (DECSCUSR).
#include "terminal/engine/Terminal.hpp"
#include "terminal/engine/TerminalColors.hpp"
#include "terminal/engine/TerminalEditCommands.hpp"
#include "terminal/engine/TerminalModeCommands.hpp"

#include <string>

namespace corvix {

namespace {

// True only when the intermediate bytes are exactly one '?', the DEC private marker; an empty
// collect or any longer prefix gives false.
bool isDecPrivate(std::span<const uint8_t> collect)
{
    return collect.size() == 1 && collect[0] == '?';
}

// Reverse video (DECSCNM) swaps the two default colours of the current attribute.
constexpr Attribute kReverseVideoAttribute{Attribute::Color::defaultInvertedColor(),
                                           Attribute::Color::defaultInvertedColor(), CharacterStyle::none,
                                           UnderlineStyle::none, std::nullopt};

} // namespace

// ---- SM / RM, DECSET / DECRST -----------------------------------------------------------------

void TerminalModeCommands::cmdSetMode(Params pars, Bytes collect)
{
    // Parameters apply in order, so "CSI ? 1049 ; 25 h" saves the cursor, enters the alternate
    // screen and then shows the cursor; an empty list sets nothing.
    for (int32_t par : pars) setMode(par, collect);
}

void TerminalModeCommands::cmdResetMode(Params pars, Bytes collect)
{
    for (int32_t par : pars) resetMode(par, collect);
}

// An empty collect selects the ANSI modes (SM), a lone '?' selects DECSET, and any other prefix is
// logged and dropped.
void TerminalModeCommands::setMode(int par, Bytes collect)
{
    if (collect.empty()) {
        switch (par) {
        // ANSI mode 2 is accepted and changes nothing, so it is deliberately not logged as
        // unhandled.
        case 2: break;
        case 4:
            // The chained assignment keeps the terminal's flag and both buffers' flags equal, so
            // the mode holds whichever buffer is active and across later buffer switches.
            terminal_.insertMode = terminal_.normalBuffer_->insertMode = terminal_.altBuffer_->insertMode = true;
            break;
        case 8:
            // applyBidiUpdate copies the new state into both buffers' defaults and repaints the
            // whole screen.
            terminal_.currentBidiState.supportMode = BidiSupportMode::implicit;
            applyBidiUpdate({Terminal::BidiStateProperty::supportMode});
            break;
        case 20: terminal_.lineFeedMode = true; break;
        default:
            terminal_.logInfo("Unhandled verbatim setMode with " + std::to_string(par) + " and " + EngineDiagnostics::decimalList(collect));
            break;
        }
        return;
    }
    if (!isDecPrivate(collect)) {
        terminal_.logInfo("Unhandled setMode (SM) with " + std::to_string(par) + " and " + EngineDiagnostics::decimalList(collect));
        return;
    }

    switch (par) {
    case 1: terminal_.applicationCursor = true; break;
    case 2:
        // Passes null for each of the four slots 0 to 3.
        for (int slot = 0; slot < 4; slot++) terminal_.setgCharset(slot, nullptr);
        break;
    case 3:
        // DECCOLM only acts after DECSET 40 has allowed it; otherwise the request is ignored.
        if (terminal_.allow80To132) switchColumnMode(132);
        break;
    case 4: terminal_.smoothScroll = true; break;
    // The whole current attribute is replaced, not just its colours; decModeValue reports mode 5
    // as set only while curAttr equals this value exactly, so any later SGR change makes the
    // report read reset.
    case 5: terminal_.curAttr = kReverseVideoAttribute; break;
    case 6: terminal_.originMode = true; break;
    case 7: terminal_.wraparound = terminal_.normalBuffer_->wraparound = terminal_.altBuffer_->wraparound = true; break;
    case 9: terminal_.setMouseMode(MouseMode::x10); break;
    case 12: terminal_.cursorBlink = true; break;
    case 25:
        terminal_.showCursor();
        break;
    case 40: terminal_.allow80To132 = true; break;
    case 45:
        // Reverse wraparound is only switched on while wraparound is already on; a request made
        // with wraparound off is dropped rather than remembered.
        if (terminal_.wraparound) terminal_.reverseWraparound = true;
        break;
    case 47:
    // 47 and 1047 switch screens without saving the cursor; only 1049 saves it first.
    case 1047: enterAltScreen(); break;
    case 63:
    // Accepted with no effect.
    case 1034: break;
    case 66: terminal_.applicationKeypad = true; break;
    case 69:
        terminal_.marginMode = terminal_.normalBuffer_->marginMode = terminal_.altBuffer_->marginMode = true;
        break;
    case 95: terminal_.keepScreenOnColumnSwitch_ = true; break;
    case 1000: terminal_.setMouseMode(MouseMode::vt200); break;
    case 1002: terminal_.setMouseMode(MouseMode::buttonEventTracking); break;
    case 1003: terminal_.setMouseMode(MouseMode::anyEvent); break;
    case 1004:
        terminal_.sendFocus = true;
        // Enabling focus reporting sends a report at once, so the application learns the current
        // focus without waiting for a change.
        terminal_.sendFocusReport();
        break;
    case 1005: terminal_.mouseProtocol = MouseProtocolEncoding::utf8; break;
    case 1006: terminal_.mouseProtocol = MouseProtocolEncoding::sgr; break;
    case 1015: terminal_.mouseProtocol = MouseProtocolEncoding::urxvt; break;
    case 1016: terminal_.mouseProtocol = MouseProtocolEncoding::sgrPixel; break;
    case 1048: terminal_.cursorCommands_.cmdSaveCursor({}, {}); break;
    // The save comes before the switch and leaveAltScreen(1049) restores after switching back, so
    // the pair brackets the whole stay on the alternate screen.
    case 1049:
        terminal_.cursorCommands_.cmdSaveCursor({}, {});
        enterAltScreen();
        break;
    case 1243: terminal_.bidiArrowKeySwap = true; break;
    case 2004: terminal_.bracketedPasteMode = true; break;
    // Output stays held until DECRST 2026 calls end().
    case 2026: terminal_.synchronizedOutput_.begin(); break;
    case 2500:
        terminal_.currentBidiState.boxMirroring = true;
        applyBidiUpdate({Terminal::BidiStateProperty::boxMirroring});
        break;
    case 2501:
        terminal_.currentBidiState.autodetectDirection = true;
        applyBidiUpdate({Terminal::BidiStateProperty::autodetectDirection});
        break;
    default: terminal_.logInfo("Unhandled DEC Private Mode Set (DECSET) with " + std::to_string(par)); break;
    }
}

// Mirrors setMode, except that unhandled ANSI modes and non-private prefixes are dropped without
// logging.
void TerminalModeCommands::resetMode(int par, Bytes collect)
{
    if (collect.empty()) {
        switch (par) {
        case 4:
            terminal_.insertMode = terminal_.normalBuffer_->insertMode = terminal_.altBuffer_->insertMode = false;
            break;
        case 8:
            // Resetting ANSI mode 8 returns bidi support to explicit mode and repaints through
            // applyBidiUpdate.
            terminal_.currentBidiState.supportMode = BidiSupportMode::explicit_;
            applyBidiUpdate({Terminal::BidiStateProperty::supportMode});
            break;
        case 20: terminal_.lineFeedMode = false; break;
        default: break;
        }
        return;
    }
    if (!isDecPrivate(collect)) return;

    switch (par) {
    case 1: terminal_.applicationCursor = false; break;
    case 3:
        if (terminal_.allow80To132) switchColumnMode(80);
        break;
    case 4: terminal_.smoothScroll = false; break;
    // Resetting mode 5 restores the default attribute, discarding every SGR setting made since,
    // not only the reversed colours.
    case 5: terminal_.curAttr = Attribute{}; break;
    case 6: terminal_.originMode = false; break;
    case 7:
        terminal_.wraparound = terminal_.normalBuffer_->wraparound = terminal_.altBuffer_->wraparound = false;
        break;
    case 9:
    case 1000:
    case 1002:
    // Resetting any one of the four tracking modes turns tracking off entirely, e.g. DECRST 9
    // while any-event tracking (1003) is active also stops it.
    case 1003: terminal_.setMouseMode(MouseMode::off); break;
    case 12: terminal_.cursorBlink = false; break;
    case 25:
        terminal_.hideCursor();
        break;
    case 40: terminal_.allow80To132 = false; break;
    case 41:
    // Accepted with no effect; mode 41 has no set counterpart and is logged by setMode.
    case 1034: break;
    case 45: terminal_.reverseWraparound = false; break;
    case 47:
    case 1047:
    // The mode number is passed on so leaveAltScreen can treat 47, 1047 and 1049 differently.
    case 1049: leaveAltScreen(par); break;
    case 66: terminal_.applicationKeypad = false; break;
    case 69: resetMarginMode(); break;
    case 95: terminal_.keepScreenOnColumnSwitch_ = false; break;
    case 1004: terminal_.sendFocus = false; break;
    case 1005:
    case 1006:
    case 1015:
    // Resetting any extended encoding falls back to x10, whichever encoding is active, e.g. DECRST
    // 1005 while SGR (1006) is selected still drops SGR.
    case 1016: terminal_.mouseProtocol = MouseProtocolEncoding::x10; break;
    case 1048: terminal_.cursorCommands_.cmdRestoreCursor({}, {}); break;
    case 1243: terminal_.bidiArrowKeySwap = false; break;
    case 2004: terminal_.bracketedPasteMode = false; break;
    case 2026: terminal_.synchronizedOutput_.end(); break;
    case 2500:
        terminal_.currentBidiState.boxMirroring = false;
        applyBidiUpdate({Terminal::BidiStateProperty::boxMirroring});
        break;
    case 2501:
        terminal_.currentBidiState.autodetectDirection = false;
        applyBidiUpdate({Terminal::BidiStateProperty::autodetectDirection});
        break;
    default: terminal_.logInfo("Unhandled DEC Private Mode Reset (DECRST) with " + std::to_string(par)); break;
    }
}

// Entering does not save the cursor; DECSET 1049 does that before calling here.
void TerminalModeCommands::enterAltScreen()
{
    terminal_.activateAltBuffer(std::nullopt);
    // The first and last rows are both handed to updateRange, so the range it keeps reaches both
    // edges of the screen.
    terminal_.updateRange(0);
    terminal_.updateRange(terminal_.rows - 1);
    // Full-screen programs expect a visible cursor on the new screen.
    terminal_.showCursor();
    // The delegate is optional; with none attached the switch happens silently.
    if (terminal_.tdel) terminal_.tdel->bufferActivated(terminal_);
}

void TerminalModeCommands::leaveAltScreen(int mode)
{
    // The flag is true for 1047 and 1049 and false only for 47; its effect lies in
    // activateNormalBuffer.
    terminal_.activateNormalBuffer(mode != 47);
    // The restore runs after switching back, so the cursor saved by DECSET 1049 is applied to the
    // normal screen.
    if (mode == 1049) terminal_.cursorCommands_.cmdRestoreCursor({}, {});
    terminal_.updateRange(0);
    terminal_.updateRange(terminal_.rows - 1);
    terminal_.showCursor();
    if (terminal_.tdel) terminal_.tdel->bufferActivated(terminal_);
}

void TerminalModeCommands::switchColumnMode(int columns)
{
    // DECCOLM changes the width and starts a fresh page; modes, scroll-back and character sets
    // stay. Keeping the screen (DECNCSM) is a level 5 feature.
    terminal_.resize(columns, terminal_.rows);
    Buffer& b = *terminal_.buffer_;
    // Margins from the old width would not fit the new one: after switching to 132 columns the
    // right margin becomes 131 and the scroll region covers every row again.
    b.setScrollTop(0);
    b.setScrollBottom(terminal_.rows - 1);
    b.setMarginLeft(0);
    b.setMarginRight(terminal_.cols - 1);
    // The screen survives only when mode 95 is set and conformance is vt500; after DECSCL 62, for
    // example, it is erased even with 95 on.
    if (!terminal_.keepScreenOnColumnSwitch_ || terminal_.conformance != TerminalConformance::vt500) {
        // A one-element parameter list holding 2 makes cmdEraseInDisplay erase the whole display,
        // as ED 2 would.
        const int32_t entireScreen[] = {2};
        TerminalEditCommands(terminal_).cmdEraseInDisplay(entireScreen, {});
    }
    // The cursor is homed whether or not the screen was erased.
    terminal_.cursorCommands_.setCursor(0, 0);
    if (terminal_.tdel) terminal_.tdel->sizeChanged(terminal_);
}

void TerminalModeCommands::resetMarginMode()
{
    // The flag is cleared on the terminal and both buffers together so neither buffer keeps
    // honouring left and right margins.
    terminal_.marginMode = terminal_.normalBuffer_->marginMode = terminal_.altBuffer_->marginMode = false;
    // Margins set while the mode was on must not come back with the next DECSET 69.
    for (Buffer* each : {terminal_.normalBuffer_.get(), terminal_.altBuffer_.get()}) {
        each->settleWrap(); // a wrap pending at the old right margin is not at the screen's edge
        each->setMarginLeft(0);
        each->setMarginRight(terminal_.cols - 1);
    }
}

// Both buffers' defaults are updated before the active paragraph is changed, so a buffer switched
// to later starts from the same bidi state, and the full repaint shows the change everywhere.
void TerminalModeCommands::applyBidiUpdate(const Terminal::BidiStateProperties& changed)
{
    terminal_.normalBuffer_->defaultBidiState = terminal_.currentBidiState;
    terminal_.altBuffer_->defaultBidiState = terminal_.currentBidiState;
    terminal_.applyCurrentBidiStateAtParagraphStart(changed);
    terminal_.updateFullScreen();
}

// ---- DECRQM -----------------------------------------------------------------------------------

int TerminalModeCommands::ansiModeValue(int mode) const
{
    // The DECRPM values are 0 for an unknown mode, 1 set, 2 reset, 3 permanently set and 4
    // permanently reset.
    switch (mode) {
    // Modes whose set and reset change nothing report the state they are stuck in.
    case 1:
    case 2:
    case 3: return 4;
    case 4: return terminal_.insertMode ? 1 : 2;
    case 5:
    case 7:
    case 10:
    case 11:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19: return 4;
    case 8: return terminal_.currentBidiState.supportMode == BidiSupportMode::implicit ? 1 : 2;
    // ANSI mode 12 is reported as permanently set.
    case 12: return 3;
    case 20: return terminal_.lineFeedMode ? 1 : 2;
    default: return 0;
    }
}

int TerminalModeCommands::decModeValue(int mode) const
{
    // Maps a live flag to the DECRPM values 1 (set) or 2 (reset).
    auto flag = [](bool on) { return on ? 1 : 2; };
    switch (mode) {
    case 1: return flag(terminal_.applicationCursor);
    // Mode 2 always reads as set.
    case 2: return 1;
    // Mode 3 is read from the active buffer's width rather than a stored flag: 132 columns reports
    // 1, any other width such as 80 reports 2.
    case 3: return flag(terminal_.buffer_->cols() == 132);
    case 4: return flag(terminal_.smoothScroll);
    case 5: return flag(terminal_.curAttr == kReverseVideoAttribute);
    case 6: return flag(terminal_.originMode);
    case 7: return flag(terminal_.wraparound);
    case 8: return 3; // keys repeat whatever the child asks
    case 9: return flag(terminal_.mouseMode() == MouseMode::x10);
    case 10: return 4;
    case 12: return flag(terminal_.cursorBlink);
    // Modes whose set and reset change nothing report the state they are stuck in; without a
    // printer the print modes (18, 19) are permanently reset.
    case 13:
    case 14:
    case 18:
    case 19:
    case 30:
    case 41: return 4;
    // Mode 25 is the inverse of cursorHidden: a visible cursor reports 1.
    case 25: return terminal_.cursorHidden ? 2 : 1;
    case 40: return flag(terminal_.allow80To132);
    case 42:
    case 44:
    case 46:
    case 67:
    case 80: return 4;
    case 45: return flag(terminal_.reverseWraparound);
    // Reports whether the alternate buffer is current, whichever of 47, 1047 or 1049 switched to
    // it.
    case 47: return flag(terminal_.isCurrentBufferAlternate());
    case 66: return flag(terminal_.applicationKeypad);
    case 69: return flag(terminal_.marginMode);
    case 95: return flag(terminal_.keepScreenOnColumnSwitch_);
    case 1000: return flag(terminal_.mouseMode() == MouseMode::vt200);
    case 1001: return 4;
    case 1002: return flag(terminal_.mouseMode() == MouseMode::buttonEventTracking);
    case 1003: return flag(terminal_.mouseMode() == MouseMode::anyEvent);
    case 1004: return flag(terminal_.sendFocus);
    case 1005: return flag(terminal_.mouseProtocol == MouseProtocolEncoding::utf8);
    case 1006: return flag(terminal_.mouseProtocol == MouseProtocolEncoding::sgr);
    case 1015: return flag(terminal_.mouseProtocol == MouseProtocolEncoding::urxvt);
    case 1016: return flag(terminal_.mouseProtocol == MouseProtocolEncoding::sgrPixel);
    case 1034: return 4;
    case 1243: return flag(terminal_.bidiArrowKeySwap);
    case 2004: return flag(terminal_.bracketedPasteMode);
    case 2026: return flag(terminal_.synchronizedOutput_.active());
    case 2500: return flag(terminal_.currentBidiState.boxMirroring);
    case 2501: return flag(terminal_.currentBidiState.autodetectDirection);
    default: return 0; // 63, 1047, 1048, 1049 and every unknown mode
    }
}

void TerminalModeCommands::cmdDecRqm(Params pars, bool decMode)
{
    // replyCsi supplies the prefix, so the answer reads "CSI [?] mode ; value $ y".
    std::string reply(terminal_.replyCsi());
    // The parser hands a lone 0 for "no parameter"; mode 0 does not exist, so both read as none.
    if (pars.empty() || (pars.size() == 1 && pars[0] == 0)) {
        // With no mode to name, the reply carries no mode number, only the prefix followed by
        // ";0$y".
        terminal_.sendResponse(reply + ";0$y");
        return;
    }
    // The mode number is re-formatted from the parsed value, never copied from the request.
    const int mode = pars[0];
    if (decMode) reply += '?';
    // Only the first parameter is answered; e.g. a DEC query for 25 with the cursor visible yields
    // prefix + "?25;1$y".
    reply += std::to_string(mode) + ';' + std::to_string(decMode ? decModeValue(mode) : ansiModeValue(mode)) + "$y";
    terminal_.sendResponse(reply);
}

// ---- XTSAVE / XTRESTORE -----------------------------------------------------------------------

void TerminalModeCommands::cmdSavePrivateModes(Params pars)
{
    // Only 1243, 2500 and 2501 are recorded; other modes are skipped, and saving again overwrites
    // the earlier value.
    for (int32_t par : pars) {
        switch (par) {
        case 1243: terminal_.savedBidiPrivateModes[par] = terminal_.bidiArrowKeySwap; break;
        case 2500: terminal_.savedBidiPrivateModes[par] = terminal_.currentBidiState.boxMirroring; break;
        case 2501: terminal_.savedBidiPrivateModes[par] = terminal_.currentBidiState.autodetectDirection; break;
        default: break;
        }
    }
}

// Only modes with a saved entry are restored; entries stay in the map afterwards, so the same
// values can be restored again until softReset clears them.
void TerminalModeCommands::cmdRestoreBidiPrivateModes(Params pars)
{
    Terminal::BidiStateProperties restored;
    for (int32_t par : pars) {
        auto it = terminal_.savedBidiPrivateModes.find(par);
        if (it == terminal_.savedBidiPrivateModes.end()) continue;
        switch (par) {
        // Arrow-key swap is not a bidi state property, so it adds nothing to the restored set.
        case 1243: terminal_.bidiArrowKeySwap = it->second; break;
        case 2500:
            terminal_.currentBidiState.boxMirroring = it->second;
            restored.insert(Terminal::BidiStateProperty::boxMirroring);
            break;
        case 2501:
            terminal_.currentBidiState.autodetectDirection = it->second;
            restored.insert(Terminal::BidiStateProperty::autodetectDirection);
            break;
        default: break;
        }
    }
    // The repaint happens only when 2500 or 2501 changed; restoring just 1243 skips it.
    if (!restored.empty()) applyBidiUpdate(restored);
}

// ---- CSI ... p --------------------------------------------------------------------------------

void TerminalModeCommands::csiPHandler(Params pars, Bytes collect)
{
    // An intermediate '!' makes this DECSTR, the soft reset.
    if (collect.size() == 1 && collect[0] == '!') {
        terminal_.softReset();
        return;
    }
    if (collect.size() == 1 && collect[0] == '"') {
        // DECSCL with no parameters leaves conformance and the control width unchanged.
        if (pars.empty()) return;
        switch (pars[0]) {
        case 61:
            // Level 61 forces 7-bit controls and returns before any second parameter is read.
            terminal_.conformance = TerminalConformance::vt100;
            terminal_.cc.send8bit = false;
            return;
        case 62: terminal_.conformance = TerminalConformance::vt200; break;
        case 63: terminal_.conformance = TerminalConformance::vt300; break;
        case 64: terminal_.conformance = TerminalConformance::vt400; break;
        // Every other level, including 65 and unknown numbers, selects vt500.
        default: terminal_.conformance = TerminalConformance::vt500; break;
        }
        // The second parameter chooses the control width: 0 or 2 select 8-bit, any other value
        // 7-bit, e.g. "62;1" gives vt200 with 7-bit; without it the width stays as it was.
        if (pars.size() > 1) terminal_.cc.send8bit = pars[1] == 0 || pars[1] == 2;
        return;
    }
    // An intermediate "?$" is the DEC form of DECRQM and a lone "$" the ANSI form.
    if (collect.size() == 2 && collect[0] == '?' && collect[1] == '$') {
        cmdDecRqm(pars, true);
        return;
    }
    if (collect.size() == 1 && collect[0] == '$') {
        cmdDecRqm(pars, false);
        return;
    }
    if (terminal_.silentLog) return;
    std::string bytes;
    // Each intermediate byte is appended as a decimal number with no separator, e.g. '#' becomes
    // "35".
    for (uint8_t b : collect) bytes += std::to_string(b);
    terminal_.logInfo("Unhandled CSI " + bytes + " with pars=" + EngineDiagnostics::decimalList(pars));
}

// ---- DECSTR -----------------------------------------------------------------------------------

void Terminal::softReset()
{
    // DECSTR must run with the terminal lock held.
    assertLocked();
    currentBidiState = options.initialBidiState;
    // The bidi state goes back to the configured initial values and is reapplied for every
    // property, so both buffers and the screen pick it up.
    TerminalModeCommands(*this).applyBidiUpdate(allBidiStateProperties());
    bidiArrowKeySwap = options.initialBidiArrowKeySwap;
    // Clearing the XTSAVE entries means a later XTRESTORE finds nothing to restore.
    savedBidiPrivateModes.clear();

    cursorHidden = false;
    originMode = false;
    // Insert mode goes off on the buffers too: printing reads the buffers' flag, so leaving it set
    // would keep inserting while the mode report says reset.
    insertMode = normalBuffer_->insertMode = altBuffer_->insertMode = false;
    wraparound = normalBuffer_->wraparound = altBuffer_->wraparound = true;
    reverseWraparound = false;
    // Turns off mode 69 and widens the margins on both buffers, settling any pending wrap first.
    TerminalModeCommands(*this).resetMarginMode();
    applicationKeypad = false;
    applicationCursor = false;

    // Only the active buffer's scroll region is reset to the full screen.
    buffer_->setScrollTop(0);
    buffer_->setScrollBottom(rows - 1);
    curAttr = Attribute{};
    buffer_->softReset();
    charset = nullptr;
    setgLevel(0);
    // Conformance returns to vt500, while the 8-bit control setting is left as it was.
    conformance = TerminalConformance::vt500;
    hyperLinkTracking.reset();
    // Line-feed mode returns to the configured convertEol value, not simply off.
    lineFeedMode = options.convertEol;

    TerminalColors(*this).resetAllColors();

    // cursorHidden was cleared directly rather than through showCursor, so the delegate is told
    // here.
    if (tdel) tdel->showCursor(*this);
}

// ---- DECSCUSR ---------------------------------------------------------------------------------

void TerminalModeCommands::cmdSetCursorStyle(Params pars, Bytes collect)
{
    // DECSCUSR needs exactly one space as the intermediate byte; anything else is ignored.
    if (collect.size() != 1 || collect[0] != ' ') return;
    // The table is indexed by Ps: 0 and 1 both give a blinking block, then 2 steady block, 3
    // blinking underline, 4 steady underline, 5 blinking bar and 6 steady bar.
    static constexpr CursorStyle kStyles[] = {CursorStyle::blinkBlock,      CursorStyle::blinkBlock,
                                              CursorStyle::steadyBlock,     CursorStyle::blinkUnderline,
                                              CursorStyle::steadyUnderline, CursorStyle::blinkBar,
                                              CursorStyle::steadyBar};
    // A missing parameter counts as 0 and so selects the blinking block.
    const int ps = pars.empty() ? 0 : pars[0];
    // Values outside 0 to 6, such as 7 or a negative number, leave the style unchanged.
    if (ps < 0 || ps >= int(std::size(kStyles))) return;
    setCursorStyle(kStyles[ps]);
}

void TerminalModeCommands::setCursorStyle(CursorStyle style)
{
    // An unchanged style skips the delegate; for a change the delegate runs before the option is
    // stored, so during its callback options still hold the old style.
    if (style == terminal_.options.cursorStyle) return;
    if (terminal_.tdel) terminal_.tdel->cursorStyleChanged(terminal_, style);
    terminal_.options.cursorStyle = style;
}

} // namespace corvix
