#include "terminal/engine/Terminal.hpp"
#include "terminal/selection/SelectionService.hpp"
#include "terminal/screen/Utf8.hpp"

#include "support/ChunkSplit.hpp"
#include "support/Options.hpp"
#include "support/RecordingDelegate.hpp"
#include "support/ScreenDump.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvix;
using corvix::test::dumpRow;
using corvix::test::RecordingDelegate;

namespace {

struct PrintFixture {
    RecordingDelegate delegate;
    Terminal terminal;
    explicit PrintFixture(TerminalOptions o = TerminalOptions::defaults()) : terminal(&delegate, std::move(o)) {}
    CharData cell(int col, int row) { return (*terminal.getLine(row))[col]; }
    // Every cell (code, width, payload, attribute), each row's wrap flag and the cursor: what
    // two ways of printing the same text must leave alike.
    std::string cellsAndCursor()
    {
        std::string cells;
        for (int row = 0; row < terminal.rows; row++) {
            for (int col = 0; col < terminal.cols; col++) {
                const CharData c = cell(col, row);
                cells += std::to_string(c.code) + "/" + std::to_string(c.width) + "/" + std::to_string(c.payload.code()) +
                         "/" + c.attribute.toSgr() + " ";
            }
            cells += terminal.getLine(row)->isWrapped() ? "~\n" : "\n";
        }
        const auto [x, y] = terminal.getCursorLocation();
        return cells + "@" + std::to_string(x) + "," + std::to_string(y);
    }
};

TerminalOptions narrowFlags()
{
    TerminalOptions o;
    o.regionalIndicatorWidth = RegionalIndicatorWidth::narrow;
    return o;
}

// Numbers drawn from a fixed seed: a failing round comes back the same on every run.
struct Lcg {
    uint32_t seed;
    uint32_t operator()()
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
};

} // namespace

TEST(TerminalPrint, MixedScriptsLandInTheRightCells)
{
    PrintFixture f;
    f.terminal.feed("h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\r\n");
    auto& t = f.terminal;
    EXPECT_EQ(f.cell(1, 0).code, 0xE9);
    for (int col : {6, 8, 10}) {
        EXPECT_EQ(f.cell(col, 0).width, 2) << col;
        EXPECT_EQ(f.cell(col + 1, 0).width, 0) << col;
        EXPECT_EQ(f.cell(col + 1, 0).code, 0) << col;
    }
    EXPECT_EQ(f.cell(6, 0).code, 0x65E5);
    const CharData& thumb = f.cell(13, 0);
    EXPECT_EQ(thumb.width, 2);
    EXPECT_GT(thumb.code, 0x400000);
    EXPECT_EQ(t.getCharacter(thumb), U"\U0001F44D\U0001F3FD");
    EXPECT_EQ(f.cell(14, 0).width, 0);
    EXPECT_EQ(f.cell(15, 0).code, 0); // the skin tone joined; nothing after it
    EXPECT_EQ(t.getCursorLocation(), std::make_pair(0, 1));
    EXPECT_EQ(dumpRow(t, 0), "h\xc3\xa9llo \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd");
}

TEST(TerminalPrint, SequenceSplitAcrossFeedsPrintsOnce)
{
    PrintFixture f;
    f.terminal.feed("a\xe6\x97");
    EXPECT_EQ(f.terminal.getCursorLocation(), std::make_pair(1, 0));
    f.terminal.feed("\xa5z");
    EXPECT_EQ(f.cell(1, 0).code, 0x65E5);
    EXPECT_EQ(f.cell(3, 0).code, 'z');
    EXPECT_EQ(f.terminal.getCursorLocation(), std::make_pair(4, 0));
}

TEST(TerminalPrint, InvalidUtf8NeverSwallowsValidBytes)
{
    struct Case {
        const char* name;
        std::string input;
        std::u32string expected; // the row's characters
    };
    const Case cases[] = {
        {"missing continuation", "\xe2\x41\x42", U"\u00e2AB"},
        {"truncated then valid", "\xe2\x82\xe6\x97\xa5", U"\u00e2\u65e5"},
        {"surrogate", "\xed\xa0\x80x", U"\u00ed\u00a0x"},
        {"overlong", "\xc0\xafx", U"\u00c0\u00afx"},
        {"stray continuation", "\xa9x", U"\u00a9x"},
        {"C1 byte alone", "\x85x", U"x"},
        {"DEL", "a\x7f" "b", U"ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintFixture f;
        f.terminal.feed(c.input);
        std::u32string row;
        for (int col = 0; col < 80; col++) {
            const CharData& cell = f.cell(col, 0);
            if (cell.code == 0) continue;
            row += f.terminal.getCharacter(cell);
        }
        EXPECT_EQ(row, c.expected);
    }
}

TEST(TerminalPrint, CombiningMarkGetsAClusterCodeThatIsReused)
{
    PrintFixture f;
    f.terminal.feed("e\xcc\x81 e\xcc\x81");
    EXPECT_EQ(f.cell(0, 0).code, 0x400001);
    EXPECT_EQ(f.cell(2, 0).code, 0x400001);
    EXPECT_EQ(f.terminal.getCursorLocation(), std::make_pair(3, 0));

    PrintFixture fresh;
    fresh.terminal.feed("\xcc\x81x"); // nothing to join: dropped
    EXPECT_EQ(fresh.cell(0, 0).code, 'x');
}

TEST(TerminalPrint, VariationSelectorsChangeWidth)
{
    PrintFixture f;
    f.terminal.feed("\xe2\x9d\xa4\xef\xb8\x8f|");  // U+2764 U+FE0F
    EXPECT_EQ(f.cell(0, 0).width, 2);
    EXPECT_EQ(f.cell(1, 0).width, 0);
    EXPECT_EQ(f.cell(2, 0).code, '|');

    PrintFixture letter;
    letter.terminal.feed("a\xef\xb8\x8f|");
    EXPECT_EQ(letter.cell(0, 0).code, 'a');
    EXPECT_EQ(letter.cell(1, 0).code, '|');
}

TEST(TerminalPrint, ZeroWidthJoinerSequenceIsOneCell)
{
    PrintFixture f;
    f.terminal.feed("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9!");
    EXPECT_EQ(f.terminal.getCharacter(f.cell(0, 0)), U"\U0001F468\u200D\U0001F469");
    EXPECT_EQ(f.cell(2, 0).code, '!');
}

TEST(TerminalPrint, FlagPairsUnderBothWidthPolicies)
{
    const std::string flag = "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5"; // J P
    const std::string third = "\xf0\x9f\x87\xa6";                // A
    {
        PrintFixture f;
        f.terminal.feed(flag + third);
        EXPECT_EQ(f.terminal.getCharacter(f.cell(0, 0)), U"\U0001F1EF\U0001F1F5");
        EXPECT_EQ(f.cell(0, 0).width, 2);
        EXPECT_EQ(f.cell(2, 0).width, 2); // the third starts a new cell, wide on its own
        EXPECT_EQ(f.terminal.getCursorLocation(), std::make_pair(4, 0));
    }
    {
        PrintFixture f(narrowFlags());
        f.terminal.feed(flag + third);
        EXPECT_EQ(f.terminal.getCharacter(f.cell(0, 0)), U"\U0001F1EF\U0001F1F5");
        EXPECT_EQ(f.cell(0, 0).width, 2);
        EXPECT_EQ(f.cell(1, 0).width, 0);
        EXPECT_EQ(f.cell(2, 0).width, 1);
        EXPECT_EQ(f.terminal.getCursorLocation(), std::make_pair(3, 0));
    }
}

TEST(TerminalPrint, DecSpecialGraphicsDrawsBoxes)
{
    PrintFixture f;
    f.terminal.feed("\x1b(0lqqk\x1b(B_q");
    EXPECT_EQ(dumpRow(f.terminal, 0), "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90_q");
    EXPECT_EQ(f.cell(0, 0).width, 1);
}

TEST(TerminalPrint, SecondSlotAppliesOnlyAfterShiftOut)
{
    PrintFixture f;
    f.terminal.feed("\x1b)0q\x0eq\x0fq");
    EXPECT_EQ(dumpRow(f.terminal, 0), "q\xe2\x94\x80q");
}

TEST(TerminalPrint, AsciiRunWithoutAutowrapOverwritesTheLastColumn)
{
    PrintFixture f;
    f.terminal.wraparound = f.terminal.buffer().wraparound = false;
    f.terminal.feed(std::string(79, '.') + "abc");
    EXPECT_EQ(f.cell(79, 0).code, 'c');
    EXPECT_EQ(f.cell(78, 0).code, '.');
    EXPECT_EQ(f.terminal.getCursorLocation(), std::make_pair(79, 0)); // on the margin
}

TEST(TerminalPrint, ScalarsPastTheBmpKeepOneClusterCode)
{
    PrintFixture f;
    f.terminal.feed("\xf0\x9f\x91\x8d" "e\xcc\x81" "\xf0\x9f\x8e\x89" "\xf0\x9f\x91\x8d");
    const int32_t thumbs = f.cell(0, 0).code;
    EXPECT_EQ(thumbs, f.terminal.code(U"\U0001F44D"));
    EXPECT_EQ(f.cell(5, 0).code, thumbs);
    EXPECT_EQ(f.cell(3, 0).code, f.terminal.code(U"\U0001F389"));
    EXPECT_NE(f.cell(3, 0).code, thumbs);
    EXPECT_EQ(f.terminal.character(thumbs), U"\U0001F44D");
}

TEST(TerminalPrint, EveryChunkSplitGivesTheSameScreen)
{
    const std::string input =
        "ab\xe6\x97\xa5 e\xcc\x81 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd\xe2\x9d\xa4\xef\xb8\x8f\xe2\x41\r\n"
        "\x1b(0lq\x1b(B\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5\x1b]0;t\xc3\xa9\x07z";
    auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    EXPECT_TRUE(corvix::test::sameForEverySplit(bytes, [](const corvix::test::Chunks& chunks) {
        PrintFixture f;
        for (auto chunk : chunks) f.terminal.feed(chunk);
        return corvix::test::dumpScreen(f.terminal, {.wrapMarkers = true, .attributes = true}) + "@" +
               std::to_string(f.terminal.getCursorLocation().first) + "," +
               std::to_string(f.terminal.getCursorLocation().second) + " " + f.terminal.terminalTitle;
    }));
}

// Text written over the right half of a wide character: the wide character becomes blanks and
// the new text shows and copies, through every writer (a letter alone, an ASCII run, a run of
// wide characters, the general path, insert mode, and the writers of a right margin on the right
// half) and fed whole or byte by byte.
TEST(TerminalPrint, WritingOnAWideCharactersRightHalfBlanksIt)
{
    const std::string kanji = "1 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"; // 1 日本語, 日 in columns 2-3
    struct Case {
        std::string written;
        std::string copied;
        std::vector<std::pair<int, int>> codeAndWidth; // columns 2..5
    };
    const std::vector<Case> cases = {
        {"\x1b[4GxY|", "1  xY|\xe8\xaa\x9e", {{0, 1}, {'x', 1}, {'Y', 1}, {'|', 1}}},
        {"\x1b[4Gx", "1  x\xe6\x9c\xac\xe8\xaa\x9e", {{0, 1}, {'x', 1}, {0x672C, 2}, {0, 0}}},
        {"\x1b[4G\xe6\x9c\xac", "1  \xe6\x9c\xac \xe8\xaa\x9e", {{0, 1}, {0x672C, 2}, {0, 0}, {0, 0}}},
        {"\x1b[4Ge\xcc\x81", "1  e\xcc\x81\xe6\x9c\xac\xe8\xaa\x9e", {{0, 1}, {-1, 1}, {0x672C, 2}, {0, 0}}},
        {"\x1b[4G\x1b[4h!", "1  ! \xe6\x9c\xac\xe8\xaa\x9e", {{0, 1}, {'!', 1}, {0, 0}, {0x672C, 2}}},
        {"\x1b[?69h\x1b[1;4s\x1b[4Gx", "1  x\xe6\x9c\xac\xe8\xaa\x9e", {{0, 1}, {'x', 1}, {0x672C, 2}, {0, 0}}},
        {"\x1b[?69h\x1b[1;4s\x1b[4G\xc3\xa9", "1  \xc3\xa9\xe6\x9c\xac\xe8\xaa\x9e", {{0, 1}, {0xE9, 1}, {0x672C, 2}, {0, 0}}},
        // The left half written over leaves the right half blank (unchanged behaviour).
        {"\x1b[3GA", "1 A \xe6\x9c\xac\xe8\xaa\x9e", {{'A', 1}, {0, 0}, {0x672C, 2}, {0, 0}}},
    };
    for (const Case& c : cases) {
        const std::string input = kanji + c.written + "\r\n";
        for (const bool byteByByte : {false, true}) {
            const std::string what = c.written + (byteByByte ? " byte by byte" : " whole");
            PrintFixture f;
            if (byteByByte) {
                for (char ch : input) f.terminal.feed(std::string_view(&ch, 1));
            } else {
                f.terminal.feed(input);
            }
            for (int i = 0; i < 4; i++) {
                const auto [code, width] = c.codeAndWidth[size_t(i)];
                const CharData cell = f.cell(2 + i, 0);
                if (code >= 0) {
                    EXPECT_EQ(cell.code, code) << what << " column " << 2 + i;
                }
                EXPECT_EQ(cell.width, width) << what << " column " << 2 + i;
            }
            auto selection = SelectionService::create(f.terminal);
            selection->select(0);
            EXPECT_EQ(selection->getSelectedText(), c.copied) << what;
        }
    }
}

TEST(TerminalPrint, EndlessCombiningMarksDoNotGrowTheClusterTable)
{
    PrintFixture f;
    std::string marks;
    for (int i = 0; i < 10000; i++) marks += "\xcc\x81";
    f.terminal.feed("e" + marks);
    const std::u32string cluster = f.terminal.getCharacter(f.cell(0, 0));
    EXPECT_EQ(cluster.size(), GraphemeClusterTable::kMaxClusterScalars);
    EXPECT_EQ(f.terminal.getCursorLocation(), std::make_pair(1, 0));
    // Only the prefixes up to the limit were stored: the next new cluster gets the next code.
    f.terminal.feed("a\xcc\x81");
    EXPECT_EQ(f.cell(1, 0).code, GraphemeClusterTable::kFirstClusterCode + int32_t(GraphemeClusterTable::kMaxClusterScalars) - 1);
}

// A character joins the cell printed last only while the cursor still stands right after it:
// after a cursor move or any other control it starts a cell of its own (or, being zero-width,
// is dropped). Rows render as one entry per cell: "[text]" for a character, "." for a blank,
// nothing for the right half of a wide one.
TEST(TerminalPrint, JoinsOnlyTheCellJustBeforeTheCursor)
{
    struct Case {
        const char* name;
        bool narrowFlags;
        std::string input;
        std::u32string row; // columns 0 to 5
        int cursorX;
    };
    const std::string J = "\xf0\x9f\x87\xaf", P = "\xf0\x9f\x87\xb5"; // regional indicators
    const std::string acute = "\xcc\x81", vs16 = "\xef\xb8\x8f", zwj = "\xe2\x80\x8d";
    const std::string man = "\xf0\x9f\x91\xa8", woman = "\xf0\x9f\x91\xa9", heart = "\xe2\x9d\xa4";
    const Case cases[] = {
        {"flag half after a move back", false, "\x1b[1;3H" + P + "\x1b[1;1H" + J, U"[🇯][🇵]..", 2},
        {"narrow flag half after a move back", true, "\x1b[1;3H" + P + "\x1b[1;1H" + J, U"[🇯].[🇵]...", 1},
        {"flag half after a carriage return", false, J + "\r" + P, U"[🇵]....", 2},
        {"flag half after moving away and back", false, J + "\x1b[C\x1b[D" + P, U"[🇯][🇵]..", 4},
        {"flag pair printed in one go", false, J + P, U"[🇯🇵]....", 2},
        {"flag pair across a colour change", false, J + "\x1b[31m" + P, U"[🇯🇵]....", 2},
        {"narrow flag pair", true, J + P, U"[🇯🇵]....", 2},
        {"combining mark after a move", false, "ab\x1b[1;1H" + acute, U"[a][b]....", 0},
        {"combining mark after a backspace", false, "ab\b" + acute, U"[a][b]....", 1},
        {"combining mark after a line feed", false, "a\n" + acute, U"[a].....", 1},
        {"combining mark across a colour change", false, "e\x1b[1m" + acute, U"[e\u0301].....", 1},
        {"variation selector after a move", false, heart + "\x1b[C" + vs16, U"[❤].....", 2},
        {"joiner sequence cut by a move", false, man + zwj + "\x1b[1;5H" + woman,
         U"[👨\u200D]..[👩]", 6},
        {"joiner sequence repeated, then continued", false, man + zwj + "\x1b[b" + woman,
         U"[👨\u200D][👨\u200D👩]..", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalOptions o;
        if (c.narrowFlags) o.regionalIndicatorWidth = RegionalIndicatorWidth::narrow;
        PrintFixture f(o);
        f.terminal.feed(c.input);
        std::u32string row;
        for (int col = 0; col < 6; col++) {
            const CharData& cell = f.cell(col, 0);
            if (cell.width == 0) continue;
            row += cell.code == 0 ? U"." : U"[" + f.terminal.getCharacter(cell) + U"]";
        }
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(f.terminal.getCursorLocation().first, c.cursorX);
    }
}

namespace {

// Emoji sequences of every kind of extender, each with the row a fresh terminal gives it: one
// entry per cell, "[text]" and its width, for the columns the sequence and the letter after it
// take, and the cursor's column.
struct JoinCase {
    const char* name;
    std::u32string input;
    std::u32string row;
    int cursorX;
};

const std::vector<JoinCase>& joinCases()
{
    static const std::vector<JoinCase> cases = {
        {"VS16 widens a narrow base", U"\u2764\uFE0F!", U"[❤\uFE0F]2[!]1", 3},
        {"VS16 on a letter is dropped", U"a\uFE0F!", U"[a]1[!]1", 2},
        {"VS15 narrows a wide base", U"\u231A\uFE0E!", U"[⌚\uFE0E]1[!]1", 2},
        {"VS15 keeps a narrow base narrow", U"\u2764\uFE0E!", U"[❤\uFE0E]1[!]1", 2},
        {"family of four", U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466!",
         U"[👨\u200D👩\u200D👧\u200D👦]2[!]1", 3},
        {"profession with a skin tone", U"\U0001F9D1\U0001F3FD\u200D\U0001F52C!", U"[🧑🏽\u200D🔬]2[!]1", 3},
        {"rainbow flag", U"\U0001F3F3\uFE0F\u200D\U0001F308!", U"[🏳\uFE0F\u200D🌈]2[!]1", 3},
        {"skin tone", U"\U0001F44D\U0001F3FD!", U"[👍🏽]2[!]1", 3},
        {"keycap", U"1\uFE0F\u20E3!", U"[1\uFE0F\u20E3]2[!]1", 3},
        {"flag pair and a third half", U"\U0001F1EF\U0001F1F5\U0001F1E9!", U"[🇯🇵]2[🇩]2[!]1", 5},
        {"combining marks", U"e\u0301\u0323!", U"[e\u0301\u0323]1[!]1", 2},
        {"joiner before a letter", U"\U0001F468\u200Dx!", U"[👨\u200D]2[x]1[!]1", 4},
        {"joiner before a pictograph after a letter", U"a\u200D\U0001F680!", U"[a\u200D]1[🚀]2[!]1", 4},
        {"joiner, a colour change and a letter", U"\U0001F468\u200D\x1b[31mx\U0001F469!\x1b[m",
         U"[👨\u200D]2[x]1[👩]2[!]1", 6},
    };
    return cases;
}

std::u32string joinRow(PrintFixture& f, int row, bool withCodes)
{
    std::u32string cells;
    for (int col = 0; col < f.terminal.cols; col++) {
        const CharData cell = f.cell(col, row);
        if (cell.width == 0 || cell.code == 0) continue;
        cells += U"[" + f.terminal.getCharacter(cell) + U"]" + char32_t(U'0' + cell.width);
        if (withCodes) cells += Utf8::decode(std::to_string(cell.code));
    }
    return cells;
}

} // namespace

// A join answered from the cache of joins already made gives the cells the full path gives: the
// sequences again and again in one terminal, whole, cut between every two scalars across writes,
// and byte by byte, match a fresh terminal's, and each time the same codes.
TEST(TerminalPrint, RepeatedJoinsGiveTheCellsOfAFreshTerminal)
{
    for (const bool narrow : {false, true}) {
        PrintFixture f(narrow ? narrowFlags() : TerminalOptions::defaults());
        std::vector<std::u32string> firstRound;
        for (int round = 0; round < 3; round++) {
            for (size_t i = 0; i < joinCases().size(); i++) {
                const JoinCase& c = joinCases()[i];
                SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round) + (narrow ? " narrow flags" : ""));
                const std::string bytes = Utf8::encode(c.input);
                if (round == 0) {
                    f.terminal.feed(bytes);
                } else if (round == 1) {
                    for (char32_t scalar : c.input) f.terminal.feed(Utf8::encode(std::u32string_view(&scalar, 1)));
                } else {
                    for (char byte : bytes) f.terminal.feed(std::string_view(&byte, 1));
                }
                const auto [x, y] = f.terminal.getCursorLocation();
                const std::u32string row = joinRow(f, y, true);
                if (round == 0) {
                    PrintFixture fresh(narrow ? narrowFlags() : TerminalOptions::defaults());
                    fresh.terminal.feed(bytes);
                    EXPECT_EQ(joinRow(f, y, false), joinRow(fresh, 0, false));
                    EXPECT_EQ(x, fresh.terminal.getCursorLocation().first);
                    // Narrow flags change the flags' row only.
                    if (!narrow || c.input[0] != U'\U0001F1EF') {
                        EXPECT_EQ(joinRow(fresh, 0, false), c.row);
                        EXPECT_EQ(x, c.cursorX);
                    }
                    firstRound.push_back(row);
                } else {
                    EXPECT_EQ(row, firstRound[i]);
                }
                f.terminal.feed("\r\n");
            }
        }
    }
}

// The cluster table's collection hands codes out again: the joins known before it are
// forgotten, and a sequence cut by a collection still ends in the cells of one not cut.
TEST(TerminalPrint, JoinsAfterACollectionUseTheCodesOfNow)
{
    const std::string family = Utf8::encode(U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const std::string thumbsUp = Utf8::encode(U"\U0001F44D\U0001F3FD");
    PrintFixture f;
    f.terminal.feed(family + "\r\n" + thumbsUp + "\r\n");
    // Cut after the second joiner, collected there, then finished.
    const size_t cut = Utf8::encode(U"\U0001F468\u200D\U0001F469\u200D").size();
    f.terminal.feed(family.substr(0, cut));
    f.terminal.collectClusters();
    f.terminal.feed(family.substr(cut));
    EXPECT_EQ(joinRow(f, 2, true), joinRow(f, 0, true));
    EXPECT_EQ(f.terminal.getCharacter(f.cell(0, 2)), Utf8::decode(family));

    // Nothing holds the clusters after a reset: the rocket takes the code the thumb had, and the
    // skin tone after it must join the rocket, not come back as the thumb with its tone.
    f.terminal.feed("\x1b" "c");
    f.terminal.collectClusters();
    EXPECT_EQ(f.terminal.clusters().size(), 0u);
    f.terminal.feed(Utf8::encode(U"\U0001F680\U0001F3FD \U0001F468\u200D\U0001F469"));
    EXPECT_EQ(joinRow(f, 0, false), U"[🚀🏽]2[ ]1[👨\u200D👩]2");

    // A collection that comes by itself in the middle of a join (a new cluster when the table
    // is due): every cluster on the screen is still what was printed.
    PrintFixture due;
    int printed = 0;
    // Two clusters stored a line (the mark's prefix and the whole): without collections the
    // table would end four times the size that makes one due.
    const int lines = 2 * int(GraphemeClusterTable::kClusterCollectionMinimum);
    for (char32_t base = U'a'; printed < lines; base++) {
        for (char32_t mark = 0x300; mark < 0x370; mark++) {
            for (char32_t second = 0x300; second < 0x370; second += 2) {
                due.terminal.feed(Utf8::encode(std::u32string{base, mark, second}) + "\r\n" + family + "\r\n");
                printed++;
            }
        }
    }
    EXPECT_LT(due.terminal.clusters().size(), 2 * GraphemeClusterTable::kClusterCollectionMinimum);
    const int rows = due.terminal.rows;
    for (int row = rows - 2; row >= rows - 6; row -= 2) {
        EXPECT_EQ(due.terminal.getCharacter(due.cell(0, row)), Utf8::decode(family)) << row;
        EXPECT_EQ(due.terminal.getCharacter(due.cell(0, row - 1)).size(), 3u) << row;
    }
}

// A join the cache knows is made inside the run that printed the cell before it. With every
// join known (a terminal that printed the sequences before), the cells, links and cursor are
// those of the same text fed split anywhere and byte by byte, where no run sees the join:
// widening and narrowing selectors at the margin, joiners cut across writes, a selector dropped
// between a joiner and what it joins, joins after a colour change, a link or a cursor move.
TEST(TerminalPrint, JoinsInsideARunMatchTheGeneralPath)
{
    const std::string heart = "\u2764", watch = "\u231A", vs16 = "\uFE0F", vs15 = "\uFE0E", zwj = "\u200D";
    const std::string man = "\U0001F468", woman = "\U0001F469", thumbs = "\U0001F44D", tone = "\U0001F3FD";
    const std::string family = man + zwj + woman + zwj + "\U0001F467";
    const std::string scientist = "\U0001F9D1" + tone + zwj + "\U0001F52C";
    const std::string rainbow = "\U0001F3F3" + vs16 + zwj + "\U0001F308";
    const std::string keycap = "1" + vs16 + "\u20E3", flag = "\U0001F1EF\U0001F1F5";
    const std::string priming = heart + vs16 + " " + heart + vs15 + " " + watch + vs15 + " a" + vs16 + " " + family + " " +
                                scientist + " " + rainbow + " " + keycap + " " + thumbs + tone + " " + thumbs + vs16 + " " +
                                flag + " " + man + zwj + vs16 + woman + " " + man + zwj + "x \U00020000";
    const std::string cases[] = {
        "ab" + heart + vs16 + "c" + heart + vs15 + "d" + watch + vs15 + "e",
        family + scientist + rainbow,
        "x" + keycap + thumbs + tone + thumbs + vs16 + flag + "y",
        man + zwj + vs16 + woman + "!" + "a" + vs16 + "b",      // a selector dropped after a joiner
        man + zwj + "x" + man + zwj + "\U00020000",            // what takes a cell of its own after a joiner
        "abcdefghij" + heart + vs16 + "z",                       // the selector at the last column
        "abcdefghi" + heart + vs16 + heart + vs16,               // widened up to the margin
        "abcdefghij" + watch + vs15 + "z",                       // a wide base narrowed at the margin
        "abcdefghijk" + heart + vs16 + family,                   // the base in the last column
        "\x1b[31m" + thumbs + "\x1b[32m" + tone + thumbs + "\x1b[1m" + vs16, // colour changes between them
        man + "\x1b[D" + zwj + woman + thumbs + "\x1b[1;3H" + tone,            // cursor moves between them
        "\x1b]8;;https://a.example\x1b\\" + heart + vs16 + rainbow + "\x1b]8;;\x1b\\" + heart + vs16,
        "\x1b[?69h\x1b[3;8s\x1b[1;3H" + heart + vs16 + heart + vs16 + heart + vs16 + heart + vs16, // right margin
        "\x1b[?7l" + family + family + family + family + family + family + family, // no autowrap
    };
    for (const bool narrow : {false, true}) {
        for (const std::string& input : cases) {
            SCOPED_TRACE(input + (narrow ? " narrow flags" : ""));
            EXPECT_TRUE(corvix::test::sameForEverySplit(input, [&](const corvix::test::Chunks& chunks) {
                TerminalOptions o = narrow ? narrowFlags() : TerminalOptions::defaults();
                o.cols = 12;
                o.rows = 4;
                PrintFixture f(o);
                f.terminal.feed(priming + "\x1b[2J\x1b[H");
                for (auto chunk : chunks) f.terminal.feed(chunk);
                return f.cellsAndCursor();
            }));
        }
    }
}

// A new emoji's code in the middle of a run may start the cluster table's collection: the
// clusters the run has already written (an emoji, a flag's first half) stay what they are.
TEST(TerminalPrint, CollectionInTheMiddleOfARunKeepsTheRunsClusters)
{
    for (const std::u32string last : {U"\U0001F600", U"\U0001F1EF\U0001F1F5"}) {
        TerminalOptions o;
        o.scrollback = 0;
        PrintFixture f(o);
        // Clusters no cell holds once the screen is erased, up to one below the size that makes
        // the table due: the rocket fills it, and the next new code collects it.
        char32_t filler = 0x20000;
        std::u32string batch;
        while (f.terminal.clusters().size() + batch.size() + 1 < GraphemeClusterTable::kClusterCollectionMinimum)
            batch += filler++;
        f.terminal.feed(Utf8::encode(batch));
        while (f.terminal.clusters().size() + 1 < GraphemeClusterTable::kClusterCollectionMinimum)
            f.terminal.feed(Utf8::encode(std::u32string(1, filler++)));
        f.terminal.feed("\x1b[2J\x1b[H");
        f.terminal.feed(Utf8::encode(U"\u65E5\U0001F680" + last));
        EXPECT_LT(f.terminal.clusters().size(), GraphemeClusterTable::kClusterCollectionMinimum) << "collected";
        EXPECT_EQ(f.terminal.getCharacter(f.cell(2, 0)), U"\U0001F680");
        EXPECT_EQ(f.terminal.getCharacter(f.cell(4, 0)), last);
    }
}

// The printable-ASCII start of a run is found several bytes at a time: whatever byte ends it, at
// any place in a short or long run, the cells and cursor are those of the same text fed byte by
// byte.
TEST(TerminalPrint, AsciiStartEndsAtTheFirstOtherByte)
{
    const std::string others[] = {"\x7f", "\xc3\xa9", "\xe6\x97\xa5", "\xff"};
    for (const std::string& other : others) {
        for (size_t length = 2; length <= 20; length++) {
            for (size_t at = 1; at < length; at++) {
                std::string input;
                for (size_t i = 0; i < length; i++) input += i == at ? other : std::string(1, char('a' + i));
                auto screen = [&](bool byteByByte) {
                    PrintFixture f;
                    if (byteByByte) {
                        for (char c : input) f.terminal.feed(std::string(1, c));
                    } else {
                        f.terminal.feed(input);
                    }
                    const auto [x, y] = f.terminal.getCursorLocation();
                    return dumpRow(f.terminal, 0) + "@" + std::to_string(x) + "," + std::to_string(y);
                };
                EXPECT_EQ(screen(false), screen(true)) << ::testing::PrintToString(input);
            }
        }
    }
}

// Runs of characters that each take a cell of their own are written in one pass; fed byte by
// byte (or split anywhere) the same text goes through the character-at-a-time path. Both must
// leave the same cells, links, attributes and cursor, wherever the run meets the margin, a
// joining character, a mode or a translation table.
TEST(TerminalPrint, CharacterRunsMatchCharacterAtATime)
{
    const std::string kanji = "\xe6\x97\xa5\xe6\x9c\xac", hangul = "\xed\x95\x9c\xea\xb5\xad"; // 日本 한국
    const std::string kana = "\xe3\x81\x8b\xe3\x82\x99\xe3\x81\xaa";                            // か+dakuten な
    const std::string thumbs = "\xf0\x9f\x91\x8d", tone = "\xf0\x9f\x8f\xbd", zwj = "\xe2\x80\x8d";
    const std::string check = "\xe2\x9c\x85", box = "\xe2\x94\x80\xe2\x94\x82", flagJ = "\xf0\x9f\x87\xaf";
    const std::string ka = "\xe0\xa4\x95", virama = "\xe0\xa5\x8d", ssa = "\xe0\xa4\xb7";  // Devanagari
    const std::string jamoL = "\xe1\x84\x80", syllable = "\xea\xb0\x80";                     // ᄀ 가
    const std::string cases[] = {
        kanji + " ok " + hangul + kanji + kanji + kanji + "!",        // wraps at the margin
        "a" + box + box + box + kanji + kanji + box + "xy" + hangul,    // narrow and wide stretches meet the margin
        "abcdefghi" + kanji + hangul,                                   // wide char with one column left
        kana + kanji + kana,                                            // combining mark inside a run
        kanji + thumbs + tone + check + thumbs + zwj + thumbs + "x",    // emoji and joiners after run chars
        kanji + flagJ + flagJ + kanji,                                  // flag pair after a run char
        thumbs + kanji + kanji + kanji + kanji + "a" + thumbs + thumbs + kanji, // a known emoji at the margin
        kanji + "\xf0\x9f\x90\x8d" + "ab" + thumbs + "cd",                      // emoji that share a slot of the run's cache
        kanji + check + "\xef\xb8\x8f" + box + check + " " + kanji + thumbs + "\xef\xb8\x8f", // pictographs, then VS16
        thumbs + zwj + kanji + box,                                     // a run starting after a joiner
        ka + virama + zwj + ssa + ka,                                   // conjunct after a joiner
        jamoL + syllable + hangul,                                      // Hangul jamo before syllables
        kanji + syllable + "\xe1\x86\xa8" + syllable + kanji,            // a final jamo after a syllable
        kanji + "\xe0\xa4\xbe" + box + "\xe0\xa4\xbe" + "a\xe0\xa4\xbe",   // spacing marks after run chars
        "\x1b[4h" + kanji + "ab" + hangul + "\x1b[4l",                  // insert mode
        "\x1b[?69h\x1b[3;8s" + kanji + hangul + kanji + "xyz",          // left and right margins
        "\x1b[?7l" + kanji + kanji + kanji + kanji + kanji + kanji + "z", // no autowrap
        "\x1b]8;;https://a.example\x1b\\" + kanji + "ab" + hangul + "\x1b]8;;\x1b\\" + kanji,
        "\x1b(0" + kanji + "lqk" + hangul + "\x1b(B" + "q",            // line-drawing set
        "\x1b[31m" + box + "\x1b[1m" + kanji + "\xc2\xb7\xe2\x80\xa6" + "\xc3\xa9\xcc\x81", // attributes, Latin
        // two-byte letters among the other kinds, changing kind at every character and wrapping
        // at the margin again and again
        "\xc3\xa9" + kanji + "\xce\xb1" "a\xd0\xb6" + box + thumbs + "\xce\xbb" + hangul + "\xc3\xbc" + thumbs + "\xd0\xaf" +
            kanji + "b\xce\xa9" + box + thumbs + "\xc3\xb1" + kanji + "\xd0\xb4z" + hangul + "\xc3\xb8",
        "abcdefghij\xc3\xa9" + kanji + "\xce\xb1",                 // a wide character at the last column wraps whole
        "abcdefghij\xce\xb1\xce\xb2" + kanji + thumbs,               // a two-byte letter fills the last column
        "\xce\xb1\xcc\x81\xd0\xb6\xcd\x8f\xc3\xa9",                // combining marks and a grapheme joiner after them
        // invalid two-byte forms: overlong, a lead without its continuation, C1 controls, a cut lead
        kanji + "\xc1\xbf\xc3(" + box + "\xc2\x85\xc2\x9b" + "\xc3\xa9" + "\xd0",
        // a stray continuation byte between characters the run has seen
        kanji + box + "\xc3\xa9" + kanji + "\xa9" + box + "\xc3\xa9" + kanji + "\x80\xbf" + kanji + box + "\xc3\xa9" + kanji,
        "abcdefghijkl\x1b" "7\x1b" "8" + kanji + "\xc3\xa9" + kanji,   // a restored pending wrap before a run
        "\x1b[2;3r\x1b[3;1H" + kanji + "\xce\xb1" + kanji + kanji + "\xd0\xb6" + kanji + kanji + kanji + kanji + box + box, // scrolls a region
        "\x1b[?69h\x1b[2;5s\x1b[1;2H" + kanji + "\xce\xb1" + kanji + kanji + "\xd0\xb6" + thumbs + box, // wraps inside margins
        "\x1b[?69h\x1b[4;4s\x1b[1;4H\xce\xb1\xce\xb2" + kanji + "\xd0\xb6",  // a margin one column wide
        // overlong, surrogate, past U+10FFFF, stray continuation and cut sequences inside a run
        kanji + "\xe0\x80\xaf" + kanji + "\xed\xa0\x80\xf4\x90\x80\x80\x80" + thumbs + thumbs + "\xf5\x80\x80\x80" + hangul + "\xe6\x97" + box + "\xf0\x9f\x91",
    };
    // Text that changes kind at every character turns the runs to their loop for such text; the
    // screen is cleared after it, which empties the run's cache of characters too.
    const std::string mixedKinds = "\xc3\xa9" + kanji + "\xce\xb1" "a\xd0\xb6" + box + thumbs + "\xce\xbb" + hangul + "b" + thumbs +
                                   "\xc3\xbc" + box + "c\xd0\xaf" + kanji + "\xc3\xb1" "d" + thumbs + "\xd0\xb4" + box;
    for (const std::string& before : {std::string(), mixedKinds + "\x1b[2J\x1b[H"}) {
        for (const std::string& input : cases) {
            SCOPED_TRACE(before + input);
            EXPECT_TRUE(corvix::test::sameForEverySplit(input, [&before](const corvix::test::Chunks& chunks) {
                TerminalOptions o;
                o.cols = 12;
                o.rows = 4;
                PrintFixture f(o);
                f.terminal.feed(before);
                for (auto chunk : chunks) f.terminal.feed(chunk);
                return f.cellsAndCursor();
            }));
        }
    }
}

// Mixed text as chat and documentation show it, drawn from pieces at random (a fixed seed): a
// run's loops change kind at every piece, meet the margin anywhere and see emoji again and again,
// so the cells must be those of the same text fed one byte at a time.
TEST(TerminalPrint, RandomMixedTextMatchesCharacterAtATime)
{
    const std::string pieces[] = {
        "\xe6\x97\xa5\xe6\x9c\xac",         // 日本
        "\xed\x95\x9c",                     // 한
        "\xe3\x81\x8b\xe3\x82\x99",         // か + combining dakuten
        "\xe2\x94\x80",                     // ─
        "\xe2\x9c\x85",                     // ✅
        "\xef\xb8\x8f",                     // VS16
        "\xe2\x80\x8d",                     // ZWJ
        "\xf0\x9f\x91\x8d",                 // 👍
        "\xf0\x9f\x90\x8d",                 // 🐍, which shares 👍's slot in the run's cache
        "\xf0\x9f\x8f\xbd",                 // skin tone
        "\xf0\x9f\x87\xaf",                 // regional indicator J
        "\xc2\xb7",                         // ·
        "\xc3\xa9", "\xce\xb1", "\xd0\xb6",     // é α ж
        "\xcc\x81",                         // combining acute alone
        "\xc1\xbf",                         // an overlong two-byte form
        "\xc2\x85",                         // a C1 control
        "\xa9",                             // a stray continuation byte
        "e\xcc\x81",                        // e + combining acute
        " ", "ok ", "x",
        "\xe6\x97",                         // a cut sequence
        "\xf5\x80\x80\x80",                 // an invalid lead
    };
    const std::string mixedKinds = std::string("\xc3\xa9\xe6\x97\xa5\xce\xb1" "a\xd0\xb6\xe2\x94\x80\xf0\x9f\x91\x8d\xce\xbb") +
                                   "\xed\x95\x9c" "b\xf0\x9f\x8e\x89\xc3\xbc\xe2\x94\x82" "c\xd0\xaf\xe6\x9c\xac\xc3\xb1" "d\xf0\x9f\x9a\x80\xd0\xb4";
    Lcg next{12345};
    for (int round = 0; round < 300; round++) {
        std::string input;
        const int count = 4 + int(next() % 24);
        for (int i = 0; i < count; i++) input += pieces[next() % std::size(pieces)];
        const auto screen = [&](bool byteByByte) {
            TerminalOptions o;
            o.cols = 7 + int(round % 9);
            o.rows = 6;
            PrintFixture f(o);
            // Every other round after text that turns the runs to their loop for mixed kinds.
            if (round % 2 == 1) f.terminal.feed(mixedKinds + "\x1b[2J\x1b[H");
            if (byteByByte) {
                for (char c : input) f.terminal.feed(std::string(1, c));
            } else {
                f.terminal.feed(input);
            }
            return f.cellsAndCursor();
        };
        ASSERT_EQ(screen(false), screen(true)) << ::testing::PrintToString(input);
    }
}

// A run that wraps from row to row marks every row it wrote for the view, not only the ones its
// callers see it start and end on.
TEST(TerminalPrint, RunAcrossRowsMarksEveryRow)
{
    const std::string kanji = "\xe6\x97\xa5";
    const std::string alpha = "\xce\xb1";
    struct Case {
        const char* name;
        std::string before;
        std::string run;
        int first;
        int last;
    };
    const Case cases[] = {
        {"from the first column", "", kanji + alpha + kanji + kanji + alpha + kanji + kanji + kanji + alpha + kanji, 0, 2},
        {"after ASCII", "ab", "cd" + kanji + alpha + kanji + kanji + alpha + kanji + kanji + kanji + alpha, 0, 2},
        {"from a later row", "\x1b[2;1H", alpha + kanji + kanji + kanji + kanji + alpha + kanji + kanji, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalOptions o;
        o.cols = 8;
        o.rows = 5;
        PrintFixture f(o);
        f.terminal.feed(c.before);
        f.terminal.clearUpdateRange();
        f.terminal.feed(c.run);
        EXPECT_EQ(f.terminal.getCursorLocation().second, c.last);
        EXPECT_EQ(f.terminal.getUpdateRange(), std::make_optional(std::make_pair(c.first, c.last)));
    }
}

namespace {

// Every line of the active buffer (scroll-back included) with its cells and wrap flag, the
// cursor, which buffer is active and the rows marked for the view.
std::string wholeBuffer(PrintFixture& f)
{
    Buffer& b = f.terminal.buffer();
    std::string out = f.terminal.isCurrentBufferAlternate() ? "alt\n" : "normal\n";
    for (int i = 0; i < b.lines().count(); i++) {
        const BufferLine& line = b.lines()[i];
        for (int col = 0; col < f.terminal.cols; col++) {
            const CharData c = line[col];
            out += std::to_string(c.code) + "/" + std::to_string(c.width) + "/" + std::to_string(c.payload.code()) + "/" +
                   c.attribute.toSgr() + " ";
        }
        out += line.isWrapped() ? "~\n" : "\n";
    }
    const auto [x, y] = f.terminal.getCursorLocation();
    out += "@" + std::to_string(x) + "," + std::to_string(y);
    if (const auto range = f.terminal.getUpdateRange()) {
        out += " rows " + std::to_string(range->first) + ".." + std::to_string(range->second);
    }
    return out;
}

TerminalOptions smallScreen()
{
    TerminalOptions o;
    o.cols = 10;
    o.rows = 3;
    o.scrollback = 4;
    return o;
}

} // namespace

// Text that a colour change splits goes on where the text before it ended; fed one byte at a time
// each piece is a run of its own, so every split must leave the same buffer as the whole input.
TEST(TerminalPrint, TextAcrossColourChangesMatchesEverySplit)
{
    const std::string kanji = "\xe6\x97\xa5", box = "\xe2\x94\x80", acute = "\xcc\x81", thumbs = "\xf0\x9f\x91\x8d";
    const std::string red = "\x1b[31m", green = "\x1b[38;5;28m", rgb = "\x1b[38;2;1;2;3m", off = "\x1b[0m";
    const std::string cases[] = {
        "ab" + red + "cd" + green + "e" + off + " f" + rgb + "gh",                  // between words and letters
        "abcdefg" + red + "hi" + green + "j" + red + "k" + off + "lm",              // up to the margin, then wrap
        "abcdefghij" + red + "k" + green + "l",                                      // at the pending wrap
        "\x1b[?7labcdefgh" + red + "ij" + green + "kl" + off + "m",                 // at the margin without autowrap
        "ab\x1b[4h" + red + "cd" + green + "e\x1b[1;1H" + red + "x" + off + "y",   // insert mode
        kanji + red + kanji + green + "a" + box + red + kanji + kanji + kanji + "b",  // wide and narrow run characters
        "ab" + red + acute + green + "e" + red + acute + "\xef\xb8\x8f" + off + "c",   // combining marks join across
        "a" + red + "b" + green + acute + red + "c" + green + "d" + off + acute + "e",    // ... the last letter
        "a" + red + thumbs + green + "\xf0\x9f\x8f\xbd" + off + "\xe2\x80\x8d" + red + thumbs, // emoji, tone, joiner
        "abcde\r\nfg" + red + "hi\r\njk" + green + "lm\r\nno" + red + "pq\r\nrs" + off + "tu", // across scrolls
        "\x1b[?1049hab" + red + "cd" + green + "ef\x1b[?1049l" + red + "gh",         // in the alternate screen
        "ab" + red + "\x1b[2;5H" + green + "cd" + red + "e",                          // a cursor move among colours
        "ab" + red + "\x1b[K" + green + "cd\x1b[1D" + red + "ef",                     // an erase and a move back
        "ab" + red + "\x1b]8;;https://a.example\x1b\\" + green + "cd" + red + "\x1b]8;;\x1b\\ef", // a link among colours
        "ab" + red + "\x1b(0" + green + "lqk" + red + "\x1b(B" + "q",                  // the line-drawing set
        "ab\x1b[?69h\x1b[3;6s" + red + "cd" + green + "efgh" + red + "ij",           // left and right margins
        "a\xe6\x97" + red + "\xa5" + green + "b",                                     // a sequence cut by a colour
    };
    for (const std::string& input : cases) {
        SCOPED_TRACE(input);
        EXPECT_TRUE(corvix::test::sameForEverySplit(input, [](const corvix::test::Chunks& chunks) {
            PrintFixture f(smallScreen());
            for (auto chunk : chunks) f.terminal.feed(chunk);
            return wholeBuffer(f);
        }));
    }
}

// Coloured text, controls and sequences drawn at random (a fixed seed), fed whole, one byte at a
// time and at random split points: the same buffer each way.
TEST(TerminalPrint, RandomColouredTextMatchesByteAtATime)
{
    const std::string pieces[] = {
        "\x1b[31m", "\x1b[1m", "\x1b[0m", "\x1b[38;5;200m", "\x1b[48;2;9;8;7m", "\x1b[7m", // colours
        "a", "ok ", "word", "abcdefgh", " ", "\xe6\x97\xa5\xe6\x9c\xac", "\xe2\x94\x80", "\xc3\xa9",
        "\xcc\x81", "\xf0\x9f\x91\x8d", "\xe2\x80\x8d", "\xe6\x97",                     // text
        "\r\n", "\r", "\b", "\x1b[H", "\x1b[2;4H", "\x1b[K", "\x1b[2K", "\x1b[1A", "\x1b[4h", "\x1b[4l",
        "\x1b[?1049h", "\x1b[?1049l", "\x1b[?7l", "\x1b[?7h", "\x1b[@", "\x1b]8;;x\x1b\\", "\x1b]8;;\x1b\\",
    };
    Lcg next{4242};
    for (int round = 0; round < 300; round++) {
        std::string input;
        const int count = 6 + int(next() % 30);
        for (int i = 0; i < count; i++) input += pieces[next() % std::size(pieces)];
        std::vector<size_t> cuts;
        for (size_t at = 1 + next() % 7; at < input.size(); at += 1 + next() % 7) cuts.push_back(at);
        const auto buffer = [&](int how) {
            PrintFixture f(smallScreen());
            if (how == 0) {
                f.terminal.feed(input);
            } else if (how == 1) {
                for (char c : input) f.terminal.feed(std::string(1, c));
            } else {
                size_t from = 0;
                for (size_t at : cuts) {
                    f.terminal.feed(input.substr(from, at - from));
                    from = at;
                }
                f.terminal.feed(input.substr(from));
            }
            return wholeBuffer(f);
        };
        const std::string whole = buffer(0);
        ASSERT_EQ(whole, buffer(1)) << ::testing::PrintToString(input);
        ASSERT_EQ(whole, buffer(2)) << ::testing::PrintToString(input);
    }
}

// Both halves of a wide character carry its attribute, whichever print path wrote it: a lone
// character, a run of one kind, text that changes kind at every character, insert mode, a wrap at
// the margin, a selector that widens the cell before it, a four-byte emoji.
TEST(TerminalPrint, BothHalvesOfAWideCharacterCarryItsAttribute)
{
    std::string mixed;
    for (int i = 0; i < 12; i++) mixed += "a日é👍";
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"lone", "\x1b[41;1m日"},
        {"run", "\x1b[48;2;1;2;3m日本語のテキスト"},
        {"mixed kinds", "\x1b[38;5;9;48;5;22m" + mixed},
        {"insert mode", "abc\r\x1b[4h\x1b[43;4m日本\x1b[4l"},
        {"wrap at the margin", "\x1b[1;79H\x1b[44;7m日本"},
        {"selector", "\x1b[45m\xe2\x9d\xa4\xef\xb8\x8f"},
        {"emoji", "\x1b[46m\xf0\x9f\x91\x8d\xf0\x9f\x9a\x80"},
    };
    for (const auto& c : cases) {
        RecordingDelegate d;
        Terminal t(&d, corvix::test::sized(80, 5));
        t.feed(c.input);
        int halves = 0;
        for (int row = 0; row < 5; row++) {
            const BufferLine& line = *t.getLine(row);
            for (int col = 1; col < line.count(); col++) {
                if (line[col].width != 0 || line[col - 1].width != 2) continue;
                ++halves;
                EXPECT_TRUE(line[col].attribute == line[col - 1].attribute) << c.name << " at row " << row << ", col " << col;
            }
        }
        EXPECT_GT(halves, 0) << c.name;
    }
}
