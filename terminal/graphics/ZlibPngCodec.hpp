/*
 * Declares a GraphicsCodec implementation built on zlib and libpng. It inflates compressed data
 * under an output cap or only a leading part of it, and hands out a streaming inflater. It also
 * reads a PNG's dimensions and decodes a PNG to an RGBA bitmap bounded by a maximum side, with a
 * stop check and a shrink factor.
 */
#pragma once

#include "terminal/graphics/GraphicsCodec.hpp"

namespace corvix {

// GraphicsCodec over zlib and libpng.
class ZlibPngCodec final : public GraphicsCodec {
public:
    std::optional<std::vector<uint8_t>> inflate(std::span<const uint8_t> data, size_t maxOutput,
                                                bool reserveAll = false) const override;
    std::optional<std::vector<uint8_t>> inflatePrefix(std::span<const uint8_t> data, size_t length) const override;
    std::unique_ptr<Inflater> inflater() const override;
    std::optional<std::pair<int, int>> pngSize(std::span<const uint8_t> png) const override;
    std::optional<RgbaBitmap> decodePng(std::span<const uint8_t> png, int maxSide,
                                        const std::function<bool()>& stopped = {}, int shrink = 1) const override;
};

} // namespace corvix
