// A PNG's metadata costs nothing on its way in: an inline picture's string and a Kitty transfer
// keep only the chunks that draw it, whatever the metadata's size and however the output is split.
#include "terminal/engine/support/ChunkSplit.hpp"
#include "terminal/graphics/GraphicsTestSupport.hpp"
#include "terminal/graphics/PlacingDelegate.hpp"

#include "terminal/graphics/GraphicsCodec.hpp"
#include "terminal/graphics/PngChunkSieve.hpp"
#include "terminal/screen/Log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace corvix::test {
namespace {

// The PNG's bytes with `chunk` inserted before the chunk that starts `before` bytes from the end
// of the file (0: appended after IEND).
std::vector<uint8_t> insertedBefore(std::vector<uint8_t> png, size_t before, std::span<const uint8_t> chunk)
{
    png.insert(png.end() - ptrdiff_t(before), chunk.begin(), chunk.end());
    return png;
}

// A small picture, and the same padded with metadata before its pixels, between them and its end,
// and bytes after its end, as programs pad them.
struct PaddedPng {
    std::vector<uint8_t> plain = encodePng(gridPixels(5, 3), 5, 3);
    std::vector<uint8_t> padded = [this] {
        constexpr size_t kIendBytes = 12;
        const std::vector<uint8_t> text = pngChunk("tEXt", bytesOf(std::string("Comment") + '\0' + "made by a test"));
        const std::vector<uint8_t> time = pngChunk("tIME", std::vector<uint8_t>{7, 230, 12, 15, 23, 59, 0});
        const std::vector<uint8_t> own = pngChunk("prVt", std::vector<uint8_t>(300, 0xAB));
        // After IHDR (8 + 25 bytes in), before IEND, and after it.
        std::vector<uint8_t> png = plain;
        png.insert(png.begin() + 33, text.begin(), text.end());
        png.insert(png.begin() + 33, time.begin(), time.end());
        png = insertedBefore(png, kIendBytes, own);
        png = insertedBefore(png, 0, bytesOf("trailing bytes"));
        return png;
    }();
};

std::string inlinePicture(std::span<const uint8_t> bytes)
{
    return "\x1b]1337;File=inline=1:" + base64(bytes) + "\x07";
}

// The encoded bytes of each picture the chunks hand over, and the files handed to the host.
struct Handed {
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::string> files;
    bool operator==(const Handed&) const = default;
};

Handed handedOver(const Chunks& chunks)
{
    KeepingDelegate host;
    Terminal t(&host);
    for (const auto chunk : chunks) t.feed(chunk);
    Handed handed{host.images, {}};
    std::copy_if(host.calls.begin(), host.calls.end(), std::back_inserter(handed.files),
                 [](const std::string& call) { return call.starts_with("iTermContent"); });
    return handed;
}

Handed handedOver(std::string_view output)
{
    return handedOver(Chunks{spanOf(output)});
}

std::vector<uint8_t> pixelsOf(std::span<const uint8_t> png)
{
    const auto decoded = GraphicsCodec::standard().decodePng(png, KittyGraphicsPayload::kMaxSide);
    return decoded ? decoded->bytes : std::vector<uint8_t>();
}

} // namespace

// The padded picture's string hands over the plain picture's very bytes, split anywhere: inside
// the header, inside groups of four letters, inside chunk headers and lengths.
TEST(PngChunkSieve, APaddedInlinePictureHandsOverOnlyWhatDrawsItHoweverItIsSplit)
{
    const PaddedPng png;
    ASSERT_GT(png.padded.size(), png.plain.size() + 300);
    const std::string output = "a" + inlinePicture(png.padded) + "b";
    const Handed whole = handedOver(output);
    ASSERT_EQ(whole.images.size(), 1u);
    EXPECT_EQ(whole.images[0], png.plain);
    EXPECT_EQ(pixelsOf(whole.images[0]), gridPixels(5, 3));
    EXPECT_TRUE(sameForEverySplit(spanOf(output), [](const Chunks& chunks) { return handedOver(chunks); }));
}

// Anything but a valid PNG's chunks is handed over as it came (or refused as before); a chunk
// header no decoder reads stops the sieve, and nothing is lost or hangs.
TEST(PngChunkSieve, WhatIsNoPngOrNoReadableOneIsHandedOverAsItCame)
{
    const PaddedPng png;
    const std::vector<uint8_t> signatureAndHeader(png.plain.begin(), png.plain.begin() + 33);
    const auto after = [&](std::vector<uint8_t> rest) {
        std::vector<uint8_t> bytes = signatureAndHeader;
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    std::vector<uint8_t> tooLong = pngChunk("tEXt", bytesOf("x"));
    tooLong[0] = 0x80; // a length past PNG's bound
    std::vector<uint8_t> notLetters = pngChunk("tEXt", bytesOf("x"));
    notLetters[5] = '1';
    // A JPEG's start, and a text longer than the letters a PNG is told by.
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a JPEG", jpeg},
        {"text", bytesOf("hello, this is not a picture at all")},
        {"fewer bytes than the signature", std::vector<uint8_t>(png.plain.begin(), png.plain.begin() + 5)},
        {"a signature alone", std::vector<uint8_t>(png.plain.begin(), png.plain.begin() + 8)},
        {"a chunk length past the bound", after(tooLong)},
        {"a chunk name that is no letters", after(notLetters)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Handed handed = handedOver(inlinePicture(c.bytes));
        ASSERT_EQ(handed.images.size(), 1u);
        EXPECT_EQ(handed.images[0], c.bytes);
    }
    // Not shown inline: the program's file is the host's, every byte of it.
    const std::string download = "\x1b]1337;File=name=cGFkZGVk:" + base64(png.padded) + "\x07";
    EXPECT_EQ(handedOver(download).files,
              std::vector<std::string>{"iTermContent " + download.substr(7, download.size() - 8)});
    // A handler of the parser's owner's own gets the string as it came.
    const std::string shown = inlinePicture(png.padded);
    std::string seen;
    EscapeSequenceParser parser;
    parser.oscHandlers[1337] = [&](std::span<const uint8_t> data) { seen.assign(data.begin(), data.end()); };
    parser.parse(spanOf(shown));
    EXPECT_EQ(seen, shown.substr(7, shown.size() - 8));
}

// A PNG payload that is no valid base64 shows nothing, as its decode would have given nothing;
// one whose chunk claims more than follows ends where its string ends, a PNG cut short.
TEST(PngChunkSieve, AMalformedPngPayloadIsRefusedOrEndsWithWhatCame)
{
    const PaddedPng png;
    const std::string letters = base64(png.padded);
    const std::string middle = letters.substr(0, letters.size() / 2 / 4 * 4);
    for (const std::string& payload : {middle + "!" + letters.substr(middle.size()),
                                       middle + "QQ==" + letters.substr(middle.size()),
                                       letters.substr(0, letters.size() - 1),
                                       middle + "Q"}) {
        SCOPED_TRACE(payload.substr(middle.size(), 8));
        EXPECT_TRUE(handedOver("\x1b]1337;File=inline=1:" + payload + "\x07").images.empty());
    }
    // A metadata chunk claiming a gigabyte: skipped to the string's end, where it ends.
    std::vector<uint8_t> claims(png.plain.begin(), png.plain.begin() + 33);
    const std::vector<uint8_t> huge = {0x40, 0, 0, 0, 't', 'E', 'X', 't', 1, 2, 3};
    claims.insert(claims.end(), huge.begin(), huge.end());
    const Handed handed = handedOver(inlinePicture(claims));
    ASSERT_EQ(handed.images.size(), 1u);
    EXPECT_TRUE(pixelsOf(handed.images[0]).empty());
}

// A string far past the string bound, nearly all of it metadata, still gives its picture: the
// bound holds what is kept. Fed a read's worth at a time, never held whole.
TEST(PngChunkSieve, AStringPastTheBoundOfMetadataGivesItsPicture)
{
    const PaddedPng png;
    log::Capture capture;
    KeepingDelegate host;
    Terminal t(&host);
    const auto feedText = [&](std::string_view text) {
        for (size_t at = 0; at < text.size(); at += 128 << 10) t.feed(text.substr(at, 128 << 10));
    };
    // Each piece a whole number of groups of three bytes, so that their letters follow each other.
    const std::vector<uint8_t> head(png.plain.begin(), png.plain.begin() + 33);
    const std::vector<uint8_t> rest(png.plain.begin() + 33, png.plain.end());
    const std::string metadata = base64(pngChunk("zTXt", std::vector<uint8_t>((size_t{1} << 20) - 1, 'm')));
    static_assert(((size_t{1} << 20) - 1 + 12) % 3 == 0);
    feedText("\x1b]1337;File=inline=1:" + base64(head));
    size_t fed = 0;
    while (fed <= EscapeSequenceParser::kMaxLargeStringLength + (size_t{8} << 20)) {
        feedText(metadata);
        fed += metadata.size();
    }
    feedText(base64(rest) + "\x07");
    ASSERT_EQ(host.images.size(), 1u);
    EXPECT_EQ(host.images[0], png.plain);
    EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
}

// The sieve refuses what the decoder refuses for the order of its chunks: metadata before the
// header, or between two pieces of the image data, leaves a file that draws nothing, as the file
// itself does; metadata after the image data is passed over as always. The same through an
// inline picture's string, a Kitty command and a Kitty transfer.
TEST(PngChunkSieve, ChunksOutOfOrderAreRefusedAsTheDecoderRefusesThem)
{
    constexpr int kSide = 4;
    const std::vector<uint8_t> pixels = gridPixels(kSide, kSide);
    std::vector<uint8_t> rows;
    for (int y = 0; y < kSide; y++) {
        rows.push_back(0);
        rows.insert(rows.end(), pixels.begin() + y * kSide * 4, pixels.begin() + (y + 1) * kSide * 4);
    }
    const std::vector<uint8_t> data = deflateBytes(rows, true);
    const std::vector<uint8_t> header = {0, 0, 0, kSide, 0, 0, 0, kSide, 8, 6, 0, 0, 0};
    const auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out(PngChunkSieve::kSignature.begin(), PngChunkSieve::kSignature.end());
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const auto ihdr = pngChunk("IHDR", header);
    const auto whole = pngChunk("IDAT", data);
    const auto first = pngChunk("IDAT", std::span(data).first(5));
    const auto rest = pngChunk("IDAT", std::span(data).subspan(5));
    const auto text = pngChunk("tEXt", bytesOf(std::string("Comment") + '\0' + "in the way"));
    const auto end = pngChunk("IEND", {});
    const struct {
        const char* name;
        std::vector<uint8_t> png;
        bool draws;
    } cases[] = {
        {"in order", join({ihdr, first, rest, text, end}), true},
        {"text before the header", join({text, ihdr, whole, end}), false},
        {"a colour chunk before the header", join({pngChunk("gAMA", std::vector<uint8_t>{0, 0, 0xB1, 0x8F}), ihdr, whole, end}), false},
        {"text between two pieces of image data", join({ihdr, first, text, rest, end}), false},
        {"text after the whole image data, an empty piece after it", join({ihdr, whole, text, pngChunk("IDAT", {}), end}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> expected = c.draws ? pixels : std::vector<uint8_t>();
        EXPECT_EQ(pixelsOf(PngChunkSieve::sieved(c.png)), expected);
        const Handed handed = handedOver(inlinePicture(c.png));
        ASSERT_EQ(handed.images.size(), 1u);
        EXPECT_EQ(pixelsOf(handed.images[0]), expected);
        // A Kitty image is stored once its header reads: what it stores draws as the file did.
        for (const bool chunked : {false, true}) {
            SCOPED_TRACE(chunked ? "a Kitty transfer" : "a Kitty command");
            PlacingTerminal k;
            const std::string letters = base64(c.png);
            if (chunked) {
                k.command("a=t,f=100,i=5,m=1;" + letters.substr(0, 8));
                k.command("m=0;" + letters.substr(8));
            } else {
                k.command("a=t,f=100,i=5;" + letters);
            }
            EXPECT_EQ(pixelsOf(k.host.kept.empty() ? std::vector<uint8_t>() : k.host.kept[0]->read()->bytes), expected);
        }
    }
}

// A whole file sieved (a Kitty image read from a file, a picture kept to be decoded again) is
// what draws it, held in its own size: megabytes of metadata are neither kept nor held as room.
TEST(PngChunkSieve, AWholePaddedFileSievedHoldsOnlyWhatDrawsIt)
{
    const PaddedPng png;
    std::vector<uint8_t> padded = png.padded;
    const std::vector<uint8_t> metadata = pngChunk("iTXt", std::vector<uint8_t>(size_t{3} << 20, 'k'));
    padded.insert(padded.begin() + 33, metadata.begin(), metadata.end());
    EXPECT_EQ(PngChunkSieve::sievedSize(padded), png.plain.size());
    const std::vector<uint8_t> sieved = PngChunkSieve::sieved(padded);
    EXPECT_EQ(sieved, png.plain);
    EXPECT_LT(sieved.capacity(), padded.size() / 2);
}

// A Kitty transfer of a padded PNG, chunk by chunk as the protocol sends it, stores what draws
// it, within a limit the padded file would pass.
TEST(PngChunkSieve, AKittyTransferOfAPaddedPngStoresWhatDrawsIt)
{
    const PaddedPng png;
    std::vector<uint8_t> padded = png.padded;
    const std::vector<uint8_t> metadata = pngChunk("iTXt", std::vector<uint8_t>(size_t{3} << 20, 'k'));
    padded.insert(padded.begin() + 33, metadata.begin(), metadata.end());
    TerminalOptions options = PlacingTerminal::smallScreen();
    options.kittyImageCacheLimitBytes = int64_t{1} << 20;
    PlacingTerminal k(options);
    k.host.keepBytes = true;
    const std::string letters = base64(padded);
    std::string replies;
    for (size_t at = 0; at < letters.size(); at += 4096) {
        const bool last = at + 4096 >= letters.size();
        replies += k.command(std::string(at == 0 ? "a=T,f=100,i=5," : "") + "m=" + (last ? "0" : "1") + ";" +
                             letters.substr(at, 4096));
    }
    EXPECT_EQ(replies, "\x1b_Gi=5;OK\x1b\\");
    ASSERT_EQ(k.host.received.size(), 1u);
    EXPECT_EQ(k.host.received[0].bytes, gridPixels(5, 3));
    ASSERT_EQ(k.host.kept.size(), 1u);
    EXPECT_EQ(k.host.kept[0]->read()->bytes, png.plain);
}

} // namespace corvix::test
