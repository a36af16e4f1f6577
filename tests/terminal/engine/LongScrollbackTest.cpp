// A long scroll-back keeps lines by their text: lines that leave the screen are stored compactly,
// and everything that reads or rewrites them (text, search, reflow, code collection) sees them
// as they were printed.
#include "terminal/engine/Terminal.hpp"
#include "terminal/screen/CellArena.hpp"
#include "terminal/selection/SearchService.hpp"

#include "support/Options.hpp"
#include "support/RecordingDelegate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

using namespace corvix;
using corvix::test::RecordingDelegate;
using corvix::test::sized;

namespace {

constexpr int kCols = 200;
constexpr int kScreenRows = 10;
constexpr int kLines = 3000;

std::string textOfLine(int i)
{
    std::string text = "line " + std::to_string(i) + " 語";
    // Every tenth line is long enough to wrap when the terminal narrows.
    if (i % 10 == 0) text += " " + std::string(90, char('a' + i % 26));
    return text;
}

// Each line: its background erased to the end in a colour of its own, then its text.
std::string printedLines()
{
    std::string out;
    for (int i = 0; i < kLines; ++i)
        out += "\x1b[4" + std::to_string(i % 8) + "m\x1b[K" + textOfLine(i) + "\x1b[0m\r\n";
    return out;
}

std::string bufferText(Terminal& t)
{
    const auto data = t.getBufferAsData(BufferKind::normal, TextEncoding::utf8);
    return {data.begin(), data.end()};
}

// Link text is upper case, digits, '.' and ':'; the plain text around it never is, so a cell
// must carry a link exactly when its character is one of those.
bool linkCharacter(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ':';
}

// A link whose target ends in "/" and its text, with an id on four in five.
std::string osc8Link(int n, const std::string& base, const std::string& text)
{
    const std::string params = n % 5 == 4 ? "" : "id=k" + std::to_string(n);
    return "\x1b]8;" + params + ";" + base + "/" + text + (n % 2 ? "\x07" : "\x1b\\") + text + "\x1b]8;;\x07";
}

// Line `i`: a diagnostic with its place and rule linked, a tab, a box-drawn frame; every
// seventh line a long one that wraps, a third link on its second row.
std::string linkedDiagnosticLine(int i)
{
    std::string out = "\x1b[1m" + osc8Link(3 * i, "file:///src", "M" + std::to_string(i) + ".RS:" + std::to_string(i % 977)) +
                      "\x1b[0m - error[" + osc8Link(3 * i + 1, "https://docs.example/rules", "R" + std::to_string(i % 50) + "C" + std::to_string(i)) +
                      "]\t\x1b[34m\xe2\x94\x82 see here\x1b[0m";
    if (i % 7 == 0) out += " " + std::string(70, 'w') + " " + osc8Link(3 * i + 2, "file:///wrapped", "W" + std::to_string(i));
    return out + "\r\n";
}

} // namespace

TEST(LongScrollback, StoredLinesHoldTheirTextAndReadAsPrinted)
{
    RecordingDelegate d;
    Terminal t(&d, sized(kCols, kScreenRows, 10000));
    ASSERT_TRUE(t.normalBuffer().compactsScrollback());
    t.feed(printedLines());

    auto& lines = t.normalBuffer().lines();
    for (int i = 0; i < kLines; ++i) {
        const BufferLine& line = lines[i];
        ASSERT_EQ(t.translateBufferLineToString(t.normalBuffer(), i, 0, -1), textOfLine(i)) << "line " << i;
        // The coloured tail is still there, stored once.
        EXPECT_EQ(line[kCols - 1].attribute.bg, Attribute::Color::ansi256(uint8_t(i % 8))) << "line " << i;
        if (i < t.normalBuffer().yBase()) { // in the scroll-back, not on the screen
            EXPECT_TRUE(line.isCompact()) << "line " << i;
            EXPECT_LE(size_t(line.heldCellCount()), textOfLine(i).size()) << "line " << i;
        }
    }
    EXPECT_EQ(t.getText({0, 5}, {9, 6}), "line 5 語\nline 6 語");

    SearchService search(t);
    const auto hit = search.findNext("line 1234 ");
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->row, 1234);
    EXPECT_EQ(hit->col, 0);
}

TEST(LongScrollback, ReflowRoundTripKeepsEveryStoredLine)
{
    RecordingDelegate d;
    Terminal t(&d, sized(kCols, kScreenRows, 10000));
    t.feed(printedLines());
    const std::string before = bufferText(t);
    t.resize(50, kScreenRows);
    ASSERT_NE(bufferText(t), before) << "the long lines wrap at 50 columns";
    t.resize(kCols, kScreenRows);
    EXPECT_EQ(bufferText(t), before);
    // Wider first, as a user's round trip may go.
    for (const int cols : {kCols + 50, 50, kCols}) t.resize(cols, kScreenRows);
    EXPECT_EQ(bufferText(t), before);
    // A write into a stored line expands it and keeps its other cells.
    BufferLine& stored = t.normalBuffer().lines()[100];
    stored.set(3, stored[0]);
    EXPECT_EQ(t.translateBufferLineToString(t.normalBuffer(), 100, 0, -1), "linl" + textOfLine(100).substr(4));
}

// Reflowed stored lines are compacted rows again: every row, cell by cell and link by link, as
// in a ring too small to compact its lines, and the scroll-back's rows still compact. Narrowing,
// and widening after it (back, and past the width printed at, and with more rows, which brings
// rows of the scroll-back into view), of coloured lines and of linked diagnostics.
TEST(LongScrollback, ReflowGivesTheRowsOfAnUncompactedRing)
{
    const std::string coloured = printedLines();
    const std::string linked = [] {
        std::string out;
        for (int i = 0; i < kLines; ++i) out += linkedDiagnosticLine(i);
        return out;
    }();
    struct Size {
        int cols;
        int rows;
    };
    const std::vector<Size> steps[] = {{{50, kScreenRows}},
                                       {{50, kScreenRows}, {kCols, kScreenRows}},
                                       {{50, kScreenRows}, {kCols + 50, kScreenRows}},
                                       {{kCols + 50, kScreenRows}},
                                       {{50, kScreenRows}, {kCols, 3 * kScreenRows}}};
    for (const std::string* printed : {&coloured, &linked}) {
        for (const auto& sizes : steps) {
            RecordingDelegate d;
            Terminal compacted(&d, sized(kCols, kScreenRows, 10000));
            Terminal whole(&d, sized(kCols, kScreenRows, 5000));
            ASSERT_TRUE(compacted.normalBuffer().compactsScrollback());
            ASSERT_FALSE(whole.normalBuffer().compactsScrollback());
            compacted.feed(*printed);
            whole.feed(*printed);
            for (const Size size : sizes) {
                compacted.resize(size.cols, size.rows);
                whole.resize(size.cols, size.rows);
            }
            const int cols = sizes.back().cols;
            const std::string at = " after resizing to " + std::to_string(cols) + "x" + std::to_string(sizes.back().rows) +
                                   " in " + std::to_string(sizes.size()) + (printed == &linked ? ", linked" : "");

            auto& rows = compacted.normalBuffer().lines();
            auto& expected = whole.normalBuffer().lines();
            ASSERT_EQ(rows.count(), expected.count()) << at;
            if (cols == 50 && printed == &coloured) {
                ASSERT_GE(rows.count(), kLines + kLines / 10 * 2) << "each long line wraps over three rows";
            }
            EXPECT_EQ(compacted.getCursorLocation(), whole.getCursorLocation()) << at;
            EXPECT_EQ(compacted.normalBuffer().yBase(), whole.normalBuffer().yBase()) << at;
            for (int i = 0; i < rows.count(); ++i) {
                ASSERT_EQ(rows[i].count(), cols) << "row " << i << at;
                ASSERT_EQ(rows[i].isWrapped(), expected[i].isWrapped()) << "row " << i << at;
                for (int col = 0; col < cols; ++col) {
                    const CharData& cell = rows[i][col];
                    const CharData& want = expected[i][col];
                    ASSERT_TRUE(cell.code == want.code && cell.width == want.width && cell.attribute == want.attribute)
                        << "row " << i << " column " << col << at;
                    ASSERT_EQ(compacted.payloads.target(cell.payload.code()), whole.payloads.target(want.payload.code()))
                        << "row " << i << " column " << col << at;
                }
                // Rows of the screen that wrapped lines on it push up into the scroll-back (the
                // last lines printed are linked ones that wrap) stay whole: a screenful at most.
                const int pushedUp = printed == &linked ? kScreenRows : 0;
                if (i < compacted.normalBuffer().yBase() - pushedUp) {
                    EXPECT_TRUE(rows[i].isCompact()) << "row " << i << at;
                }
            }
        }
    }
}

// Lines in more colours than a packed line keeps, between lines in one: every stored line reads
// back cell by cell as printed, whichever form it was kept in.
TEST(LongScrollback, LinesInManyColoursAndInFewReadAsPrinted)
{
    RecordingDelegate d;
    Terminal t(&d, sized(kCols, kScreenRows, 10000));
    constexpr int kPrinted = 400;
    constexpr int kWidth = 30;
    auto colourOf = [](int line, int col) { return line % 2 ? (line + col) % 256 : line % 8; };
    std::string out;
    for (int i = 0; i < kPrinted; ++i) {
        for (int c = 0; c < kWidth; ++c)
            out += "\x1b[38;5;" + std::to_string(colourOf(i, c)) + "m" + char('a' + (i + c) % 26);
        out += "\x1b[0m\r\n";
    }
    t.feed(out);

    auto& lines = t.normalBuffer().lines();
    for (int i = 0; i < kPrinted; ++i) {
        const BufferLine& line = lines[i];
        if (i < t.normalBuffer().yBase()) {
            ASSERT_TRUE(line.isCompact()) << "line " << i;
        }
        for (int c = 0; c < kWidth; ++c) {
            const CharData cell = line[c];
            ASSERT_EQ(cell.code, 'a' + (i + c) % 26) << "line " << i << ", column " << c;
            ASSERT_EQ(cell.attribute.fg, Attribute::Color::ansi256(uint8_t(colourOf(i, c))))
                << "line " << i << ", column " << c;
        }
        EXPECT_EQ(line[kWidth], CharData::Null) << "line " << i;
    }
}

// Cells of one repeated linked or clustered character are all stored as the line's one tail
// cell; collecting unused codes must still see them.
TEST(LongScrollback, CodeCollectionSeesCodesKeptOnlyInTheTail)
{
    RecordingDelegate d;
    Terminal t(&d, sized(kCols, kScreenRows, 10000));
    std::string clustered;
    for (int c = 0; c < kCols; ++c) clustered += "e\xcc\x81"; // e + combining acute
    t.feed("\x1b]8;;https://example.test/kept\x07" + std::string(kCols, 'x') + "\x1b]8;;\x07\r\n");
    t.feed(clustered + "\r\n");
    t.feed(std::string(50, '\n'));
    const BufferLine& linked = t.normalBuffer().lines()[0];
    const BufferLine& accented = t.normalBuffer().lines()[1];
    ASSERT_TRUE(linked.isCompact());
    ASSERT_TRUE(accented.isCompact());
    EXPECT_EQ(linked.heldCellCount(), 0);

    t.collectUnusedCodes();
    const auto target = t.payloads.target(linked[kCols / 2].payload.code());
    ASSERT_TRUE(target);
    EXPECT_NE(target->find("https://example.test/kept"), std::string::npos);
    EXPECT_EQ(t.character(accented[kCols / 2].code), U"e\u0301");
}

// Stored lines keep their cells and their objects in their buffer's blocks: a full scroll-back
// that keeps scrolling reuses them, clearing the scroll-back gives them back, and so does closing
// the terminal.
TEST(LongScrollback, StoredCellsStayWithinTheirBlocksAndGoBackWithTheLines)
{
    const size_t before = CellArena::bytesInBlocks();
    {
        RecordingDelegate d;
        Terminal t(&d, sized(kCols, kScreenRows, 10000));
        Buffer& b = t.normalBuffer();
        size_t most = 0;
        for (int round = 0; round < 10; ++round) { // 30,000 lines through a 10,000-line ring
            t.feed(printedLines());
            most = std::max(most, b.scrollbackCells().blockCount());
        }
        // 10,000 stored lines of about 25 cells take three blocks and a part of a fourth; their
        // objects, made as the ring filled and reused since, one block.
        EXPECT_LE(most, 5u);
        EXPECT_EQ(b.scrollbackLineObjects().blockCount(), 1u);
        EXPECT_EQ(CellArena::bytesInBlocks() - before,
                  (b.scrollbackCells().blockCount() + b.scrollbackLineObjects().blockCount()) * CellArena::kBlockBytes);
        // The oldest line kept: 30,001 lines (the last one empty) less the ring's 10,010.
        EXPECT_EQ(t.translateBufferLineToString(b, 0, 0, -1), textOfLine((10 * kLines + 1 - b.lines().count()) % kLines));

        t.feed("\x1b[3J");
        EXPECT_EQ(b.scrollbackCells().blockCount(), 1u) << "only the block being carved stays";
        // The screen stayed; what follows is stored again.
        t.feed(printedLines());
        EXPECT_EQ(t.translateBufferLineToString(b, 0, 0, -1), textOfLine(kLines - kScreenRows + 1));
        EXPECT_EQ(t.translateBufferLineToString(b, kScreenRows - 1, 0, -1), textOfLine(0));
        EXPECT_TRUE(b.lines()[kScreenRows - 1].isCompact());
    }
    EXPECT_EQ(CellArena::bytesInBlocks(), before);
}

// A stored line someone still holds when the terminal goes (a renderer's copy of the row, say)
// stays whole, cells and object; its blocks go with it.
TEST(LongScrollback, AStoredLineHeldPastItsTerminalStaysWholeAndItsBlocksGoWithIt)
{
    const size_t before = CellArena::bytesInBlocks();
    std::shared_ptr<BufferLine> held;
    {
        RecordingDelegate d;
        Terminal t(&d, sized(kCols, kScreenRows, 10000));
        t.feed(printedLines());
        held = t.normalBuffer().lines().getLine(0);
        ASSERT_TRUE(held->isCompact());
    }
    EXPECT_GT(CellArena::bytesInBlocks(), before);
    EXPECT_EQ(held->translateToString(true, 0, -1, true), textOfLine(0));
    held.reset();
    EXPECT_EQ(CellArena::bytesInBlocks(), before);
}

// A deep scroll-back full of linked diagnostics keeps every link on the text it was printed on,
// however many distinct links it holds, through the collections that give back the ones that
// scrolled away.
TEST(LongScrollback, KeepsEveryLinkOfAHundredThousandLinkedLines)
{
    constexpr int kScrollback = 100000;
    RecordingDelegate d;
    TerminalOptions o = TerminalOptions::defaults();
    o.cols = 80;
    o.rows = 24;
    o.scrollback = kScrollback;
    Terminal t(&d, o);
    // Past a full scroll-back, so its oldest rows (and their links) went; a collection halfway.
    constexpr int kLines = 100000;
    std::string chunk;
    for (int i = 0; i < kLines; ++i) {
        chunk += linkedDiagnosticLine(i);
        if (chunk.size() > (64 << 10)) {
            t.feed(chunk);
            chunk.clear();
        }
        if (i == kLines / 2) t.collectUnusedCodes();
    }
    t.feed(chunk);
    t.collectUnusedCodes();

    auto& lines = t.buffer().lines();
    ASSERT_EQ(lines.count(), kScrollback + o.rows) << "the scroll-back is full";
    std::unordered_set<uint32_t> held;
    size_t runs = 0;
    for (int row = 0; row < lines.count(); ++row) {
        const BufferLine& cells = lines[row];
        for (int col = 0; col < 80;) {
            const CharData& cell = cells[col];
            const char32_t c = cell.getCharacter();
            ASSERT_EQ(cell.hasPayload(), linkCharacter(c)) << "row " << row << " column " << col;
            if (!cell.hasPayload()) {
                ++col;
                continue;
            }
            // The run of cells of this link: its text is the end of its target.
            const uint32_t code = cell.payload.code();
            std::string text;
            int end = col;
            for (; end < 80 && cells[end].payload.code() == code; ++end) cells[end].appendCharacter(text);
            const auto target = t.payloads.target(code);
            ASSERT_TRUE(target) << "row " << row << " column " << col;
            ASSERT_TRUE(target->ends_with("/" + text)) << std::string(*target) << " on " << text;
            held.insert(code);
            ++runs;
            col = end;
        }
    }
    // Far more distinct links than 16-bit codes could name; the table holds those and no more.
    EXPECT_GT(held.size(), size_t{150000});
    EXPECT_EQ(t.payloads.count(), held.size());
    EXPECT_GE(runs, held.size());
}
