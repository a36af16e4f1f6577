// The selection while a program writes: output that only scrolls its lines leaves it on its text,
// output that changes a selected cell or takes its lines away ends it.
#include "terminal/control/TerminalControl.hpp"
#include "terminal/engine/OutputFlow.hpp"
#include "terminal/session/LocalProcessSession.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/SessionDelivery.hpp"
#include "tests/support/TestLock.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>

using namespace corvix;

namespace {

// A session of 80x24 with 100 lines of scroll-back (a ring of 124 lines), its control, and the
// engine's lock check on. Output comes as a child's does, parsed on the session's own thread.
struct Stream {
    LocalProcessSession session{[] {
        TerminalOptions options = TerminalOptions::defaults();
        options.cols = 80;
        options.rows = 24;
        options.scrollback = 100;
        return options;
    }()};
    TerminalControl& control = TerminalControl::of(session);

    Stream() { session.terminal().setLockCheck([this] { return session.mutex().heldByCaller(); }); }
    ~Stream() { session.terminal().setLockCheck(nullptr); }

    // `count` lines "<word> <n>" from `first` on, each ended by CR LF.
    static std::string lines(std::string_view word, int first, int count)
    {
        std::string text;
        for (int i = first; i < first + count; ++i) text += std::string(word) + " " + std::to_string(i) + "\r\n";
        return text;
    }
    // The program writes `text`; returns once all of it was parsed: on the session's own thread,
    // or, `onGuiThread`, on the GUI thread through the control, as a host's own text is.
    bool onGuiThread = false;
    void print(const std::string& text)
    {
        if (onGuiThread) {
            locked([&] { control.feed({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); });
            return;
        }
        const corvix::testing::SessionDelivery delivery(session, text);
        ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
    }
    void select(Position start, Position end)
    {
        const auto held = corvix::testing::waitForLock(session);
        session.selection().setSelection(start, end);
    }
    template <typename Work>
    void locked(const Work& work)
    {
        const auto held = corvix::testing::waitForLock(session);
        work();
    }
    // What the copy chord copies: what the user highlighted.
    std::string toCopy()
    {
        const auto held = corvix::testing::waitForLock(session);
        return control.textToCopy();
    }
    // The highlighted text: the selected text while a selection is shown, else nothing.
    std::string copied()
    {
        const auto held = corvix::testing::waitForLock(session);
        return control.selectionActive() ? control.selectedText() : std::string();
    }
    // The control's queries and calls between steps, the lock held as the view holds it for them.
    bool selectionActive()
    {
        const auto held = corvix::testing::waitForLock(session);
        return control.selectionActive();
    }
    bool userScrolling()
    {
        const auto held = corvix::testing::waitForLock(session);
        return control.userScrolling();
    }
    std::pair<Position, Position> selectedRange()
    {
        const auto held = corvix::testing::waitForLock(session);
        return {session.selection().start, session.selection().end};
    }
};

} // namespace

// 150 lines fill the ring: buffer row r holds "line r+27", the screen rows 100 to 123. The program
// then prints 50 more while a selection is shown: the ring drops 50 lines and the selection moves
// up with its text. With the ring not yet full the lines keep their rows.
TEST(SelectionUnderOutput, LinesPrintedWhileASelectionIsShownLeaveItOnItsText)
{
    struct Case {
        const char* what;
        int before;
        int scrolledBack;
        Position start;
        Position end;
        const char* text;
        int moved;
    };
    const Case cases[] = {
        {"at the bottom, across screen rows", 150, 0, {5, 112}, {4, 114}, "139\nline 140\nline", 50},
        {"scrolled back, in the scroll-back", 150, 40, {0, 60}, {7, 61}, "line 87\nline 88", 50},
        {"scrolled back, backwards", 150, 40, {7, 61}, {0, 60}, "line 87\nline 88", 50},
        {"at the bottom, the ring not full", 10, 0, {0, 8}, {6, 8}, "line 8", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        s.print(Stream::lines("line", 0, c.before));
        if (c.scrolledBack > 0) {
            const auto held = corvix::testing::waitForLock(s.session);
            ASSERT_TRUE(s.control.scrollUp(c.scrolledBack));
        }
        s.select(c.start, c.end);
        ASSERT_EQ(s.copied(), c.text);

        s.print(Stream::lines("more", 0, 50));
        EXPECT_TRUE(s.selectionActive());
        EXPECT_EQ(s.copied(), c.text);
        const auto [start, end] = s.selectedRange();
        EXPECT_EQ(start, (Position{c.start.col, c.start.row - c.moved}));
        EXPECT_EQ(end, (Position{c.end.col, c.end.row - c.moved}));
        EXPECT_EQ(s.userScrolling(), c.scrolledBack > 0);
    }
}

// "alpha beta gamma" / "delta epsilon" on the top rows, "beta gamma" to "delta" selected (the
// first row to its end). Output that changes a selected cell ends the selection; output beside it,
// output that writes what was there, and lines inserted above it (which move it) leave it. (What
// takes the whole screen away is below, over cells output leaves blank.)
TEST(SelectionUnderOutput, OutputThatChangesASelectedCellEndsTheSelection)
{
    struct Case {
        const char* what;
        const char* output;
        bool kept;
    };
    const Case cases[] = {
        {"a letter printed into it", "\x1b[1;9HX", false},
        {"a colour over the same letter", "\x1b[1;9H\x1b[31mt\x1b[m", false},
        {"its last cell overwritten", "\x1b[2;5HX", false},
        {"the rest of its row erased", "\x1b[2;3H\x1b[K", false},
        {"characters erased in it", "\x1b[1;8H\x1b[2X", false},
        {"characters deleted before it", "\x1b[1;1H\x1b[2P", false},
        {"a character inserted before it", "\x1b[1;1H\x1b[@", false},
        {"its first line deleted", "\x1b[1;1H\x1b[M", false},
        {"a letter printed before it", "\x1b[1;1HX", true},
        {"a letter printed right after its end", "\x1b[2;6HX", true},
        {"a letter printed after its end", "\x1b[2;7HX", true},
        {"the same text written again", "\x1b[1;7Hbeta", true},
        {"characters erased before it", "\x1b[1;2H\x1b[3X", true},
        {"a line inserted above it", "\x1b[1;1H\x1b[L", true},
        {"lines printed below it", "\x1b[10;1Hone\r\ntwo\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        s.print("alpha beta gamma\r\ndelta epsilon\r\n");
        s.select({6, 0}, {5, 1});
        ASSERT_EQ(s.copied(), "beta gamma\ndelta");

        s.print(c.output);
        EXPECT_EQ(s.selectionActive(), c.kept);
        EXPECT_EQ(s.copied(), c.kept ? "beta gamma\ndelta" : "");
    }
}

// Lines leaving the buffer take the selection over them along: the ring dropping its oldest lines,
// and the scroll-back erased. A selection on the screen stays on its text as the scroll-back goes.
TEST(SelectionUnderOutput, LinesLeavingTheBufferEndTheSelectionOverThem)
{
    Stream s;
    s.print(Stream::lines("line", 0, 150));
    s.select({0, 5}, {7, 6});
    ASSERT_EQ(s.copied(), "line 32\nline 33");
    s.print(Stream::lines("more", 0, 5));
    EXPECT_EQ(s.copied(), "line 32\nline 33");
    EXPECT_EQ(s.selectedRange().first, (Position{0, 0}));
    s.print(Stream::lines("more", 5, 1));
    EXPECT_FALSE(s.selectionActive());
    EXPECT_EQ(s.copied(), "");

    s.select({0, 50}, {7, 50});
    ASSERT_EQ(s.copied(), "line 83");
    s.print("\x1b[3J");
    EXPECT_FALSE(s.selectionActive());

    // 30 lines more: 54 lines, the screen on rows 30 to 53, "more 33" on row 50.
    s.print(Stream::lines("more", 6, 30));
    s.select({0, 50}, {7, 50});
    ASSERT_EQ(s.copied(), "more 33");
    s.print("\x1b[3J");
    EXPECT_TRUE(s.selectionActive());
    EXPECT_EQ(s.copied(), "more 33");
    EXPECT_EQ(s.selectedRange().first, (Position{0, 20}));
}

// One selection under many pieces of output, then the same cells selected again: each piece is
// judged against the cells as the output before it left them, never against older ones.
TEST(SelectionUnderOutput, EachPieceOfOutputIsJudgedAgainstTheCellsTheLastOneLeft)
{
    Stream s;
    s.print("alpha beta gamma\r\ndelta epsilon\r\n");
    s.select({6, 0}, {5, 1});
    s.print("\x1b[5;1Hone");
    s.print("\x1b[1;7Hbeta");
    s.print("\x1b[2;7Hzeta");
    EXPECT_EQ(s.copied(), "beta gamma\ndelta");
    s.print("\x1b[1;7HBETA");
    EXPECT_EQ(s.copied(), "");

    s.select({6, 0}, {5, 1});
    ASSERT_EQ(s.copied(), "BETA gamma\ndelta");
    s.print("\x1b[1;1HA");
    EXPECT_EQ(s.copied(), "BETA gamma\ndelta");
    s.select({6, 1}, {13, 1});
    s.print("\x1b[2;1HD");
    EXPECT_EQ(s.copied(), "zetalon");
    s.print("\x1b[2;8HP");
    EXPECT_EQ(s.copied(), "");

    // Ended by an erased screen, selected again over the same (now blank) cells.
    s.select({0, 0}, {5, 0});
    s.print("\x1b[2J");
    ASSERT_FALSE(s.selectionActive());
    s.select({0, 0}, {5, 0});
    s.print("\x1b[1;10Hthree");
    EXPECT_TRUE(s.selectionActive());
}

// A selection of blank cells, which the output leaves blank: erasing the screen, a full reset and
// each switch of screens end it all the same, for the cells it names are other ones now.
TEST(SelectionUnderOutput, ErasingResettingOrSwitchingTheScreenEndsASelectionOfBlankCells)
{
    struct Case {
        const char* what;
        const char* before;
        const char* output;
    };
    const Case cases[] = {
        {"the screen erased", "", "\x1b[2J"},
        {"a full reset", "", "\x1b" "c"},
        {"the alternate screen shown", "", "\x1b[?1049h"},
        {"the normal screen shown again", "\x1b[?1049h", "\x1b[?1049l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        s.print(std::string("alpha beta gamma\r\n") + c.before);
        s.select({0, 15}, {10, 16});
        ASSERT_TRUE(s.selectionActive());
        s.print(c.output);
        EXPECT_FALSE(s.selectionActive());
    }
}

// A program that erases its footer and writes it again, the two in separate slices of output that
// was ready at once: the selection is judged by what the footer holds once that output is parsed,
// as the next frame shows it.
TEST(SelectionUnderOutput, AFooterErasedInOneSliceAndWrittenInTheNextIsJudgedAsWritten)
{
    const std::string footer = "  ? for shortcuts";
    const std::string erase = "\x1b[24;1H\x1b[2K";
    // Other rows written until the slice ends with the erase.
    std::string erased;
    while (erased.size() + 11 + erase.size() <= OutputFlow::kParseSliceBytes) erased += "\x1b[10;1Hfill";
    erased += std::string(OutputFlow::kParseSliceBytes - erase.size() - erased.size(), 'x') + erase;
    ASSERT_EQ(erased.size(), OutputFlow::kParseSliceBytes);
    struct Case {
        const char* what;
        const char* written;
        bool kept;
    };
    const Case cases[] = {
        {"the same footer", "  ? for shortcuts", true},
        {"a character beside the selection changed", "  ! for shortcuts", true},
        {"a selected character changed", "  ? for Shortcuts", false},
        {"a selected character left out", "  ? for shortcut", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        s.print("\x1b[24;1H" + footer);
        s.select({4, 23}, {17, 23});
        ASSERT_EQ(s.copied(), "for shortcuts");
        s.print(erased + "\x1b[24;1H" + c.written);
        EXPECT_EQ(s.selectionActive(), c.kept);
        EXPECT_EQ(s.copied(), c.kept ? "for shortcuts" : "");
    }
}

// A word ending in the last column but one (as a double click selects it): output into the last
// column is beside the selection, output into its last cell is in it.
TEST(SelectionUnderOutput, ASelectionEndsWithItsLastCellNotTheOneAfter)
{
    Stream s;
    s.print(std::string(66, '.') + " a.b.c.d.word");
    s.select({67, 0}, {79, 0});
    ASSERT_EQ(s.copied(), "a.b.c.d.word");
    s.print("\x1b[1;80HX");
    EXPECT_EQ(s.copied(), "a.b.c.d.word");
    s.print("\x1b[1;79HX");
    EXPECT_FALSE(s.selectionActive());
}

// Lines longer than 80 columns in the scroll-back of a 132-column terminal: switching to 80
// columns (mode 40 allows it) lays them out anew, and a selection there would name other text;
// it ends, as it does when the view resizes the terminal.
TEST(SelectionUnderOutput, AColumnSwitchOrAResizeEndsASelectionInTheScrollBack)
{
    for (const bool switched : {true, false}) {
        SCOPED_TRACE(switched ? "the program switched to 80 columns" : "the view resized the terminal");
        Stream s;
        s.print("\x1b[?40h\x1b[?3h");
        std::string text;
        for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " " + std::string(100, char('a' + i % 26)) + "\r\n";
        s.print(text);
        s.select({0, 2}, {10, 2});
        ASSERT_EQ(s.copied(), "line 2 ccc");
        if (switched) {
            s.print("\x1b[?3l");
        } else {
            const auto held = corvix::testing::waitForLock(s.session);
            s.control.resize(80, 24);
        }
        {
            const auto held = corvix::testing::waitForLock(s.session);
            ASSERT_EQ(s.session.terminal().cols, 80);
        }
        EXPECT_FALSE(s.selectionActive());
        EXPECT_EQ(s.copied(), "");
    }
}

// Output that keeps coming (the queue never empties) is judged once as much as can be queued was
// parsed: not slice by slice, and not only when the flood ends.
TEST(SelectionUnderOutput, AFloodIsJudgedOnceAQueueFullWasParsed)
{
    Stream s;
    s.print("alpha beta gamma\r\n");
    s.select({6, 0}, {10, 0});
    ASSERT_EQ(s.copied(), "beta");
    std::string flood = "\x1b[1;7HBETA";
    while (flood.size() < size_t(OutputFlow::kQueueHighWaterBytes) * 3 / 2) flood += "\x1b[10;1Hfill";
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(flood.data()), flood.size());
    size_t parsed = 0;
    while (parsed < bytes.size() && s.selectionActive()) parsed += s.session.takeData(bytes.subspan(parsed));
    EXPECT_FALSE(s.selectionActive());
    EXPECT_GE(parsed, size_t(OutputFlow::kQueueHighWaterBytes));
    EXPECT_LT(parsed, bytes.size());
}

namespace {

// The left button as the view hands it on: pressed, dragged and released over buffer cells, each
// event a second after the last so that no two presses count as a double click.
struct Pointer {
    Stream& s;
    uint64_t clockMs = 0;
    void send(PointerEvent::Kind kind, Position cell)
    {
        PointerEvent event;
        event.kind = kind;
        event.cell = cell;
        event.point = QPointF(cell.col * 8.0 + 4, cell.row * 16.0 + 8);
        event.timestampMs = clockMs += 1000;
        const auto held = corvix::testing::waitForLock(s.session);
        s.control.pointer(event);
    }
};

} // namespace

// A footer a program redraws while the user drags over it: while the button is down, output that
// changes the selected cells or erases the screen leaves the selection where the pointer put it;
// what it covers once the button comes up is what later output is judged against, and what a copy
// gives once that output ended it. The same for output parsed on the GUI thread.
TEST(SelectionUnderOutput, ASelectionStillBeingMadeStaysUntilTheButtonComesUp)
{
    const std::string footer = "\x1b[24;1H  ? for shortcuts";
    struct Case {
        const char* what;
        const char* whileDragging;
        const char* selectedOnRelease;
    };
    const Case cases[] = {
        {"a selected letter changed", "\x1b[24;5HF", "For shortcuts"},
        {"the footer erased and written again otherwise", "\x1b[24;1H\x1b[2K  ! FOR SHORTCUTS", "FOR SHORTCUTS"},
        {"the screen erased and the footer written again", "\x1b[2J\x1b[24;1H  ? for shortcuts", "for shortcuts"},
        {"the screen erased", "\x1b[2J", ""},
    };
    for (const bool onGuiThread : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << (onGuiThread ? ", parsed on the GUI thread" : ""));
        Stream s;
        s.onGuiThread = onGuiThread;
        Pointer pointer{s};
        s.print(footer);
        pointer.send(PointerEvent::Kind::press, {4, 23});
        pointer.send(PointerEvent::Kind::drag, {10, 23});
        s.print(c.whileDragging);
        EXPECT_TRUE(s.selectionActive());
        pointer.send(PointerEvent::Kind::drag, {17, 23});
        s.print(c.whileDragging);
        EXPECT_TRUE(s.selectionActive());
        pointer.send(PointerEvent::Kind::release, {17, 23});
        ASSERT_TRUE(s.selectionActive());
        EXPECT_EQ(s.copied(), c.selectedOnRelease);
        EXPECT_EQ(s.selectedRange(), (std::pair{Position{4, 23}, Position{17, 23}}));

        // Made: the same text written again leaves it, a changed letter ends it.
        s.print(std::string("\x1b[24;1H\x1b[2K") + (*c.selectedOnRelease ? "    " : "") + c.selectedOnRelease);
        EXPECT_TRUE(s.selectionActive());
        s.print("\x1b[24;7HX");
        EXPECT_FALSE(s.selectionActive());
        EXPECT_EQ(s.toCopy(), c.selectedOnRelease) << "what was highlighted as the button came up";
    }
}

// Everything selected while an agent streams: a transcript, then a status line it rewrites as it
// writes each new line above it. Select all takes the lines there are when asked; output that
// rewrites them, scrolls them or drops the oldest from the scroll-back leaves it on those lines,
// as they read now; lines that come after are not in it.
TEST(SelectionUnderOutput, SelectAllStaysOnTheLinesThereWereWhenAsked)
{
    // One tick: the status line erased, a line written in its place, the status line below it.
    const auto tick = [](int n) {
        return "\r\x1b[2K" + Stream::lines("more", n, 1) + "  * thinking " + std::to_string(n + 1);
    };
    struct Case {
        const char* what;
        int transcript;
        // The first line the ring still holds when asked, and once the ticks were written.
        int firstAsked;
        int ticks;
        const char* firstLine;
    };
    const Case cases[] = {
        {"the screen not yet full", 10, 0, 3, "line 0"},
        {"the transcript in the scroll-back", 60, 0, 3, "line 0"},
        {"the oldest lines leaving the scroll-back", 150, 27, 20, "line 47"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        s.print(Stream::lines("line", 0, c.transcript) + "  * thinking 0");
        {
            const auto held = corvix::testing::waitForLock(s.session);
            s.control.selectAll();
        }
        std::string asked;
        for (int i = c.firstAsked; i < c.transcript; ++i) asked += "line " + std::to_string(i) + "\n";
        ASSERT_EQ(s.copied(), asked + "  * thinking 0");

        std::string ticks;
        for (int n = 0; n < c.ticks; ++n) ticks += tick(n);
        s.print(ticks);
        ASSERT_TRUE(s.selectionActive());
        // The status line's row holds the first line written since; the rest came after.
        const std::string now = asked.substr(asked.find(std::string(c.firstLine) + "\n")) + "more 0";
        EXPECT_EQ(s.copied(), now);
        EXPECT_EQ(s.selectedRange().first, (Position{0, 0}));
    }
}

// A footer under a scroll region at the top of the screen (rows 1 to 20), lines scrolling in the
// region above it: a selection on the footer stays, as one on a line of the region stays on its
// text; one across the region's bottom and the footer ends, its rows coming apart. With the ring
// not full the new lines push the footer further into the ring; a full ring drops its oldest.
TEST(SelectionUnderOutput, AFooterUnderAScrollRegionKeepsItsSelectionWhileTheRegionScrolls)
{
    struct Case {
        const char* what;
        // Lines printed first; -1: the alternate screen shown instead (it has no scroll-back).
        int before;
        int startScreenRow;
        int endScreenRow;
        const char* text;
        bool kept;
    };
    const Case cases[] = {
        {"on the footer, the ring not full", 0, 21, 21, "for shortcuts", true},
        {"on the footer, the alternate screen", -1, 21, 21, "for shortcuts", true},
        {"on the footer, the ring full", 150, 21, 21, "for shortcuts", true},
        {"on two footer rows, the ring full", 150, 21, 22, "for shortcuts\n  tokens", true},
        {"on a line of the region, the ring not full", 0, 18, 18, "on 18", true},
        {"on a line of the region, the ring full", 150, 18, 18, "on 18", true},
        {"across the region's bottom and the footer", 0, 19, 21, "", false},
        {"across the region's bottom and the footer, the ring full", 150, 19, 21, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        if (c.before > 0) s.print(Stream::lines("line", 0, c.before));
        if (c.before < 0) s.print("\x1b[?1049h");
        std::string region = "\x1b[2J\x1b[1;20r\x1b[1;1H";
        for (int i = 0; i < 20; ++i) region += "\x1b[" + std::to_string(i + 1) + ";1Hregion " + std::to_string(i);
        s.print(region + "\x1b[22;1H  ? for shortcuts\x1b[23;1H  tokens 12\x1b[20;1H");
        int yBase = 0;
        {
            const auto held = corvix::testing::waitForLock(s.session);
            yBase = s.session.terminal().buffer().yBase();
        }
        const Position start{4, yBase + c.startScreenRow};
        const Position end{c.endScreenRow == 22 ? 8 : 17, yBase + c.endScreenRow};
        s.select(start, end);
        if (c.kept) {
            ASSERT_EQ(s.copied(), c.text);
        }

        s.print("\r\n" + Stream::lines("more", 0, 30));
        EXPECT_EQ(s.selectionActive(), c.kept);
        EXPECT_EQ(s.copied(), c.text);
        if (!c.kept) continue;
        // Its lines' rows on the screen: the footer's stay, the region's went up with their text.
        int yBaseNow = 0;
        {
            const auto held = corvix::testing::waitForLock(s.session);
            yBaseNow = s.session.terminal().buffer().yBase();
        }
        const bool onFooter = c.startScreenRow >= 20;
        const int movedUp = onFooter ? 0 : 31;
        const auto [startNow, endNow] = s.selectedRange();
        EXPECT_EQ(startNow.row - yBaseNow, c.startScreenRow - movedUp);
        EXPECT_EQ(endNow.row - yBaseNow, c.endScreenRow - movedUp);
    }
}

// A block of an agent's answer, "answer two" to "answer" selected, and the program drawing its
// block again: where it writes the same text, in place or a few rows away, the selection stays on
// that text; where the text is gone, it ends. Either way a copy gives what was highlighted.
TEST(SelectionUnderOutput, AProgramRedrawingTheSelectedTextLeavesTheSelectionOnIt)
{
    const std::string block = "answer one\r\nanswer two\r\nanswer three";
    const std::string footer = "\x1b[24;1H  ? for shortcuts";
    struct Case {
        const char* what;
        // The selection's end: "answer" on the next row, or that row to its end.
        Position end;
        std::string output;
        bool kept;
        int moved;
    };
    const Case cases[] = {
        {"erased and written again in place", {6, 6}, "\x1b[5;1H\x1b[J" + block + footer, true, 0},
        {"the screen erased and written again", {6, 6}, "\x1b[2J\x1b[5;1H" + block + footer, true, 0},
        {"the block a row higher", {6, 6}, "\x1b[4;1H\x1b[J" + block + footer, true, -1},
        {"the block two rows lower", {6, 6}, "\x1b[5;1H\x1b[J\r\n\r\n" + block + footer, true, 2},
        {"the screen scrolled by a line feed at its bottom", {6, 6}, "\x1b[24;1H\n", true, 0},
        {"its last line growing", {80, 6}, "\x1b[7;13H and more", true, 0},
        {"a selected word changed", {6, 6}, "\x1b[6;8HTWO", false, 0},
        {"the block rewritten with other text", {6, 6}, "\x1b[5;1H\x1b[Jother one\r\nother two" + footer, false, 0},
        {"the block erased", {6, 6}, "\x1b[5;1H\x1b[J", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        s.print("\x1b[1;1Hheader\x1b[5;1H" + block + footer);
        s.select({0, 5}, c.end);
        const std::string highlighted = c.end.col == 80 ? "answer two\nanswer three" : "answer two\nanswer";
        ASSERT_EQ(s.copied(), highlighted);

        s.print(c.output);
        EXPECT_EQ(s.selectionActive(), c.kept);
        EXPECT_EQ(s.toCopy(), highlighted);
        if (!c.kept) continue;
        const auto [start, end] = s.selectedRange();
        EXPECT_EQ(start, (Position{0, 5 + c.moved}));
        EXPECT_EQ(end.row, c.end.row + c.moved);
        EXPECT_EQ(s.copied().substr(0, highlighted.size()), highlighted) << "the highlight is on the same text";
    }
}

// An agent streaming its answer above its input box and footer, the way it draws: back to the top
// of its last frame, the line it completed written there, then the frame again one line longer,
// each row erased first: the screen scrolls by one each time, the answer's lines keep their rows
// in the buffer and the box and footer move down one. A selection on any of them stays on its
// text, and never on the rows it leaves.
TEST(SelectionUnderOutput, ASelectionFollowsItsTextAsAnAgentStreams)
{
    const auto frame = [](int first) {
        std::string out;
        for (int i = first; i < first + 2; ++i) out += "\x1b[2Kanswer line " + std::to_string(i) + "\r\n";
        for (const char* row : {"", "+----------+", "| > prompt |", "+----------+"}) out += std::string("\x1b[2K") + row + "\r\n";
        return out + "\x1b[2K  ? for shortcuts";
    };
    const auto tick = [&frame](int k) {
        return "\r\x1b[6A\x1b[2Kanswer line " + std::to_string(k) + "\r\n" + frame(k + 1);
    };
    struct Case {
        const char* what;
        int screenRow;
        int firstCol;
        int endCol;
        const char* text;
        // Screen rows it goes up by per line streamed.
        int upEachTick;
    };
    const Case cases[] = {
        {"the footer", 23, 4, 17, "for shortcuts", 0},
        {"the box", 21, 4, 10, "prompt", 0},
        {"an answer line", 18, 0, 13, "answer line 1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        s.print(Stream::lines("history", 0, 30) + frame(0));
        const auto yBase = [&s] {
            const auto held = corvix::testing::waitForLock(s.session);
            return s.session.terminal().buffer().yBase();
        };
        s.select({c.firstCol, yBase() + c.screenRow}, {c.endCol, yBase() + c.screenRow});
        ASSERT_EQ(s.copied(), c.text);
        for (int k = 0; k < 5; ++k) {
            s.print(tick(k));
            EXPECT_TRUE(s.selectionActive()) << "tick " << k;
            if (!s.selectionActive()) break;
            EXPECT_EQ(s.copied(), c.text) << "tick " << k;
            EXPECT_EQ(s.selectedRange().first.row - yBase(), c.screenRow - c.upEachTick * (k + 1)) << "tick " << k;
        }
    }
}

// What the user highlighted stays theirs to copy once output ended the highlight, until they make
// another or dismiss it (a click, select none). One still being made copies what it covers. The
// same whether the output was parsed on the session's own thread or on the GUI thread.
TEST(SelectionUnderOutput, WhatWasHighlightedIsCopiedUntilTheUserMakesOrDismissesAnother)
{
    struct Case {
        const char* what;
        std::function<void(Stream&, Pointer&)> user;
        const char* copied;
    };
    const Case cases[] = {
        {"nothing more", [](Stream&, Pointer&) {}, "beta gamma"},
        // A key ends a highlight; with none shown it ends nothing.
        {"a key went down", [](Stream& s, Pointer&) { s.locked([&] { s.control.typed(std::nullopt, true); }); },
         "beta gamma"},
        {"a click elsewhere",
         [](Stream&, Pointer& p) {
             p.send(PointerEvent::Kind::press, {0, 5});
             p.send(PointerEvent::Kind::release, {0, 5});
         },
         ""},
        {"select none", [](Stream& s, Pointer&) { s.locked([&] { s.control.selectNone(); }); }, ""},
        {"another selection made",
         [](Stream&, Pointer& p) {
             p.send(PointerEvent::Kind::press, {0, 1});
             p.send(PointerEvent::Kind::drag, {5, 1});
             p.send(PointerEvent::Kind::release, {5, 1});
         },
         "delta"},
    };
    for (const bool onGuiThread : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << (onGuiThread ? ", parsed on the GUI thread" : ""));
        Stream s;
        s.onGuiThread = onGuiThread;
        Pointer pointer{s};
        s.print("alpha beta gamma\r\ndelta epsilon\r\n");
        pointer.send(PointerEvent::Kind::press, {6, 0});
        pointer.send(PointerEvent::Kind::drag, {12, 0});
        EXPECT_EQ(s.toCopy(), "beta g") << "while the button is down, what it covers";
        pointer.send(PointerEvent::Kind::drag, {16, 0});
        pointer.send(PointerEvent::Kind::release, {16, 0});
        s.print("\x1b[1;1H\x1b[2Kalpha BETA GAMMA");
        ASSERT_FALSE(s.selectionActive());
        ASSERT_EQ(s.toCopy(), "beta gamma");
        c.user(s, pointer);
        EXPECT_EQ(s.toCopy(), c.copied);
    }
}
