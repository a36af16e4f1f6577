// Frame encoding and the buffer pool through the recording GL seam: which layers set state,
// in which order, with which bindings, and which buffers are made or reused.
#include "terminal/view/RecordingGpu.hpp"
#include "terminal/view/gpu/FrameEncoder.hpp"

#include <QColor>

#include <gtest/gtest.h>

using namespace corvix;
using corvix::testing::RecordingDevice;
using corvix::testing::RecordingGl;

namespace {

using Calls = std::vector<std::string>;

struct EncoderFixture : ::testing::Test {
    // Members are built in declaration order, so gl can refer into device, and pool exists before
    // encoder is handed a reference to it.
    std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>();
    RecordingGl& gl = device->recorder;
    BufferPool pool{*device};
    FrameEncoder encoder{*device, pool};
    GpuPipelines pipelines;
    // Set in the constructor to point at pipelines and at the three labelled names 2001 to 2003.
    GpuFrameResources resources;

    EncoderFixture()
    {
        // Program names count up from 1001, so the six pipelines get 1001 to 1006, apart from the
        // 2001 to 2003 used for the resources.
        GlName name = 1001;
        // Each pair holds a pointer to a GpuPipelines member and its label, so one loop sets the
        // program of every pipeline through pipelines.*pipeline.
        for (auto [pipeline, label] : {std::pair{&GpuPipelines::text, "text"}, {&GpuPipelines::textGray, "textGray"},
                                       {&GpuPipelines::color, "color"}, {&GpuPipelines::cellText, "cellText"},
                                       {&GpuPipelines::cellTextGray, "cellTextGray"},
                                       {&GpuPipelines::cellColor, "cellColor"}}) {
            (pipelines.*pipeline).program = name;
            gl.labels[name++] = label;
        }
        // The expected call strings show 2001 bound as the gray atlas, 2002 as the colour atlas
        // and 2003 as the sampler, matching the labels below.
        resources = {&pipelines, 2001, 2002, 2003};
        gl.labels[2001] = "grayAtlas";
        gl.labels[2002] = "colorAtlas";
        gl.labels[2003] = "sampler";
    }

    // Makes a row buffer of count default records and labels it by its GL name. The vector is a
    // temporary that lives until the end of the full expression, so the span stays valid while
    // makeRowBuffer reads it.
    template <typename Record> GpuObjectRef rowBuffer(std::size_t count, const std::string& label)
    {
        GpuObjectRef buffer = encoder.makeRowBuffer(std::span<const Record>(std::vector<Record>(count)));
        gl.labels[buffer->name()] = label;
        return buffer;
    }

    // A 4x4 bgra8 texture with no pixels, adopted into a GpuObjectRef and labelled so that each
    // bind shows up as "texture <label>".
    GpuObjectRef texture(const std::string& label)
    {
        GpuObjectRef made = adoptGpuObject(*device, GpuObjectKind::texture, gl.makeTexture(GpuTextureFormat::bgra8, 4, 4, nullptr));
        gl.labels[made->name()] = label;
        return made;
    }

    // Clears the call log and the pool's per-frame list before encoding, so the result holds only
    // this frame's calls and frameBuffers counts only this frame's borrowed buffers. Framebuffer 7
    // and the 800x600 size reappear as "clear fb7 800x600" and as the size on every layer line.
    Calls encode(const DrawData& data)
    {
        gl.calls.clear();
        pool.frameBuffers.clear();
        encoder.encode(data, resources, 7, 800, 600, {800, 600}, {0, 0, 0, 1});
        return gl.calls;
    }

    // The same six vertices everywhere.
    static std::vector<GlyphVertex> quad() { return std::vector<GlyphVertex>(6); }
};

} // namespace

// Each layer walks every row before the next layer starts, so a.bg and b.bg draw under one
// cellColor state. The order runs backgrounds, under images, powerline joins, gray glyphs, colour
// glyphs, decorations, then placeholder, over and other images, then the three cursor layers.
TEST_F(EncoderFixture, PerRowLayersComeInOrderWithTheirBindings)
{
    DrawData data;
    data.rows.resize(2);
    RowDrawBuffers& a = data.rows[0];
    RowDrawBuffers& b = data.rows[1];
    // The comma operator sets the buffer and its count in one statement.
    a.backgroundBuffer = rowBuffer<ColorCell>(2, "a.bg"), a.backgroundCount = 2;
    b.backgroundBuffer = rowBuffer<ColorCell>(1, "b.bg"), b.backgroundCount = 1;
    b.powerlineJoinBuffer = rowBuffer<ColorCell>(1, "b.join"), b.powerlineJoinCount = 1;
    a.glyphGrayBuffer = rowBuffer<TextCell>(3, "a.gray"), a.glyphGrayCount = 3;
    b.glyphGrayBuffer = rowBuffer<TextCell>(4, "b.gray"), b.glyphGrayCount = 4;
    a.glyphColorBuffer = rowBuffer<TextCell>(1, "a.color"), a.glyphColorCount = 1;
    b.decorationBuffer = rowBuffer<ColorCell>(2, "b.deco"), b.decorationCount = 2;
    // A single draw gives a single buffer, so made[0] is the only vertex buffer to label.
    auto image = [&](const std::string& label) {
        auto made = encoder.makeImageDrawBuffers({{texture(label), quad()}});
        gl.labels[made[0].buffer->name()] = label + ".vertices";
        return made;
    };
    a.underImageBuffers = image("under");
    b.placeholderImageBuffers = image("placeholder");
    b.overImageBuffers = image("over");
    a.otherImageBuffers = image("other");
    // The cursor vertices belong to no row, so the expected calls draw them from pooled buffers
    // ("pool4096") and not from row buffers.
    data.cursorColorVertices.resize(6);
    data.cursorGlyphVerticesGray.resize(6);
    data.cursorGlyphVerticesColor.resize(6);

    // Glyph layers bind an atlas in the layer line, while image layers bind none there and bind
    // each picture with its own "texture" call before the draw.
    EXPECT_EQ(encode(data), (Calls{
                                "clear fb7 800x600",
                                "layer cellColor tex=- sampler=- 800x600",
                                "draw colorCell a.bg 2",
                                "draw colorCell b.bg 1",
                                "layer text tex=- sampler=sampler 800x600",
                                "texture under",
                                "draw glyphVertex under.vertices 6",
                                "layer cellColor tex=- sampler=- 800x600",
                                "draw colorCell b.join 1",
                                "layer cellTextGray tex=grayAtlas sampler=sampler 800x600",
                                "draw textCell a.gray 3",
                                "draw textCell b.gray 4",
                                "layer cellText tex=colorAtlas sampler=sampler 800x600",
                                "draw textCell a.color 1",
                                "layer cellColor tex=- sampler=- 800x600",
                                "draw colorCell b.deco 2",
                                "layer text tex=- sampler=sampler 800x600",
                                "texture placeholder",
                                "draw glyphVertex placeholder.vertices 6",
                                "layer text tex=- sampler=sampler 800x600",
                                "texture over",
                                "draw glyphVertex over.vertices 6",
                                "layer text tex=- sampler=sampler 800x600",
                                "texture other",
                                "draw glyphVertex other.vertices 6",
                                "layer color tex=- sampler=- 800x600",
                                "draw colorVertex pool4096 6",
                                "layer textGray tex=grayAtlas sampler=sampler 800x600",
                                "draw glyphVertex pool4096 6",
                                "layer text tex=colorAtlas sampler=sampler 800x600",
                                "draw glyphVertex pool4096 6",
                            }));
}

// With data.frame set, the same layer order is drawn from buffers borrowed from the pool, each one
// rounded up to a pooled length.
TEST_F(EncoderFixture, AggregatedLayersComeInTheSameOrderFromPooledBuffers)
{
    DrawData data;
    FrameDrawData& frame = data.frame.emplace();
    frame.backgroundCells.resize(3);
    frame.powerlineJoinCells.resize(1);
    frame.glyphCellsGray.resize(100); // 4800 bytes
    frame.glyphCellsColor.resize(1);
    frame.decorationCells.resize(2);
    frame.underImageDraws = {{texture("under"), quad()}};
    frame.placeholderImageDraws = {{texture("placeholder"), quad()}};
    // Two textures in one layer give one layer line followed by a texture bind and a draw for
    // each.
    frame.overImageDraws = {{texture("over"), quad()}, {texture("over2"), quad()}};
    frame.otherImageDraws = {{texture("other"), quad()}};
    data.cursorColorVertices.resize(6);
    data.cursorGlyphVerticesGray.resize(6);
    data.cursorGlyphVerticesColor.resize(6);

    EXPECT_EQ(encode(data), (Calls{
                                "clear fb7 800x600",
                                "layer cellColor tex=- sampler=- 800x600",
                                "draw colorCell pool4096 3",
                                "layer text tex=- sampler=sampler 800x600",
                                "texture under",
                                "draw glyphVertex pool4096 6",
                                "layer cellColor tex=- sampler=- 800x600",
                                "draw colorCell pool4096 1",
                                "layer cellTextGray tex=grayAtlas sampler=sampler 800x600",
                                "draw textCell pool8192 100",
                                "layer cellText tex=colorAtlas sampler=sampler 800x600",
                                "draw textCell pool4096 1",
                                "layer cellColor tex=- sampler=- 800x600",
                                "draw colorCell pool4096 2",
                                "layer text tex=- sampler=sampler 800x600",
                                "texture placeholder",
                                "draw glyphVertex pool4096 6",
                                "layer text tex=- sampler=sampler 800x600",
                                "texture over",
                                "draw glyphVertex pool4096 6",
                                "texture over2",
                                "draw glyphVertex pool4096 6",
                                "layer text tex=- sampler=sampler 800x600",
                                "texture other",
                                "draw glyphVertex pool4096 6",
                                "layer color tex=- sampler=- 800x600",
                                "draw colorVertex pool4096 6",
                                "layer textGray tex=grayAtlas sampler=sampler 800x600",
                                "draw glyphVertex pool4096 6",
                                "layer text tex=colorAtlas sampler=sampler 800x600",
                                "draw glyphVertex pool4096 6",
                            }));
    // Thirteen borrowed buffers: five for the cell lists, five for the image draws (under,
    // placeholder, two over, other) and three for the cursor layers.
    EXPECT_EQ(pool.frameBuffers.size(), 13u);
}

// A layer shows up only when it has something to draw, so an empty DrawData records the clear
// alone.
TEST_F(EncoderFixture, ALayerWithoutDataSetsNoState)
{
    EXPECT_EQ(encode(DrawData{}), (Calls{"clear fb7 800x600"}));

    DrawData rows;
    rows.rows.resize(3);
    rows.rows[1].decorationBuffer = rowBuffer<ColorCell>(1, "deco"), rows.rows[1].decorationCount = 1;
    rows.rows[2].underImageBuffers = {}; // an empty list is no data either
    EXPECT_EQ(encode(rows), (Calls{"clear fb7 800x600", "layer cellColor tex=- sampler=- 800x600", "draw colorCell deco 1"}));

    DrawData frame;
    // Only colour glyphs in the aggregated frame, so only the cellText layer appears.
    frame.frame.emplace().glyphCellsColor.resize(2);
    EXPECT_EQ(encode(frame), (Calls{"clear fb7 800x600", "layer cellText tex=colorAtlas sampler=sampler 800x600",
                                    "draw textCell pool4096 2"}));
}

// A layer is drawn for a row only when its count is above zero; a buffer with a zero count is
// skipped like a missing one, and the layer state is set once, at the first row that draws.
TEST_F(EncoderFixture, ARowWithAnEmptyBufferDrawsNothingAndTheNextRowsStillDraw)
{
    DrawData data;
    data.rows.resize(3);
    // The buffer holds one record, but the count of zero decides.
    data.rows[0].backgroundBuffer = rowBuffer<ColorCell>(1, "zero"), data.rows[0].backgroundCount = 0;
    data.rows[2].backgroundBuffer = rowBuffer<ColorCell>(2, "two"), data.rows[2].backgroundCount = 2;
    EXPECT_EQ(encode(data), (Calls{"clear fb7 800x600", "layer cellColor tex=- sampler=- 800x600", "draw colorCell two 2"}));
}

// The layer line still shows up because the draw list is not empty, but draws without vertices get
// no texture bind, no draw and no pooled buffer.
TEST_F(EncoderFixture, ImageDrawsWithoutVerticesDrawNothing)
{
    DrawData data;
    data.frame.emplace().otherImageDraws = {{texture("a"), {}}, {texture("b"), {}}};
    EXPECT_EQ(encode(data), (Calls{"clear fb7 800x600", "layer text tex=- sampler=sampler 800x600"}));
    EXPECT_TRUE(pool.frameBuffers.empty());

    // A cached row keeps no buffer for them.
    EXPECT_TRUE(encoder.makeImageDrawBuffers({{texture("c"), {}}}).empty());
}

// Neighbouring draws of one texture are merged into a single buffer; a later draw of the same
// texture after another texture starts a new one.
TEST_F(EncoderFixture, ImageDrawsOfOneTextureOneAfterAnotherShareABuffer)
{
    // Three placeholder cells of picture a, one of b, then a again: three buffers, in order.
    const GpuObjectRef a = texture("a"), b = texture("b");
    const std::vector<ImageDrawBuffer> made =
        encoder.makeImageDrawBuffers({{a, quad()}, {a, quad()}, {a, quad()}, {b, quad()}, {a, quad()}});
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].texture, a);
    // Three quads of six vertices: 3 * 6 = 18.
    EXPECT_EQ(made[0].vertexCount, 18);
    // Image buffers get their exact byte length, not a pooled length.
    EXPECT_EQ(made[0].buffer->length(), 18 * sizeof(GlyphVertex));
    EXPECT_EQ(made[1].texture, b);
    EXPECT_EQ(made[1].vertexCount, 6);
    EXPECT_EQ(made[2].texture, a);
    EXPECT_EQ(made[2].vertexCount, 6);
}

// Row buffers are sized to their records exactly, both in the GpuObjectRef and in the length the
// GL call was given; an empty span makes no buffer at all.
TEST_F(EncoderFixture, RowBuffersHaveTheRecordsExactSize)
{
    const GpuObjectRef cells = rowBuffer<TextCell>(3, "cells");
    EXPECT_EQ(cells->length(), 3 * sizeof(TextCell));
    EXPECT_EQ(gl.bufferLengths[cells->name()], 3 * sizeof(TextCell));
    EXPECT_EQ(encoder.makeRowBuffer(std::span<const ColorCell>()), nullptr);
}

// The cases fit rounding up to a power of two with 4096 as the least: 1 and 4096 give 4096, 4097
// gives 8192, and 16385 skips 16384 to give 32768.
TEST(BufferPool, LengthsAreRoundedToFewSizes)
{
    struct Case {
        std::size_t bytes, length;
    } cases[] = {{85 * sizeof(ColorCell), 4096},
                 {129 * sizeof(ColorCell), 8192},
                 {100 * sizeof(TextCell), 8192},
                 {1, 4096},
                 {4096, 4096},
                 {4097, 8192},
                 {16385, 32768}};
    for (const Case& c : cases) EXPECT_EQ(BufferPool::pooledLength(c.bytes), c.length) << c.bytes;
}

// Tracing the counts: three made and recycled; three taken again from the pool; six taken reuse
// those three and make three more, six in all; recycling six keeps four, so two are destroyed and
// four stay live; six taken again reuse four and make two, eight in all.
TEST(BufferPool, RecycledBuffersAreReusedUpToFourPerLength)
{
    auto device = std::make_shared<RecordingDevice>();
    BufferPool pool(*device);
    // Takes n buffers of one length from the pool, which reuses recycled ones before making new
    // ones.
    auto take = [&](int n, std::size_t length) {
        std::vector<GpuObjectRef> taken;
        for (int i = 0; i < n; ++i) taken.push_back(pool.dequeue(length));
        return taken;
    };

    pool.recycle(take(3, 4096));
    EXPECT_EQ(device->recorder.buffersMade, 3);
    auto again = take(3, 4096);
    EXPECT_EQ(device->recorder.buffersMade, 3);
    pool.recycle(std::move(again));

    pool.recycle(take(6, 4096));
    EXPECT_EQ(device->recorder.buffersMade, 6);
    EXPECT_EQ(device->recorder.live[GpuObjectKind::buffer], 4);
    auto six = take(6, 4096);
    EXPECT_EQ(device->recorder.buffersMade, 8);
    // Another length is a list of its own.
    take(1, 8192);
    EXPECT_EQ(device->recorder.buffersMade, 9);
}

// Channels become floats from 0 to 1, with the colour channels left as given, since alpha 0 keeps
// green at 1. An invalid QColor becomes opaque black, and 51 / 255 gives the 0.2 blue.
TEST(ColorToSIMD, StraightFloatsAndOpaqueBlackForNoColour)
{
    EXPECT_EQ(colorToSIMD(QColor()), (GpuFloat4{0, 0, 0, 1}));
    EXPECT_EQ(colorToSIMD(QColor(255, 0, 51)), (GpuFloat4{1, 0, 0.2f, 1}));
    EXPECT_EQ(colorToSIMD(QColor(0, 255, 0, 0)), (GpuFloat4{0, 1, 0, 0}));
    // Alpha set through HSV in floating point only comes back close to 0.5, so the check allows a
    // tolerance.
    EXPECT_NEAR(colorToSIMD(QColor::fromHsvF(0, 1, 1, 0.5)).w, 0.5f, 1e-4);
}
