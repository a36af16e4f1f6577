/*
 * Checks the editing commands (line insert, delete and scroll, character insert and delete, column
 * insert and delete, and repeat) on a Screen helper that places the cursor and sets the region and
 * margins by writing the buffer directly. Rows are labelled "r<row>" or filled with distinct
 * letters or digits, so any shift of lines or cells shows in a plain text dump. The last tests
 * compare the terminal with a vector-of-strings model of the screen and scroll-back, driven by a
 * seeded pseudo-random command stream. They also check that the parser's result does not depend on
 * how the input is cut into chunks.
 */
#include "terminal/engine/Terminal.hpp"
#include "terminal/screen/Log.hpp"
#include "terminal/selection/SelectionService.hpp"

#include "support/ChunkSplit.hpp"
#include "support/Options.hpp"
#include "support/RecordingDelegate.hpp"
#include "support/ScreenDump.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace corvix;
using corvix::test::dumpRow;
using corvix::test::dumpScreen;
using corvix::test::RecordingDelegate;

namespace {

// Palette index 1, the colour that SGR 41 sets as background and that the erase checks expect.
const Attribute::Color kAnsiRed = Attribute::Color::ansi256(1);

// Builds an attribute with only the background set, which is the form expected for blanks left by
// erase-type commands.
Attribute background(Attribute::Color bg)
{
    Attribute a;
    a.bg = bg;
    return a;
}

// A small screen whose rows can be labelled, with direct setters for what other commands
// (cursor positioning, DECSTBM, DECSLRM, modes) would set.
struct Screen {
    RecordingDelegate delegate;
    Terminal t;

    // The scroll-back length defaults to 20 lines.
    Screen(int cols, int rows, int scrollback = 20) : t(&delegate, options(cols, rows, scrollback)) {}

    // Only columns, rows and scroll-back are set; every other option keeps its default.
    static TerminalOptions options(int cols, int rows, int scrollback)
    {
        TerminalOptions o;
        o.cols = cols;
        o.rows = rows;
        o.scrollback = scrollback;
        return o;
    }

    Buffer& b() { return t.buffer(); }
    BufferLine& line(int row) { return *t.getLine(row); }
    CharData cell(int col, int row) { return line(row)[col]; }
    // Places the cursor by writing x and y on the buffer, without feeding a positioning sequence.
    void at(int col, int row)
    {
        b().setX(col);
        b().setY(row);
    }
    // Rows are zero-based and inclusive: region(2, 10) on 12 rows leaves rows 0, 1 and 11 outside.
    void region(int top, int bottom)
    {
        b().setScrollTop(top);
        b().setScrollBottom(bottom);
    }
    void margins(int left, int right)
    {
        // Both the terminal's flag and the active buffer's flag are turned on; the margins are
        // zero-based, inclusive columns.
        t.marginMode = b().marginMode = true;
        b().setMarginLeft(left);
        b().setMarginRight(right);
    }
    // Row r reads "r<r>".
    void label()
    {
        // Each label is printed from column 0 of its row, and the cursor is sent home afterwards,
        // so a test starts from (0, 0) unless it moves the cursor.
        for (int r = 0; r < t.rows; r++) {
            at(0, r);
            t.feed("r" + std::to_string(r));
        }
        at(0, 0);
    }
    // Every row's text, blank rows as ".", separated by blanks.
    std::string rows()
    {
        std::string out;
        for (int r = 0; r < t.rows; r++) {
            std::string text = dumpRow(t, r);
            out += (r ? " " : "") + (text.empty() ? std::string(".") : text);
        }
        return out;
    }
    // The serials are sorted, so the check compares only the set of line objects on screen, not
    // their order.
    std::vector<uint64_t> serials()
    {
        std::vector<uint64_t> s;
        for (int r = 0; r < t.rows; r++) s.push_back(line(r).serial());
        std::sort(s.begin(), s.end());
        return s;
    }
};

} // namespace

// ---- Lines: IL, DL, SU, SD --------------------------------------------------------------------

struct LineCase {
    const char* input;
    int cursorRow;
    const char* expected;
};

// The region is rows 2..10. For example, "\x1b[2L" on row 4 inserts blanks at rows 4 and 5, moves
// r4..r8 down and drops r9 and r10 off the region's bottom. A count of 0 acts as 1, and SU and SD
// scroll the region wherever the cursor is.
TEST(TerminalEdit, LineCommandsInsideRegionTwoToTen)
{
    const LineCase cases[] = {
        {"\x1b[2L", 4, "r0 r1 r2 r3 . . r4 r5 r6 r7 r8 r11"},
        {"\x1b[L", 10, "r0 r1 r2 r3 r4 r5 r6 r7 r8 r9 . r11"},
        {"\x1b[0L", 2, "r0 r1 . r2 r3 r4 r5 r6 r7 r8 r9 r11"},
        {"\x1b[99L", 4, "r0 r1 r2 r3 . . . . . . . r11"},
        {"\x1b[3L", 0, "r0 r1 r2 r3 r4 r5 r6 r7 r8 r9 r10 r11"}, // above the region
        {"\x1b[3L", 11, "r0 r1 r2 r3 r4 r5 r6 r7 r8 r9 r10 r11"}, // below the region
        {"\x1b[2M", 4, "r0 r1 r2 r3 r6 r7 r8 r9 r10 . . r11"},
        {"\x1b[65535M", 4, "r0 r1 r2 r3 . . . . . . . r11"},
        {"\x1b[3M", 0, "r0 r1 r2 r3 r4 r5 r6 r7 r8 r9 r10 r11"},
        {"\x1b[2S", 0, "r0 r1 r4 r5 r6 r7 r8 r9 r10 . . r11"},
        {"\x1b[3S", 0, "r0 r1 r5 r6 r7 r8 r9 r10 . . . r11"},
        {"\x1b[3T", 0, "r0 r1 . . . r2 r3 r4 r5 r6 r7 r11"},
        {"\x1b[6L", 2, "r0 r1 . . . . . . r2 r3 r4 r11"},
        {"\x1b[6M", 2, "r0 r1 r8 r9 r10 . . . . . . r11"},
        {"\x1b[?5S", 11, "r0 r1 r7 r8 r9 r10 . . . . . r11"},
        {"\x1b[5 S", 4, "r0 r1 r2 r3 r4 r5 r6 r7 r8 r9 r10 r11"}, // SPD, not a scroll
        {"\x1b[99S", 4, "r0 r1 . . . . . . . . . r11"},
        {"\x1b[2T", 11, "r0 r1 . . r2 r3 r4 r5 r6 r7 r8 r11"},
        {"\x1b[99T", 4, "r0 r1 . . . . . . . . . r11"},
        {"\x1b[>2T", 4, "r0 r1 r2 r3 r4 r5 r6 r7 r8 r9 r10 r11"}, // title-mode reset
    };
    // Each case starts from a fresh labelled screen, so no region or cursor is left over from the
    // case before.
    for (const auto& c : cases) {
        Screen s(10, 12);
        s.label();
        s.region(2, 10);
        s.at(0, c.cursorRow);
        s.t.feed(c.input);
        EXPECT_EQ(s.rows(), c.expected) << c.input << " on row " << c.cursorRow;
    }
}

TEST(TerminalEdit, InsertedLinesAreFreshBlanksInTheCurrentBackgroundAndBreakParagraphs)
{
    Screen s(10, 12);
    s.label();
    // Every row is first marked wrapped, so the rows whose flag is cleared by the insert can be
    // seen.
    for (int r = 0; r < 12; r++) s.line(r).setIsWrapped(true);
    BidiPresentationState odd = BidiPresentationState::defaultState();
    odd.fallbackDirection = BidiDirection::rightToLeft;
    s.line(4).setBidiState(odd);
    s.line(4).setRenderMode(BufferLine::RenderLineMode::doubleWidth);
    s.region(2, 10);
    s.at(3, 4);
    // SGR 41 is set before IL, so the inserted blanks are expected to carry the red background.
    s.t.feed("\x1b[41m\x1b[2L");

    for (int r : {4, 5}) {
        const BufferLine& blank = s.line(r);
        EXPECT_FALSE(blank.isWrapped()) << r;
        EXPECT_EQ(blank.bidiState(), s.b().defaultBidiState) << r;
        EXPECT_EQ(blank.renderMode(), BufferLine::RenderLineMode::single) << r;
        EXPECT_EQ(blank.count(), 10);
        for (const CharData& cell : blank.getData()) {
            EXPECT_EQ(cell.code, 0);
            EXPECT_EQ(cell.attribute, background(kAnsiRed));
        }
    }
    // The first moved line and the line below the region no longer continue a paragraph; the
    // moved lines keep their own state.
    EXPECT_FALSE(s.line(6).isWrapped());
    EXPECT_FALSE(s.line(11).isWrapped());
    EXPECT_TRUE(s.line(7).isWrapped());
    EXPECT_EQ(s.line(6).bidiState(), odd);
    EXPECT_EQ(s.line(6).renderMode(), BufferLine::RenderLineMode::doubleWidth);
    // The insert leaves the cursor where it was, column 3 included.
    EXPECT_EQ(s.t.getCursorLocation(), std::make_pair(3, 4));
}

TEST(TerminalEdit, ScrollUpAndDownBlankWithThePlainAttribute)
{
    // Although SGR 41 is active, the blank row left by SU (at the bottom, row 5) and by SD (at the
    // top, row 0) carries the default attribute; seq[2] tells the two apart.
    for (const char* seq : {"\x1b[S", "\x1b[T"}) {
        Screen s(10, 6);
        s.label();
        s.t.feed("\x1b[41m");
        s.t.feed(seq);
        const int blankRow = seq[2] == 'S' ? 5 : 0;
        for (const CharData& cell : s.line(blankRow).getData()) EXPECT_EQ(cell.attribute, Attribute{}) << seq;
    }
}

TEST(TerminalEdit, RegionScrollsBreakParagraphsAtTheBlockEdges)
{
    struct Case {
        const char* input;
        std::vector<int> unwrapped; // rows 0..11 all start wrapped
    };
    const Case cases[] = {
        {"\x1b[2S", {2, 9, 10, 11}},     // region top, the two new blanks, the line below
        {"\x1b[2T", {2, 3, 4, 11}},      // region top, the new blank, the first moved line, below
        {"\x1b[20T", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const auto& c : cases) {
        Screen s(10, 12);
        s.label();
        // Every row starts wrapped, so the unwrapped list names exactly the rows whose flag the
        // scroll cleared.
        for (int r = 0; r < 12; r++) s.line(r).setIsWrapped(true);
        s.region(2, 10);
        s.t.feed(c.input);
        std::vector<int> unwrapped;
        for (int r = 0; r < 12; r++)
            if (!s.line(r).isWrapped()) unwrapped.push_back(r);
        EXPECT_EQ(unwrapped, c.unwrapped) << c.input;
    }
}

TEST(TerminalEdit, LineShiftsReuseTheRegionsLineObjects)
{
    // Every full-width line shift keeps the same set of line objects on the screen: the lines
    // pushed out of the region come back as the blanks instead of new allocations.
    for (const char* seq : {"\x1b[3L", "\x1b[3M", "\x1b[3S", "\x1b[3T", "\x1b[40L", "\x1b[40M"}) {
        Screen s(10, 12);
        s.label();
        s.region(2, 9);
        s.at(0, 3);
        // The serials are taken after the region and cursor are set, just before the command.
        const auto before = s.serials();
        s.t.feed(seq);
        EXPECT_EQ(s.serials(), before) << seq;
    }
}

TEST(TerminalEdit, LineShiftOnAFullRingWithScrollBack)
{
    // 6 rows and 4 lines of scroll-back, filled past capacity so the ring has wrapped round.
    Screen s(10, 6, 4);
    // Twenty-one lines through 6 rows plus 4 lines of scroll-back fill the ring, so its slots have
    // wrapped round when the shifts run.
    for (int i = 0; i < 20; i++) s.t.feed("L" + std::to_string(i) + "\r\n");
    s.t.feed("L20");
    ASSERT_EQ(s.b().lines().count(), s.b().lines().maxLength());
    const int linesTop = s.b().linesTop;
    EXPECT_EQ(s.rows(), "L15 L16 L17 L18 L19 L20");

    s.at(0, 1);
    // At row 1, IL 2 pushes L19 and L20 off the screen's bottom; the later DL pulls the lines
    // below up one row and leaves the last row blank.
    s.t.feed("\x1b[2L");
    EXPECT_EQ(s.rows(), "L15 . . L16 L17 L18");
    s.t.feed("\x1b[M");
    EXPECT_EQ(s.rows(), "L15 . L16 L17 L18 .");
    // SU 2 with the default region drops L15 and the blank row from the screen, but, as checked
    // below, does not push them into the scroll-back.
    s.t.feed("\x1b[2S");
    EXPECT_EQ(s.rows(), "L16 L17 L18 . . .");
    // Scrolling the screen's own lines keeps the scroll-back as it was.
    EXPECT_EQ(s.b().linesTop, linesTop);
    EXPECT_EQ(s.b().yBase(), 4);
    EXPECT_EQ(s.b().lines()[0].translateToString(true), "L11");
}

TEST(TerminalEdit, MarginRestrictedLineCommandsMoveOnlyTheMarginColumns)
{
    struct Case {
        const char* input;
        int col, row;
        std::vector<std::string> expected; // rows 3..11
    };
    // Row r is filled with the letter 'a' + r in all 30 columns.
    const std::string C(10, 'c'), D(10, 'd'), E(10, 'e'), F(10, 'f'), G(10, 'g'), H(10, 'h'), I(10, 'i'),
        J(10, 'j'), K(10, 'k'), L(10, 'l'), B(10, ' ');
    // Builds a 30-column row from ten outside cells, ten margin cells and ten outside cells again,
    // matching margins 10..19.
    auto row = [](const std::string& outside, const std::string& inside) { return outside + inside + outside; };
    const Case cases[] = {
        // DL on row 4, column 12: columns 10-19 of rows 5-10 move up, row 10's become blank.
        {"\x1b[M", 12, 4,
         {row(D, D), row(E, F), row(F, G), row(G, H), row(H, I), row(I, J), row(J, K), row(K, B), row(L, L)}},
        // IL on row 4: the margin columns move down inside 4-10.
        {"\x1b[2L", 12, 4,
         {row(D, D), row(E, B), row(F, B), row(G, E), row(H, F), row(I, G), row(J, H), row(K, I), row(L, L)}},
        // With the cursor column outside the margins nothing moves.
        {"\x1b[M", 5, 4,
         {row(D, D), row(E, E), row(F, F), row(G, G), row(H, H), row(I, I), row(J, J), row(K, K), row(L, L)}},
        // SU ignores the cursor: the whole region 2-10 scrolls between the margins.
        {"\x1b[S", 0, 0,
         {row(D, E), row(E, F), row(F, G), row(G, H), row(H, I), row(I, J), row(J, K), row(K, B), row(L, L)}},
        {"\x1b[T", 0, 0,
         {row(D, C), row(E, D), row(F, E), row(G, F), row(H, G), row(I, H), row(J, I), row(K, J), row(L, L)}},
    };
    for (const auto& c : cases) {
        Screen s(30, 12);
        // Row r holds 30 copies of 'a' + r, so each moved cell shows where it came from.
        for (int r = 0; r < 12; r++) {
            s.at(0, r);
            s.t.feed(std::string(30, char('a' + r)));
        }
        s.region(2, 10);
        s.margins(10, 19);
        s.at(c.col, c.row);
        s.t.feed(c.input);
        // Row 0 is above the region and must never change.
        EXPECT_EQ(dumpRow(s.t, 0), std::string(30, 'a')) << c.input;
        for (int r = 3; r < 12; r++) {
            std::string got;
            for (int col = 0; col < 30; col++) {
                // A cell with code 0 is shown as a space, so blanked margin cells compare equal to
                // the ' ' cells in B.
                int32_t code = s.cell(col, r).code;
                got += code ? char(code) : ' ';
            }
            EXPECT_EQ(got, c.expected[size_t(r - 3)]) << c.input << " row " << r;
        }
    }
}

TEST(TerminalEdit, SelectionsFollowRegionScrollsAndDropOnMarginScrolls)
{
    Screen s(20, 12);
    s.label();
    s.region(2, 10);
    // The selection spans rows 6..7 inside region rows 2..10, so a full-width SU 2 should move it
    // to rows 4..5.
    auto sel = std::make_shared<SelectionService>(s.t);
    s.t.registerSelection(sel);
    sel->start = {0, 6};
    sel->end = {3, 7};
    sel->setActive(true);

    s.t.feed("\x1b[2S");
    EXPECT_TRUE(sel->active());
    EXPECT_EQ(sel->start, (Position{0, 4}));
    EXPECT_EQ(sel->end, (Position{3, 5}));

    // Margins 0..9 on a 20-column screen make the next scroll move only part of each row, and the
    // selection is then expected to be dropped.
    s.margins(0, 9);
    s.t.feed("\x1b[2S");
    EXPECT_FALSE(sel->active());
}

// ---- Characters: ICH, DCH ---------------------------------------------------------------------

namespace {

// Returns "0123456789" repeated up to n characters, so the digit at column c is c % 10.
std::string digits(int n)
{
    std::string s;
    for (int i = 0; i < n; i++) s += char('0' + i % 10);
    return s;
}

} // namespace

// On 80 columns, printing the 80 digits leaves the cursor in the pending-wrap column of row 0. Col
// -1 keeps it there. The expected strings stop at the last non-blank cell. For example, ICH 2 at
// column 12 between margins 10..19 blanks columns 12..13, moves 12..17 to 14..19, and loses the
// two digits that stood at 18 and 19.
TEST(TerminalEdit, InsertAndDeleteCharacters)
{
    struct Case {
        const char* name;
        int col; // -1: the pending-wrap column after printing the whole line
        bool margins;
        const char* input;
        std::string expected;
    };
    const std::string line = digits(80);
    const Case cases[] = {
        {"CSI 4 @ at column 7", 7, false, "\x1b[4@", line.substr(0, 7) + "    " + line.substr(7, 69)},
        {"CSI @ inserts one", 0, false, "\x1b[@", " " + line.substr(0, 79)},
        {"a huge count blanks to the end", 5, false, "\x1b[65535@", line.substr(0, 5)},
        {"CSI @ in the pending-wrap column inserts at 0", -1, false, "\x1b[@", " " + line.substr(0, 79)},
        {"CSI 3 P at column 7", 7, false, "\x1b[3P", line.substr(0, 7) + line.substr(10)},
        {"CSI 0 P deletes one", 0, false, "\x1b[0P", line.substr(1)},
        {"a huge DCH count clears to the end", 75, false, "\x1b[65535P", line.substr(0, 75)},
        {"CSI P in the pending-wrap column does nothing", -1, false, "\x1b[P", line},
        {"ICH between margins 10-19", 12, true, "\x1b[2@",
         line.substr(0, 12) + "  " + line.substr(12, 6) + line.substr(20)},
        {"DCH between margins 10-19, count cut at the margin", 12, true, "\x1b[50P",
         line.substr(0, 12) + "        " + line.substr(20)},
        {"ICH left of the margins does nothing", 5, true, "\x1b[2@", line},
        {"DCH right of the margins does nothing", 25, true, "\x1b[2P", line},
    };
    for (const auto& c : cases) {
        Screen s(80, 3);
        s.t.feed(line);
        if (c.col >= 0) s.at(c.col, 0);
        // This guards that printing the full line did not wrap to row 1, so every case edits row
        // 0.
        ASSERT_EQ(s.b().y(), 0) << c.name;
        if (c.margins) s.margins(10, 19);
        s.t.feed(c.input);
        EXPECT_EQ(dumpRow(s.t, 0), c.expected) << c.name;
    }
}

TEST(TerminalEdit, CharacterShiftsLeaveEraseCellsAndMarkTheRow)
{
    // The erase cells are expected at columns 3..4 after ICH 2 and at 8..9 after DCH 2; seq[3]
    // tells which command ran.
    for (const char* seq : {"\x1b[2@", "\x1b[2P"}) {
        Screen s(10, 3);
        s.t.feed("abcdefghij");
        s.at(3, 1);
        // SGR 1;41 makes the current attribute bold with a red background; the blanks are expected
        // to keep the background and drop the bold.
        s.t.feed("\x1b[1;41m");
        s.at(3, 0);
        s.t.clearUpdateRange();
        s.t.feed(seq);
        const int blankCol = seq[3] == '@' ? 3 : 8;
        for (int col : {blankCol, blankCol + 1}) {
            EXPECT_EQ(s.cell(col, 0).code, 0) << seq;
            EXPECT_EQ(s.cell(col, 0).attribute, background(kAnsiRed)) << seq; // no bold: the erase attribute
        }
        // Only row 0 is expected in the update range after the shift.
        EXPECT_EQ(s.t.getUpdateRange(), std::make_optional(std::make_pair(0, 0))) << seq;
    }
}

TEST(TerminalEdit, InsertModePushingAWideCharacterOffTheEdgeLeavesTheCurrentBackground)
{
    Screen s(10, 3);
    // The cell size check below makes sure the wide character takes two columns before insert mode
    // pushes the row right.
    s.t.feed("abcdefgh\xe4\xb8\xad"); // the wide character fills columns 8-9
    ASSERT_EQ(s.cell(8, 0).width, 2);
    s.t.insertMode = s.b().insertMode = true;
    s.at(0, 0);
    // Printing X in insert mode shifts the row right by one, so the wide character at 8..9 no
    // longer fits. Column 9 is expected to hold a single-width blank in the green background set
    // by SGR 42.
    s.t.feed("\x1b[42mX");
    EXPECT_EQ(dumpRow(s.t, 0), "Xabcdefgh");
    const CharData& edge = s.cell(9, 0);
    EXPECT_EQ(edge.code, 0);
    EXPECT_EQ(edge.width, 1);
    EXPECT_EQ(edge.attribute, background(Attribute::Color::ansi256(2)));
}

// ---- Columns: DECIC, DECDC --------------------------------------------------------------------

TEST(TerminalEdit, InsertAndDeleteColumnsInsideTheRegion)
{
    struct Case {
        const char* input;
        int col, row;
        bool margins;
        std::vector<std::string> expected; // rows 0..4
    };
    // Region rows 1..3: the inserted or deleted columns must change only those rows, while rows 0
    // and 4 stay "0123456789".
    const std::string row = "0123456789";
    const Case cases[] = {
        {"\x1b[2'}", 3, 0, false, {row, "012  34567", "012  34567", "012  34567", row}},
        {"\x1b[2'~", 3, 2, false, {row, "01256789  ", "01256789  ", "01256789  ", row}},
        // DECIC does not look at the cursor row; DECDC does.
        {"\x1b[2'}", 3, 4, false, {row, "012  34567", "012  34567", "012  34567", row}},
        {"\x1b[2'~", 3, 4, false, {row, row, row, row, row}},
        {"\x1b[99'~", 3, 2, false, {row, "012       ", "012       ", "012       ", row}},
        {"\x1b['}", 2, 1, true, {row, row, row, row, row}}, // left of the margins
        {"\x1b['}", 5, 1, true, {row, "01234 5679", "01234 5679", "01234 5679", row}},
        {"\x1b['~", 5, 1, true, {row, "01234678 9", "01234678 9", "01234678 9", row}},
    };
    for (const auto& c : cases) {
        Screen s(10, 5);
        for (int r = 0; r < 5; r++) {
            s.at(0, r);
            s.t.feed(row);
            // Rows 1 to 4 are marked wrapped, so the checks below can see that a change clears row
            // 2's flag and leaves row 4's set.
            s.line(r).setIsWrapped(r > 0);
        }
        s.region(1, 3);
        if (c.margins) s.margins(3, 8);
        s.at(c.col, c.row);
        // The blue background set here is what the blank columns should carry.
        s.t.feed("\x1b[44m");
        s.t.feed(c.input);
        for (int r = 0; r < 5; r++) EXPECT_EQ(dumpRow(s.t, r), c.expected[size_t(r)]) << c.input << " row " << r;
        if (c.expected[1] != row) {
            EXPECT_FALSE(s.line(2).isWrapped()) << c.input;
            EXPECT_TRUE(s.line(4).isWrapped()) << c.input;
        }
    }
}

TEST(TerminalEdit, ColumnBlanksAreSpacesInTheCurrentBackground)
{
    for (const char* seq : {"\x1b[2'}", "\x1b[2'~"}) {
        Screen s(10, 3);
        s.t.feed("0123456789");
        s.at(3, 0);
        s.t.feed("\x1b[7;44m");
        s.t.feed(seq);
        // DECIC blanks the cursor column 3 and DECDC blanks the last column 8 of a two-column
        // delete; seq[4] tells which ran.
        const int col = seq[4] == '}' ? 3 : 8;
        EXPECT_EQ(s.cell(col, 0).code, ' ') << seq;
        // The reverse attribute from SGR 7 is expected to be dropped, leaving only the blue
        // background on the blank.
        EXPECT_EQ(s.cell(col, 0).attribute, background(Attribute::Color::ansi256(4))) << seq;
    }
}

TEST(TerminalEdit, CloseBraceWithoutTheQuoteOnlyLogs)
{
    Screen s(10, 3);
    s.t.feed("0123456789");
    s.at(3, 0);
    // The capture collects log lines for the rest of the test, so the first feed must add nothing
    // while silentLog is at its default.
    log::Capture capture;
    s.t.feed("\x1b[1;2}\x1b[#}");
    EXPECT_TRUE(capture.lines().empty()); // silent by default
    s.t.silentLog = false;
    s.t.feed("\x1b[1;2}");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Info: CSI # } not implemented- XTPOPSGR with [1, 2]"});
    EXPECT_EQ(dumpRow(s.t, 0), "0123456789");
}

// ---- REP ----------------------------------------------------------------------------------------

TEST(TerminalEdit, RepeatPrecedingCharacter)
{
    struct Case {
        const char* input;
        const char* expected; // the screen, rows joined by '/', wrapped rows marked '~'
        int cursorX;
    };
    // For "abcdefgh\x1b[4b" the 'h' repeats in columns 8 and 9, wraps, and fills columns 0 and 1
    // of row 1, so the cursor ends at x = 2.
    const Case cases[] = {
        {"ab\x1b[3b", "abbbb//", 5},
        {"ab\x1b[0b", "abb//", 3},
        {"\x1b[3bz", "   z//", 4},                                              // empty cells at column 0
        {"ab\r\x1b[3b", "//", 3},                                               // column 0 after CR
        {"\xe4\xb8\xad\x1b[2b", "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad//", 6},   // the whole wide char
        {"abcdefgh\x1b[4b", "abcdefghhh/~hh/", 2},                              // wraps like printing
        {"a\x1b[65535b", "~aaaaaaaaaa/~aaaaaaaaaa/~a", 1},                      // capped at 2 x 10 x 3
    };
    for (const auto& c : cases) {
        Screen s(10, 3);
        s.t.feed(c.input);
        std::string got;
        corvix::test::DumpOptions o;
        o.wrapMarkers = true;
        for (int r = 0; r < 3; r++) got += (r ? "/" : "") + dumpRow(s.t, r, o);
        EXPECT_EQ(got, c.expected) << c.input;
        EXPECT_EQ(s.b().x(), c.cursorX) << c.input;
    }
}

TEST(TerminalEdit, RepeatCopiesTheCellsOwnAttribute)
{
    Screen s(10, 3);
    // SGR 0 resets the current attribute before REP, so matching the red bold 'b' shows that REP
    // copies the preceding cell's attribute.
    s.t.feed("a\x1b[31;1mb\x1b[0m\x1b[3b");
    for (int col = 1; col < 5; col++) {
        EXPECT_EQ(s.cell(col, 0).code, 'b');
        EXPECT_EQ(s.cell(col, 0).attribute, s.cell(1, 0).attribute) << col;
    }
    EXPECT_NE(s.cell(4, 0).attribute, Attribute{});
}

TEST(TerminalEdit, RepeatNeverWritesOutsideALine)
{
    // Huge counts at the pending-wrap column without autowrap, with margins and in insert mode:
    // every write lands inside the line (a clamped write would log).
    log::Capture capture;
    for (int variant = 0; variant < 4; variant++) {
        Screen s(10, 3);
        s.t.feed("0123456789");
        if (variant == 0) s.t.wraparound = s.b().wraparound = false;
        if (variant == 1) s.margins(2, 6);
        if (variant == 2) s.t.insertMode = s.b().insertMode = true;
        // Variant 3 prints a wide character at the start of row 1, so REP repeats a two-column
        // cell.
        if (variant == 3) s.t.feed("\r\n\xe4\xb8\xad");
        s.t.feed("\x1b[65535b");
        EXPECT_LE(s.b().x(), 10) << variant;
        if (variant == 0) {
            EXPECT_EQ(dumpRow(s.t, 0), "0123456789");
        }
    }
    EXPECT_TRUE(capture.lines().empty());
}

TEST(TerminalEdit, EditingSequencesGiveTheSameScreenForEverySplit)
{
    // The input holds a colon-separated SGR colour, REP, ICH, DCH, IL and SD. With attributes in
    // the dump, the cells' colours must match for every cut as well as the text.
    const std::string input = "abc\x1b[2b\x1b[3D\x1b[2@\x1b[1P\r\n\x1b[38:2::10:20:30mxy\x1b[3b\x1b[L\x1b[2T";
    EXPECT_TRUE(corvix::test::sameForEverySplit(input, [](const corvix::test::Chunks& chunks) {
        Screen s(12, 4);
        for (auto chunk : chunks) s.t.feed(chunk);
        corvix::test::DumpOptions o;
        o.attributes = true;
        return dumpScreen(s.t, o);
    }));
}

namespace {

// The screen and scroll-back as plain lines, moved by the rules of the region commands alone:
// what the ring's slot moves must give, whatever the ring's start and fill.
struct LineModel {
    // The line model holds plain strings, with history oldest first and capped at scrollback
    // lines. top, bottom and y are zero-based rows.
    int rows;
    size_t scrollback;
    std::vector<std::string> history;
    std::vector<std::string> screen;
    int top = 0, bottom, y = 0;

    LineModel(int rowCount, size_t kept) : rows(rowCount), scrollback(kept), screen(size_t(rowCount)), bottom(rowCount - 1) {}

    // Moves rows from..to up by one, n times, clearing the row at "to" each time; n greater than
    // the block's height leaves it all blank.
    void up(int from, int to, int n)
    {
        for (int i = 0; i < n; i++) {
            std::rotate(screen.begin() + from, screen.begin() + from + 1, screen.begin() + to + 1);
            screen[size_t(to)].clear();
        }
    }
    // Moves rows from..to down by one, n times, clearing the row at "from" each time.
    void down(int from, int to, int n)
    {
        for (int i = 0; i < n; i++) {
            std::rotate(screen.begin() + from, screen.begin() + to, screen.begin() + to + 1);
            screen[size_t(from)].clear();
        }
    }
    // A region at the top sends its top line into the scroll-back.
    void lineFeed()
    {
        // A line feed on the region's bottom row scrolls the region. On the last row below the
        // region it neither moves nor scrolls, matching the cursor tests.
        if (y == bottom) {
            if (top == 0) {
                history.push_back(screen[0]);
                if (history.size() > scrollback) history.erase(history.begin());
            }
            up(top, bottom, 1);
        } else if (y < rows - 1) {
            y++;
        }
    }
    void reverseIndex()
    {
        // RI on the region's top row scrolls the region down; elsewhere it moves up unless the
        // cursor is already on row 0.
        if (y == top)
            down(top, bottom, 1);
        else if (y > 0)
            y--;
    }
};

} // namespace

TEST(TerminalEdit, RegionCommandsMatchAPlainLineModel)
{
    // Regions scrolled up and down by line feeds, reverse index, SU and SD; lines inserted and
    // deleted inside regions and with the cursor outside them; regions at the top, which send
    // lines into the scroll-back, and the whole screen; with a scroll-back that fills and one
    // that does not. The ring's slots wrap round as the scroll-back fills, so the moves cross the
    // end of the slots too. Checked after every command.
    constexpr int kCols = 20, kRows = 8;
    // A scroll-back of 6 fills and wraps the ring many times over the 800 steps; 1000 is not
    // reached, so the ring is never full.
    for (const size_t scrollback : {size_t{6}, size_t{1000}}) {
        LineModel model(kRows, scrollback);
        struct Step {
            std::string input;
            std::vector<std::string> screen, history;
        };
        std::vector<Step> steps;
        // A fixed seed and a linear congruential step make the command stream the same on every
        // run. next(n) drops the low 8 bits before taking the remainder.
        uint32_t state = 7;
        const auto next = [&state](uint32_t n) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % n;
        };
        int label = 0;
        for (int op = 0; op < 800; op++) {
            std::string input;
            switch (next(12)) {
            case 0: {
                // A region, at the top a third of the time.
                const int top = next(3) == 0 ? 0 : int(next(kRows - 1));
                const int bottom = top + 1 + int(next(uint32_t(kRows - top - 1)));
                input = "\x1b[" + std::to_string(top + 1) + ";" + std::to_string(bottom + 1) + "r";
                model.top = top;
                model.bottom = bottom;
                // DECSTBM homes the cursor, so the model's y goes to row 0 as well.
                model.y = 0;
                break;
            }
            case 1:
                input = "\x1b[r";
                model.top = 0;
                model.bottom = kRows - 1;
                model.y = 0;
                break;
            case 2:
                model.y = int(next(kRows));
                input = "\x1b[" + std::to_string(model.y + 1) + "H";
                break;
            case 3:
            case 4:
            case 5: {
                const std::string text = "L" + std::to_string(label++);
                // CR and EL clear the cursor's row before the label is printed, so the row reads
                // exactly as the label the model stores.
                input = "\r\x1b[K" + text;
                model.screen[size_t(model.y)] = text;
                break;
            }
            case 6:
            case 7:
                // Often from the region's bottom, as a pager going forward.
                if (next(2)) {
                    model.y = model.bottom;
                    input = "\x1b[" + std::to_string(model.y + 1) + "H";
                }
                for (int n = int(next(3)) + 1; n > 0; n--) {
                    input += "\n";
                    model.lineFeed();
                }
                break;
            case 8:
                if (next(2)) {
                    model.y = model.top;
                    input = "\x1b[" + std::to_string(model.y + 1) + "H";
                }
                input += "\x1bM";
                model.reverseIndex();
                break;
            case 9:
            case 10: {
                const int n = int(next(3)) + 1;
                const bool insert = next(2);
                input = "\x1b[" + std::to_string(n) + (insert ? "L" : "M");
                // IL and DL act only with the cursor inside the region, and never move more rows
                // than lie between the cursor and the region's bottom.
                if (model.y >= model.top && model.y <= model.bottom) {
                    const int count = std::min(n, model.bottom - model.y + 1);
                    if (insert)
                        model.down(model.y, model.bottom, count);
                    else
                        model.up(model.y, model.bottom, count);
                }
                break;
            }
            case 11: {
                const int n = int(next(3)) + 1;
                const bool down = next(2);
                input = "\x1b[" + std::to_string(n) + (down ? "T" : "S");
                // SU and SD ignore the cursor, and their count is capped at the region's height.
                const int count = std::min(n, model.bottom - model.top + 1);
                if (down)
                    model.down(model.top, model.bottom, count);
                else
                    model.up(model.top, model.bottom, count);
                break;
            }
            }
            steps.push_back({input, model.screen, model.history});
        }
        // With a scroll-back of 6 the history must have filled exactly, and both runs must have
        // sent more than five lines into history, so the ring's wrapping is really exercised.
        ASSERT_EQ(model.history.size(), scrollback == 6 ? size_t{6} : model.history.size());
        ASSERT_GT(model.history.size(), size_t{5});
        for (const bool byteByByte : {false, true}) {
            Screen s(kCols, kRows, int(scrollback));
            const char* how = byteByByte ? " byte by byte" : " whole";
            for (size_t i = 0; i < steps.size(); i++) {
                if (byteByByte) {
                    // Feeding one byte at a time sends every sequence through the parser's general
                    // path.
                    for (char c : steps[i].input) s.t.feed(std::string(1, c));
                } else {
                    s.t.feed(steps[i].input);
                }
                std::vector<std::string> screen, history;
                for (int r = 0; r < kRows; r++) screen.push_back(dumpRow(s.t, r));
                // The rows of the ring before yBase are the scroll-back, oldest first, as in the
                // model's history.
                for (int l = 0; l < s.b().yBase(); l++) history.push_back(s.b().lines()[l].translateToString(true));
                ASSERT_EQ(screen, steps[i].screen) << "after step " << i << how;
                ASSERT_EQ(history, steps[i].history) << "after step " << i << how;
            }
        }
    }
}

// The parser takes cursor positions and line erases of one or two short parameters by itself when
// the chunk holds them whole: every form, and the near forms that go the general way, leave the
// same screen and cursor wherever the input is cut (single bytes always take the general path).
TEST(TerminalEdit, CursorPositionsAndLineErasesReadWholeGiveWhatTheGeneralPathGives)
{
    std::string input = "\x1b[44m";
    for (int row = 0; row < 6; row++) input += "0123456789abcdefghij\r\n";
    // The steps mix plain forms with near forms: an empty first parameter, three parameters, a
    // trailing semicolon, leading zeros, zero values, a private EL and coordinates past the
    // screen.
    const char* steps[] = {"\x1b[2;10HX", "\x1b[HY",        "\x1b[;5HZ",      "\x1b[3HW",     "\x1b[4;8H\x1b[K",
                           "\x1b[5;8H\x1b[1K", "\x1b[6;3H\x1b[2K", "\x1b[1;15H\x1b[0K", "\x1b[2;4H\x1b[?2K", "\x1b[12;999HV",
                           "\x1b[1000;1HU", "\x1b[5;5;5HT", "\x1b[2;2;H\x1b[3K", "\x1b[007;0012HS", "\x1b[0;0HR"};
    for (const char* step : steps) input += step;
    input += "\x1b[3;3H";
    EXPECT_TRUE(corvix::test::sameForEverySplit(
        std::span(reinterpret_cast<const uint8_t*>(input.data()), input.size()), [](const corvix::test::Chunks& chunks) {
            RecordingDelegate d;
            Terminal t(&d, corvix::test::sized(20, 8));
            for (auto chunk : chunks) t.feed(chunk);
            corvix::test::DumpOptions attributes;
            attributes.attributes = true;
            // The cursor position is appended to the dump, so a difference in where a CUP lands
            // fails even when the screen text matches.
            return dumpScreen(t, attributes) + " @" + std::to_string(t.getCursorLocation().first) + "," +
                   std::to_string(t.getCursorLocation().second);
        }));
}
