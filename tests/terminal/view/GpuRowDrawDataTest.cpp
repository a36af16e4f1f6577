// A row's GPU records through the recording GL seam: drawable pixels, y up from the bottom edge,
// at a frame scale of 2 on a view whose own backing scale is 1. The frames come from a headless
// terminal; rows with images from a real view offscreen, which makes the pictures.
#include "terminal/render/FrameFixture.hpp"
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/render/PixelGrid.hpp"
#include "terminal/view/RecordingGpu.hpp"
#include "terminal/view/TerminalView.hpp"
#include "terminal/view/TestImages.hpp"
#include "terminal/view/gpu/RowDrawData.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>

using namespace corvix;
using corvix::testing::FrameFixture;
using corvix::testing::RecordingDevice;

using corvix::testing::pngBase64;
using corvix::testing::solid;

namespace {

bool sameColor(GpuFloat4 a, const QColor& b)
{
    const GpuFloat4 c = colorToSIMD(b);
    return std::abs(a.x - c.x) < 1e-4 && std::abs(a.y - c.y) < 1e-4 && std::abs(a.z - c.z) < 1e-4 &&
           std::abs(a.w - c.w) < 1e-4;
}

// A quad's lower and upper edges in pixels.
struct Span {
    float low, high;
};
Span ySpan(const ImageDraw& draw) { return {draw.vertices[0].position.y, draw.vertices[4].position.y}; }
Span vSpan(const ImageDraw& draw) { return {draw.vertices[0].texCoord.y, draw.vertices[4].texCoord.y}; }

// What rows are recorded through: the atlases and image textures on the recording device.
struct GpuRecords : ::testing::Test {
    std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>();
    GlyphRasterizer rasterizer;
    std::unique_ptr<GlyphAtlas> gray = GlyphAtlas::make(*device, 256, 2048, GlyphAtlasFormat::grayscale);
    std::unique_ptr<GlyphAtlas> color = GlyphAtlas::make(*device, 256, 2048, GlyphAtlasFormat::bgra);
    GlyphEntries entries{rasterizer, *gray, *color};
    GpuImageTextures images{*device};
    const double scale = 2;
};

// Rows of 80 x 24 cells in a view of 800 x 480 points: the view reaches past the last column
// and below the last row, as a view's padding does.
struct GpuRowFixture : GpuRecords {
    static constexpr QRect view{0, 0, 800, 480};
    FrameFixture screen{80, 24, QFont(QStringLiteral("DejaVu Sans Mono"), 11)};
    FrameStyle& style = screen.builder.style;
    RowDrawBuilder builder{screen.fonts, entries, *gray, *color, images};

    Buffer& buffer() { return screen.terminal.buffer(); }
    QSizeF cell() const { return screen.cellSize(); }
    int cols() { return screen.terminal.cols; }
    // The frame of buffer line `row` shown with `yDisp` at the top.
    RenderFrame rowFrame(int row, int yDisp)
    {
        return screen.builder.frame(view, {view.width(), view.height(), 1, yDisp}, row, row);
    }
    // Buffer line `row` shown with `yDisp` at the top, at `s`; nothing for a row the buffer lacks.
    RowDrawData build(int row, int yDisp, double s)
    {
        const RenderFrame f = rowFrame(row, yDisp);
        if (f.rows.empty()) return {};
        return builder.build(f.rows.front(), f, s);
    }
    // Screen row `r` with nothing scrolled back.
    RowDrawData row(int r) { return build(buffer().yBase() + r, buffer().yBase(), scale); }
    // The y-up bottom edge of screen row `r` in pixels.
    double rowBottomPx(int r) const { return (view.height() - (r + 1) * cell().height()) * scale; }
    double viewWidthPx() const { return view.width() * scale; }
};

// Rows with images: the view makes the pictures as its terminal hands them over.
struct GpuRowImageFixture : GpuRecords {
    TerminalView view{QRect(0, 0, 800, 480), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};
    RowDrawBuilder builder{view.terminalFonts(), entries, *gray, *color, images};

    void SetUp() override
    {
        view.show();
        QApplication::processEvents();
    }

    QSizeF cell() const { return view.cellSize(); }
    // Screen row `r` with nothing scrolled back.
    RowDrawData row(int r)
    {
        const Buffer& buffer = view.getTerminal().buffer();
        const int at = buffer.yBase() + r;
        FrameViewport viewport = view.frameViewport();
        viewport.bufferOffset = buffer.yBase();
        const RenderFrame frame = view.frameBuilder().frame(view.rect(), viewport, at, at);
        if (frame.rows.empty()) return {};
        return builder.build(frame.rows.front(), frame, scale);
    }
    // The y-up bottom edge of screen row `r` in pixels.
    double rowBottomPx(int r) const { return (view.rect().height() - (r + 1) * cell().height()) * scale; }
};

TEST_F(GpuRowFixture, NothingToDrawGivesNineEmptyLists)
{
    screen.feed("\x1b[2;1H\x1b[31mx");
    EXPECT_TRUE(build(-1, 0, scale).empty());
    EXPECT_TRUE(build(buffer().lines().count(), 0, scale).empty());
    EXPECT_TRUE(row(3).empty());
    EXPECT_FALSE(row(1).empty());
}

TEST_F(GpuRowFixture, ABackgroundReachingTheLastColumnRunsOnToTheDrawablesEdge)
{
    const int last = cols() - 1;
    const double cw = cell().width() * scale;
    const QColor native = style.background;
    // Row 0: red reaches the last column; row 1: a selection in the native colour does.
    screen.feed("\x1b[1;" + std::to_string(last) + "H\x1b[41mab\x1b[0m");
    screen.feed("\x1b[2;1Hxyz");

    // The coloured background runs on over the padding to the view's edge, as on the CPU path.
    const RowDrawData first = row(0);
    ASSERT_EQ(first.backgroundCells.size(), 1u);
    const ColorCell& red = first.backgroundCells[0];
    ASSERT_LT(cols() * cw, viewWidthPx());
    EXPECT_TRUE(sameColor(red.color, screen.builder.mapColor(Attribute::Color::ansi256(1), false, false, true)));
    EXPECT_NEAR(red.position.x, (last - 1) * cw, 1e-3);
    EXPECT_NEAR(red.position.x + red.size.x, viewWidthPx(), 1e-3);
    EXPECT_NEAR(red.position.y, rowBottomPx(0), 1e-3);
    EXPECT_NEAR(red.size.y, cell().height() * scale, 1e-3);

    style.selectionBackground = native;
    screen.selection->selectAll();
    const RowDrawData second = row(1);
    ASSERT_FALSE(second.backgroundCells.empty());
    const ColorCell& stretched = second.backgroundCells.back();
    EXPECT_TRUE(sameColor(stretched.color, native));
    EXPECT_NEAR(stretched.position.x + stretched.size.x, viewWidthPx(), 1e-3);
}

TEST_F(GpuRowFixture, TheSelectionBackgroundWinsOverTheRunsOwn)
{
    screen.feed("\x1b[42mabcd\x1b[0m");
    style.selectionBackground = QColor(10, 20, 200);
    screen.selection->selectAll();
    const RowDrawData data = row(0);
    ASSERT_FALSE(data.backgroundCells.empty());
    EXPECT_TRUE(sameColor(data.backgroundCells.front().color, QColor(10, 20, 200)));
    EXPECT_NEAR(data.backgroundCells.front().position.x, 0, 1e-3);
}

// The glyph runs the builder shapes `text` into, in the normal face.
TEST_F(GpuRowFixture, GlyphsLandWhereAndInTheFaceTheFramePlacedThem)
{
    // "x" with a combining acute in cell 0, "y" in cell 1, and an emoji: each glyph at its cell's
    // left edge plus the offset the frame gives it, from the face the frame names.
    screen.feed("x\xcc\x81y\xf0\x9f\x98\x80");
    RenderFrame frame = rowFrame(buffer().yBase(), buffer().yBase());
    ASSERT_EQ(frame.rows.size(), 1u);
    const QFontMetricsF& normal = screen.fonts.faceMetrics(FontFace::normal);
    const double baseline = view.height() - cell().height() + std::ceil(normal.descent() + normal.leading());
    const auto check = [&](const RenderFrame& f) {
        const RowDrawData data = builder.build(f.rows.front(), f, scale);
        size_t gray = 0, colour = 0;
        for (const ViewLineSegment& segment : f.rows.front().info.segments) {
            for (const TextRun& run : segment.runs) {
                for (const PlacedGlyphs& part : run.glyphs) {
                    const DeviceFace& face = entries.deviceFace(part.font, scale);
                    for (qsizetype i = 0; i < part.glyphs.size(); i++) {
                        const auto entry = entries.glyphEntry(face, part.glyphs[i]);
                        ASSERT_TRUE(entry);
                        const auto& cells = entry->isColor ? data.glyphCellsColor : data.glyphCellsGray;
                        const size_t k = entry->isColor ? colour++ : gray++;
                        ASSERT_LT(k, cells.size());
                        // On whole pixels, as the painter puts bitmaps: x floored, y rounded.
                        const double x =
                            (segment.column + (run.firstOrdinal + part.ordinals[i]) * segment.columnWidth) *
                                cell().width() +
                            part.offsets[i].x();
                        EXPECT_NEAR(cells[k].position.x, std::floor(x * scale) + entry->bearing.x(), 1e-3);
                        EXPECT_NEAR(cells[k].position.y,
                                    std::round((baseline - part.offsets[i].y()) * scale) + entry->bearing.y(), 1e-3);
                        EXPECT_NEAR(cells[k].size.x, entry->size.width(), 1e-3);
                    }
                }
            }
        }
        EXPECT_EQ(gray, 3u);
        EXPECT_EQ(colour, 1u);
        EXPECT_EQ(data.glyphCellsGray.size(), gray);
        EXPECT_EQ(data.glyphCellsColor.size(), colour);
    };
    check(frame);
    // Glyphs moved in the frame move on screen: the renderer places nothing of its own.
    for (ViewLineSegment& segment : frame.rows.front().info.segments)
        for (TextRun& run : segment.runs)
            for (PlacedGlyphs& part : run.glyphs)
                for (QPointF& offset : part.offsets) offset += QPointF(3, -2);
    check(frame);
}

TEST_F(GpuRowFixture, AWideGlyphIsDrawnShrunkToItsSlotAndItsUnderlineSpansItsCells)
{
    // Rows too low for the glyph: it is drawn from a smaller face, not scaled as a bitmap.
    screen.setLineSpacing(0.6);
    screen.feed("\x1b[4m\xe4\xb8\xad\x1b[0m");
    const RenderFrame frame = rowFrame(buffer().yBase(), buffer().yBase());
    ASSERT_EQ(frame.rows.size(), 1u);
    const TextRun& run = frame.rows.front().info.segments.front().runs.front();
    ASSERT_EQ(run.glyphs.size(), 1u);
    const PlacedGlyphs& part = run.glyphs.front();
    const QRawFont full = TerminalFonts::resolvedFont(QStringLiteral("中"), screen.fonts.fonts().face(FontFace::normal));
    EXPECT_LT(part.font.pixelSize(), full.pixelSize());
    const RowDrawData data = builder.build(frame.rows.front(), frame, scale);
    const auto entry = entries.glyphEntry(entries.deviceFace(part.font, scale), part.glyphs[0]);
    ASSERT_TRUE(entry);
    const auto& cells = entry->isColor ? data.glyphCellsColor : data.glyphCellsGray;
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_NEAR(cells[0].size.x, entry->size.width(), 1e-3);
    EXPECT_NEAR(cells[0].size.y, entry->size.height(), 1e-3);
    // The ink stays inside the two cells.
    EXPECT_GE(cells[0].position.x, -0.5);
    EXPECT_LE(cells[0].position.x + cells[0].size.x, 2 * cell().width() * scale + 0.5);

    ASSERT_EQ(data.decorationCells.size(), 1u);
    EXPECT_NEAR(data.decorationCells[0].position.x, 0, 1e-3);
    EXPECT_NEAR(data.decorationCells[0].size.x, 2 * cell().width() * scale, 1e-3);
}

TEST_F(GpuRowFixture, DoubleUnderlinesAndStrikethrough)
{
    const QFontMetricsF& normal = screen.fonts.faceMetrics(FontFace::normal);
    const double baseline = std::ceil(normal.descent() + normal.leading());
    const double t = std::max(0.5, std::round(normal.lineWidth() * scale) / scale);
    const auto centre = [&](const ColorCell& c, int r) {
        return (c.position.y + c.size.y / 2) / scale - (rowBottomPx(r) / scale);
    };
    screen.feed("\x1b[4:2mA\x1b[0m\r\n\x1b[9mA\x1b[0m");

    const RowDrawData underlined = row(0);
    ASSERT_EQ(underlined.decorationCells.size(), 2u);
    const double first = centre(underlined.decorationCells[0], 0);
    EXPECT_NEAR(first, baseline - normal.underlinePos(), 0.5 / scale);
    // One line thickness and one point below the first.
    EXPECT_NEAR(centre(underlined.decorationCells[1], 0), first - t - 1, 0.5 / scale);
    for (const ColorCell& c : underlined.decorationCells) EXPECT_NEAR(c.size.y, t * scale, 1.0);

    const RowDrawData struck = row(1);
    ASSERT_EQ(struck.decorationCells.size(), 1u);
    EXPECT_NEAR(centre(struck.decorationCells[0], 1), (normal.xHeight() + t) * 0.5 + baseline, 0.5 / scale);
}

TEST_F(GpuRowFixture, DoubleSizeRowsDrawTheirGlyphsAtTheirSizeAndClipThem)
{
    // The same glyph, one column in, on a single row and on the three other kinds. A double-size
    // glyph is drawn at the size it shows at (one texel per pixel), not stretched from the
    // single one; its place follows the row's transform (within a pixel of rounding).
    screen.feed(" A\r\n\x1b#6 A\r\n\x1b#3 A\r\n\x1b#4 A");
    const float side = float(gray->size());
    const auto quad = [&](int r) {
        const RowDrawData data = row(r);
        EXPECT_EQ(data.glyphCellsGray.size(), 1u);
        return data.glyphCellsGray.empty() ? TextCell{} : data.glyphCellsGray.front();
    };
    const TextCell single = quad(0);
    // The ink's width: a glyph's bitmap keeps a pixel of margin each side, at any size.
    const auto inkWidth = [](const TextCell& c) { return c.size.x - 2; };
    const double rowHeightPx = cell().height() * scale;
    const float low = single.position.y - float(rowBottomPx(0));
    const float high = low + single.size.y;

    const TextCell wide = quad(1);
    EXPECT_NEAR(wide.texSize.x * side, wide.size.x, 1e-3);
    EXPECT_NEAR(wide.position.x, 2 * single.position.x, 2);
    EXPECT_NEAR(inkWidth(wide), 2 * inkWidth(single), 2);
    EXPECT_NEAR(wide.position.y - rowBottomPx(1), low, 1);
    EXPECT_NEAR(wide.size.y, single.size.y, 1);

    // Upper half: twice the size about the row's top edge, the part below the row cut away.
    const TextCell top = quad(2);
    EXPECT_NEAR(top.texSize.x * side, top.size.x, 1e-3);
    EXPECT_NEAR(inkWidth(top), 2 * inkWidth(single), 2);
    EXPECT_NEAR(top.position.y - rowBottomPx(2), 0, 1e-3);
    EXPECT_NEAR(top.position.y + top.size.y - rowBottomPx(2), 2 * (high - rowHeightPx) + rowHeightPx, 2);
    EXPECT_NEAR(top.position.x, 2 * single.position.x, 2);

    // Lower half: twice the size about the bottom edge, the part above the row cut away.
    const TextCell bottom = quad(3);
    EXPECT_NEAR(bottom.texSize.x * side, bottom.size.x, 1e-3);
    EXPECT_NEAR(bottom.position.y - rowBottomPx(3), 2 * low, 2);
    EXPECT_NEAR(bottom.position.y + bottom.size.y - rowBottomPx(3), rowHeightPx, 1e-3);
}

TEST_F(GpuRowImageFixture, KittyImagesByLayerAndOrderWithTheirOffsetMovingThemDown)
{
    const QSizeF c = cell();
    const int w = int(c.width());
    const int h = int(c.height());
    // Pictures of whole cells in the view's device pixels, the pixels a program is told of.
    const double backing = view.devicePixelRatioF();
    const auto picture = [&](int cells, Qt::GlobalColor colour) {
        return pngBase64(solid(int(cells * w * backing), int(h * backing), colour));
    };
    // On row 0: z -1 (id 1), then z 0 with ids 9 and 3 (drawn 3 before 9), the last moved 4 pixels down.
    view.feed("\x1b_Ga=T,f=100,i=1,z=-1,C=1,q=2;" + picture(1, Qt::blue) + "\x1b\\");
    view.feed("\x1b[1;3H\x1b_Ga=T,f=100,i=9,z=0,C=1,q=2;" + picture(2, Qt::green) + "\x1b\\");
    view.feed("\x1b[1;6H\x1b_Ga=T,f=100,i=3,z=0,Y=4,C=1,q=2;" + picture(3, Qt::red) + "\x1b\\");
    // On row 1: a Sixel picture.
    view.feed("\x1b[2;1H\x1bPq#1;2;100;0;0#1!20~\x1b\\");

    const RowDrawData data = row(0);
    ASSERT_EQ(data.underImageDraws.size(), 1u);
    ASSERT_EQ(data.overImageDraws.size(), 2u);
    EXPECT_TRUE(data.otherImageDraws.empty());
    const double rowTopPx = rowBottomPx(0) + c.height() * scale;
    // Id 3 (at column 5, 3 cells wide) first, then id 9 at column 2.
    const ImageDraw& three = data.overImageDraws[0];
    const ImageDraw& nine = data.overImageDraws[1];
    EXPECT_NEAR(three.vertices[0].position.x, 5 * c.width() * scale, 1e-3);
    EXPECT_NEAR(nine.vertices[0].position.x, 2 * c.width() * scale, 1e-3);
    EXPECT_NEAR(ySpan(nine).high, rowTopPx, 1e-3);
    // The offset is in the view's own device pixels (its backing scale), not the frame's.
    const double offsetPx = 4 / backing * scale;
    EXPECT_NEAR(ySpan(three).high, rowTopPx - offsetPx, 1e-3);
    EXPECT_NEAR(ySpan(three).low, rowTopPx - offsetPx - h * scale, 1e-3);
    EXPECT_NEAR(vSpan(three).low, 0, 1e-6);
    EXPECT_NEAR(vSpan(three).high, 1, 1e-6);

    const RowDrawData sixel = row(1);
    EXPECT_EQ(sixel.otherImageDraws.size(), 1u);
    EXPECT_TRUE(sixel.underImageDraws.empty() && sixel.overImageDraws.empty());
}

TEST_F(GpuRowImageFixture, TwoStripsOfOnePictureEachShowTheirHalf)
{
    const int h = int(cell().height());
    view.feed("\x1b]1337;File=inline=1;width=40px;height=" + std::to_string(2 * h) + "px;preserveAspectRatio=0:" +
              pngBase64(solid(40, 2 * h, Qt::red)) + "\x07");
    const RowDrawData upper = row(0);
    const RowDrawData lower = row(1);
    ASSERT_EQ(upper.otherImageDraws.size(), 1u);
    ASSERT_EQ(lower.otherImageDraws.size(), 1u);
    // Textures hold the bottom row first: the upper strip shows v 0.5 to 1.
    EXPECT_NEAR(vSpan(upper.otherImageDraws[0]).low, 0.5, 1e-6);
    EXPECT_NEAR(vSpan(upper.otherImageDraws[0]).high, 1, 1e-6);
    EXPECT_NEAR(vSpan(lower.otherImageDraws[0]).low, 0, 1e-6);
    EXPECT_NEAR(vSpan(lower.otherImageDraws[0]).high, 0.5, 1e-6);
    EXPECT_NEAR(ySpan(upper.otherImageDraws[0]).low, rowBottomPx(0), 1e-3);
    EXPECT_NEAR(ySpan(lower.otherImageDraws[0]).high, rowBottomPx(0), 1e-3);
}

TEST_F(GpuRowImageFixture, PlaceholderCellsShowTheirPieceOfTheFirstCoveringPlacement)
{
    QImage picture(40, 20, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    view.feed("\x1b_Ga=t,f=100,i=5,q=2;" + pngBase64(picture) + "\x1b\\");
    // Two virtual placements that cover the first two cells: the lower placement id is the one.
    view.feed("\x1b_Ga=p,U=1,i=5,p=9,c=3,r=1,q=2\x1b\\");
    view.feed("\x1b_Ga=p,U=1,i=5,p=2,c=2,r=1,q=2\x1b\\");
    // Four placeholder cells of image 5 with placement id 0: columns 0 to 3 of row 0. Column 2
    // only the 3-cell placement covers; column 3 none does, and gives nothing.
    const std::string placeholder = "\xf4\x8e\xbb\xae";
    view.feed("\x1b[38;5;5m" + placeholder + "\xcc\x85\xcc\x85" + placeholder + placeholder + placeholder + "\x1b[0m");
    const RowDrawData data = row(0);
    ASSERT_EQ(data.placeholderImageDraws.size(), 3u);
    const QSizeF c = cell();
    // The 2:1 picture fitted into two cells is cut at the cells' common edge.
    const QRectF fitted = AppleImage::kittyAspectFitRect(QSizeF(40, 20), QRectF(0, 0, 2 * c.width(), c.height()));
    const ImageDraw& left = data.placeholderImageDraws[0];
    const ImageDraw& right = data.placeholderImageDraws[1];
    EXPECT_NEAR(left.vertices[0].texCoord.x, 0, 1e-6);
    EXPECT_NEAR(left.vertices[4].texCoord.x, c.width() / fitted.width(), 1e-6);
    EXPECT_NEAR(right.vertices[0].texCoord.x, c.width() / fitted.width(), 1e-6);
    EXPECT_NEAR(right.vertices[4].texCoord.x, 1, 1e-6);
    EXPECT_NEAR(right.vertices[0].position.x, c.width() * scale, 1e-3);
    EXPECT_NEAR(ySpan(left).high - ySpan(left).low, fitted.height() * scale, 1e-3);

    // Both drawing paths read the placements in placement-id order, whatever the store's order.
    for (int id : {7, 3, 5}) view.feed("\x1b_Ga=p,U=1,i=5,p=" + std::to_string(id) + ",c=1,r=1,q=2\x1b\\");
    std::vector<uint32_t> ids;
    const auto placements = view.frameBuilder().virtualPlacementsByImageId();
    for (const KittyPlacementRecord& record : placements.at(5)) ids.push_back(record.placementId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 5, 7, 9}));
}

TEST_F(GpuRowFixture, PowerlineAndBoxDrawingCells)
{
    style.customBlockGlyphs = true;
    screen.feed("\xee\x82\xb0\r\n\xe2\x94\x80");
    const int cellWidthPx = int(std::round(cell().width() * scale));
    const int cellHeightPx = int(std::round(cell().height() * scale));

    const RowDrawData powerline = row(0);
    ASSERT_EQ(powerline.glyphCellsGray.size(), 1u);
    EXPECT_NEAR(powerline.glyphCellsGray[0].size.x, cellWidthPx, 1e-3);
    EXPECT_NEAR(powerline.glyphCellsGray[0].size.y, cellHeightPx, 1e-3);
    EXPECT_NEAR(powerline.glyphCellsGray[0].position.y, std::round(rowBottomPx(0)), 1e-3);
    ASSERT_EQ(powerline.powerlineJoinCells.size(), 1u);
    EXPECT_NEAR(powerline.powerlineJoinCells[0].size.x, 1, 1e-3);
    EXPECT_NEAR(powerline.powerlineJoinCells[0].size.y, cellHeightPx, 1e-3);

    // At 1.3 pixels per point the cell is a fractional number of pixels: the row's own pixels
    // (its edges rounded from the top, here one more) and the cell's whole pixels differ.
    const double fractional = cell().height() * 1.3;
    ASSERT_NE(fractional, std::round(fractional));
    const int rowPx = PixelGrid::edge(2 * cell().height(), 1.3) - PixelGrid::edge(cell().height(), 1.3);
    ASSERT_NE(rowPx, std::round(fractional));
    for (const bool antiAlias : {false, true}) {
        style.antiAliasCustomBlockGlyphs = antiAlias;
        const RowDrawData box = build(buffer().yBase() + 1, buffer().yBase(), 1.3);
        ASSERT_EQ(box.glyphCellsGray.size(), 1u);
        EXPECT_NEAR(box.glyphCellsGray[0].size.y, antiAlias ? rowPx : std::round(fractional), 1e-3);
    }
}

} // namespace
