#pragma once

#include "terminal/graphics/RgbaBitmap.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace corvix {

// The image of a Kitty graphics command once loaded: a PNG file kept encoded, or RGBA pixels.
struct KittyGraphicsPayload {
    // The largest payload at every stage: decoded base64, inflated data, a file or shared-memory
    // object read, and the default read length of a file.
    static constexpr size_t kMaxBytes = 419'430'400;
    // Sides of a raw or PNG image: 1 to this many pixels.
    static constexpr int kMaxSide = 10'000;

    enum class Kind : uint8_t { png, rgba };

    Kind kind = Kind::rgba;
    // png: the file as received; rgba: width x height x 4 bytes, premultiplied (RgbaBitmap).
    std::vector<uint8_t> bytes;
    // Pixel size of rgba; 0 for png (read it from the file).
    int width = 0;
    int height = 0;
    // Pixels sent compressed ("o=z") to far fewer bytes: the stream as sent, and the format ("f")
    // it inflates to. What a picture store keeps of them, in place of the pixels (`inflate`).
    std::shared_ptr<const std::vector<uint8_t>> deflated;
    int deflatedFormat = 0;

    static KittyGraphicsPayload png(std::vector<uint8_t> data) { return {Kind::png, std::move(data), 0, 0, nullptr, 0}; }
    static KittyGraphicsPayload rgba(RgbaBitmap bitmap)
    {
        return {Kind::rgba, std::move(bitmap.bytes), bitmap.width, bitmap.height, nullptr, 0};
    }

    // What the image store counts: the encoded length of a PNG, the pixel bytes of RGBA.
    size_t byteSize() const { return bytes.size(); }
    // The pixels of `deflated` (as sent in `format`, 24 or 32) of an image `width` x `height`;
    // none when they do not make it. Inflating takes what the pixels do: not under a lock.
    static std::optional<KittyGraphicsPayload> inflate(std::span<const uint8_t> deflated, int format, int width,
                                                       int height);

    // The same image, whatever form of it is kept beside.
    friend bool operator==(const KittyGraphicsPayload& a, const KittyGraphicsPayload& b)
    {
        return a.kind == b.kind && a.bytes == b.bytes && a.width == b.width && a.height == b.height;
    }
};

} // namespace corvix
