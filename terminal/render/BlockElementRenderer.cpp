#include "terminal/render/BlockElementRenderer.hpp"

#include "terminal/render/PixelGrid.hpp"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvix {

namespace {

constexpr uint32_t kFirstBlock = 0x2580;
constexpr uint32_t kLastBlock = 0x259F;

constexpr BlockElementRect full(uint8_t x0, uint8_t x1, uint8_t y0, uint8_t y1)
{
    return {x0, x1, y0, y1, BlockAlpha::full};
}

// All rectangles, in code point order; each character owns a run of them.
constexpr BlockElementRect kRects[] = {
    full(0, 8, 0, 4),                                            // U+2580 upper half
    full(0, 8, 7, 8), full(0, 8, 6, 8), full(0, 8, 5, 8),        // U+2581..U+2587 lower n eighths
    full(0, 8, 4, 8), full(0, 8, 3, 8), full(0, 8, 2, 8),
    full(0, 8, 1, 8),
    full(0, 8, 0, 8),                                            // U+2588 full block
    full(0, 7, 0, 8), full(0, 6, 0, 8), full(0, 5, 0, 8),        // U+2589..U+258F left 8 - n eighths
    full(0, 4, 0, 8), full(0, 3, 0, 8), full(0, 2, 0, 8),
    full(0, 1, 0, 8),
    full(4, 8, 0, 8),                                            // U+2590 right half
    {0, 8, 0, 8, BlockAlpha::light},                             // U+2591..U+2593 shades
    {0, 8, 0, 8, BlockAlpha::medium},
    {0, 8, 0, 8, BlockAlpha::dark},
    full(0, 8, 0, 1),                                            // U+2594 upper eighth
    full(7, 8, 0, 8),                                            // U+2595 right eighth
    full(0, 4, 4, 8),                                            // U+2596..U+259F quadrants
    full(4, 8, 4, 8),
    full(0, 4, 0, 4),
    full(0, 4, 0, 4), full(0, 4, 4, 8), full(4, 8, 4, 8),
    full(0, 4, 0, 4), full(4, 8, 4, 8),
    full(0, 4, 0, 4), full(4, 8, 0, 4), full(0, 4, 4, 8),
    full(0, 4, 0, 4), full(4, 8, 0, 4), full(4, 8, 4, 8),
    full(4, 8, 0, 4),
    full(4, 8, 0, 4), full(0, 4, 4, 8),
    full(4, 8, 0, 4), full(0, 4, 4, 8), full(4, 8, 4, 8),
};

// Rectangles per character, U+2580 to U+259F.
constexpr uint8_t kCounts[kLastBlock - kFirstBlock + 1] = {
    1,                   // U+2580
    1, 1, 1, 1, 1, 1, 1, // U+2581..U+2587
    1,                   // U+2588
    1, 1, 1, 1, 1, 1, 1, // U+2589..U+258F
    1,                   // U+2590
    1, 1, 1,             // U+2591..U+2593
    1, 1,                // U+2594, U+2595
    1, 1, 1, 3, 2, 3, 3, 1, 2, 3, // U+2596..U+259F
};

struct Run {
    uint8_t first;
    uint8_t count;
};

constexpr std::array<Run, kLastBlock - kFirstBlock + 1> kRuns = [] {
    std::array<Run, kLastBlock - kFirstBlock + 1> runs{};
    uint8_t first = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        runs[i] = {first, kCounts[i]};
        first = uint8_t(first + kCounts[i]);
    }
    return runs;
}();

static_assert(kRuns.back().first + kRuns.back().count == std::size(kRects));

} // namespace

std::optional<std::span<const BlockElementRect>> BlockElementMapping::rects(uint32_t codePoint)
{
    if (codePoint < kFirstBlock || codePoint > kLastBlock) {
        return std::nullopt;
    }
    const Run run = kRuns[codePoint - kFirstBlock];
    return std::span<const BlockElementRect>(kRects + run.first, run.count);
}

void BlockElementRenderer::draw(std::span<const BlockElementRect> rects, QPainter& painter, const QRectF& cell,
                                double scale, const QColor& color)
{
    const bool snap = !painter.testRenderHint(QPainter::Antialiasing) && scale > 0;
    // Snapped, the cell's edges are rounded as the grid rounds them, and a part's edge inside the
    // cell is widened outwards to a whole pixel counted from the cell's own left and top: cells
    // share their edge pixels (no seam, and no overlap where a shade would show twice), and every
    // cell of a run is alike.
    const int cellLeft = PixelGrid::edge(cell.left(), scale), cellRight = PixelGrid::edge(cell.right(), scale);
    const int cellTop = PixelGrid::edge(cell.top(), scale), cellBottom = PixelGrid::edge(cell.bottom(), scale);
    const auto lower = [](int from, int to, int eighths) { return from + (to - from) * eighths / 8; };
    const auto upper = [](int from, int to, int eighths) { return from + ((to - from) * eighths + 7) / 8; };
    const double ew = cell.width() * 0.125;
    const double eh = cell.height() * 0.125;
    const double alpha = color.alphaF();
    for (const BlockElementRect& r : rects) {
        // Eighths count down from the cell's top, the painter's direction of y.
        QRectF area(cell.x() + ew * r.x0, cell.y() + eh * r.y0, ew * (r.x1 - r.x0), eh * (r.y1 - r.y0));
        if (snap) {
            const int left = lower(cellLeft, cellRight, r.x0), right = upper(cellLeft, cellRight, r.x1);
            const int top = lower(cellTop, cellBottom, r.y0), bottom = upper(cellTop, cellBottom, r.y1);
            area = QRectF(left / scale, top / scale, (right - left) / scale, (bottom - top) / scale);
        }
        if (!(area.width() > 0 && area.height() > 0)) {
            continue;
        }
        QColor shade = color;
        shade.setAlphaF(float(std::min(1.0, alpha * blockAlphaRaw(r.alpha))));
        painter.fillRect(area, shade);
    }
}

} // namespace corvix
