/*
 * These tests check how the terminal erases screen content through ED, EL, ECH, their DEC
 * selective forms, and ED 3 on scroll-back. Each test builds its own EraseFixture, which wires a
 * RecordingDelegate into a Terminal. Most tests then feed a five-row soft-wrapped line, place the
 * cursor with CUP, and apply one erase. They then check the screen dump with its wrap markers, the
 * cursor, the erased cell's attribute, the update range, line generations, row render state,
 * images, and the scroll-invariant line mapping.
 */
#include "terminal/engine/Terminal.hpp"

#include "support/Options.hpp"
#include "support/RecordingDelegate.hpp"
#include "support/ScreenDump.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

using namespace corvix;
using corvix::test::sized;
using corvix::test::dumpRow;
using corvix::test::RecordingDelegate;

namespace {


// delegate is declared before t, so it is built before t receives its address and destroyed after
// t.
struct EraseFixture {
    RecordingDelegate delegate;
    Terminal t;
    // The default gives the 10 x 5 screen that kWrapped fills exactly.
    explicit EraseFixture(TerminalOptions o = sized(10, 5, 200)) : t(&delegate, std::move(o)) {}

    // Returns (column, row), zero-based: "\e[3;6H" yields (5, 2).
    std::pair<int, int> cursor() const { return t.getCursorLocation(); }
    // The screen rows joined by "|" ("~" before a soft-wrapped row).
    std::string screen()
    {
        std::string out;
        for (int row = 0; row < t.rows; row++) {
            // A separator goes before every row but the first, so an empty 5-row screen dumps as
            // "||||".
            if (row) out += '|';
            out += dumpRow(t, row, {.wrapMarkers = true});
        }
        return out;
    }
    // The plain screen line of `row` (not the viewport's).
    BufferLine& screenLine(int row) { return t.buffer().lines()[t.buffer().yBase() + row]; }
};

// A minimal 8 x 8 image whose column changes are ignored; it only lets a row carry an image, to
// see which erases drop it.
struct FakeImage : TerminalImage {
    int pixelWidth() const override { return 8; }
    int pixelHeight() const override { return 8; }
    int col() const override { return 0; }
    void setCol(int) override {}
};

// Five rows of one soft-wrapped line on a 10 x 5 screen; the cursor ends in the pending-wrap
// column of the last row.
const std::string kWrapped = std::string(10, 'A') + std::string(10, 'B') + std::string(10, 'C') +
                             std::string(10, 'D') + std::string(10, 'E');
// Rows 1 to 4 are continuations, so each is dumped with a leading "~".
constexpr const char* kWrappedDump = "AAAAAAAAAA|~BBBBBBBBBB|~CCCCCCCCCC|~DDDDDDDDDD|~EEEEEEEEEE";

} // namespace

TEST(TerminalErase, GoldenScreensWithWrapFlags)
{
    struct Case {
        const char* name;
        const char* input; // fed after kWrapped
        const char* screen;
        int x, y;
    };
    // Worked case: "\e[3;6H" puts the cursor at (5, 2). ED 0 keeps "CCCCC" and its wrap marker,
    // while the rows below become empty and unmarked. In the pending-wrap cases, the extra "C"
    // written at column 10 leaves x at 10, one past the last cell. The INT_MAX count for ECH must
    // stop at the row end, leaving only the first "C".
    const Case cases[] = {
        {"ED 0 from column 0 ends the continuation", "\e[3;1H\e[J", "AAAAAAAAAA|~BBBBBBBBBB|||", 0, 2},
        {"ED 0 mid-row keeps the continuation", "\e[3;6H\e[J", "AAAAAAAAAA|~BBBBBBBBBB|~CCCCC||", 5, 2},
        {"ED with an explicit 0", "\e[3;6H\e[0J", "AAAAAAAAAA|~BBBBBBBBBB|~CCCCC||", 5, 2},
        {"DECSED erases like ED", "\e[3;6H\e[?0J", "AAAAAAAAAA|~BBBBBBBBBB|~CCCCC||", 5, 2},
        {"ED 1 mid-row leaves the next row continued", "\e[3;6H\e[1J", "||      CCCC|~DDDDDDDDDD|~EEEEEEEEEE", 5, 2},
        {"ED 1 in the last column ends the next row's continuation", "\e[3;10H\e[1J", "|||DDDDDDDDDD|~EEEEEEEEEE",
         9, 2},
        {"ED 1 in the pending-wrap column erases the whole row", "\e[3;10HC\e[1J", "|||DDDDDDDDDD|~EEEEEEEEEE", 10,
         2},
        {"ED 1 on the last row", "\e[5;3H\e[1J", "||||   EEEEEEE", 2, 4},
        {"ED 2 clears every row and keeps the cursor", "\e[3;6H\e[2J", "||||", 5, 2},
        {"ED with an unknown parameter does nothing", "\e[3;6H\e[9J", kWrappedDump, 5, 2},
        {"EL 0 keeps the wrap flag", "\e[3;6H\e[K", "AAAAAAAAAA|~BBBBBBBBBB|~CCCCC|~DDDDDDDDDD|~EEEEEEEEEE", 5, 2},
        {"EL 0 from column 0 keeps the wrap flag", "\e[3;1H\e[K", "AAAAAAAAAA|~BBBBBBBBBB|~|~DDDDDDDDDD|~EEEEEEEEEE", 0, 2},
        {"EL 1 includes the cursor cell", "\e[3;6H\e[1K", "AAAAAAAAAA|~BBBBBBBBBB|~      CCCC|~DDDDDDDDDD|~EEEEEEEEEE",
         5, 2},
        {"EL 1 in the pending-wrap column erases the whole row", "\e[3;10HC\e[1K",
         "AAAAAAAAAA|~BBBBBBBBBB|~|~DDDDDDDDDD|~EEEEEEEEEE", 10, 2},
        {"EL 2 erases the row", "\e[3;6H\e[2K", "AAAAAAAAAA|~BBBBBBBBBB|~|~DDDDDDDDDD|~EEEEEEEEEE", 5, 2},
        {"DECSEL erases like EL", "\e[3;6H\e[?2K", "AAAAAAAAAA|~BBBBBBBBBB|~|~DDDDDDDDDD|~EEEEEEEEEE", 5, 2},
        {"EL with an unknown parameter does nothing", "\e[3;6H\e[5K", kWrappedDump, 5, 2},
        {"ECH stops at the end of the row", "\e[3;9H\e[5X", "AAAAAAAAAA|~BBBBBBBBBB|~CCCCCCCC|~DDDDDDDDDD|~EEEEEEEEEE",
         8, 2},
        {"ECH 0 erases one cell", "\e[3;2H\e[0X", "AAAAAAAAAA|~BBBBBBBBBB|~C CCCCCCCC|~DDDDDDDDDD|~EEEEEEEEEE", 1,
         2},
        {"ECH with a count", "\e[3;2H\e[3X", "AAAAAAAAAA|~BBBBBBBBBB|~C   CCCCCC|~DDDDDDDDDD|~EEEEEEEEEE", 1, 2},
        {"ECH with a huge count", "\e[3;2H\e[2147483647X", "AAAAAAAAAA|~BBBBBBBBBB|~C|~DDDDDDDDDD|~EEEEEEEEEE", 1, 2},
    };
    for (const Case& c : cases) {
        EraseFixture f;
        f.t.feed(kWrapped);
        // Checked before each case, so a broken setup is not reported as a failing erase.
        ASSERT_EQ(f.screen(), kWrappedDump);
        f.t.feed(c.input);
        EXPECT_EQ(f.screen(), c.screen) << c.name;
        EXPECT_EQ(f.cursor(), std::make_pair(c.x, c.y)) << c.name;
    }
}

TEST(TerminalErase, ErasedCellsKeepOnlyTheBackground)
{
    Attribute current;
    current.fg = Attribute::Color::ansi256(2);
    current.bg = Attribute::Color::trueColor(200, 0, 0);
    current.style = CharacterStyle::bold;
    current.underlineStyle = UnderlineStyle::curly;
    current.underlineColor = Attribute::Color::ansi256(5);
    // Only the background survives: fg, bold, underline style and underline colour all go back to
    // defaults in the blank.
    Attribute expected;
    expected.bg = current.bg;

    for (const char* op : {"\e[J", "\e[1J", "\e[2J", "\e[K", "\e[1K", "\e[2K", "\e[X"}) {
        EraseFixture f;
        f.t.feed(kWrapped);
        f.t.feed("\e[3;4H");
        // Set directly rather than by SGR, so every field is non-default at once. This happens
        // after the CUP, so only the erase sees it.
        f.t.curAttr = current;
        f.t.feed(op);
        // Column 3 of row 2 is the cursor cell, which every listed operation covers: ED/EL 0 start
        // at it, ED/EL 1 include it, 2 erases everything, and ECH defaults to one cell.
        const CharData& cell = f.screenLine(2)[3];
        EXPECT_EQ(cell.code, 0) << op;
        EXPECT_EQ(cell.width, 1) << op;
        EXPECT_FALSE(cell.hasPayload()) << op;
        EXPECT_EQ(cell.attribute, expected) << op;
    }
}

// The blank is kept between erases and scrolls: in one terminal, every change of background
// (and back) must show in what each erase and the scroll after it leave.
TEST(TerminalErase, ErasedCellsFollowEveryBackgroundChange)
{
    // One terminal serves every background, so a blank left over from an earlier colour would show
    // up here.
    EraseFixture f;
    f.t.feed(kWrapped);
    const std::pair<const char*, Attribute::Color> backgrounds[] = {
        {"\e[41m", Attribute::Color::ansi256(1)},
        {"\e[48;2;1;2;3m", Attribute::Color::trueColor(1, 2, 3)},
        {"\e[49m", Attribute::Color::defaultColor()},
        {"\e[48;5;1m", Attribute::Color::ansi256(1)},
        {"\e[7;48;2;1;2;4m", Attribute::Color::trueColor(1, 2, 4)},
    };
    // The last entry also turns on reverse video, yet expected holds only the background, so that
    // style must not reach the blanks.
    for (const auto& [sgr, bg] : backgrounds) {
        Attribute expected;
        expected.bg = bg;
        for (const char* op : {"\e[K", "\e[2K", "\e[X", "\e[J"}) {
            // Writing "x" and stepping back over it makes each operation erase a non-blank cell at
            // (3, 2).
            f.t.feed(std::string("\e[3;4H") + sgr + "x\e[D" + op);
            EXPECT_EQ(f.screenLine(2)[3].code, 0) << sgr << op;
            EXPECT_EQ(f.screenLine(2)[3].attribute, expected) << sgr << op;
        }
        // A line feed on the bottom row scrolls, and the new bottom row must be filled with the
        // current background.
        f.t.feed("\e[5;1H\n");
        EXPECT_EQ(f.screenLine(4)[0].attribute, expected) << sgr << " scroll";
    }
}

TEST(TerminalErase, DirtyRows)
{
    struct Case {
        const char* op;
        std::optional<std::pair<int, int>> range;
        bool changesCursorRow = true; // its generation grows even where the range stays empty
    };
    // A range is the first and last dirty rows, inclusive: ED 0 from row 2 dirties 2..4. ECH marks
    // no range, though its row generation grows. The unknown EL 7 marks its row but leaves the
    // generation unchanged. ED 3 does neither.
    const Case cases[] = {
        {"\e[J", std::pair{2, 4}},  {"\e[1J", std::pair{0, 2}}, {"\e[2J", std::pair{0, 4}},
        {"\e[K", std::pair{2, 2}},  {"\e[7K", std::pair{2, 2}, false}, {"\e[X", std::nullopt},
        {"\e[3J", std::nullopt, false},
    };
    for (const Case& c : cases) {
        EraseFixture f;
        f.t.feed(kWrapped);
        f.t.feed("\e[3;4H");
        // Cleared after the CUP, so only the erase's own marking is measured.
        f.t.clearUpdateRange();
        const uint64_t generation = f.screenLine(2).generation();
        f.t.feed(c.op);
        EXPECT_EQ(f.t.getUpdateRange(), c.range) << c.op;
        if (c.changesCursorRow) {
            EXPECT_GT(f.screenLine(2).generation(), generation) << c.op;
        }
    }
}

TEST(TerminalErase, EraseDisplayResetsWholeRows)
{
    EraseFixture f(sized(10, 4, 200));
    // Five lines on four rows push "old" into the scroll-back, so yBase is 1.
    f.t.feed("old\r\n1\r\n2\r\n3\r\n4");
    Buffer& b = f.t.buffer();
    ASSERT_EQ(b.yBase(), 1);
    // The absolute index yBase + 1 puts the image on screen row 1.
    b.attachImage(std::make_shared<FakeImage>(), b.yBase() + 1);
    f.screenLine(2).setRenderMode(BufferLine::RenderLineMode::doubleWidth);
    // Rows reset by an erase take this current bidi state, as checked below.
    f.t.currentBidiState.fallbackDirection = BidiDirection::rightToLeft;

    // ED 0 from the first row resets the rows below but keeps their images.
    f.t.feed("\e[2;1H\e[J");
    EXPECT_EQ(f.screenLine(2).renderMode(), BufferLine::RenderLineMode::single);
    EXPECT_EQ(f.screenLine(3).bidiState().fallbackDirection, BidiDirection::rightToLeft);
    EXPECT_TRUE(b.hasAnyImages());

    // Row 0 lies above ED 0's reach; marking it checks that ED 2 resets it too.
    f.screenLine(0).setRenderMode(BufferLine::RenderLineMode::doubledTop);
    f.t.feed("\e[2J");
    for (int row = 0; row < 4; row++) {
        EXPECT_EQ(f.screenLine(row).renderMode(), BufferLine::RenderLineMode::single) << row;
        EXPECT_EQ(f.screenLine(row).bidiState().fallbackDirection, BidiDirection::rightToLeft) << row;
        EXPECT_FALSE(f.screenLine(row).images()) << row;
    }
    EXPECT_FALSE(b.hasAnyImages());
    EXPECT_EQ(f.screen(), "|||");
    EXPECT_EQ(b.lines()[0].translateToString(true), "old"); // the scroll-back stays
}

TEST(TerminalErase, EraseScrollbackKeepsScrollInvariantRowsStable)
{
    EraseFixture f(sized(10, 5, 200));
    // Lines "0" to "104" on five rows leave 100 lines of scroll-back, with "100" at the top of the
    // screen.
    for (int i = 0; i < 105; i++) f.t.feed((i ? "\r\n" : "") + std::to_string(i));
    Buffer& b = f.t.buffer();
    ASSERT_EQ(b.yBase(), 100);
    f.t.scrollTo(70);
    f.t.setUserScrolling(true);
    // linesTop plus yBase is a scroll-invariant index; plus 2 it names the line "102".
    const int firstScreenRow = b.linesTop + b.yBase();
    BufferLine* before = f.t.getScrollInvariantLine(firstScreenRow + 2);
    ASSERT_EQ(before->translateToString(true), "102");

    f.t.feed("\e[3J");
    EXPECT_EQ(b.yBase(), 0);
    EXPECT_EQ(b.yDisp(), 0);
    EXPECT_EQ(b.lines().count(), 5);
    // The 100 dropped lines move into linesTop, so invariant indexes still reach the same line
    // objects, and those above the screen now give null.
    EXPECT_EQ(b.linesTop, 100);
    EXPECT_EQ(f.t.getScrollInvariantLine(firstScreenRow + 2), before);
    EXPECT_EQ(f.t.getScrollInvariantLine(firstScreenRow - 1), nullptr);
    EXPECT_EQ(f.screen(), "100|101|102|103|104");

    // The ring goes on working from its new start.
    f.t.setUserScrolling(false);
    // Two more lines scroll by two; the trimmed ring keeps counting yBase from its new start.
    f.t.feed("\r\n105\r\n106");
    EXPECT_EQ(f.screen(), "102|103|104|105|106");
    EXPECT_EQ(b.yBase(), 2);
    EXPECT_EQ(f.t.getScrollInvariantLine(firstScreenRow + 2), before);
}

TEST(TerminalErase, EraseScrollbackWithoutScrollbackChangesNothing)
{
    EraseFixture fresh(sized(10, 5, 200));
    fresh.t.feed("x\e[3J");
    EXPECT_EQ(fresh.t.buffer().lines().count(), 5);
    EXPECT_EQ(fresh.t.buffer().linesTop, 0);

    EraseFixture alt(sized(10, 5, 200));
    // Twenty line feeds on five rows give 21 lines, so the normal buffer's yBase is 16.
    for (int i = 0; i < 20; i++) alt.t.feed("\r\nline");
    // This switches to the alternate buffer, which has no scroll-back for ED 3 to drop. The normal
    // buffer's scroll-back must survive as well.
    alt.t.feed("\x1b[?47h");
    alt.t.feed("\e[Halt\e[3J");
    EXPECT_EQ(alt.t.buffer().lines().count(), 5);
    EXPECT_EQ(alt.t.buffer().linesTop, 0);
    EXPECT_EQ(alt.t.normalBuffer().yBase(), 16);
    EXPECT_EQ(dumpRow(alt.t, 0), "alt");
}
