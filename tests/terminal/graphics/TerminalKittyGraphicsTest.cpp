#include "GraphicsTestSupport.hpp"
#include "PlacingDelegate.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace corvix;
using namespace corvix::test;

namespace {


struct KittyFixture {
    ImageDelegate delegate;
    Terminal terminal{&delegate};

    // Sends APC "G" + command and returns what the terminal replied.
    std::string command(const std::string& text)
    {
        delegate.clear();
        terminal.feed("\x1b_G" + text + "\x1b\\");
        return delegate.sent;
    }
};

} // namespace

TEST(TerminalKittyGraphics, RepliesToSingleCommands)
{
    const struct {
        std::string command;
        std::string reply;
    } cases[] = {
        {"a=q,i=31," + std::string(kPixel) + ";AAAA", apc("Gi=31;OK")},
        {"a=q,i=1,I=2,p=3," + std::string(kPixel) + ";AAAA", apc("Gi=1,I=2,p=3;OK")},
        {"a=q,I=2,p=3," + std::string(kPixel) + ";AAAA", apc("GI=2,p=3;OK")},
        {"a=q," + std::string(kPixel) + ";AAAA", apc("G;OK")},
        // Errors name "i", else "I", never "p".
        {"a=q,i=5", apc("Gi=5;EINVAL: bad payload")},
        {"a=q,i=5,I=6,p=7;", apc("Gi=5;EINVAL: bad payload")},
        {"a=q,I=6,p=7;AAAA", apc("GI=6;EINVAL: bad payload")}, // 3 bytes are not one RGBA pixel
        {"a=q,p=7," + std::string(kPixel) + ";AAA", apc("G;EINVAL: bad payload")},
        {"a=x,i=3", apc("Gi=3;EINVAL: unsupported action")},
        // Quiet: any value but 0 silences both kinds.
        {"a=q,q=1,i=31," + std::string(kPixel) + ";AAAA", ""},
        {"a=q,q=1,i=5", ""},
        {"a=x,q=2,i=3", ""},
        {"a=q,q=0,i=5", apc("Gi=5;EINVAL: bad payload")},
        // The query decodes inline data whatever the medium says, and "m" does not hold it.
        {"a=q,i=4,t=f,m=1," + std::string(kPixel) + ";AAAA", apc("Gi=4;OK")},
        {"a=q,i=4,o=z," + std::string(kPixel) + ";AAAA", apc("Gi=4;EINVAL: bad payload")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        KittyFixture f;
        EXPECT_EQ(f.command(c.command), c.reply);
    }
}

TEST(TerminalKittyGraphics, EightBitRepliesUseC1Framing)
{
    KittyFixture f;
    f.terminal.cc.send8bit = true;
    EXPECT_EQ(f.command("a=q,i=31," + std::string(kPixel) + ";AAAA"), "\x9fGi=31;OK\x9c");
    EXPECT_EQ(f.command("a=x,I=2"), "\x9fGI=2;EINVAL: unsupported action\x9c");
}

TEST(TerminalKittyGraphics, ChunksAreGatheredUnderTheFirstChunksKeys)
{
    KittyFixture f;
    EXPECT_EQ(f.command("a=q,i=7,m=1," + std::string(kPixel) + ";AA"), "");
    EXPECT_TRUE(f.terminal.kittyGraphicsState().pending.has_value());
    // Later chunks change no key, "q" and "i" included; only "m=1" keeps the transfer open.
    EXPECT_EQ(f.command("m=1,q=1,i=99;\n"), "");
    EXPECT_EQ(f.command("m=2,q=1,i=99,a=x;AA"), apc("Gi=7;OK"));
    EXPECT_FALSE(f.terminal.kittyGraphicsState().pending.has_value());

    // The same gathered text with a bad end fails under the first chunk's id.
    f.command("a=q,i=8,m=1," + std::string(kPixel) + ";AA");
    EXPECT_EQ(f.command("m=0;A"), apc("Gi=8;EINVAL: bad payload"));
}

TEST(TerminalKittyGraphics, DeleteAbandonsAnUnfinishedTransfer)
{
    for (const char* remove : {"a=d", "a=D,d=i,i=1"}) {
        SCOPED_TRACE(remove);
        KittyFixture f;
        f.command("a=q,i=7,m=1," + std::string(kPixel) + ";AA");
        EXPECT_EQ(f.command(remove), "");
        EXPECT_FALSE(f.terminal.kittyGraphicsState().pending.has_value());
        // The next last chunk is a command of its own.
        EXPECT_EQ(f.command("a=q,i=8," + std::string(kPixel) + ";AAAA"), apc("Gi=8;OK"));
    }
}

TEST(TerminalKittyGraphics, OversizedTransferEndsInOneError)
{
    KittyFixture f;
    f.terminal.options.kittyImageCacheLimitBytes = kMaxKittyCacheLimitBytes;
    // 64 MiB of text per chunk (the parser's bound on one string), 48 MiB of a PNG file: the
    // ninth passes the 400 MiB payload limit.
    std::string chunk = "a=q,i=5,f=100,m=1;" + std::string(size_t{64} << 20, 'A');
    const auto bytes = spanOf(chunk);
    for (int i = 0; i < 10; i++) f.terminal.kittyImages().handleKittyGraphics(bytes);
    ASSERT_TRUE(f.terminal.kittyGraphicsState().pending.has_value());
    EXPECT_TRUE(f.terminal.kittyGraphicsState().pending->givenUp());
    EXPECT_EQ(f.terminal.kittyGraphicsState().pending->heldBytes(), 0u);
    EXPECT_EQ(f.delegate.sent, "");
    f.terminal.kittyImages().handleKittyGraphics(spanOf("m=0,i=6;AAAA"));
    EXPECT_EQ(f.delegate.sent, apc("Gi=5;EINVAL: bad payload"));
    EXPECT_FALSE(f.terminal.kittyGraphicsState().pending.has_value());

    // The terminal carries on with the next command.
    EXPECT_EQ(f.command("a=q,i=9," + std::string(kPixel) + ";AAAA"), apc("Gi=9;OK"));
}

TEST(TerminalKittyGraphics, UnfinishedTransferIsHeldToTheImageBudget)
{
    // What a transfer gathers between chunks (the image as decoded so far, room included) counts
    // against the image budget (the store's cache limit): the transfer is given up, its memory
    // let go, once it would pass it. A PNG file grows as it comes; raw pixels take the whole
    // image's room at once, so one larger than the budget is given up at its first chunk. A
    // reset does not end a transfer.
    constexpr size_t kMiB = size_t{1} << 20;
    struct Case {
        const char* name;
        std::string keys;
        int64_t limit;
        size_t chunkBytes;
        size_t chunks;
        bool resetBetweenChunks;
        // The chunk (from 1) that gives the transfer up; 0: it is never given up.
        size_t givenUpAt;
    };
    const Case cases[] = {
        // 48 MiB of file a chunk: the seventh passes 320 MiB.
        {"PNG, default budget, 64 MiB chunks", "f=100", int64_t{320} << 20, 64 * kMiB, 8, false, 7},
        {"PNG, 8 MiB budget, 1 MiB chunks", "f=100", 8 << 20, kMiB, 12, false, 11},
        // 3 KiB a chunk: 2730 chunks make 8 MiB less 2 KiB.
        {"PNG, 8 MiB budget, 4 KiB chunks", "f=100", 8 << 20, 4096, 2800, false, 2731},
        {"PNG, 4 MiB budget, resets between chunks", "f=100", 4 << 20, kMiB, 7, true, 6},
        {"PNG, budget 0", "f=100", 0, 4096, 2, false, 1},
        {"PNG, 8 MiB budget, 5 MiB of file", "f=100", 8 << 20, 7 * kMiB / 4096 * 4096 / 10, 10, false, 0},
        {"RGBA of 16 MiB, 8 MiB budget", "f=32,s=2048,v=2048", 8 << 20, 4096, 3, false, 1},
        {"RGBA of 8 MiB, 8 MiB budget", "f=32,s=2048,v=1024", 8 << 20, 4096, 3, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KittyFixture f;
        f.terminal.options.kittyImageCacheLimitBytes = c.limit;
        const std::string text(c.chunkBytes, 'A');
        const std::string first = "a=q,i=5,m=1," + c.keys + ";" + text;
        const std::string next = "m=1;" + text;
        for (size_t i = 1; i <= c.chunks; i++) {
            f.terminal.kittyImages().handleKittyGraphics(spanOf(i == 1 ? first : next));
            if (c.resetBetweenChunks) f.terminal.feed("\x1b" "c");
            ASSERT_TRUE(f.terminal.kittyGraphicsState().pending.has_value());
            const KittyGraphicsPending& pending = *f.terminal.kittyGraphicsState().pending;
            EXPECT_EQ(pending.givenUp(), c.givenUpAt != 0 && i >= c.givenUpAt) << "chunk " << i;
            EXPECT_LE(pending.heldBytes(), size_t(c.limit) + c.chunkBytes) << "chunk " << i;
            if (pending.givenUp()) {
                EXPECT_EQ(pending.heldBytes(), 0u);
            }
        }
        EXPECT_EQ(f.delegate.sent, "");
        f.terminal.kittyImages().handleKittyGraphics(spanOf("m=0;"));
        // All "A": zeros, which are no PNG, and too few for the raw image; given up, the same error.
        EXPECT_EQ(f.delegate.sent, apc("Gi=5;EINVAL: bad payload"));
        EXPECT_FALSE(f.terminal.kittyGraphicsState().pending.has_value());
    }
}

TEST(TerminalKittyGraphics, StoreAndUnfinishedTransferShareOneBudget)
{
    // Four terminals, each with its store full and then a transfer that never ends: the stored
    // images give way to the transfer (a 12 MiB raw image takes its room at once; a PNG file as
    // it grows), least recent first, so each terminal holds one budget of image data in all. The
    // process's heap shows it: at most the budget per terminal, plus a chunk's worth and a little
    // for the rest of the terminal.
    constexpr int64_t kBudget = int64_t{16} << 20;
    constexpr size_t kChunk = size_t{1} << 20;
    constexpr size_t kRestOfATerminal = size_t{2} << 20;
    constexpr int kImages = 16;
    constexpr size_t kTransferChunks = 12;
    // A 512 x 512 RGBA image: 1 MiB stored.
    const std::string image = ",f=32,s=512,v=512;" + base64(std::vector<uint8_t>(size_t{512} * 512 * 4, 0x7f));
    const std::string chunk(kChunk, 'A');
    const auto heapInUse = [] {
        const struct mallinfo2 heap = mallinfo2();
        return heap.uordblks + heap.hblkhd; // big blocks are mapped apart from the heap
    };

    for (const char* keys : {"f=32,s=1024,v=3072", "f=100"}) {
        SCOPED_TRACE(keys);
        const std::string firstChunk = std::string("a=t,i=99,m=1,") + keys + ";" + chunk;
        const std::string nextChunk = "m=1;" + chunk;
        const size_t heapBefore = heapInUse();
        std::vector<std::unique_ptr<KittyFixture>> terminals;
        for (int t = 0; t < 4; t++) {
            SCOPED_TRACE(t);
            KittyFixture& f = *terminals.emplace_back(std::make_unique<KittyFixture>());
            f.terminal.options.kittyImageCacheLimitBytes = kBudget;
            const KittyGraphicsState& s = f.terminal.kittyGraphicsState();
            for (int id = 1; id <= kImages; id++)
                f.terminal.kittyImages().handleKittyGraphics(spanOf("a=t,q=1,i=" + std::to_string(id) + image));
            ASSERT_EQ(s.totalImageBytes, kBudget);
            for (size_t i = 0; i < kTransferChunks; i++) {
                f.terminal.kittyImages().handleKittyGraphics(spanOf(i == 0 ? firstChunk : nextChunk));
                ASSERT_TRUE(s.pending && !s.pending->givenUp());
                EXPECT_LE(s.totalImageBytes + int64_t(s.pending->heldBytes()), kBudget) << "chunk " << i;
            }
            EXPECT_EQ(s.pending->size(), kTransferChunks * kChunk / 4 * 3);
            // The most recently stored images are the ones kept.
            EXPECT_GE(s.imagesById.size(), 1u);
            EXPECT_LE(s.imagesById.size(), size_t(kImages) - kTransferChunks);
            EXPECT_TRUE(s.imagesById.contains(kImages));
            EXPECT_FALSE(s.imagesById.contains(kImages - int(kTransferChunks)));
        }
        EXPECT_LE(heapInUse() - heapBefore, 4 * (size_t(kBudget) + kChunk + kRestOfATerminal));
    }
}

TEST(TerminalKittyGraphics, ChunkedTransferDecodesAcrossBlocks)
{
    // An image sent in many chunks, its text spanning several blocks, arrives whole; padding
    // anywhere but at the very end, or a text whose length is no multiple of four, is refused.
    constexpr int kSide = 1000;
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 3);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 7 + i / 4096);
    const std::string text = base64(pixels);
    constexpr size_t kMiB = size_t{1} << 20;
    ASSERT_GT(text.size(), 2 * kMiB);
    const std::string keys = "a=t,i=4,f=24,s=" + std::to_string(kSide) + ",v=" + std::to_string(kSide);
    const auto send = [&](KittyFixture& f, const std::string& body) {
        for (size_t at = 0; at < body.size(); at += 4096) {
            const std::string chunk = body.substr(at, 4096);
            f.terminal.kittyImages().handleKittyGraphics(spanOf((at == 0 ? keys + ",m=1;" : std::string("m=1;")) + chunk));
        }
        f.delegate.clear();
        f.terminal.kittyImages().handleKittyGraphics(spanOf("m=0;"));
        return f.delegate.sent;
    };
    {
        KittyFixture f;
        EXPECT_EQ(send(f, text), apc("Gi=4;OK"));
        ASSERT_TRUE(f.terminal.kittyGraphicsState().imagesById.contains(4));
        const std::vector<uint8_t>& rgba = f.terminal.kittyGraphicsState().imagesById.at(4).payload()->bytes;
        ASSERT_EQ(rgba.size(), size_t(kSide) * kSide * 4);
        bool same = true;
        for (size_t p = 0; p < size_t(kSide) * kSide; p++)
            same = same && rgba[4 * p] == pixels[3 * p] && rgba[4 * p + 1] == pixels[3 * p + 1] &&
                   rgba[4 * p + 2] == pixels[3 * p + 2] && rgba[4 * p + 3] == 255;
        EXPECT_TRUE(same);
    }
    std::string padded = text;
    padded[kMiB + 3] = '=';
    for (const std::string& bad : {padded, text.substr(0, text.size() - 1)}) {
        KittyFixture f;
        EXPECT_EQ(send(f, bad), apc("Gi=4;EINVAL: bad payload"));
    }
}

TEST(TerminalKittyGraphics, ALargeImageIsDecodedAsItsChunksArrive)
{
    // The terminal answers at the last chunk, but the image is inflated and converted as it
    // comes: the last chunk's work is its own share, not the whole image (which held up the
    // terminal's thread for most of a second for an 8000 x 8000 image).
    constexpr int kSide = 1024;
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 2654435761u >> 13);
    const std::string text = base64(deflateBytes(pixels, true));
    const std::string keys = "a=t,i=4,f=32,o=z,s=" + std::to_string(kSide) + ",v=" + std::to_string(kSide);
    KittyFixture f;
    size_t at = 0;
    for (; at + 4096 < text.size(); at += 4096)
        f.terminal.kittyImages().handleKittyGraphics(spanOf((at == 0 ? keys + ",m=1;" : "m=1;") + text.substr(at, 4096)));
    ASSERT_TRUE(f.terminal.kittyGraphicsState().pending.has_value());
    // These pixels hardly compress: the last chunk holds a sliver of them.
    EXPECT_GE(f.terminal.kittyGraphicsState().pending->size(), pixels.size() / 10 * 9);
    f.terminal.kittyImages().handleKittyGraphics(spanOf("m=0;" + text.substr(at)));
    EXPECT_EQ(f.delegate.sent, apc("Gi=4;OK"));
    ASSERT_TRUE(f.terminal.kittyGraphicsState().imagesById.contains(4));
    RgbaBitmap::premultiplyAlpha(pixels);
    EXPECT_TRUE(f.terminal.kittyGraphicsState().imagesById.at(4).payload()->bytes == pixels);
}

// Pixels sent compressed to far fewer bytes keep the stream as sent beside them, for a picture
// store to keep in their place; inflated again, it gives the same pixels. Pixels that hardly
// compress keep no stream.
TEST(TerminalKittyGraphics, CompressedPixelsKeepTheStreamAsSentWhenItIsFarSmaller)
{
    constexpr int kSide = 256;
    const struct {
        const char* name;
        int format;
        bool noise;
        bool kept;
    } cases[] = {
        {"RGBA of one colour", 32, false, true},
        {"RGB of one colour", 24, false, true},
        {"RGBA noise", 32, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels(size_t(kSide) * kSide * size_t(c.format / 8));
        std::minstd_rand noise(7);
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = c.noise ? uint8_t(noise() >> 7) : uint8_t(40 + i % 3);
        const std::vector<uint8_t> sent = deflateBytes(pixels, true);
        KittyFixture f;
        f.terminal.kittyImages().handleKittyGraphics(spanOf("a=t,q=2,i=1,o=z,f=" + std::to_string(c.format) + ",s=" +
                                                            std::to_string(kSide) + ",v=" + std::to_string(kSide) + ";" +
                                                            base64(sent)));
        ASSERT_TRUE(f.terminal.kittyGraphicsState().imagesById.contains(1));
        const auto payload = f.terminal.kittyGraphicsState().imagesById.at(1).payload();
        ASSERT_EQ(bool(payload->deflated), c.kept);
        if (!c.kept) continue;
        EXPECT_TRUE(*payload->deflated == sent);
        const auto again = KittyGraphicsPayload::inflate(*payload->deflated, c.format, kSide, kSide);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->bytes == payload->bytes);
        EXPECT_FALSE(again->deflated);
    }
}

TEST(TerminalKittyGraphics, AShownImageSharesTheStoredPixels)
{
    // Showing a stored image, as it is sent ("T") or later ("p"), hands the host the store's own
    // pixels: an 8000 x 8000 image was copied whole on the terminal's thread (over a second).
    KittyFixture f;
    const std::string image = ",f=32,s=64,v=64;" + base64(std::vector<uint8_t>(size_t{64} * 64 * 4, 0x7f));
    f.command("a=T,q=2,i=3" + image);
    f.command("a=p,q=2,i=3");
    const auto& stored = f.terminal.kittyGraphicsState().imagesById;
    ASSERT_TRUE(stored.contains(3));
    ASSERT_EQ(f.delegate.bitmaps.size(), 2u);
    for (const Bitmap& shown : f.delegate.bitmaps) EXPECT_EQ(shown.storage, &stored.at(3).payload()->bytes);
    // A cropped placement too: the part it shows is the host's to cut, when it decodes.
    f.command("a=p,q=2,i=3,x=8,y=8,w=16,h=16");
    ASSERT_EQ(f.delegate.bitmaps.size(), 3u);
    EXPECT_EQ(f.delegate.bitmaps.back().storage, &stored.at(3).payload()->bytes);
    EXPECT_EQ(f.delegate.bitmaps.back().width, 64);
}
