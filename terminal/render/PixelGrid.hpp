#pragma once

// Where the cell grid falls on device pixels. Every edge of a row or a column is its distance in
// points from the view's top-left corner times the scale, rounded once: both renderers and the
// caret then put a cell on the same whole pixels, and neighbouring rows meet without a gap or an
// overlap whatever the view's height.

#include <QRect>
#include <QSizeF>

#include <cmath>

namespace corvix::PixelGrid {

// The pixel edge `points` from the view's top or left.
inline int edge(double points, double scale)
{
    return int(std::floor(points * scale + 0.5));
}

// The device pixels a view `points` long spans, as its surface is sized.
inline int extent(int points, double scale)
{
    return int(points * scale + 0.5);
}

// The baseline, in points down from the view's top, of the row whose top is `top` points: a whole
// pixel, `descent` points (the face's descent and leading, rounded up) above the row's bottom edge.
// Where that lies half-way between two pixels (an odd number of points at 1.5) both renderers go
// the same way.
inline double baseline(double top, double cellHeight, double descent, double scale)
{
    return (edge(top + cellHeight, scale) - edge(descent, scale)) / scale;
}

// The pixel column a colour picture (emoji) whose pen lies `x` device pixels from the left starts
// at: the pen floored. Its pen is meant to fall on a whole pixel where cells are whole pixels (its
// offset is rounded to pixels), and each renderer reaches it through its own arithmetic, a hair
// either side: within a thousandth of a pixel below one it counts as on it, so that both paths
// put the picture on the same pixels.
inline int picturePenPixel(double x)
{
    return int(std::floor(x + 1.0 / 1024));
}

// The pixels of `columns` cells from screen column `col` (counted in cells of the line's width,
// `widthFactor` 2 on a double-width or double-height line) on the row whose top is `top` points.
inline QRect cellRect(QSizeF cell, double scale, double top, int col, int columns, int widthFactor)
{
    const double width = cell.width() * widthFactor;
    const int left = edge(width * col, scale), right = edge(width * (col + columns), scale);
    const int upper = edge(top, scale), lower = edge(top + cell.height(), scale);
    return QRect(left, upper, right - left, lower - upper);
}

} // namespace corvix::PixelGrid
