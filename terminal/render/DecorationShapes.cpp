#include "terminal/render/DecorationShapes.hpp"

#include <QPainter>
#include <QPainterPath>

#include <numbers>

namespace corvix::DecorationShapes {

QImage curlyTile(int thicknessPx, double scale)
{
    const int t = std::max(1, thicknessPx);
    const int wavelength = std::max(4 * t, int(std::lround(4 * scale)));
    const double amplitude = std::max(double(t), scale);
    // The stroke's half width and a pixel of antialiasing above and below the wave.
    const int height = int(std::ceil(2 * amplitude + t)) + 2;
    QImage tile(wavelength, height, QImage::Format_ARGB32_Premultiplied);
    if (tile.isNull()) return tile;
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::white, t, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // A period and a half each side, so that the stroke's ends fall outside the tile and tiles
    // side by side join without a seam.
    const double centre = height * 0.5;
    QPainterPath path;
    for (int x = -wavelength; x <= 2 * wavelength; ++x) {
        const QPointF point(x, centre + amplitude * std::sin(2 * std::numbers::pi * x / wavelength));
        if (x == -wavelength) path.moveTo(point);
        else path.lineTo(point);
    }
    painter.drawPath(path);
    return tile;
}

std::array<QRect, 4> hollowCursorEdges(const QRect& cell, double scale)
{
    const int t = std::clamp(int(std::lround(1.5 * scale)), 1, std::max(1, std::min(cell.width(), cell.height()) / 2));
    const int inner = std::max(0, cell.height() - 2 * t);
    return {QRect(cell.left(), cell.top(), cell.width(), t), QRect(cell.left(), cell.bottom() + 1 - t, cell.width(), t),
            QRect(cell.left(), cell.top() + t, t, inner), QRect(cell.right() + 1 - t, cell.top() + t, t, inner)};
}

} // namespace corvix::DecorationShapes
