#pragma once

// Helpers shared by the graphics tests: byte conversions, zlib and PNG encoders for making
// payloads, a scratch folder under /tmp, and a host that records bitmaps.

#include "terminal/graphics/Base64.hpp"
#include "terminal/engine/Terminal.hpp"
#include "terminal/engine/support/RecordingDelegate.hpp"

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvix::test {

// One black RGB pixel's keys: "f=24,s=1,v=1", then three zero bytes.
inline constexpr const char* kPixel = "f=24,s=1,v=1";

inline std::vector<uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

inline std::span<const uint8_t> spanOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string base64(std::span<const uint8_t> bytes)
{
    return Base64::encode(bytes);
}

inline std::string base64(std::string_view text)
{
    return Base64::encode(spanOf(text));
}

// A DEFLATE stream of `data`: zlib-wrapped (RFC 1950) or raw.
inline std::vector<uint8_t> deflateBytes(std::span<const uint8_t> data, bool zlibHeader)
{
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, zlibHeader ? MAX_WBITS : -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// One PNG chunk: its length, name, data and check sum.
inline std::vector<uint8_t> pngChunk(std::string_view name, std::span<const uint8_t> data)
{
    std::vector<uint8_t> out;
    const auto length = uint32_t(data.size());
    out.insert(out.end(), {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(name.data()), 4), data.data(), uInt(data.size()));
    out.insert(out.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    return out;
}

// A black `width` x `height` PNG of one bit a pixel: small to make and to send, whatever its size.
inline std::vector<uint8_t> blackPng(int width, int height)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto add = [&png](const std::vector<uint8_t>& chunk) { png.insert(png.end(), chunk.begin(), chunk.end()); };
    const auto be32 = [](int v) { return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
    std::vector<uint8_t> header = be32(width);
    const std::vector<uint8_t> h = be32(height);
    header.insert(header.end(), h.begin(), h.end());
    header.insert(header.end(), {1, 0, 0, 0, 0});
    add(pngChunk("IHDR", header));
    // Each row its filter byte and its bits, all zero.
    const std::vector<uint8_t> rows(size_t(height) * (1 + size_t(width + 7) / 8), 0);
    add(pngChunk("IDAT", deflateBytes(rows, true)));
    add(pngChunk("IEND", {}));
    return png;
}

// A PNG file of straight-alpha RGBA pixels.
inline std::vector<uint8_t> encodePng(std::span<const uint8_t> rgba, int width, int height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        throw std::runtime_error("png size");
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
        throw std::runtime_error("png write");
    out.resize(size);
    return out;
}

// A folder under /tmp, removed with everything in it when the test ends.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& parent = "/tmp")
    {
        std::string pattern = parent + "/corvix-graphics-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string write(const std::string& name, std::span<const uint8_t> bytes) const
    {
        const std::string file = path + "/" + name;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return file;
    }

    std::string path;
};

// A recorded bitmap from the Sixel or Kitty handler, and the storage it was handed in.
struct Bitmap {
    std::vector<uint8_t> bytes;
    int width = 0;
    int height = 0;
    const std::vector<uint8_t>* storage = nullptr;
};

// Records replies (through RecordingDelegate) and every bitmap handed over.
class ImageDelegate : public RecordingDelegate {
public:
    std::vector<Bitmap> bitmaps;

    bool createImageFromBitmap(Terminal&, std::shared_ptr<const std::vector<uint8_t>> pixels, int width, int height) override
    {
        bitmaps.push_back({*pixels, width, height, pixels.get()});
        return false;
    }
};

// Keeps the encoded bytes an inline picture hands over.
struct KeepingDelegate : RecordingDelegate {
    std::vector<std::vector<uint8_t>> images;
    bool createImage(Terminal& t, std::shared_ptr<const std::vector<uint8_t>> data, ImageSizeRequest w,
                     ImageSizeRequest h, bool keepAspect) override
    {
        images.push_back(*data);
        return RecordingDelegate::createImage(t, std::move(data), w, h, keepAspect);
    }
};

} // namespace corvix::test
