#pragma once

// The shapes of underlines and of the unfocused cursor's outline, in device pixels (y down):
// one definition that the painter and the GL renderer both draw, so that the two paths lay the
// same pixels.

#include "terminal/screen/Attribute.hpp"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvix::DecorationShapes {

// A line of `lineWidth` points at `scale` device pixels per point: whole pixels, at least one.
inline int lineThicknessPx(double lineWidth, double scale)
{
    return std::max(1, int(std::lround(lineWidth * scale)));
}

// The first pixel row of a line `thicknessPx` thick centred at `centreY` (device pixels, y down).
inline int lineTopPx(double centreY, int thicknessPx)
{
    return int(std::floor(centreY - thicknessPx * 0.5 + 0.5));
}

// The centres (device pixels, y down) of the underline and of the strikethrough of text standing
// on the pixel row `baselinePx`. Measured from that whole row, which each renderer reaches through
// its own arithmetic: an edge half-way between two pixels then goes the same way on both.
inline double underlineCentrePx(int baselinePx, double underlinePos, double scale)
{
    return baselinePx + underlinePos * scale;
}

// Through the middle of the x-height.
inline double strikethroughCentrePx(int baselinePx, double xHeight, int thicknessPx, double scale)
{
    return baselinePx - (xHeight * scale + thicknessPx) * 0.5;
}

// The pieces of a straight underline style from device x `x0` to `x1` on the rows
// [top, top + thicknessPx): `piece(left, right, top)` for each, left to right. Dots are squares of
// the line's thickness, one in every three; dashes are two thicknesses (at least two points) on
// and as much off; the second line of a double underline lies one thickness and one point below
// the first. Curly lines are drawn from `curlyTile`.
template <class Piece>
void forEachUnderlinePiece(UnderlineStyle style, double x0, double x1, int top, int thicknessPx, double scale,
                           Piece&& piece)
{
    const int left = int(std::lround(x0));
    const int right = int(std::lround(x1));
    if (right <= left) return;
    // Starts are counted, not summed, so that a long line does not drift.
    const auto repeat = [&](int length, int period) {
        for (int i = 0;; ++i) {
            const int start = left + i * period;
            if (start >= right) break;
            piece(start, std::min(start + length, right), top);
        }
    };
    switch (style) {
    case UnderlineStyle::none:
    case UnderlineStyle::curly: return;
    case UnderlineStyle::single: piece(left, right, top); return;
    case UnderlineStyle::double_:
        piece(left, right, top);
        piece(left, right, top + thicknessPx + int(std::lround(scale)));
        return;
    case UnderlineStyle::dotted: repeat(thicknessPx, 3 * thicknessPx); return;
    case UnderlineStyle::dashed: {
        const int dash = std::max(2 * thicknessPx, int(std::lround(2 * scale)));
        repeat(dash, 2 * dash);
        return;
    }
    }
}

// One period of the curly underline: a smooth sine stroked `thicknessPx` thick, antialiased, as a
// white coverage mask (premultiplied). Its width is the wavelength, four thicknesses and at least
// four points; the wave's amplitude is a thickness, at least a point. Tiles laid side by side from
// the run's first pixel make the whole wave; the tile's vertical centre is the line's centre.
QImage curlyTile(int thicknessPx, double scale);

// The first pixel row of a curly tile `tileHeight` high centred at `centreY`.
inline int curlyTileTop(double centreY, int tileHeight)
{
    return int(std::floor(centreY - tileHeight * 0.5 + 0.5));
}

// The outline an unfocused cursor shows: a point and a half thick, at least a pixel, the same on
// all four sides, inside the cell `cell` (device pixels). Top, bottom, left, right.
std::array<QRect, 4> hollowCursorEdges(const QRect& cell, double scale);

} // namespace corvix::DecorationShapes
