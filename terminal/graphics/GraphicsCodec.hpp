#pragma once

#include "terminal/graphics/RgbaBitmap.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace corvix {

// The compression and image libraries the inline graphics need, behind one small interface so
// that the protocol code never sees a library type.
class GraphicsCodec {
public:
    virtual ~GraphicsCodec() = default;

    // A stream inflated piece by piece as its input arrives (a chunked transfer), so that the
    // work falls on every piece instead of on the last.
    class Inflater {
    public:
        enum class Status : uint8_t { more, ended, failed };
        virtual ~Inflater() = default;
        // Inflates the next input onto the end of `out`: `more` while the stream goes on, `ended`
        // once it did (input after its end is ignored), `failed` on a decoder error or as soon as
        // the stream's whole output passes `maxOutput` bytes. `out` grows as a vector does (the
        // caller may reserve), by no more than this input's output.
        virtual Status inflate(std::span<const uint8_t> input, std::vector<uint8_t>& out, size_t maxOutput) = 0;
    };

    // Inflates a zlib stream (RFC 1950) when the data starts with a valid zlib header, a raw
    // DEFLATE stream otherwise. Nothing on a decoder error, on input that ends before the stream
    // does, or as soon as the output passes `maxOutput` bytes (decoding stops there, one byte
    // past). The output never holds room for more than that one byte past `maxOutput`; with
    // `reserveAll` that room is taken at once (for output whose size is known), otherwise it grows.
    virtual std::optional<std::vector<uint8_t>> inflate(std::span<const uint8_t> data, size_t maxOutput,
                                                        bool reserveAll = false) const = 0;
    // The first `length` bytes the stream inflates to (fewer when it ends before), without
    // looking further; nothing on a decoder error or input cut short before them.
    virtual std::optional<std::vector<uint8_t>> inflatePrefix(std::span<const uint8_t> data, size_t length) const = 0;
    // A new stream, zlib or raw DEFLATE as `inflate` tells them apart.
    virtual std::unique_ptr<Inflater> inflater() const = 0;
    // (width, height) from a PNG header, up to a million a side (libpng's own bound); nothing
    // when the data is not a PNG whose header reads.
    virtual std::optional<std::pair<int, int>> pngSize(std::span<const uint8_t> png) const = 0;
    // The whole PNG decoded to premultiplied RGBA; nothing when it does not decode or when a side
    // is below 1 or above `maxSide` (checked before any pixel memory is taken). It is read a row
    // at a time, asking `stopped` between rows: once it says so, nothing either. With `shrink`
    // above 1, each `shrink` x `shrink` block of pixels (fewer at the right and bottom edges) comes
    // out as their average, the full-size picture never made: interlaced or not, its memory is
    // the smaller picture's and its work the file's.
    virtual std::optional<RgbaBitmap> decodePng(std::span<const uint8_t> png, int maxSide,
                                                const std::function<bool()>& stopped = {}, int shrink = 1) const = 0;

    // The zlib + libpng implementation, shared by every terminal.
    static const GraphicsCodec& standard();
};

} // namespace corvix
