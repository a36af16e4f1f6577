// A flood of distinct glyphs at a huge font through real OpenGL: the glyph atlases stay within
// their byte bound however many glyphs come, and the frames go on showing the new glyphs. Each
// atlas is flooded in a test of its own, so that the two can run side by side.
#include "tests/support/Patience.hpp"
#include "terminal/view/TerminalView.hpp"
#include "terminal/view/gpu/GlTerminalRenderer.hpp"
#include "terminal/view/gpu/OpenGlDevice.hpp"
#include "terminal/gl/GlDevice.hpp"
#include "tests/support/ProcessMemory.hpp"
#include "terminal/view/CategoryLog.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <malloc.h>
#include <memory>
#include <cstdio>
#include <string>

using namespace corvix;
using corvix::testing::sharedDevice;

namespace {

// The atlases' largest sides are the machine's own here, not the small ones the other tests ask
// for through the environment.
class WithoutAtlasOverride {
public:
    WithoutAtlasOverride() : saved(qgetenv("CORVIX_ATLAS_MAX")) { qunsetenv("CORVIX_ATLAS_MAX"); }
    ~WithoutAtlasOverride()
    {
        if (!saved.isNull()) qputenv("CORVIX_ATLAS_MAX", saved);
    }
    WithoutAtlasOverride(const WithoutAtlasOverride&) = delete;
    WithoutAtlasOverride& operator=(const WithoutAtlasOverride&) = delete;

private:
    QByteArray saved;
};

// The bytes of live blocks the C library's allocator holds; none where a sanitizer's allocator
// serves them instead.
std::size_t liveHeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double mebibytes(std::size_t bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// Whether the picture has ink (anything lighter than the black background) left of `x`.
bool inkBefore(const QImage& picture, int x)
{
    for (int y = 0; y < picture.height(); ++y)
        for (int px = 0; px < std::min(x, picture.width()); ++px)
            if (qGray(picture.pixel(px, y)) > 64) return true;
    return false;
}

} // namespace

// One row of two huge glyphs through a real GL renderer with the machine's own atlas sides.
// Drawing and reading back each frame is what a flood costs, so the frames are no larger than the
// glyphs they bring (at 1280 by 800 most of them was empty).
class GpuGlyphFlood : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sharedDevice()) {
            const GpuDeviceProbe probe = probeSystemGpuDevice();
            if (!probe.device) FAIL_OR_SKIP_WITHOUT_GL("no OpenGL device: " + probe.refusal);
            sharedDevice() = probe.device;
        }
        const QSizeF cell = TerminalView(QRect(0, 0, 1280, 800), font).cellSize();
        width = int(std::ceil(4.5 * cell.width()));
        height = int(std::ceil(1.5 * cell.height()));
        window.resize(width, height);
        terminalView = std::make_unique<TerminalView>(QRect(0, 0, width, height), font);
        ASSERT_EQ(terminalView->getTerminal().cols, 4);
        ASSERT_EQ(terminalView->getTerminal().rows, 1);
        surface = sharedDevice()->makeView(&window);
        surface->setGeometry(0, 0, width, height);
        auto made = makeGpuTerminalRenderer(*sharedDevice(), *surface, terminalView->terminalFonts());
        ASSERT_TRUE(made.renderer) << describe(*made.error);
        renderer.reset(static_cast<GlTerminalRenderer*>(made.renderer.release()));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    }

    // Screens of glyphs never drawn before, two to a screen, each some 400 pixels on a side:
    // every frame brings new ones. Counts the frames whose first glyph left no ink. Ends at `last`,
    // or `framesPastReset` frames after an atlas first emptied itself at its bound: each frame
    // after those only fills it again as they did.
    void flood(char32_t first, char32_t last, int framesPastReset = -1)
    {
        const corvix::testing::CategoryLog atlasLog("corvix.gpu.atlas");
        const auto reset = [&] {
            return std::any_of(atlasLog.lines.begin(), atlasLog.lines.end(),
                               [](const auto& line) { return line.second.find(" reset at size ") != std::string::npos; });
        };
        int pastReset = 0;
        const int perScreen = std::max(1, terminalView->getTerminal().cols / 2);
        const int firstGlyphRight = int(2 * terminalView->cellSize().width());
        for (char32_t next = first; next <= last;) {
            std::u32string text;
            for (int i = 0; i < perScreen && next <= last; ++i) text += next++;
            terminalView->feed("\x1b[H\x1b[2J" + QString::fromStdU32String(text).toStdString());
            terminalView->displayImmediately();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !renderer->frameInFlight(); }, kChildPatienceMs)) << "frame " << frames;
            QElapsedTimer clock;
            clock.start();
            // The frame is built into draw data, and the grab draws it at once into the widget's
            // framebuffer.
            renderer->render(terminalView->frameBuilder().visibleFrame(terminalView->gpuFrameViewport(), renderer->keptRows()));
            const QImage drawn = static_cast<QOpenGLWidget&>(*surface).grabFramebuffer();
            slowestFrameMs = std::max(slowestFrameMs, clock.elapsed());
            ++frames;
            if (!inkBefore(drawn, firstGlyphRight)) ++framesWithoutInk;
            mostHeld = std::max({mostHeld, renderer->grayscaleAtlas().bytes(), renderer->colorAtlas().bytes()});
            if (reset() && pastReset++ == framesPastReset) break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !renderer->frameInFlight(); }, kChildPatienceMs));
    }

    void report(const char* what) const
    {
        std::printf("%s at 300 pt, %d frames: grayscale atlas %d px (%.0f MiB with its mirror), colour atlas %d px "
                    "(%.0f MiB); resident %.0f MiB, peak %.0f MiB; slowest frame %lld ms\n",
                    what, frames, renderer->grayscaleAtlas().size(), mebibytes(renderer->grayscaleAtlas().bytes()),
                    renderer->colorAtlas().size(), mebibytes(renderer->colorAtlas().bytes()), processMiB("VmRSS"),
                    processMiB("VmHWM"), static_cast<long long>(slowestFrameMs));
    }

    const WithoutAtlasOverride realSides;
    const QFont font{QStringLiteral("DejaVu Sans Mono"), 300};
    int width = 0;
    int height = 0;
    QWidget window;
    std::unique_ptr<TerminalView> terminalView;
    std::unique_ptr<QWidget> surface;
    std::unique_ptr<GlTerminalRenderer> renderer;
    std::size_t mostHeld = 0;
    qint64 slowestFrameMs = 0;
    int frames = 0;
    int framesWithoutInk = 0;
};

// Ideographs fill the grayscale atlas to its bound and no further, and every frame shows its
// first glyph, for ten frames after the atlas emptied itself too.
TEST_F(GpuGlyphFlood, IdeographsKeepTheGrayscaleAtlasWithinItsByteBound)
{
    ASSERT_NO_FATAL_FAILURE(flood(U'\u4E00', U'\u4E00' + 299, 10));
    report("ideograph flood");
    EXPECT_LE(mostHeld, GlyphAtlas::kMaxBytes);
    EXPECT_EQ(renderer->grayscaleAtlas().bytes(), GlyphAtlas::kMaxBytes);
    EXPECT_EQ(framesWithoutInk, 0);
}

// Emoji fill the colour atlas the same way, and nothing else keeps them: the colour atlas (its
// texture, where the driver keeps it in memory, and its mirror) is all they may add to the heap,
// not a cache of every one drawn.
TEST_F(GpuGlyphFlood, EmojiKeepTheColourAtlasWithinItsByteBound)
{
    const std::size_t heapBefore = liveHeapBytes();
    ASSERT_NO_FATAL_FAILURE(flood(U'\U0001F400', U'\U0001F43F'));
    const std::size_t heapAfter = liveHeapBytes();
    report("emoji flood");
    EXPECT_LE(mostHeld, GlyphAtlas::kMaxBytes);
    EXPECT_LT(heapAfter - std::min(heapAfter, heapBefore), 2 * GlyphAtlas::kMaxBytes);
    EXPECT_EQ(renderer->colorAtlas().bytes(), GlyphAtlas::kMaxBytes);
    EXPECT_EQ(framesWithoutInk, 0);
}
