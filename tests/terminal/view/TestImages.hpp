#pragma once

// Pictures the image tests send to a terminal: solid fills and PNG encodings of them.

#include "terminal/graphics/Base64.hpp"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvix::testing {

inline QImage solid(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Opaque noise, the same for the same seed: a PNG of it does not compress.
inline QImage noise(int w, int h, quint32 seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) image.setPixel(x, y, random.generate() | 0xFF000000u);
    return image;
}

inline std::vector<uint8_t> pngBytes(const QImage& image, int quality = -1)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", quality);
    return {png.begin(), png.end()};
}

inline std::string pngBase64(const QImage& image)
{
    return Base64::encode(pngBytes(image));
}

// A PNG of `w` x `h` whose header reads but whose pixels do not: its compressed data overwritten.
inline std::vector<uint8_t> brokenPngBytes(int w, int h)
{
    std::vector<uint8_t> png = pngBytes(solid(w, h, Qt::black));
    const std::string_view text(reinterpret_cast<const char*>(png.data()), png.size());
    const size_t data = text.find("IDAT") + 4;
    const size_t length = size_t(png[data - 8]) << 24 | size_t(png[data - 7]) << 16 | size_t(png[data - 6]) << 8 | png[data - 5];
    std::fill(png.begin() + ptrdiff_t(data), png.begin() + ptrdiff_t(data + length), uint8_t(0xFF));
    return png;
}

// Kitty image `id` as a virtual placement of `cols` x `rows` cells, every cell of it a
// placeholder from screen row 2 down: the first of a row names its row, the rest follow on.
inline std::string kittyPlaceholderCells(const std::string& png, int id, int cols, int rows)
{
    const char* rowMarks[] = {"\xcc\x85", "\xcc\x8d", "\xcc\x8e", "\xcc\x90"};
    std::string out = "\x1b_Ga=T,f=100,i=" + std::to_string(id) + ",U=1,c=" + std::to_string(cols) +
                      ",r=" + std::to_string(rows) + ",q=2;" + png + "\x1b\\\x1b[38;5;" + std::to_string(id) + "m";
    for (int r = 0; r < rows; r++) {
        out += "\x1b[" + std::to_string(r + 2) + ";1H\xf4\x8e\xbb\xae" + rowMarks[r] + "\xcc\x85";
        for (int c = 1; c < cols; c++) out += "\xf4\x8e\xbb\xae";
    }
    return out + "\x1b[0m";
}

} // namespace corvix::testing
