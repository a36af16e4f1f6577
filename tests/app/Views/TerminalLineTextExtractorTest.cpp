/*
 * Checks how extractLine turns one screen row into a list of per-character strings, each with the
 * range of cells it covers, and how enumerateFilePathTokens and detectFilePathToken locate
 * path-like tokens on that row in both character and cell coordinates. Each test feeds text to a
 * fresh 640x400 view and then queries rows by index. Wide characters, combining accents and
 * neighbouring regional indicators are the cases where character positions and cell positions
 * drift apart.
 */
#include "app/Views/TerminalLineTextExtractor.hpp"

#include "terminal/engine/Terminal.hpp"
#include "terminal/view/TerminalView.hpp"
#include "tests/app/TerminalTilePrinters.hpp"

#include <gtest/gtest.h>

using namespace brisvane;
using namespace brisvane::TerminalLineTextExtractor;

namespace {

class TerminalLineTextExtractorTest : public testing::Test {
protected:
    // Rows and columns are read from the grid the view's rectangle produced, so the expectations
    // follow that size instead of fixed counts.
    corvix::TerminalControl& terminal() { return view.control(); }
    int rows() { return view.control().gridSize().height(); }
    int cols() { return view.control().gridSize().width(); }

    corvix::TerminalView view{QRect(0, 0, 640, 400)};
};

// Only the first few ranges matter; the rest of the row is trailing blank cells.
QList<CellRange> firstRanges(const ExtractedLine& line, int count)
{
    return line.characterCellRanges.mid(0, count);
}

} // namespace

TEST_F(TerminalLineTextExtractorTest, WideCharactersCoverTwoCellsAndTokensReportCells)
{
    // The wide character fills cells 0 and 1, so the space is cell 2 and "a/b" covers cells 3 to
    // 5.
    view.feed("\u4E2D a/b");

    const std::optional<ExtractedLine> line = extractLine(terminal(), 0);
    ASSERT_TRUE(line.has_value());
    // Blank cells to the end of the row are spaces: one character per cell after the text.
    EXPECT_EQ(line->characters.size(), cols() - 1);
    EXPECT_EQ(line->characters.mid(0, 5), QStringList({"\u4E2D", " ", "a", "/", "b"}));
    EXPECT_EQ(firstRanges(*line, 5), QList<CellRange>({{0, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}));

    // Characters 2 to 5 but cells 3 to 6: the wide character puts every later cell one ahead of
    // its character index.
    const LocatedToken aSlashB{{"a/b", 2, 5}, 3, 6};
    EXPECT_EQ(enumerateFilePathTokens(terminal(), 0), QList<LocatedToken>({aSlashB}));
    for (int cell : {3, 4, 5}) {
        SCOPED_TRACE(cell);
        EXPECT_EQ(detectFilePathToken(terminal(), 0, cell), aSlashB);
    }
    // Off the token, and outside the row.
    for (int cell : {0, 1, 2, 6, -1, cols(), 10'000}) {
        SCOPED_TRACE(cell);
        EXPECT_EQ(detectFilePathToken(terminal(), 0, cell), std::nullopt);
    }
}

TEST_F(TerminalLineTextExtractorTest, TheRightHalfOfAWideCharacterIsThatCharacter)
{
    // The wide character is part of the token here, so cell 1, its right half, must still resolve
    // to the token that starts at character 0.
    view.feed("\u4E2D/x y");
    const LocatedToken token{{"\u4E2D/x", 0, 3}, 0, 4};
    EXPECT_EQ(detectFilePathToken(terminal(), 0, 0), token);
    EXPECT_EQ(detectFilePathToken(terminal(), 0, 1), token);
}

TEST_F(TerminalLineTextExtractorTest, ClustersStayOneCharacterAndAreNeverJoinedAgain)
{
    // A combining accent makes one cluster cell.
    view.feed("e\u0301/f\r\n");
    const std::optional<ExtractedLine> accented = extractLine(terminal(), 0);
    ASSERT_TRUE(accented.has_value());
    EXPECT_EQ(accented->characters.mid(0, 3), QStringList({"e\u0301", "/", "f"}));
    // The accented cluster is one character in one cell, so character and cell ranges agree on
    // this row.
    EXPECT_EQ(firstRanges(*accented, 3), QList<CellRange>({{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(enumerateFilePathTokens(terminal(), 0), QList<LocatedToken>({{{"e\u0301/f", 0, 3}, 0, 3}}));

    // Two regional indicators in two cells (the second written over an "x"): read together they
    // would make one flag and shift every later column by one.
    view.feed("\U0001F1EFx\x1b[D\U0001F1F5 g/h");
    // Row 1, because the first feed ended with CR LF.
    const std::optional<ExtractedLine> flags = extractLine(terminal(), 1);
    ASSERT_TRUE(flags.has_value());
    EXPECT_EQ(flags->characters.mid(0, 6), QStringList({"\U0001F1EF", "\U0001F1F5", " ", "g", "/", "h"}));
    EXPECT_EQ(firstRanges(*flags, 6), QList<CellRange>({{0, 2}, {2, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}));
    // The token starts at character 3 but at cell 5, since each indicator takes two cells.
    EXPECT_EQ(enumerateFilePathTokens(terminal(), 1), QList<LocatedToken>({{{"g/h", 3, 6}, 5, 8}}));
    EXPECT_EQ(detectFilePathToken(terminal(), 1, 5), (LocatedToken{{"g/h", 3, 6}, 5, 8}));
}

TEST_F(TerminalLineTextExtractorTest, RowsOutsideTheScreenGiveNothingAndEmptyRowsOnlySpaces)
{
    view.feed("x/y");
    // Both -1 and rows(), one past the last row, are off the screen.
    EXPECT_EQ(extractLine(terminal(), -1), std::nullopt);
    EXPECT_EQ(extractLine(terminal(), rows()), std::nullopt);
    EXPECT_TRUE(enumerateFilePathTokens(terminal(), rows()).isEmpty());
    EXPECT_EQ(detectFilePathToken(terminal(), rows(), 0), std::nullopt);

    // The short feed never reaches the last row, so it reads back as cols() spaces and holds no
    // token.
    const std::optional<ExtractedLine> empty = extractLine(terminal(), rows() - 1);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->text(), QString(cols(), u' '));
    EXPECT_TRUE(enumerateFilePathTokens(terminal(), rows() - 1).isEmpty());
}
