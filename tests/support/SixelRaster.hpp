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

// The data of a Sixel picture (what goes between "ESC P q" and "ESC \\") of `width` x `height`
// pixels, white where `black(x, y)` is false and black where it is true: each band is painted
// white where it is white, then black over it, runs of a column pattern repeated.
template <typename Black>
std::string sixelBlackOnWhite(int width, int height, Black black)
{
    std::string data = "\"1;1;" + std::to_string(width) + ";" + std::to_string(height) + "#0;2;100;100;100#1;2;0;0;0";
    for (int top = 0; top < height; top += 6) {
        if (top) data += "-";
        for (const bool ink : {false, true}) {
            data += ink ? "$#1" : "#0";
            const auto bits = [&](int x) {
                int b = 0;
                for (int k = 0; k < 6 && top + k < height; k++)
                    if (black(x, top + k) == ink) b |= 1 << k;
                return char('?' + b);
            };
            for (int x = 0; x < width;) {
                const char c = bits(x);
                int run = 1;
                while (x + run < width && bits(x + run) == c) run++;
                data += run > 3 ? "!" + std::to_string(run) + c : std::string(size_t(run), c);
                x += run;
            }
        }
    }
    return data;
}

} // namespace corvix::test
