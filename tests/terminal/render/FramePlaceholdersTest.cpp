// Kitty Unicode placeholders in a frame: cells written by a program, decoded by the row model and
// laid out as pieces of a virtual placement, for every way the cells may name their image.
#include "terminal/render/FrameFixture.hpp"
#include "terminal/pictures/AppleImage.hpp"

#include "terminal/graphics/Base64.hpp"
#include "terminal/graphics/KittyPlaceholderDecoder.hpp"
#include "terminal/screen/Utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvix;
using corvix::testing::FrameFixture;

namespace {

// The placeholder with the marks standing for these numbers, as a program writes it.
std::string placeholderCell(std::initializer_list<int> numbers)
{
    std::string text;
    Utf8::append(text, KittyPlaceholder::kCharacter);
    for (int n : numbers) Utf8::append(text, KittyPlaceholder::kDiacritics[size_t(n)]);
    return text;
}

// How a program names the image (foreground) and the placement (underline colour).
struct Naming {
    const char* name;
    std::string sgr;
    uint32_t imageId;
    uint32_t placementId; // 0: the cells name none
    int msb;              // the high byte's mark, on cells that give all three
};

// How a program lays the cells of one image row out.
enum class CellLayout {
    everyCellExplicit, // row, column (and high byte) on every cell
    impliedColumns,    // the first cell of the row names them; the rest carry no mark
    rowMarkOnly,       // the first names them; the rest carry the row alone
};

std::string imageRow(CellLayout layout, int row, int cols, const Naming& naming)
{
    const auto full = [&](int col) {
        return naming.msb ? placeholderCell({row, col, naming.msb}) : placeholderCell({row, col});
    };
    std::string text = full(0);
    for (int col = 1; col < cols; col++) {
        switch (layout) {
        case CellLayout::everyCellExplicit: text += full(col); break;
        case CellLayout::impliedColumns: text += placeholderCell({}); break;
        case CellLayout::rowMarkOnly: text += placeholderCell({row}); break;
        }
    }
    return text;
}

constexpr int kCols = 4;
constexpr int kRows = 3;
constexpr int kLeft = 2; // the placement's first column on screen

// Writes a virtual placement's cells as `naming` and `layout` say, on screen or scrolled back to,
// and checks that every cell decodes to its place and draws its piece of the one picture.
void expectWholePlacementDrawn(const Naming& naming, CellLayout layout, bool scrolledBack)
{
    const std::vector<uint8_t> rgba(8 * 6 * 4, 0xff);
    FrameFixture screen(12, 5);
    // The image's virtual placement of kCols x kRows cells, as placement 3. Cells that name it
    // have a one-cell placement 2 beside it, first in the store's order: a cell that lost the
    // placement id would take that one.
    const std::string id = std::to_string(naming.imageId);
    screen.feed("\x1b_Ga=t,f=32,s=8,v=6,i=" + id + ",q=2;" + Base64::encode(rgba) + "\x1b\\");
    if (naming.placementId != 0) screen.feed("\x1b_Ga=p,U=1,i=" + id + ",p=2,c=1,r=1,q=2\x1b\\");
    screen.feed("\x1b_Ga=p,U=1,i=" + id + ",p=3,c=" + std::to_string(kCols) + ",r=" + std::to_string(kRows) +
                ",q=2\x1b\\");
    // Each image row on a line of its own, after other text, its colours set anew.
    std::string output = "\x1b[H";
    for (int r = 0; r < kRows; r++)
        output += "ab\x1b[" + naming.sgr + "m" + imageRow(layout, r, kCols, naming) + "\x1b[0mz\r\n";
    screen.feed(output);
    FrameViewport view = screen.viewport();
    if (scrolledBack) {
        // Scrolled off the screen, then scrolled back to.
        screen.feed(std::string(10, '\n'));
        ASSERT_GT(screen.terminal.buffer().yDisp(), kRows);
        view = screen.viewport();
        view.bufferOffset = 0;
    }
    const RenderFrame frame = screen.frame(view);

    const QSizeF cell = screen.cellSize();
    const QRectF placement(kLeft * cell.width(), 0, kCols * cell.width(), kRows * cell.height());
    const QRectF fitted = AppleImage::kittyAspectFitRect(QSizeF(8, 6), placement);
    ASSERT_GE(frame.rows.size(), size_t(kRows));
    for (int r = 0; r < kRows; r++) {
        SCOPED_TRACE(r);
        const RenderRow& row = frame.rows[size_t(r)];
        std::vector<KittyPlaceholderCell> cells;
        for (int c = 0; c < kCols; c++)
            cells.push_back({r, kLeft + c, naming.imageId, naming.placementId, r, c, naming.msb});
        EXPECT_EQ(row.info.kittyPlaceholders, cells);
        // Every cell draws its own piece of the one picture laid over the placement.
        ASSERT_EQ(row.placeholders.size(), size_t(kCols));
        for (int c = 0; c < kCols; c++) {
            const RenderImage& piece = row.placeholders[size_t(c)];
            EXPECT_TRUE(piece.picture);
            EXPECT_FALSE(piece.refused);
            EXPECT_EQ(piece.target, fitted);
            EXPECT_EQ(piece.clip, QRectF((kLeft + c) * cell.width(), r * cell.height(), cell.width(),
                                         cell.height()));
        }
    }
}

} // namespace

TEST(FramePlaceholders, EveryCellOfAPlacementDrawsWhicheverColourFormNamesIt)
{
    const Naming namings[] = {
        {"palette index", "38;5;7", 7, 0, 0},
        {"24-bit colour", "38;2;0;1;7", 0x000107, 0, 0},
        {"palette index, high byte", "38;5;7", 0x02000007, 0, 2},
        {"24-bit colour, high byte", "38;2;0;1;7", 0x02000107, 0, 2},
        {"palette index, placement by palette underline", "38;5;7;58;5;3", 7, 3, 0},
        {"24-bit colour, placement by 24-bit underline", "38;2;0;1;7;58;2;0;0;3", 0x000107, 3, 0},
        {"palette index in its own sequences", "38:5:7m\x1b[58:5:3", 7, 3, 0},
    };
    const struct {
        const char* name;
        CellLayout layout;
    } layouts[] = {
        {"every cell explicit", CellLayout::everyCellExplicit},
        {"implied columns", CellLayout::impliedColumns},
        {"row mark only", CellLayout::rowMarkOnly},
    };
    for (const Naming& naming : namings)
        for (const auto& layout : layouts)
            for (const bool scrolledBack : {false, true}) {
                SCOPED_TRACE(std::string(naming.name) + ", " + layout.name + (scrolledBack ? ", scroll-back" : ", screen"));
                expectWholePlacementDrawn(naming, layout.layout, scrolledBack);
            }
}
