// The decodes a parser or a picture worker runs ask whether they are still wanted as they go (a
// session going away, the application quitting), and give up at the first no.
#include "terminal/engine/TerminalTypes.hpp"
#include "terminal/graphics/GraphicsCodec.hpp"
#include "terminal/graphics/KittyGraphicsPayload.hpp"
#include "terminal/graphics/SixelDecoder.hpp"
#include "tests/support/SixelRaster.hpp"
#include "tests/terminal/graphics/GraphicsTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace corvix;
using namespace corvix::test;

namespace {

using Stopped = std::function<bool()>;

// Noise: every row costs its own work.
std::vector<uint8_t> noise(size_t bytes)
{
    std::mt19937 random(7);
    std::vector<uint8_t> out(bytes);
    for (uint8_t& byte : out) byte = uint8_t(random());
    return out;
}

std::vector<uint8_t> sixelData(int width, int height)
{
    // What the decoder is handed: the string between the introducer and its terminator.
    const std::string sixel = corvix::test::sixelRaster(width, height);
    return bytesOf(std::string_view(sixel).substr(3, sixel.size() - 5));
}

} // namespace

// Each decode, never told to stop, asks at least once per band, row or piece and decodes whole;
// told to stop at any of its questions, it gives up with nothing and asks no more.
TEST(DecodeStops, EachDecodeAsksAsItGoesAndGivesUpAtTheFirstNo)
{
    struct Case {
        const char* name;
        // Bands, rows or pieces: the questions a whole decode asks at least.
        int steps;
        // Whether the decode came out whole.
        std::function<bool(const Stopped&)> decode;
    };
    const std::vector<uint8_t> sixel = sixelData(600, 600);
    const std::vector<uint8_t> png = encodePng(noise(300 * 200 * 4), 300, 200);
    InlineImageString inlineImage;
    const std::vector<uint8_t> payload = noise(3 << 20);
    const std::string text = base64(payload);
    const std::vector<uint8_t> string = bytesOf("1337;File=inline=1:" + text);
    inlineImage.string.append(string.data(), string.size());
    inlineImage.payloadAt = inlineImage.string.size() - text.size();
    inlineImage.payloadSize = text.size();
    const std::vector<Case> cases = {
        {"Sixel bands", 100,
         [&](const Stopped& stopped) {
             SixelDecoder decoder;
             decoder.put(sixel);
             const bool whole = decoder.decode({}, stopped);
             EXPECT_EQ(decoder.pixels().size(), whole ? size_t(600 * 600 * 4) : 0u);
             return whole;
         }},
        {"PNG rows", 200,
         [&](const Stopped& stopped) {
             const auto decoded = GraphicsCodec::standard().decodePng(png, KittyGraphicsPayload::kMaxSide, stopped);
             return decoded && decoded->width == 300 && decoded->height == 200;
         }},
        {"inline image base64 pieces", 4,
         [&](const Stopped& stopped) {
             const auto decoded = inlineImage.decode(stopped);
             return decoded && *decoded == payload;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        ASSERT_TRUE(c.decode([&] {
            asked++;
            return false;
        }));
        EXPECT_GE(asked, c.steps);
        for (const int stopAt : {1, asked / 2, asked}) {
            SCOPED_TRACE(stopAt);
            int answered = 0;
            EXPECT_FALSE(c.decode([&] { return ++answered >= stopAt; }));
            EXPECT_EQ(answered, stopAt);
        }
    }
}

// A band drawn over and over (carriage returns within it) is asked within too: the work between
// two questions stays small whatever one band costs.
TEST(DecodeStops, ASixelBandDrawnOverAndOverIsAskedWithin)
{
    std::string data = "#0;2;0;100;0";
    for (int i = 0; i < 200; i++) data += "#0!10000~$";
    SixelDecoder decoder;
    decoder.put(bytesOf(data));
    int asked = 0;
    ASSERT_TRUE(decoder.decode({}, [&] {
        asked++;
        return false;
    }));
    // 200 runs of 60000 pixels in one band: about one question per 2^20 pixels.
    EXPECT_GE(asked, 200 * 60'000 >> 20);
}

namespace {

// What libpng's one-call reader makes of a PNG, premultiplied: what the row reader must match.
std::vector<uint8_t> readAtOnce(std::span<const uint8_t> png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(size_t(image.width) * image.height * 4);
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    RgbaBitmap::premultiplyAlpha(out);
    return out;
}

// A PNG of any layout through libpng's one-call writer.
std::vector<uint8_t> writeAs(uint32_t format, std::span<const uint8_t> pixels, int width, int height,
                             std::span<const uint8_t> colormap = {})
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    image.colormap_entries = png_uint_32(colormap.size() / 4);
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, colormap.data());
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, colormap.data())) return {};
    out.resize(size);
    return out;
}

// An interlaced RGBA PNG, which the one-call writer never makes. libpng's errors jump back here,
// past nothing with a destructor.
std::vector<uint8_t> writeInterlaced(const std::vector<uint8_t>& rgba, int width, int height)
{
    std::vector<uint8_t> out;
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; y++) rows.push_back(const_cast<png_bytep>(rgba.data() + size_t(y) * width * 4));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t length) {
            auto* to = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            to->insert(to->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

// Read a row at a time, every layout a file may have comes out as the one-call reader gives it:
// grey, grey with alpha, colour, colour with alpha, a palette with transparency, 16 bits linear,
// interlaced.
TEST(DecodeStops, ThePngRowReaderMatchesTheOneCallReaderForEveryLayout)
{
    constexpr int kWidth = 37;
    constexpr int kHeight = 23;
    const std::vector<uint8_t> bytes = noise(size_t(kWidth) * kHeight * 8);
    std::vector<uint8_t> indexed(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < indexed.size(); i++) indexed[i] = bytes[i] % 16;
    const std::vector<uint8_t> colormap(bytes.begin(), bytes.begin() + 16 * 4);
    std::vector<uint8_t> rgba(bytes.begin(), bytes.begin() + kWidth * kHeight * 4);
    const struct {
        const char* name;
        std::vector<uint8_t> png;
    } cases[] = {
        {"grey", writeAs(PNG_FORMAT_GRAY, bytes, kWidth, kHeight)},
        {"grey and alpha", writeAs(PNG_FORMAT_GA, bytes, kWidth, kHeight)},
        {"colour", writeAs(PNG_FORMAT_RGB, bytes, kWidth, kHeight)},
        {"colour and alpha", writeAs(PNG_FORMAT_RGBA, bytes, kWidth, kHeight)},
        {"palette with transparency", writeAs(PNG_FORMAT_RGBA_COLORMAP, indexed, kWidth, kHeight, colormap)},
        {"16 bits linear", writeAs(PNG_FORMAT_LINEAR_RGB_ALPHA, bytes, kWidth, kHeight)},
        {"interlaced", writeInterlaced(rgba, kWidth, kHeight)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.png.empty());
        const std::vector<uint8_t> expected = readAtOnce(c.png);
        ASSERT_EQ(expected.size(), size_t(kWidth) * kHeight * 4);
        const auto decoded = GraphicsCodec::standard().decodePng(c.png, KittyGraphicsPayload::kMaxSide);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, kWidth);
        EXPECT_EQ(decoded->height, kHeight);
        EXPECT_EQ(decoded->bytes, expected);
        // Decoded smaller, each block of pixels (fewer at the edges) is the average of the whole
        // decode's, within rounding.
        for (int shrink : {2, 4, 64}) {
            SCOPED_TRACE(shrink);
            const auto shrunk = GraphicsCodec::standard().decodePng(c.png, KittyGraphicsPayload::kMaxSide, {}, shrink);
            ASSERT_TRUE(shrunk);
            ASSERT_EQ(shrunk->width, (kWidth + shrink - 1) / shrink);
            ASSERT_EQ(shrunk->height, (kHeight + shrink - 1) / shrink);
            int worst = 0;
            for (int y = 0; y < shrunk->height; y++) {
                for (int x = 0; x < shrunk->width; x++) {
                    for (int channel = 0; channel < 4; channel++) {
                        int sum = 0;
                        int count = 0;
                        for (int v = y * shrink; v < std::min(kHeight, (y + 1) * shrink); v++) {
                            for (int u = x * shrink; u < std::min(kWidth, (x + 1) * shrink); u++, count++)
                                sum += decoded->bytes[(size_t(v) * kWidth + u) * 4 + channel];
                        }
                        const int got = shrunk->bytes[(size_t(y) * shrunk->width + x) * 4 + channel];
                        worst = std::max(worst, std::abs(got - (sum + count / 2) / count));
                    }
                }
            }
            EXPECT_LE(worst, 1);
        }
    }
}
