/*
 * Converts pixel buffers to the premultiplied RGBA form, either by scaling colour by alpha in
 * place or by widening RGB to opaque RGBA.
 */
#include "terminal/graphics/RgbaBitmap.hpp"

namespace corvix {

void RgbaBitmap::premultiplyAlpha(std::span<uint8_t> rgba)
{
    for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        const unsigned alpha = rgba[i + 3];
        if (alpha == 255) continue;
        // Rounded to nearest, e.g. 200 at alpha 128 gives (25600+127)/255 = 100.
        for (size_t c = 0; c < 3; c++) rgba[i + c] = uint8_t((rgba[i + c] * alpha + 127) / 255);
    }
}

void RgbaBitmap::appendOpaque(std::span<const uint8_t> rgb, std::vector<uint8_t>& rgba)
{
    const size_t pixels = rgb.size() / 3;
    size_t to = rgba.size();
    // Grown once up front and then written by index.
    rgba.resize(to + pixels * 4);
    for (size_t from = 0; from < pixels * 3; from += 3, to += 4) {
        rgba[to] = rgb[from];
        rgba[to + 1] = rgb[from + 1];
        rgba[to + 2] = rgb[from + 2];
        rgba[to + 3] = 255;
    }
}

} // namespace corvix
