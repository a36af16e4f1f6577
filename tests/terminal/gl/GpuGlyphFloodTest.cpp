// A flood of distinct glyphs at a huge font through real OpenGL: the glyph atlases stay within
// their byte bound however many glyphs come, and the frames go on showing the new glyphs.
#include "tests/support/Patience.hpp"
#include "terminal/view/TerminalView.hpp"
#include "terminal/view/gpu/GlTerminalRenderer.hpp"
#include "terminal/view/gpu/OpenGlDevice.hpp"
#include "terminal/gl/GlDevice.hpp"
#include "tests/support/ProcessMemory.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <malloc.h>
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

TEST(GpuGlyphFlood, AtAHugeFontTheAtlasesStayWithinTheirByteBound)
{
    if (!sharedDevice()) {
        const GpuDeviceProbe probe = probeSystemGpuDevice();
        if (!probe.device) FAIL_OR_SKIP_WITHOUT_GL("no OpenGL device: " + probe.refusal);
        sharedDevice() = probe.device;
    }
    const WithoutAtlasOverride realSides;
    // One row of two ideographs: drawing and reading back each frame is what the flood costs, so
    // the frames are no larger than the glyphs they bring (at 1280 by 800 most of them was empty).
    const QFont font(QStringLiteral("DejaVu Sans Mono"), 300);
    const QSizeF cell = TerminalView(QRect(0, 0, 1280, 800), font).cellSize();
    const int kWidth = int(std::ceil(4.5 * cell.width())), kHeight = int(std::ceil(1.5 * cell.height()));
    QWidget window;
    window.resize(kWidth, kHeight);
    TerminalView terminalView(QRect(0, 0, kWidth, kHeight), font);
    ASSERT_EQ(terminalView.getTerminal().cols, 4);
    ASSERT_EQ(terminalView.getTerminal().rows, 1);
    std::unique_ptr<QWidget> surface = sharedDevice()->makeView(&window);
    surface->setGeometry(0, 0, kWidth, kHeight);
    auto made = makeGpuTerminalRenderer(*sharedDevice(), *surface, terminalView.terminalFonts());
    ASSERT_TRUE(made.renderer) << describe(*made.error);
    std::unique_ptr<GlTerminalRenderer> renderer(static_cast<GlTerminalRenderer*>(made.renderer.release()));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    const double residentBefore = processMiB("VmRSS");

    // Screens of ideographs never drawn before, then of emoji (the colour atlas): every frame
    // brings new glyphs some 400 pixels on a side, two to a screen.
    const int perScreen = std::max(1, terminalView.getTerminal().cols / 2);
    const int firstGlyphRight = int(2 * terminalView.cellSize().width());
    GlyphAtlas& gray = renderer->grayscaleAtlas();
    GlyphAtlas& color = renderer->colorAtlas();
    std::size_t mostHeld = 0;
    qint64 slowestFrameMs = 0;
    int frames = 0;
    int framesWithoutInk = 0;
    const auto flood = [&](char32_t first, char32_t last) {
        for (char32_t next = first; next <= last;) {
            std::u32string text;
            for (int i = 0; i < perScreen && next <= last; ++i) text += next++;
            terminalView.feed("\x1b[H\x1b[2J" + QString::fromStdU32String(text).toStdString());
            terminalView.displayImmediately();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !renderer->frameInFlight(); }, kChildPatienceMs)) << "frame " << frames;
            QElapsedTimer clock;
            clock.start();
            // The frame is built into draw data, and the grab draws it at once into the widget's
            // framebuffer.
            renderer->render(terminalView.frameBuilder().visibleFrame(terminalView.gpuFrameViewport(), renderer->keptRows()));
            const QImage drawn = static_cast<QOpenGLWidget&>(*surface).grabFramebuffer();
            slowestFrameMs = std::max(slowestFrameMs, clock.elapsed());
            ++frames;
            if (!inkBefore(drawn, firstGlyphRight)) ++framesWithoutInk;
            mostHeld = std::max({mostHeld, gray.bytes(), color.bytes()});
        }
    };
    flood(U'\u4E00', U'\u4E00' + 199);
    const double residentAfterText = processMiB("VmRSS");
    const std::size_t heapAfterText = liveHeapBytes();
    const qint64 slowestTextFrameMs = slowestFrameMs;
    flood(U'\U0001F400', U'\U0001F43F');
    ASSERT_TRUE(QTest::qWaitFor([&] { return !renderer->frameInFlight(); }, kChildPatienceMs));
    const std::size_t heapAfterEmoji = liveHeapBytes();
    const std::size_t emojiHeap = heapAfterEmoji - std::min(heapAfterEmoji, heapAfterText);

    std::printf("glyph flood at 300 pt, %d frames: grayscale atlas %d px (%.0f MiB with its mirror), colour atlas "
                "%d px (%.0f MiB)\n",
                frames, gray.size(), mebibytes(gray.bytes()), color.size(), mebibytes(color.bytes()));
    std::printf("resident %.0f MiB before, %.0f MiB after the ideographs, %.0f MiB after the emoji, peak %.0f MiB; the "
                "emoji added %.0f MiB of live heap; slowest frame %lld ms among the ideographs, %lld ms in all\n",
                residentBefore, residentAfterText, processMiB("VmRSS"), processMiB("VmHWM"), mebibytes(emojiHeap),
                static_cast<long long>(slowestTextFrameMs), static_cast<long long>(slowestFrameMs));
    EXPECT_LE(mostHeld, GlyphAtlas::kMaxBytes);
    // Nothing else keeps the glyphs: the colour atlas (its texture, where the driver keeps it in
    // memory, and its mirror) is all the emoji may add, not a cache of every one drawn.
    EXPECT_LT(emojiHeap, 2 * GlyphAtlas::kMaxBytes);
    // The flood reached the bound in both atlases, and every frame showed its first glyph.
    EXPECT_EQ(gray.bytes(), GlyphAtlas::kMaxBytes);
    EXPECT_EQ(color.bytes(), GlyphAtlas::kMaxBytes);
    EXPECT_EQ(framesWithoutInk, 0);
}
