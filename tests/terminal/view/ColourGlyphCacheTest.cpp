// Colour emoji on the QPainter path come from a bounded cache of pictures: a flood of distinct
// emoji at a huge font keeps the pictures and the heap within the bound, the least recently used
// pictures go first, and every frame still shows its emoji.
#include "terminal/view/ColourGlyphCache.hpp"
#include "terminal/view/TerminalView.hpp"
#include "tests/support/ProcessMemory.hpp"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

using namespace corvix;

namespace {

// The bytes of live blocks the C library's allocator holds; none where a sanitizer's allocator
// serves them instead.
std::size_t liveHeapBytesNow()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Pixels lighter than the black background in the columns [left, right), every other one.
int inkedPixels(const QImage& image, int left, int right)
{
    int count = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = std::max(0, left); x < std::min(right, image.width()); x += 2)
            count += qGray(image.pixel(x, y)) > 64 ? 1 : 0;
    return count;
}

} // namespace

TEST(ColourGlyphCache, AFloodOfHugeEmojiStaysWithinTheBoundAndKeepsTheRecentlyUsed)
{
    ColourGlyphCache& cache = ColourGlyphCache::shared();
    cache.clear();
    TerminalView view(QRect(0, 0, 1280, 800), QFont(QStringLiteral("DejaVu Sans Mono"), 300));
    view.show();
    const auto draw = [&](const std::u32string& text) {
        view.feed("\x1b[H\x1b[2J" + QString::fromStdU32String(text).toStdString());
        view.updateDisplay(false);
        view.caret()->hide();
        return view.grab().toImage();
    };

    // Every screen starts with the same face, then brings emoji never drawn before, some 400
    // pixels on a side.
    const std::u32string kept = U"\U0001F600";
    draw(kept);
    const QRawFont emoji = QRawFont::fromFont(view.terminalFonts().emojiFont());
    const DeviceFace* face = cache.colourFace(emoji, view.devicePixelRatioF(), 1);
    ASSERT_NE(face, nullptr);
    const quint32 keptGlyph = emoji.glyphIndexesForString(QString::fromStdU32String(kept)).value(0);
    const std::size_t drawnSoFar = cache.pictureCount();
    const qint64 keptPicture = cache.picture(*face, keptGlyph).image.cacheKey();
    // The frame drew it in this face: asking again finds it.
    ASSERT_EQ(cache.pictureCount(), drawnSoFar);

    const double residentBefore = processMiB("VmRSS");
    const std::size_t heapBefore = liveHeapBytesNow();
    const int perScreen = std::max(2, view.getTerminal().cols / 2);
    const int secondCell = int(2 * view.cellSize().width() * view.devicePixelRatioF());
    std::size_t mostHeld = 0;
    int frames = 0, framesWithoutTheNewEmoji = 0;
    // Until the new emoji would have filled the bound three times over, counted from the frames it
    // took to near it: a cache keeping every emoji it drew would pass twice the bound (at scale 2
    // a handful of frames does, where all 256 emoji cost minutes under the sanitizers).
    std::optional<int> framesToNearTheBound;
    for (char32_t next = U'\U0001F400'; next <= U'\U0001F4FF' && (!framesToNearTheBound || frames < 4 * *framesToNearTheBound);) {
        std::u32string text = kept;
        for (int i = 1; i < perScreen && next <= U'\U0001F4FF'; ++i) text += next++;
        const QImage drawn = draw(text);
        ++frames;
        if (inkedPixels(drawn, secondCell, 2 * secondCell) < 100) ++framesWithoutTheNewEmoji;
        mostHeld = std::max(mostHeld, cache.bytes());
        if (!framesToNearTheBound && mostHeld > ColourGlyphCache::kMaxBytes * 3 / 4) framesToNearTheBound = frames;
    }
    const std::size_t heapAfter = liveHeapBytesNow();
    const std::size_t heapGrowth = heapAfter - std::min(heapAfter, heapBefore);
    std::printf("emoji flood at 300 pt through the painter, %d frames: the cache holds %zu pictures in %.1f MiB; "
                "resident %.0f MiB before, %.0f MiB after; live heap grew by %.1f MiB\n",
                frames, cache.pictureCount(), double(cache.bytes()) / (1 << 20), residentBefore, processMiB("VmRSS"),
                double(heapGrowth) / (1 << 20));

    EXPECT_LE(mostHeld, ColourGlyphCache::kMaxBytes);
    // The flood reached the bound: pictures went.
    EXPECT_GT(mostHeld, ColourGlyphCache::kMaxBytes * 3 / 4);
    // Nothing else keeps the pictures: not a cache of every emoji drawn.
    EXPECT_LT(heapGrowth, 2 * ColourGlyphCache::kMaxBytes);
    EXPECT_EQ(framesWithoutTheNewEmoji, 0);
    // The face drawn in every frame stayed while older ones went.
    EXPECT_EQ(cache.picture(*face, keptGlyph).image.cacheKey(), keptPicture);
}
