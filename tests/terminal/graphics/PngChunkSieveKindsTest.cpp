// The chunk sieve on the kinds of PNG programs send: a palette with its transparency, 16-bit
// samples, bytes after the end that are no chunk, and a critical chunk no decoder knows. What it
// keeps is the same however the stream is cut, and decodes to what the file itself draws (or to
// nothing, where the file draws nothing).
#include "terminal/engine/support/ChunkSplit.hpp"
#include "terminal/graphics/GraphicsTestSupport.hpp"

#include "terminal/graphics/GraphicsCodec.hpp"
#include "terminal/graphics/KittyGraphicsPayload.hpp"
#include "terminal/graphics/PngChunkSieve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// Named apart: the test folder builds as one unit with the other sieve tests.
namespace corvix::test::png_kinds {
namespace {

// A PNG made of chunks, each either kept by the sieve or passed over, and bytes after its end.
struct Part {
    std::vector<uint8_t> bytes;
    bool kept = true;
};

struct Made {
    std::vector<uint8_t> file;
    // The file as the sieve should leave it.
    std::vector<uint8_t> kept;
};

Made made(const std::vector<Part>& parts)
{
    Made out;
    out.file.assign(PngChunkSieve::kSignature.begin(), PngChunkSieve::kSignature.end());
    out.kept = out.file;
    for (const Part& part : parts) {
        out.file.insert(out.file.end(), part.bytes.begin(), part.bytes.end());
        if (part.kept) out.kept.insert(out.kept.end(), part.bytes.begin(), part.bytes.end());
    }
    return out;
}

std::vector<uint8_t> header(int width, int height, uint8_t depth, uint8_t colourType)
{
    return pngChunk("IHDR", std::vector<uint8_t>{0, 0, uint8_t(width >> 8), uint8_t(width), 0, 0, uint8_t(height >> 8),
                                                 uint8_t(height), depth, colourType, 0, 0, 0});
}

// Rows of `rowBytes` each, every one with filter byte 0, deflated as one IDAT.
std::vector<uint8_t> imageData(const std::vector<uint8_t>& samples, size_t rowBytes)
{
    std::vector<uint8_t> rows;
    for (size_t at = 0; at < samples.size(); at += rowBytes) {
        rows.push_back(0);
        rows.insert(rows.end(), samples.begin() + ptrdiff_t(at), samples.begin() + ptrdiff_t(at + rowBytes));
    }
    return pngChunk("IDAT", deflateBytes(rows, true));
}

std::vector<uint8_t> metadata() { return pngChunk("tEXt", bytesOf(std::string("Comment") + '\0' + "sent along")); }
std::vector<uint8_t> end() { return pngChunk("IEND", {}); }

struct Case {
    const char* name;
    Made png;
    // What the file decodes to; none: it does not decode.
    std::optional<std::vector<uint8_t>> pixels;
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    // 3 x 2, a palette of three colours, the first clear and the second half seen (the third,
    // past the transparency's entries, opaque).
    {
        const std::vector<uint8_t> palette = {200, 100, 50, 10, 220, 30, 90, 60, 250};
        const std::vector<uint8_t> alphas = {0, 128};
        const std::vector<uint8_t> indices = {2, 1, 0, 0, 2, 1};
        std::vector<uint8_t> rgba;
        for (const uint8_t i : indices) {
            rgba.insert(rgba.end(), palette.begin() + i * 3, palette.begin() + i * 3 + 3);
            rgba.push_back(i < alphas.size() ? alphas[i] : 255);
        }
        // As the decoder gives them.
        RgbaBitmap::premultiplyAlpha(rgba);
        out.push_back({"a palette with transparency",
                       made({{header(3, 2, 8, 3)}, {metadata(), false}, {pngChunk("PLTE", palette)},
                             {pngChunk("tRNS", alphas)}, {imageData(indices, 3)}, {end()}}),
                       rgba});
    }
    // 2 x 2 of 16-bit RGBA samples, each a multiple of 257 so that it rounds to 8 bits exactly.
    {
        const std::vector<uint8_t> high = {0x12, 0xAB, 0xFF, 0xFF, 0x00, 0x80, 0x34, 0xFF,
                                           0xFE, 0x01, 0x77, 0xFF, 0x56, 0x56, 0x56, 0xFF};
        std::vector<uint8_t> samples;
        for (const uint8_t v : high) samples.insert(samples.end(), {v, v});
        out.push_back({"16-bit samples",
                       made({{header(2, 2, 16, 6)}, {pngChunk("sBIT", std::vector<uint8_t>{16, 16, 16, 16})},
                             {pngChunk("tIME", std::vector<uint8_t>{7, 230, 12, 16, 8, 0, 0}), false},
                             {imageData(samples, 16)}, {metadata(), false}, {end()}}),
                       high});
    }
    // An opaque 2 x 1 picture; after its end, bytes that read as no chunk header: a length past
    // PNG's bound, then text.
    const std::vector<uint8_t> two = {255, 0, 0, 255, 0, 0, 255, 255};
    {
        std::vector<uint8_t> trailer = {0xFF, 0xFF, 0xFF, 0xFF};
        const std::vector<uint8_t> text = bytesOf("not a chunk, a program's own trailer");
        trailer.insert(trailer.end(), text.begin(), text.end());
        out.push_back({"bytes after the end that are no chunk",
                       made({{header(2, 1, 8, 6)}, {imageData(two, 8)}, {end()}, {trailer, false}}), two});
    }
    // A critical chunk no decoder knows (upper-case first letter): kept, for the decoder to
    // refuse the file as it refuses it whole.
    out.push_back({"a critical chunk no decoder knows",
                   made({{header(2, 1, 8, 6)}, {metadata(), false}, {pngChunk("CrTc", bytesOf("must be understood"))},
                         {imageData(two, 8)}, {end()}}),
                   std::nullopt});
    return out;
}

// The sieve's output for `bytes` fed in pieces of `piece` bytes (0: whole).
std::vector<uint8_t> sievedInPieces(std::span<const uint8_t> bytes, size_t piece)
{
    PngChunkSieve sieve;
    std::vector<uint8_t> out;
    const size_t step = piece == 0 ? bytes.size() : piece;
    for (size_t at = 0; at < bytes.size(); at += step) {
        const std::span<const uint8_t> in = bytes.subspan(at, std::min(step, bytes.size() - at));
        const size_t before = out.size();
        out.resize(before + in.size() + PngChunkSieve::kHeldBytes);
        out.resize(before + sieve.sieve(in, out.data() + before));
    }
    return out;
}

std::optional<std::vector<uint8_t>> decoded(std::span<const uint8_t> png)
{
    const auto bitmap = GraphicsCodec::standard().decodePng(png, KittyGraphicsPayload::kMaxSide);
    if (!bitmap) return std::nullopt;
    return bitmap->bytes;
}

std::vector<std::vector<uint8_t>> handedOver(const Chunks& chunks)
{
    KeepingDelegate host;
    Terminal t(&host);
    for (const auto chunk : chunks) t.feed(chunk);
    return host.images;
}

} // namespace

TEST(PngChunkSieveKinds, EachKindKeepsWhatDrawsItHoweverTheStreamIsCut)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(decoded(c.png.kept), c.pixels) << "the test's own file";
        EXPECT_EQ(PngChunkSieve::sieved(c.png.file), c.png.kept);
        for (const size_t piece : {size_t{0}, size_t{1}, size_t{3}, size_t{7}, size_t{12}, size_t{64}}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            EXPECT_EQ(sievedInPieces(c.png.file, piece), c.png.kept);
        }
        // The decoder reads through the sieve too: the whole file draws what its kept chunks draw.
        EXPECT_EQ(decoded(c.png.file), c.pixels);
    }
}

// Through an inline picture's string, cut anywhere: the terminal hands over the kept chunks, which
// decode to the picture (or to nothing, as the file does).
TEST(PngChunkSieveKinds, AnInlinePictureOfEachKindHandsOverWhatDrawsItHoweverItIsCut)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string output = "\x1b]1337;File=inline=1:" + base64(c.png.file) + "\x07";
        const std::vector<std::vector<uint8_t>> whole = handedOver(Chunks{spanOf(output)});
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_EQ(whole[0], c.png.kept);
        EXPECT_EQ(decoded(whole[0]), c.pixels);
        EXPECT_TRUE(sameForEverySplit(spanOf(output), [](const Chunks& chunks) { return handedOver(chunks); }));
    }
}

} // namespace corvix::test::png_kinds
