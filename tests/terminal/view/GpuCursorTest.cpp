// The cursor's GPU records from a headless terminal's frames, through the recording GL seam: the
// quads of each style in drawable pixels (y up), the hollow frame without the focus, when nothing
// shows, and the glyph a block shows: from the font, a drawn Powerline shape, a glyph too big
// for its cell, and the cell under the cursor on a right-to-left row.
#include "terminal/render/FrameFixture.hpp"
#include "terminal/view/RecordingGpu.hpp"
#include "terminal/render/ColorConversion.hpp"
#include "terminal/render/PixelGrid.hpp"
#include "terminal/view/TerminalView.hpp"
#include "terminal/view/gpu/CursorDrawData.hpp"
#include "terminal/view/gpu/GlyphEntries.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace corvix;
using corvix::testing::FrameFixture;
using corvix::testing::RecordingDevice;

namespace {

// One quad of six vertices by its edges; the vertex order is checked as the quads are read.
struct Quad {
    float x0, y0, x1, y1;
    bool operator==(const Quad&) const = default;
};

void PrintTo(const Quad& q, std::ostream* out)
{
    *out << "{" << q.x0 << ", " << q.y0 << ", " << q.x1 << ", " << q.y1 << "}";
}

// Bottom-left, bottom-right, top-left, bottom-right, top-right, top-left.
template <typename Vertex>
std::vector<Quad> quadsOf(const std::vector<Vertex>& vertices)
{
    EXPECT_EQ(vertices.size() % 6, 0u);
    std::vector<Quad> quads;
    for (size_t i = 0; i + 6 <= vertices.size(); i += 6) {
        const Vertex* v = &vertices[i];
        const Quad q{v[0].position.x, v[0].position.y, v[4].position.x, v[4].position.y};
        EXPECT_EQ(v[1].position, (GpuFloat2{q.x1, q.y0}));
        EXPECT_EQ(v[2].position, (GpuFloat2{q.x0, q.y1}));
        EXPECT_EQ(v[3].position, v[1].position);
        EXPECT_EQ(v[5].position, v[2].position);
        quads.push_back(q);
    }
    return quads;
}

// The texture rectangle of a glyph quad: u0, v0 at its bottom-left, u1, v1 at its top-right.
Quad texOf(const GlyphVertex* quad)
{
    return {quad[0].texCoord.x, quad[0].texCoord.y, quad[4].texCoord.x, quad[4].texCoord.y};
}

struct CursorFixture : ::testing::Test {
    // Cells 10 points wide and `h` high (25 at display scale 1, where the faces are hinted; a
    // point less unhinted under a display scale), 40 columns by 10 rows in a view 400 x 10h
    // points: the pixels below follow from these.
    FrameFixture screen{40, 10, QFont(QStringLiteral("DejaVu Sans Mono"), 13)};
    FrameStyle& style = screen.builder.style;
    std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>();
    GlyphRasterizer rasterizer;
    std::unique_ptr<GlyphAtlas> gray = GlyphAtlas::make(*device, 256, 1024, GlyphAtlasFormat::grayscale);
    std::unique_ptr<GlyphAtlas> color = GlyphAtlas::make(*device, 256, 1024, GlyphAtlasFormat::bgra);
    GlyphEntries entries{rasterizer, *gray, *color};
    float h = 0;

    void SetUp() override
    {
        h = float(screen.cellSize().height());
        ASSERT_EQ(screen.cellSize().width(), 10);
        ASSERT_EQ(h, std::round(h));
        style.caretColor = QColor(255, 0, 0);
    }

    // What the pass draws the cursor with: the scale and, when a case moves it, the buffer row
    // shown at the top.
    struct CursorFrame {
        double scale = 2;
        std::optional<int> yDisp;
    };
    CursorFrame frame(double scale = 2) { return {scale, std::nullopt}; }
    // The view's frame: the view keeps its size whatever the cell, and its caret takes the shape
    // the program asked for.
    RenderFrame render(std::optional<int> yDisp = std::nullopt)
    {
        style.cursorStyle = screen.terminal.options.cursorStyle;
        return screen.frame({400, int(10 * h), 1, yDisp.value_or(screen.terminal.buffer().yDisp())});
    }
    CursorDrawData build(const CursorFrame& f)
    {
        const RenderFrame rendered = render(f.yDisp);
        if (!rendered.cursor) return {};
        return buildCursorDrawData(*rendered.cursor, rendered, screen.fonts, entries, *gray, *color, f.scale);
    }
    CursorDrawData build() { return build(frame()); }
    // The cursor as the frame builder places it.
    RenderCursor cursor() { return *render().cursor; }
};

// ---- Shapes -----------------------------------------------------------------------------------

TEST_F(CursorFixture, EachStyleAndStateGivesItsQuads)
{
    // The cursor stands on screen row 1 unless a case moves it: at scale 2 its cell spans
    // y 320 ... 360 (the view is 400 pixels high, y up).
    struct Case {
        const char* label;
        const char* feed;
        bool focused;
        std::function<void(CursorFrame&)> adjust;
        std::vector<Quad> expected;
        // A focused block over a letter also shows its glyph.
        bool glyph = false;
    };
    const auto keep = [](CursorFrame&) {};
    // Without the focus: an outline a point and a half thick (3 pixels at scale 2, never below one)
    // on the cell's whole pixels, the same on all four sides; top, bottom, left, right.
    // The second row at scale 2, from the bottom: 16h to 18h; at 0.25, on the rows' rounded edges.
    const float y0 = 16 * h, y1 = 18 * h;
    const float q0 = float(PixelGrid::edge(10 * h, 0.25) - PixelGrid::edge(2 * h, 0.25));
    const float q1 = float(PixelGrid::edge(10 * h, 0.25) - PixelGrid::edge(h, 0.25));
    const std::vector<Quad> hollowNarrow{{20, y1 - 3, 40, y1}, {20, y0, 40, y0 + 3}, {20, y0 + 3, 23, y1 - 3}, {37, y0 + 3, 40, y1 - 3}};
    const std::vector<Quad> quarterHollow{{3, q1 - 1, 5, q1}, {3, q0, 5, q0 + 1}, {3, q0 + 1, 4, q1 - 1}, {4, q0 + 1, 5, q1 - 1}};
    const Case cases[] = {
        {"block on a narrow cell", "\x1b[2 q\r\nab\x1b[2;2H", true, keep, {{20, y0, 40, y1}}, true},
        {"block on a wide character", "\x1b[2 q\r\na\xe4\xb8\xad\x1b[2;2H", true, keep, {{20, y0, 60, y1}}, true},
        {"block on its right half", "\x1b[2 q\r\na\xe4\xb8\xad\x1b[2;3H", true, keep, {{40, y0, 60, y1}}},
        {"block on a double-width line", "\x1b[2 q\r\n\x1b#6ab\x1b[2;2H", true, keep, {{40, y0, 80, y1}}, true},
        {"bar", "\x1b[6 q\r\nab\x1b[2;2H", true, keep, {{20, y0, 24, y1}}},
        {"underline", "\x1b[4 q\r\nab\x1b[2;2H", true, keep, {{20, y0, 40, y0 + 4}}},
        {"unfocused bar: hollow", "\x1b[6 q\r\nab\x1b[2;2H", false, keep, hollowNarrow},
        {"unfocused underline: hollow", "\x1b[4 q\r\nab\x1b[2;2H", false, keep, hollowNarrow},
        {"unfocused block on a wide character",
         "\x1b[2 q\r\na\xe4\xb8\xad\x1b[2;2H",
         false,
         keep,
         {{20, y1 - 3, 60, y1}, {20, y0, 60, y0 + 3}, {20, y0 + 3, 23, y1 - 3}, {57, y0 + 3, 60, y1 - 3}}},
        {"bar at scale 0.25: 1 pixel", "\x1b[6 q\r\nab\x1b[2;1H", true, [](CursorFrame& f) { f.scale = 0.25; },
         {{0, q0, 1, q1}}},
        // On the cell's whole pixels, as the row's own.
        {"underline at scale 0.25", "\x1b[4 q\r\nab\x1b[2;2H", true, [](CursorFrame& f) { f.scale = 0.25; },
         {{3, q0, 5, q0 + 1}}},
        {"hollow at scale 0.25", "\x1b[4 q\r\nab\x1b[2;2H", false, [](CursorFrame& f) { f.scale = 0.25; },
         quarterHollow},
        {"cursor row above the first shown row",
         "\x1b[2 q\r\nab\x1b[2;2H",
         true,
         [](CursorFrame& f) { f.yDisp = 2; },
         {}},
        {"hidden", "\x1b[2 q\r\nab\x1b[2;2H\x1b[?25l", true, keep, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        screen.feed("\x1b" "c");
        screen.feed(c.feed);
        style.focused = c.focused;
        CursorFrame f = frame();
        c.adjust(f);
        const CursorDrawData data = build(f);
        EXPECT_EQ(quadsOf(data.colorVertices), c.expected);
        for (const ColorVertex& v : data.colorVertices) EXPECT_EQ(v.color, (GpuFloat4{1, 0, 0, 1}));
        EXPECT_EQ(data.glyphVerticesGray.size(), c.glyph ? 6u : 0u);
        EXPECT_TRUE(data.glyphVerticesColor.empty());
    }
}

TEST_F(CursorFixture, ScrolledBackPastTheCursorShowsNothing)
{
    screen.feed("\x1b[2 q");
    for (int i = 0; i < 30; ++i) screen.feed("line\r\n");
    ASSERT_EQ(quadsOf(build().colorVertices).size(), 1u);
    screen.terminal.scrollTo(0);
    ASSERT_EQ(screen.terminal.buffer().yDisp(), 0);
    const CursorDrawData data = build();
    EXPECT_TRUE(data.colorVertices.empty());
    EXPECT_TRUE(data.glyphVerticesGray.empty());
}

// ---- The glyph under a block ------------------------------------------------------------------

TEST_F(CursorFixture, ABlockShowsTheFontsGlyphInTheCaretTextColour)
{
    // A full block from the font spans its line: once clipped, its quad is the cursor's across and
    // from the cell's bottom up to the face's ascent (the cell holds marks over it too).
    screen.feed("\x1b[2 q\xe2\x96\x88\x1b[H");
    style.caretTextColor = QColor(0, 0, 255);
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const CursorDrawData data = build(frame(scale));
        const auto block = quadsOf(data.colorVertices);
        ASSERT_EQ(block, (std::vector<Quad>{{0, float(9 * h * scale), float(10 * scale), float(10 * h * scale)}}));
        const auto glyph = quadsOf(data.glyphVerticesGray);
        ASSERT_EQ(glyph.size(), 1u);
        EXPECT_NEAR(glyph[0].x0, block[0].x0, 1);
        EXPECT_NEAR(glyph[0].x1, block[0].x1, 1);
        // The face's block reaches past the row's top: it is fitted into the caret's cell.
        EXPECT_NEAR(glyph[0].y0, block[0].y0, 1);
        EXPECT_LE(glyph[0].y1, block[0].y1 + 1);
        EXPECT_GE(glyph[0].y1 - glyph[0].y0, (block[0].y1 - block[0].y0) * 0.9);
        EXPECT_EQ(data.glyphVerticesGray[0].color, (GpuFloat4{0, 0, 1, 1}));
        EXPECT_TRUE(data.glyphVerticesColor.empty());
    }
    // Drawn from the font, not as a custom shape; one glyph per scale.
    EXPECT_EQ(entries.customGlyphCount(), 0u);
    EXPECT_EQ(entries.glyphCount(), 2u);

    // Without a text colour of its own the caret shows the view's foreground where it reads on
    // the block (4.5:1), else the cell's background, black or white, whichever reads best.
    style.caretTextColor = std::nullopt;
    const struct {
        QColor caret, foreground;
        GpuFloat4 expected;
    } cases[] = {
        {QColor(255, 0, 0), QColor(0, 0, 0), {0, 0, 0, 1}},                    // reads: kept
        {QColor(255, 0, 0), QColor(0, 255, 0), {0, 0, 0, 1}},                  // 2.9:1: black
        {QColor(48, 140, 198), QColor(138, 138, 138), {0, 0, 0, 1}},           // 1.02:1: black
        {QColor(0, 88, 208), QColor(138, 138, 138), {1, 1, 1, 1}},             // white
    };
    for (const auto& c : cases) {
        style.caretColor = c.caret;
        style.foreground = c.foreground;
        screen.builder.colorsChanged();
        const CursorDrawData data = build();
        ASSERT_FALSE(data.glyphVerticesGray.empty());
        EXPECT_EQ(data.glyphVerticesGray[0].color, c.expected) << c.caret.name().toStdString();
        const GpuFloat4 t = data.glyphVerticesGray[0].color;
        EXPECT_GE(contrastRatio(c.caret, QColor::fromRgbF(t.x, t.y, t.z)), 4.5);
    }
}

TEST_F(CursorFixture, ASolidPowerlineSeparatorIsTheDrawnShape)
{
    screen.feed("\x1b[2 q\xee\x82\xb0\xee\x82\xb1\x1b[H");
    style.caretTextColor = QColor(0, 0, 255);
    const CursorDrawData data = build();
    // The cell-sized shape fills the block exactly; its texture is its whole region.
    EXPECT_EQ(quadsOf(data.glyphVerticesGray), (std::vector<Quad>{{0, 18 * h, 20, 20 * h}}));
    ASSERT_EQ(entries.customGlyphCount(), 1u);
    const auto entry = entries.customGlyphEntry(0xE0B0, 20, int(2 * h), 2, 0, true);
    ASSERT_TRUE(entry);
    const float side = float(gray->size());
    EXPECT_EQ(texOf(data.glyphVerticesGray.data()),
              (Quad{entry->region.x / side, entry->region.y / side, (entry->region.x + 20) / side,
                    (entry->region.y + 2 * h) / side}));
    for (const GlyphVertex& v : data.glyphVerticesGray) EXPECT_EQ(v.color, (GpuFloat4{0, 0, 1, 1}));
    EXPECT_EQ(entries.glyphCount(), 0u);

    // A thin separator, or any separator with custom glyphs off, comes from the font.
    screen.feed("\x1b[1;2H");
    build();
    style.customBlockGlyphs = false;
    screen.feed("\x1b[1;1H");
    build();
    EXPECT_EQ(entries.customGlyphCount(), 1u);
}

TEST_F(CursorFixture, AGlyphTooBigForItsCellIsShrunkIntoTheBlock)
{
    // A watch asked for as text takes one cell; its colour picture is wider than the cell. As in
    // the row, it is drawn shrunk into its cell, whole.
    screen.feed("\x1b[2 q\xe2\x8c\x9a\xef\xb8\x8e\x1b[H");
    ASSERT_EQ(screen.terminal.buffer().lines()[0][0].width, 1);
    const CursorDrawData data = build();
    ASSERT_EQ(quadsOf(data.colorVertices), (std::vector<Quad>{{0, 18 * h, 20, 20 * h}}));
    const auto picture = quadsOf(data.glyphVerticesColor);
    ASSERT_EQ(picture.size(), 1u);
    EXPECT_TRUE(data.glyphVerticesGray.empty());
    EXPECT_GE(picture[0].x0, 0);
    EXPECT_LE(picture[0].x1, 20);
    EXPECT_GE(picture[0].y0, 18 * h);
    EXPECT_LE(picture[0].y1, 20 * h);
    // Nothing of the texture is cut.
    const Quad tex = texOf(data.glyphVerticesColor.data());
    EXPECT_NEAR((tex.x1 - tex.x0) * float(color->size()), picture[0].x1 - picture[0].x0, 1e-3);
    EXPECT_EQ(data.glyphVerticesColor[0].color, (GpuFloat4{1, 1, 1, 1})); // its own colours
}

TEST_F(CursorFixture, AWideGlyphTallerThanItsCellsIsDrawnShrunkAndCentred)
{
    // Lines closer together than the emoji is tall: the picture comes from a smaller face,
    // centred on the cell.
    screen.setLineSpacing(0.7);
    const QSizeF cell = screen.cellSize();
    ASSERT_LT(cell.height(), h);
    screen.feed("\x1b[2 q\xf0\x9f\x98\x80\x1b[H");
    ASSERT_EQ(screen.terminal.buffer().lines()[0][0].width, 2);
    const RenderCursor placed = cursor();
    ASSERT_EQ(placed.glyphs.size(), 1u);
    const PlacedGlyphs& part = placed.glyphs.front();
    const CursorDrawData data = build(frame(1));
    const auto block = quadsOf(data.colorVertices);
    ASSERT_EQ(block.size(), 1u);
    const auto glyphs = quadsOf(data.glyphVerticesGray.empty() ? data.glyphVerticesColor : data.glyphVerticesGray);
    ASSERT_EQ(glyphs.size(), 1u);
    const auto entry = entries.glyphEntry(entries.deviceFace(part.font, 1), part.glyphs[0]);
    ASSERT_TRUE(entry);
    // At the size it was rasterised at (its transparent margins may fall outside the block and
    // be cut), and centred on the cell.
    EXPECT_NEAR(glyphs[0].x1 - glyphs[0].x0, entry->size.width(), 1.0);
    EXPECT_LE(glyphs[0].y1 - glyphs[0].y0, entry->size.height());
    EXPECT_LE(entry->size.height(), cell.height() + 3);
    const double cellBottom = 10 * h - cell.height();
    EXPECT_NEAR((glyphs[0].y0 + glyphs[0].y1) / 2, cellBottom + cell.height() / 2, 1.5);
    EXPECT_NEAR((glyphs[0].x0 + glyphs[0].x1) / 2, cell.width(), 1.5);
}

// ---- Right-to-left rows -----------------------------------------------------------------------

TEST_F(CursorFixture, OnAReorderedRowTheCursorStandsAtTheVisualColumnOverItsOwnCell)
{
    // "abc " then Hebrew alef, bet, gimel, shown reversed: alef (logical column 4) at column 6.
    const char* bytes = "\x1b[2 qabc \xd7\x90\xd7\x91\xd7\x92\x1b[1;5H";
    screen.feed(bytes);
    const std::optional<BidiRowLayout> layout = screen.builder.bidiLayout(0);
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->logicalToVisualCol[4], 6);
    const CursorDrawData data = build(frame(1));
    EXPECT_EQ(quadsOf(data.colorVertices), (std::vector<Quad>{{60, 9 * h, 70, 10 * h}}));
    // Where the CPU caret stands too.
    TerminalView view{QRect(0, 0, 400, 200), QFont(QStringLiteral("DejaVu Sans Mono"), 13)};
    view.feed(bytes);
    view.updateCursorPosition();
    EXPECT_EQ(view.caretFrame().x(), 60);

    // The glyph is alef's, the cursor cell's, though gimel is shown in that column.
    const RenderCursor placed = cursor();
    ASSERT_EQ(placed.text, QStringLiteral("\u05D0"));
    ASSERT_EQ(placed.glyphs.size(), 1u);
    const auto entry = entries.glyphEntry(entries.deviceFace(placed.glyphs[0].font, 1), placed.glyphs[0].glyphs[0]);
    ASSERT_TRUE(entry);
    const auto glyph = quadsOf(data.glyphVerticesGray);
    ASSERT_EQ(glyph.size(), 1u);
    EXPECT_GE(glyph[0].x0, 60);
    EXPECT_LE(glyph[0].x1, 70);
    const Quad tex = texOf(data.glyphVerticesGray.data());
    const float side = float(gray->size());
    EXPECT_GE(tex.x0 * side, entry->region.x);
    EXPECT_LE(tex.x1 * side, entry->region.x + entry->region.width);
    EXPECT_GE(tex.y0 * side, entry->region.y);
    EXPECT_LE(tex.y1 * side, entry->region.y + entry->region.height);
    EXPECT_EQ(entries.glyphCount(), 1u); // alef was found in the cache: no other glyph was drawn
}

} // namespace
