/*
 * Tests how the terminal engine handles modes. Each test builds a Terminal over a
 * RecordingDelegate, feeds it escape sequences, and then checks three things: the terminal's
 * public flags and buffers, the bytes the delegate collected in `sent`, and the callback names it
 * collected in `calls`. Mode queries (`$p`) are checked against their `$y` replies, and set/reset
 * sequences against the flags they reach. Other tests follow the alternate screen, the
 * synchronized-output timeout (driven by a ManualExecutor whose clock advances only when told),
 * soft reset, conformance level, cursor style, saved bidi modes, logging and the published input
 * modes.
 */
#include "terminal/engine/Terminal.hpp"
#include "terminal/screen/Log.hpp"

#include "support/Options.hpp"
#include "support/RecordingDelegate.hpp"
#include "support/ScreenDump.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace corvix;
using corvix::test::sized;
using corvix::test::dumpRow;
using corvix::test::RecordingDelegate;

namespace {


// Runs the input on a fresh terminal and returns every byte sent back to the host, so each case
// starts from default modes and no state leaks between cases.
std::string reply(const std::string& input)
{
    RecordingDelegate d;
    Terminal t(&d);
    t.feed(input);
    return d.sent;
}

} // namespace

TEST(TerminalModes, ModeReportsAnswerInDecimalWithTheModeState)
{
    struct Case {
        const char* input;
        const char* expected;
    };
    // A set mode answers 1 and a reset mode answers 2, as the next test confirms. An unknown mode
    // or an empty parameter list answers 0, and the `?` is dropped when no mode follows it. The
    // fixed values 3 and 4 appear for modes that cannot be changed. After `ESC SP G` the reply
    // starts with the single byte 0x9b instead of `ESC [`.
    const Case cases[] = {
        {"\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
        {"\x1b[?2004$p", "\x1b[?2004;2$y"},
        {"\x1b[?9999$p", "\x1b[?9999;0$y"},
        {"\x1b[20$p", "\x1b[20;2$y"},
        {"\x1b[20h\x1b[20$p", "\x1b[20;1$y"},
        {"\x1b[4h\x1b[4$p", "\x1b[4;1$y"},
        {"\x1b[1$p", "\x1b[1;4$y"},
        {"\x1b[12$p", "\x1b[12;3$y"},
        {"\x1b[$p", "\x1b[;0$y"},
        {"\x1b[?$p", "\x1b[;0$y"},
        // Only the first mode is reported.
        {"\x1b[?2004;25$p", "\x1b[?2004;2$y"},
        {"\x1b[?25$p", "\x1b[?25;1$y"},
        {"\x1b[?25l\x1b[?25$p", "\x1b[?25;2$y"},
        {"\x1b[?7$p", "\x1b[?7;1$y"},
        {"\x1b[?5h\x1b[?5$p", "\x1b[?5;1$y"},
        {"\x1b[?47h\x1b[?47$p", "\x1b[?47;1$y"},
        {"\x1b[?1049h\x1b[?1049$p", "\x1b[?1049;0$y"},
        {"\x1b[?1000h\x1b[?1002$p", "\x1b[?1002;2$y"},
        {"\x1b[?1003h\x1b[?1003$p", "\x1b[?1003;1$y"},
        {"\x1b[?2026h\x1b[?2026$p", "\x1b[?2026;1$y"},
        {"\x1b[?10$p", "\x1b[?10;4$y"},
        {"\x1b G\x1b[?2004$p", "\x9b?2004;2$y"},
        {"\x1b G\x1b[$p", "\x9b;0$y"},
    };
    // PrintToString shows the escape bytes of a failing input readably.
    for (const auto& c : cases) EXPECT_EQ(reply(c.input), c.expected) << ::testing::PrintToString(c.input);
}

TEST(TerminalModes, SetAndResetReachTheFlagAndItsReport)
{
    struct Case {
        int mode;
        bool dec;
        std::function<bool(Terminal&)> flag;
    };
    // Modes stored in the terminal and in both buffers (69, ANSI 4) are checked in all three
    // places. The mouse modes share one mouseMode value, so each of them checks for its own value.
    const Case cases[] = {
        {1, true, [](Terminal& t) { return t.applicationCursor; }},
        {4, true, [](Terminal& t) { return t.smoothScroll; }},
        {6, true, [](Terminal& t) { return t.originMode; }},
        {9, true, [](Terminal& t) { return t.mouseMode() == MouseMode::x10; }},
        {12, true, [](Terminal& t) { return t.cursorBlink; }},
        {40, true, [](Terminal& t) { return t.allow80To132; }},
        {66, true, [](Terminal& t) { return t.applicationKeypad; }},
        {69, true, [](Terminal& t) { return t.marginMode && t.normalBuffer().marginMode && t.altBuffer().marginMode; }},
        {1000, true, [](Terminal& t) { return t.mouseMode() == MouseMode::vt200; }},
        {1002, true, [](Terminal& t) { return t.mouseMode() == MouseMode::buttonEventTracking; }},
        {1003, true, [](Terminal& t) { return t.mouseMode() == MouseMode::anyEvent; }},
        {1005, true, [](Terminal& t) { return t.mouseProtocol == MouseProtocolEncoding::utf8; }},
        {1006, true, [](Terminal& t) { return t.mouseProtocol == MouseProtocolEncoding::sgr; }},
        {1015, true, [](Terminal& t) { return t.mouseProtocol == MouseProtocolEncoding::urxvt; }},
        {1016, true, [](Terminal& t) { return t.mouseProtocol == MouseProtocolEncoding::sgrPixel; }},
        {1243, true, [](Terminal& t) { return t.bidiArrowKeySwap; }},
        {2004, true, [](Terminal& t) { return t.bracketedPasteMode; }},
        {2500, true, [](Terminal& t) { return t.bidiBoxMirroring(); }},
        {2501, true, [](Terminal& t) { return t.bidiAutodetectDirection(); }},
        {4, false, [](Terminal& t) { return t.insertMode && t.normalBuffer().insertMode && t.altBuffer().insertMode; }},
        {20, false, [](Terminal& t) { return t.lineFeedMode; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dec ? "DEC " : "ANSI ") + std::to_string(c.mode));
        RecordingDelegate d;
        Terminal t(&d);
        const std::string prefix = std::string("\x1b[") + (c.dec ? "?" : "") + std::to_string(c.mode);
        const std::string expectedPrefix = prefix + ";";
        // A reset comes first, so the `2` reply does not depend on the mode's default.
        t.feed(prefix + "l" + prefix + "$p");
        EXPECT_FALSE(c.flag(t));
        EXPECT_EQ(d.sent, expectedPrefix + "2$y");
        // Clearing here means the next comparison sees only the reply to the second query.
        d.sent.clear();
        t.feed(prefix + "h" + prefix + "$p");
        EXPECT_TRUE(c.flag(t));
        EXPECT_EQ(d.sent, expectedPrefix + "1$y");
        // The final reset proves the flag also clears when starting from set.
        t.feed(prefix + "l");
        EXPECT_FALSE(c.flag(t));
    }
}

TEST(TerminalModes, SeveralModesInOneSequenceAndMouseModeNotifications)
{
    RecordingDelegate d;
    Terminal t(&d);
    // Discards callbacks from construction, so the count below covers only this feed.
    d.clear();
    t.feed("\x1b[?1;2004;1000h");
    EXPECT_TRUE(t.applicationCursor);
    EXPECT_TRUE(t.bracketedPasteMode);
    EXPECT_EQ(t.mouseMode(), MouseMode::vt200);
    // Three modes are set in one sequence but only one of them is a mouse mode, so there is
    // exactly one notification.
    EXPECT_EQ(d.callsNamed("mouseModeChanged").size(), 1u);
    t.feed("\x1b[?1003l");
    EXPECT_EQ(t.mouseMode(), MouseMode::off); // any mouse-mode reset turns tracking off
    EXPECT_EQ(d.callsNamed("mouseModeChanged").size(), 2u);
}

TEST(TerminalModes, AutowrapAndInsertModeAreWrittenToBothBuffers)
{
    RecordingDelegate d;
    Terminal t(&d, sized(10, 3));
    t.feed("\x1b[?7l");
    EXPECT_FALSE(t.wraparound);
    EXPECT_FALSE(t.normalBuffer().wraparound);
    EXPECT_FALSE(t.altBuffer().wraparound);
    t.feed("\x1b[?7h");
    EXPECT_TRUE(t.normalBuffer().wraparound && t.altBuffer().wraparound);

    // Insert mode set on the normal screen keeps inserting on the alternate one.
    t.feed("\x1b[4h\x1b[?1049habc\r");
    t.feed("X");
    // The X is inserted and pushes `abc` right. Overwriting would give `Xbc`, as the soft-reset
    // test below shows.
    EXPECT_EQ(dumpRow(t, 0), "Xabc");
}

TEST(TerminalModes, ReverseWraparoundNeedsAutowrap)
{
    RecordingDelegate d;
    Terminal t(&d);
    // Mode 45 is dropped while autowrap is off, and nothing remembers the request, so the second
    // 45h is needed.
    t.feed("\x1b[?7l\x1b[?45h");
    EXPECT_FALSE(t.reverseWraparound);
    t.feed("\x1b[?7h\x1b[?45h");
    EXPECT_TRUE(t.reverseWraparound);
}

TEST(TerminalModes, AlternateScreenSwitches)
{
    RecordingDelegate d;
    Terminal t(&d, sized(10, 4));
    t.feed("normal");
    // The cursor is placed by hand at (2, 1), so leaving the alternate screen can be checked
    // against it.
    t.buffer().setX(2);
    t.buffer().setY(1);

    t.feed("\x1b[?1049h");
    ASSERT_TRUE(t.isCurrentBufferAlternate());
    EXPECT_EQ(dumpRow(t, 0), "");
    t.feed("alt");
    // The cursor also moves on the alternate screen, to show that leaving it restores the normal
    // screen's saved position.
    t.buffer().setX(7);
    t.buffer().setY(3);
    d.clear();
    t.feed("\x1b[?1049l");
    EXPECT_FALSE(t.isCurrentBufferAlternate());
    EXPECT_EQ(dumpRow(t, 0), "normal");
    // Leaving the alternate screen produces exactly one callback.
    EXPECT_EQ(d.calls, std::vector<std::string>{"bufferActivated"});
    EXPECT_EQ(t.getCursorLocation(), std::make_pair(2, 1));

    // 1049 left the alternate screen blank for the next entry.
    t.feed("\x1b[?1049h");
    EXPECT_EQ(dumpRow(t, 0, {.untrimmed = false}), "");
    t.feed("\x1b[?1049l");

    // 47 keeps the alternate screen's contents; 1047 clears them.
    t.feed("\x1b[?47h");
    t.buffer().setX(0);
    t.buffer().setY(0);
    t.feed("kept\x1b[?47l\x1b[?47h");
    EXPECT_EQ(dumpRow(t, 0), "kept");
    t.feed("\x1b[?1047l\x1b[?47h");
    EXPECT_EQ(dumpRow(t, 0), "");
}

TEST(TerminalModes, EnteringTheAlternateScreenShowsAHiddenCursorFirst)
{
    RecordingDelegate d;
    Terminal t(&d);
    d.clear();
    t.feed("\x1b[?25l");
    EXPECT_TRUE(t.cursorHidden);
    t.feed("\x1b[?1049h");
    EXPECT_FALSE(t.cursorHidden);
    // The cursor is shown before the buffer switch is announced, so the callbacks arrive in this
    // exact order.
    EXPECT_EQ(d.calls, (std::vector<std::string>{"hideCursor", "showCursor", "bufferActivated"}));
    // Repeated DECTCEM changes nothing and tells nobody.
    d.clear();
    // The cursor is already visible, so this sequence must not call the delegate.
    t.feed("\x1b[?25h");
    EXPECT_TRUE(d.calls.empty());
}

TEST(TerminalModes, FocusModeReportsTheRecordedStateAtOnce)
{
    RecordingDelegate d;
    Terminal t(&d);
    t.setTerminalFocus(false);
    // Enabling mode 1004 sends the current focus at once (`CSI O` while unfocused). Each later
    // focus change appends its own report. After 1004l, `sent` stays unchanged.
    t.feed("\x1b[?1004h");
    EXPECT_EQ(d.sent, "\x1b[O");
    t.setTerminalFocus(true);
    EXPECT_EQ(d.sent, "\x1b[O\x1b[I");
    t.feed("\x1b[?1004l");
    t.setTerminalFocus(false);
    EXPECT_EQ(d.sent, "\x1b[O\x1b[I");
}

TEST(TerminalModes, ColumnModeNeedsPermissionAndKeepsTheModes)
{
    RecordingDelegate d;
    Terminal t(&d);
    // Without the permission from 40h, the switch to 132 columns is ignored: the width stays at 80
    // and no size change is reported.
    t.feed("\x1b[?3h");
    EXPECT_EQ(t.cols, 80);
    EXPECT_TRUE(d.callsNamed("sizeChanged").empty());

    t.feed("\x1b[?40h\x1b[4h\x1b[?3h");
    EXPECT_EQ(t.cols, 132);
    EXPECT_EQ(t.buffer().cols(), 132);
    // Insert mode was set right before the column switch and is still set afterwards.
    EXPECT_TRUE(t.insertMode); // not a reset
    EXPECT_TRUE(t.allow80To132);
    EXPECT_EQ(d.callsNamed("sizeChanged").size(), 1u);
    d.sent.clear();
    // Asking about mode 3 after the switch reports it as set.
    t.feed("\x1b[?3$p");
    EXPECT_EQ(d.sent, "\x1b[?3;1$y");

    // The permission stays, so the next switch needs no new one.
    t.feed("\x1b[?3l");
    EXPECT_EQ(t.cols, 80);
    EXPECT_EQ(d.callsNamed("sizeChanged").size(), 2u);
}

TEST(TerminalModes, SynchronizedOutputEndsByItselfOneSecondAfterTheLastBegin)
{
    ManualExecutor ex;
    RecordingDelegate d;
    Terminal t(&d, sized(10, 3), &ex);
    // Timeline: begin at 0. The second begin at 0.6 moves the deadline to 1.6 and replaces the
    // first timer, so only one timer is pending. At 1.5 the mode is still active; at 1.7 it has
    // ended. If the first timer had stayed, it would have ended the mode at 1.0.
    t.feed("\x1b[?2026h");
    ex.advance(0.6);
    t.feed("\x1b[?2026h"); // restarts the timeout, no second notification
    EXPECT_EQ(d.callsNamed("synchronizedOutputChanged"), std::vector<std::string>{"synchronizedOutputChanged true"});
    EXPECT_EQ(ex.pendingCount(), 1u);
    ex.advance(0.9);
    EXPECT_TRUE(t.synchronizedOutputActive());
    // The update range is cleared before the timeout, to show that the timeout itself marks rows 0
    // through 2 of this three-row screen for redraw.
    t.clearUpdateRange();
    ex.advance(0.2);
    EXPECT_FALSE(t.synchronizedOutputActive());
    EXPECT_EQ(d.callsNamed("synchronizedOutputChanged"),
              (std::vector<std::string>{"synchronizedOutputChanged true", "synchronizedOutputChanged false"}));
    EXPECT_EQ(t.getUpdateRange(), std::make_pair(0, 2));
    EXPECT_EQ(ex.pendingCount(), 0u);
}

TEST(TerminalModes, SynchronizedOutputResetEndsAtOnceAndCancelsTheTimer)
{
    ManualExecutor ex;
    RecordingDelegate d;
    {
        Terminal t(&d, sized(10, 3), &ex);
        t.feed("\x1b[?2026h\x1b[?2026l");
        EXPECT_FALSE(t.synchronizedOutputActive());
        EXPECT_EQ(ex.pendingCount(), 0u);
        t.feed("\x1b[?2026l"); // not active: nothing
        EXPECT_EQ(d.callsNamed("synchronizedOutputChanged").size(), 2u);
        t.feed("\x1b[?2026h");
    }
    // The terminal is gone; its pending timeout must not touch it.
    ex.advance(2);
    // The three notifications are true, false, true. The timer that fires after destruction adds
    // no fourth.
    EXPECT_EQ(d.callsNamed("synchronizedOutputChanged").size(), 3u);
}

TEST(TerminalModes, SoftResetRestoresModesAndKeepsTheRest)
{
    RecordingDelegate d;
    Terminal t(&d, sized(10, 4));
    t.feed("ab");
    t.feed("\x1b[?25l\x1b[?6h\x1b[?7l\x1b[?1h\x1b[?66h\x1b[20h\x1b[?5h");
    t.feed("\x1b[?2004h\x1b[?1000h\x1b[?69h\x1b[>1u\x1b[6 q\x1b[?2500s");
    // This DECSCL changes the conformance level and the control form. The soft reset restores the
    // level to vt500 but leaves send8bit as this sequence set it.
    t.feed("\x1b[62;2\"p");
    // Scroll region and cursor position are set directly, so the reset can be seen restoring the
    // first and keeping the second.
    t.buffer().setScrollTop(1);
    t.buffer().setScrollBottom(2);
    t.buffer().setX(5);
    t.buffer().setY(2);
    d.clear();

    t.feed("\x1b[!p");
    EXPECT_FALSE(t.cursorHidden);
    EXPECT_FALSE(t.originMode);
    EXPECT_TRUE(t.wraparound && t.normalBuffer().wraparound && t.altBuffer().wraparound);
    EXPECT_FALSE(t.applicationCursor);
    EXPECT_FALSE(t.applicationKeypad);
    EXPECT_FALSE(t.lineFeedMode);
    EXPECT_EQ(t.curAttr, Attribute{});
    EXPECT_EQ(t.conformance, TerminalConformance::vt500);
    EXPECT_TRUE(t.savedBidiPrivateModes.empty());
    EXPECT_EQ(t.buffer().scrollTop(), 0);
    EXPECT_EQ(t.buffer().scrollBottom(), 3);
    EXPECT_FALSE(t.marginMode || t.normalBuffer().marginMode || t.altBuffer().marginMode);
    // Exactly two callbacks come from the soft reset, in this order: a colour change, then the
    // cursor being shown.
    EXPECT_EQ(d.calls, (std::vector<std::string>{"colorChanged nil", "showCursor"}));

    // Left alone.
    EXPECT_EQ(dumpRow(t, 0), "ab");
    EXPECT_EQ(t.getCursorLocation(), std::make_pair(5, 2));
    EXPECT_TRUE(t.bracketedPasteMode);
    EXPECT_EQ(t.mouseMode(), MouseMode::vt200);
    // The keyboard flags pushed by `>1u`, the bar cursor from `6 q` and the 8-bit control form all
    // survive the soft reset.
    EXPECT_EQ(t.keyboardEnhancementFlags().rawValue, 1);
    EXPECT_EQ(t.options.cursorStyle, CursorStyle::steadyBar);
    EXPECT_TRUE(t.cc.send8bit);
}

TEST(TerminalModes, SoftResetTurnsInsertModeOffWhereThePrintPathReadsIt)
{
    RecordingDelegate d;
    Terminal t(&d, sized(10, 2));
    t.feed("\x1b[4habc\r\x1b[!p");
    EXPECT_FALSE(t.normalBuffer().insertMode);
    EXPECT_FALSE(t.altBuffer().insertMode);
    t.feed("X");
    // With insert mode off, the X overwrites the `a`, giving `Xbc` rather than `Xabc`.
    EXPECT_EQ(dumpRow(t, 0), "Xbc");
    t.feed("\x1b[4$p");
    EXPECT_EQ(d.sent, "\x1b[4;2$y");
}

TEST(TerminalModes, ConformanceLevelSelectsTheControlForm)
{
    struct Case {
        const char* pars;
        TerminalConformance level;
        bool send8bit;
    };
    // The first parameter picks the level, and an unknown 99 maps to vt500. As the table shows, a
    // second parameter of 1 gives 7-bit controls and 0 or 2 gives 8-bit controls, except at vt100,
    // which stays 7-bit. A single parameter also gives 7-bit on a fresh terminal.
    const Case cases[] = {
        {"62;1", TerminalConformance::vt200, false}, {"61;2", TerminalConformance::vt100, false},
        {"64;2", TerminalConformance::vt400, true},  {"63;0", TerminalConformance::vt300, true},
        {"99;2", TerminalConformance::vt500, true},  {"62", TerminalConformance::vt200, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pars);
        RecordingDelegate d;
        Terminal t(&d);
        t.feed(std::string("\x1b[") + c.pars + "\"p");
        EXPECT_EQ(t.conformance, c.level);
        EXPECT_EQ(t.cc.send8bit, c.send8bit);
    }

    // With one parameter the control form stays as it was.
    RecordingDelegate d;
    Terminal t(&d);
    // After `ESC SP G` switches to 8-bit replies, a one-parameter DECSCL keeps that form, so the
    // query reply starts with 0x9b.
    t.feed("\x1b G\x1b[63\"p\x1b[?2004$p");
    EXPECT_EQ(d.sent, "\x9b?2004;2$y");
}

TEST(TerminalModes, CursorStyleChangesOnlyWithTheSpaceAndAKnownValue)
{
    struct Case {
        const char* input;
        CursorStyle expected;
        size_t notifications;
    };
    // A notification comes only when the style changes. Unknown value 7, an empty parameter, and 1
    // all leave a blinking block with no callback, because 1 names the default style. `2q` without
    // the space is a different sequence and is ignored.
    const Case cases[] = {
        {"\x1b[2 q", CursorStyle::steadyBlock, 1},
        {"\x1b[6 q", CursorStyle::steadyBar, 1},
        {"\x1b[3 q", CursorStyle::blinkUnderline, 1},
        {"\x1b[7 q", CursorStyle::blinkBlock, 0},
        {"\x1b[ q", CursorStyle::blinkBlock, 0}, // already a blinking block
        {"\x1b[1 q", CursorStyle::blinkBlock, 0},
        {"\x1b[2q", CursorStyle::blinkBlock, 0},
        {"\x1b[6 q\x1b[ q", CursorStyle::blinkBlock, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.input));
        RecordingDelegate d;
        Terminal t(&d);
        t.feed(c.input);
        EXPECT_EQ(t.options.cursorStyle, c.expected);
        EXPECT_EQ(d.callsNamed("cursorStyleChanged").size(), c.notifications);
    }
}

TEST(TerminalModes, SavedBidiModesComeBackAndReachBothBuffers)
{
    RecordingDelegate d;
    Terminal t(&d);
    // 2500 and 1243 are set, both are saved with `s`, and then they are reset together with 2501.
    t.feed("\x1b[?2500h\x1b[?1243h\x1b[?2500;1243s\x1b[?2500l\x1b[?1243l\x1b[?2501l");
    EXPECT_FALSE(t.bidiBoxMirroring());
    EXPECT_FALSE(t.altBuffer().defaultBidiState.boxMirroring);
    // Clearing first shows that the restore itself marks rows for redraw.
    t.clearUpdateRange();
    t.feed("\x1b[?2500;1243;2501r");
    EXPECT_TRUE(t.bidiBoxMirroring());
    EXPECT_TRUE(t.bidiArrowKeySwap);
    EXPECT_FALSE(t.bidiAutodetectDirection()); // never saved: ignored
    EXPECT_TRUE(t.normalBuffer().defaultBidiState.boxMirroring);
    EXPECT_TRUE(t.altBuffer().defaultBidiState.boxMirroring);
    EXPECT_EQ(t.getUpdateRange(), std::make_pair(0, t.rows));
    // Entries stay stored.
    t.feed("\x1b[?2500l\x1b[?2500r");
    EXPECT_TRUE(t.bidiBoxMirroring());
}

TEST(TerminalModes, BidiModeChangesApplyToTheParagraphTheCursorStarts)
{
    RecordingDelegate d;
    Terminal t(&d, sized(10, 4));
    // The line's generation is captured so the test can see that its bidi state was rewritten.
    BufferLine& first = *t.getLine(0);
    const uint64_t generation = first.generation();
    // The cursor is at column 0, so the line it starts takes the new support mode and its
    // generation rises.
    t.feed("\x1b[8l");
    EXPECT_FALSE(t.bidiSupportEnabled());
    EXPECT_EQ(first.bidiState().supportMode, BidiSupportMode::explicit_);
    EXPECT_GT(first.generation(), generation);
    EXPECT_EQ(t.normalBuffer().defaultBidiState.supportMode, BidiSupportMode::explicit_);

    // Away from column 0 only the terminal and the buffers' defaults change.
    t.feed("ab\x1b[8h");
    EXPECT_TRUE(t.bidiSupportEnabled());
    EXPECT_EQ(first.bidiState().supportMode, BidiSupportMode::explicit_);
    EXPECT_EQ(t.altBuffer().defaultBidiState.supportMode, BidiSupportMode::implicit);
    t.feed("\x1b[8$p");
    EXPECT_EQ(d.sent, "\x1b[8;1$y");
}

TEST(TerminalModes, DecanmDropsEveryDesignatedCharacterSet)
{
    RecordingDelegate d;
    Terminal t(&d);
    // Designates a set into G0 and G1 so there is something for DECANM to drop.
    t.feed("\x1b(0\x1b)0");
    ASSERT_NE(t.gCharsets[0], nullptr);
    t.feed("\x1b[?2h");
    for (auto* set : t.gCharsets) EXPECT_EQ(set, nullptr);
}

TEST(TerminalModes, UnhandledModesAreLoggedOnlyWhenNotSilent)
{
    log::Capture capture;
    RecordingDelegate d;
    Terminal t(&d);
    // With the default silentLog, unhandled modes write nothing.
    t.feed("\x1b[?8h\x1b[99h");
    EXPECT_TRUE(capture.lines().empty());
    t.silentLog = false;
    // Eight sequences give six lines: `?63h` and `99l` log nothing. Prefix and intermediate bytes
    // print as their ASCII codes: 62 for `>` and 35 for `#`.
    t.feed("\x1b[?8h\x1b[?8l\x1b[?63l\x1b[?63h\x1b[99h\x1b[99l\x1b[>5h\x1b[1#p");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{
                                   "Info: Unhandled DEC Private Mode Set (DECSET) with 8",
                                   "Info: Unhandled DEC Private Mode Reset (DECRST) with 8",
                                   "Info: Unhandled DEC Private Mode Reset (DECRST) with 63",
                                   "Info: Unhandled verbatim setMode with 99 and []",
                                   "Info: Unhandled setMode (SM) with 5 and [62]",
                                   "Info: Unhandled CSI 35 with pars=[1]",
                               }));
}

// The modes keys are encoded in are published by each sequence that changes them, in order,
// whatever came between: a DECSTBM or a cursor restore changes none.
TEST(TerminalModes, InputModesArePublishedByTheSequencesThatChangeThem)
{
    RecordingDelegate d;
    Terminal t(&d, sized(80, 24));
    using Modes = Terminal::InputModes;
    // Builds the expected modes with the mouse fields left at their defaults.
    const auto modes = [](int kitty, bool cursor, bool paste, bool swap, bool alternate) {
        Modes m;
        m.keyboardFlags = {kitty};
        m.applicationCursor = cursor;
        m.bracketedPaste = paste;
        m.arrowKeySwap = swap;
        m.alternateScreen = alternate;
        return m;
    };
    // Expected modes with every key mode off and only the mouse fields given.
    const auto pointer = [&](MouseMode mode, MouseProtocolEncoding encoding, bool shiftCapture) {
        Modes m = modes(0, false, false, false, false);
        m.mouseMode = mode;
        m.mouseProtocol = encoding;
        m.mouseShiftCapture = shiftCapture;
        return m;
    };
    // DECSTBM, cursor restore and SGR change nothing. A saved-then-reset 1243 returns on restore.
    // The alternate screen starts with keyboard flags 0 and pops back to 0. Leaving it brings back
    // 5. Soft reset clears cursor keys and arrow swap but keeps paste and flags. `ESC c` clears
    // everything.
    const struct {
        const char* sequence;
        Modes expected;
    } steps[] = {
        {"\x1b[?1h", modes(0, true, false, false, false)},
        {"\x1b[?2004h", modes(0, true, true, false, false)},
        {"\x1b[2;20r\x1b[u\x1b[31m", modes(0, true, true, false, false)},
        {"\x1b[?1243h\x1b[?1243s\x1b[?1243l", modes(0, true, true, false, false)},
        {"\x1b[?1243r", modes(0, true, true, true, false)},
        {"\x1b[>5u", modes(5, true, true, true, false)},
        {"\x1b[?1049h", modes(0, true, true, true, true)},
        {"\x1b[>3u", modes(3, true, true, true, true)},
        {"\x1b[<u", modes(0, true, true, true, true)},
        {"\x1b[?1049l", modes(5, true, true, true, false)},
        {"\x1b[!p", modes(5, false, true, false, false)},
        {"\x1b" "c", modes(0, false, false, false, false)},
        {"\x1b[?1002h\x1b[?1006h", pointer(MouseMode::buttonEventTracking, MouseProtocolEncoding::sgr, false)},
        {"\x1b[>1s", pointer(MouseMode::buttonEventTracking, MouseProtocolEncoding::sgr, true)},
        {"\x1b[>0s", pointer(MouseMode::buttonEventTracking, MouseProtocolEncoding::sgr, false)},
    };
    // Before any input, the published modes equal a default-built InputModes.
    EXPECT_EQ(t.publishedInputModes(), Modes{});
    for (const auto& step : steps) {
        t.feed(step.sequence);
        const Modes published = t.publishedInputModes();
        // The step's index is found by subtracting the array's start from the step's address.
        EXPECT_EQ(published, step.expected) << "after step " << &step - steps;
    }
}
