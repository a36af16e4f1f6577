// Underline pieces, the row clip and image quads: pure arithmetic in drawable pixels.
#include "terminal/view/gpu/GpuImageTextures.hpp"
#include "terminal/view/gpu/UnderlineSegments.hpp"

#include <QRectF>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvix;
using Mode = BufferLine::RenderLineMode;

namespace {

// Turns a cell's position and size into its four edges, so that the pieces compare with the
// expected edge lists below.
PixelEdges edgesOf(const ColorCell& cell)
{
    return {cell.position.x, cell.position.y, cell.position.x + cell.size.x, cell.position.y + cell.size.y};
}

::testing::AssertionResult sameEdges(const std::vector<PixelEdges>& actual, const std::vector<PixelEdges>& expected)
{
    // Formats each edge list for the failure message, so that a mismatch shows both lists in full.
    auto text = [](const std::vector<PixelEdges>& list) {
        std::string out;
        for (const PixelEdges& e : list)
            out += "[" + std::to_string(e.x0) + "," + std::to_string(e.y0) + " " + std::to_string(e.x1) + "," +
                   std::to_string(e.y1) + "] ";
        return out;
    };
    // The sizes must match first; the loop then stops at the first edge more than 1e-4 away from
    // its expected value.
    bool same = actual.size() == expected.size();
    for (std::size_t i = 0; same && i < actual.size(); ++i) {
        same = std::abs(actual[i].x0 - expected[i].x0) < 1e-4f && std::abs(actual[i].y0 - expected[i].y0) < 1e-4f &&
               std::abs(actual[i].x1 - expected[i].x1) < 1e-4f && std::abs(actual[i].y1 - expected[i].y1) < 1e-4f;
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << text(actual) << "expected " << text(expected);
}

} // namespace

TEST(GpuUnderline, PiecesPerStyleModeAndClip)
{
    // Rows are given y down from the top of a drawable `height` high; pieces come out y up.
    struct Case {
        const char* name;
        UnderlineStyle style;
        double x0, x1;
        int top, thickness;
        double height, scale;
        Mode mode;
        std::optional<ClipRect> clip;
        double pivotY;
        std::vector<PixelEdges> pieces;
    };
    // Worked y, with height 20, top 9 and thickness 1: the piece is 20 - 9 - 1 = 10 up to 11. For
    // the first doubled-top case, 200 - 93 - 2 = 105..107 is stretched about the pivot 100 to
    // 110..114. The second starts at 200 - 83 - 2 = 115, which becomes 130..134 and lies above the
    // clip's 100..120.
    const std::vector<Case> cases = {
        {"dotted: squares of the thickness, one in three", UnderlineStyle::dotted, 0, 10, 9, 2, 20, 2, Mode::single,
         {}, 0, {{0, 9, 2, 11}, {6, 9, 8, 11}}},
        {"dashed at scale 1: dash 2, gap 2, cut at 7", UnderlineStyle::dashed, 0, 7, 9, 1, 20, 1, Mode::single, {}, 0,
         {{0, 10, 2, 11}, {4, 10, 6, 11}}},
        {"dashed: the last dash cut at x1", UnderlineStyle::dashed, 0, 5, 9, 1, 20, 1, Mode::single, {}, 0,
         {{0, 10, 2, 11}, {4, 10, 5, 11}}},
        {"single: one piece on whole pixels", UnderlineStyle::single, 2.4, 7.6, 9, 1, 20, 1, Mode::single, {}, 0,
         {{2, 10, 8, 11}}},
        {"double: the second a thickness and a point below", UnderlineStyle::double_, 3, 9, 4, 2, 20, 1, Mode::single,
         {}, 0, {{3, 14, 9, 16}, {3, 11, 9, 13}}},
        {"curly is drawn from its tile, not here", UnderlineStyle::curly, 0, 7, 9, 1, 20, 2, Mode::single, {}, 0, {}},
        {"none gives nothing", UnderlineStyle::none, 0, 10, 9, 1, 20, 1, Mode::single, {}, 0, {}},
        {"double width doubles x only", UnderlineStyle::dotted, 1, 10, 9, 1, 20, 2, Mode::doubleWidth, {}, 0,
         {{2, 10, 4, 11}, {8, 10, 10, 11}, {14, 10, 16, 11}}},
        {"doubled top: y stretched about the pivot, pieces cut at the clip", UnderlineStyle::dotted, 0, 10, 93, 2, 200,
         2, Mode::doubledTop, ClipRect{0, 100, 14, 120}, 100, {{0, 110, 4, 114}, {12, 110, 14, 114}}},
        {"doubled top: a piece outside the clip is dropped", UnderlineStyle::single, 0, 10, 83, 2, 200, 1,
         Mode::doubledTop, ClipRect{0, 100, 100, 120}, 100, {}},
        {"dotted from x0 to x0 gives nothing", UnderlineStyle::dotted, 5, 5, 9, 1, 20, 1, Mode::single, {}, 0, {}},
        {"dashed from x0 to x0 gives nothing", UnderlineStyle::dashed, 5, 5, 9, 1, 20, 1, Mode::single, {}, 0, {}},
        {"single from x0 to x0 gives nothing", UnderlineStyle::single, 5, 5, 9, 1, 20, 1, Mode::single, {}, 0, {}},
    };
    for (const Case& c : cases) {
        // The output starts with one seeded cell so that the test can check the call appends; the
        // loop below starts at index 1 to skip it.
        std::vector<ColorCell> output{{{-1, -1}, {1, 1}, {0, 0, 0, 1}}}; // appended to, never replaced
        const GpuFloat4 color{0.25f, 0.5f, 0.75f, 1};
        appendUnderlineSegments(c.x0, c.x1, c.top, c.thickness, c.height, color, c.style, c.scale, c.mode, c.clip,
                                c.pivotY, output);
        std::vector<PixelEdges> pieces;
        for (std::size_t i = 1; i < output.size(); ++i) {
            pieces.push_back(edgesOf(output[i]));
            EXPECT_EQ(output[i].color, color) << c.name;
        }
        EXPECT_TRUE(sameEdges(pieces, c.pieces)) << c.name;
    }
}

TEST(GpuClip, QuadsAndRectanglesAgainstTheRowClip)
{
    // Spans x 5..20 and y 0..8; the cases below clip against it.
    const ClipRect clip{5, 0, 20, 8};
    // No clip: unchanged, even a quad of no size.
    const TexturedEdges empty{3, 3, 3, 3, 0, 0, 1, 1};
    EXPECT_EQ(clipRect(empty, std::nullopt), empty);
    EXPECT_EQ(clipRect(PixelEdges{1, 2, 3, 4}, std::nullopt), (PixelEdges{1, 2, 3, 4}));
    // Half the quad outside on the left and a quarter above: the texture span follows.
    const auto half = clipRect(TexturedEdges{0, 0, 10, 10, 0.2f, 0, 0.6f, 1}, clip);
    ASSERT_TRUE(half);
    // Traced: x 0..10 cut at 5 keeps the right half, so u moves from 0.2 to the middle of
    // 0.2..0.6, which is 0.4. y 0..10 cut at 8 keeps v 0..0.8.
    const float got[] = {half->x0, half->y0, half->x1, half->y1, half->u0, half->v0, half->u1, half->v1};
    const float want[] = {5, 0, 10, 8, 0.4f, 0, 0.6f, 0.8f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << i;
    // Without a clip the zero-size quad passed through unchanged; with one it gives nothing.
    EXPECT_FALSE(clipRect(empty, clip));
    // Edges given right to left and top to bottom count as empty and give nothing.
    EXPECT_FALSE(clipRect(TexturedEdges{10, 10, 0, 0, 0, 0, 1, 1}, clip));
    EXPECT_FALSE(clipRect(TexturedEdges{20, 0, 30, 8, 0, 0, 1, 1}, clip)) << "touching the edge is empty";
    // Plain rectangles are clipped the same way, just without texture coordinates.
    EXPECT_EQ(clipRect(PixelEdges{0, -5, 30, 5}, clip), (PixelEdges{5, 0, 20, 5}));
    // The top edge at y 8 only touches the clip's bottom edge, so nothing is left.
    EXPECT_FALSE(clipRect(PixelEdges{0, 8, 30, 9}, clip));
}

TEST(GpuImageDraw, SixWhiteVerticesInCornerOrder)
{
    // Points (1, 2) to (4, 6) at scale 2; the texture's right half.
    const auto draw =
        imageDraw(nullptr, QRectF(1, 2, 3, 4), QRectF(0.5, 0, 0.5, 1), Mode::single, std::nullopt, 0, 2);
    ASSERT_TRUE(draw);
    const GpuFloat4 white{1, 1, 1, 1};
    // Traced: (1, 2) to (4, 6) in points doubled gives x 2..8 and y 4..12, and the right half of
    // the texture gives u 0.5..1.
    const GlyphVertex leftBottom{{2, 4}, {0.5f, 0}, white}, rightBottom{{8, 4}, {1, 0}, white},
        leftTop{{2, 12}, {0.5f, 1}, white}, rightTop{{8, 12}, {1, 1}, white};
    // Two triangles that share the rightBottom to leftTop diagonal.
    const std::vector<GlyphVertex> expected = {leftBottom, rightBottom, leftTop, rightBottom, rightTop, leftTop};
    ASSERT_EQ(draw->vertices.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(draw->vertices[i].position, expected[i].position) << i;
        EXPECT_EQ(draw->vertices[i].texCoord, expected[i].texCoord) << i;
        EXPECT_EQ(draw->vertices[i].color, white) << i;
    }
}

TEST(GpuImageDraw, DoubledRowsStretchAndClip)
{
    // A double-width row doubles x; no clip keeps all of it.
    const auto wide =
        imageDraw(nullptr, QRectF(10, 0, 10, 10), QRectF(0, 0, 1, 1), Mode::doubleWidth, std::nullopt, 0, 1);
    ASSERT_TRUE(wide);
    // Vertex 0 is the left bottom corner, where x 10 doubled is 20.
    EXPECT_EQ(wide->vertices[0].position, (GpuFloat2{20, 0}));
    // Vertex 4 is the right top corner: x 20 doubled is 40, and y stays at 10.
    EXPECT_EQ(wide->vertices[4].position, (GpuFloat2{40, 10}));
    // The bottom half of a double-height line: the row is 100..120, stretched about 100. A quad
    // at 105..115 becomes 110..130 and keeps its lower half.
    const ClipRect row{0, 100, 800, 120};
    const auto half = imageDraw(nullptr, QRectF(0, 105, 10, 10), QRectF(0, 0, 1, 1), Mode::doubledDown, row, 100, 1);
    ASSERT_TRUE(half);
    // The left bottom corner is at 105, stretched about 100 to 110.
    EXPECT_EQ(half->vertices[0].position, (GpuFloat2{0, 110}));
    // x 10 is doubled to 20, and y is cut from 130 to the clip's 120.
    EXPECT_EQ(half->vertices[4].position, (GpuFloat2{20, 120}));
    // The cut takes away half of the stretched height, so the texture's v ends halfway.
    EXPECT_FLOAT_EQ(half->vertices[4].texCoord.y, 0.5f);
    // Wholly outside the doubled row's clip: nothing.
    EXPECT_FALSE(imageDraw(nullptr, QRectF(0, 111, 10, 5), QRectF(0, 0, 1, 1), Mode::doubledTop, row, 100, 1));
}
