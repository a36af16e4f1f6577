#pragma once

// A large Sixel image from a short string: `width` x `height` pixels (the height rounded up to
// whole bands of six) of one colour, each band one repeat run. At 10000 x 9996 some 15 KB decode
// to 400 MB, seconds of work.
#include <string>

namespace corvix::test {

inline std::string sixelRaster(int width, int height)
{
    const std::string band = "#0!" + std::to_string(width) + "~-";
    std::string sixel = "\x1bPq\"1;1;" + std::to_string(width) + ";" + std::to_string(height) + "#0;2;100;0;0";
    sixel.reserve(sixel.size() + size_t(height + 5) / 6 * band.size() + 2);
    for (int y = 0; y < height; y += 6) sixel += band;
    return sixel + "\x1b\\";
}

} // namespace corvix::test
