#include "terminal/render/PicturePlaceholder.hpp"

#include <algorithm>
#include <cmath>

namespace corvix {

namespace {

// `background` moved `share` of the way to `foreground`: opaque, so that it reads the same on any
// cell and on a dark or a light theme.
QColor mixed(const QColor& foreground, const QColor& background, double share)
{
    const QColor f = foreground.toRgb();
    const QColor b = background.toRgb();
    const auto channel = [share](int from, int to) { return int(std::lround(from + (to - from) * share)); };
    return QColor(channel(b.red(), f.red()), channel(b.green(), f.green()), channel(b.blue(), f.blue()));
}

PicturePlaceholder::Shape rectShape(const QRectF& rect, const QColor& color)
{
    PicturePlaceholder::Shape shape;
    shape.points[0] = rect.topLeft();
    shape.points[1] = rect.topRight();
    shape.points[2] = rect.bottomRight();
    shape.points[3] = rect.bottomLeft();
    shape.count = 4;
    shape.color = color;
    return shape;
}

// A stroke `width` thick from `from` to `to`, run on past both by half its width so that its ends
// fill the corners they meet.
PicturePlaceholder::Shape stroke(QPointF from, QPointF to, double width, const QColor& color)
{
    const QPointF along = to - from;
    const double length = std::hypot(along.x(), along.y());
    PicturePlaceholder::Shape shape;
    shape.color = color;
    if (!(length > 0)) return shape;
    const QPointF d = along * (width / 2 / length);
    const QPointF n(-d.y(), d.x());
    from -= d;
    to += d;
    shape.points[0] = from + n;
    shape.points[1] = to + n;
    shape.points[2] = to - n;
    shape.points[3] = from - n;
    shape.count = 4;
    return shape;
}

} // namespace

QColor PicturePlaceholder::tint(const QColor& foreground, const QColor& background)
{
    return mixed(foreground, background, 0.18);
}

QColor PicturePlaceholder::lines(const QColor& foreground, const QColor& background)
{
    return mixed(foreground, background, 0.5);
}

PicturePlaceholder::Shape PicturePlaceholder::clipped(const Shape& shape, const QRectF& rect)
{
    // One edge of the rectangle at a time: what lies outside it goes, and where the polygon crosses
    // it a corner is put. A convex polygon stays convex, with one corner more per edge at most.
    Shape in = shape;
    Shape out;
    out.color = shape.color;
    const auto cut = [&](auto inside, auto crossing) {
        out.count = 0;
        for (int i = 0; i < in.count; i++) {
            const QPointF a = in.points[size_t(i)];
            const QPointF b = in.points[size_t((i + 1) % in.count)];
            const bool aIn = inside(a), bIn = inside(b);
            if (aIn) out.points[size_t(out.count++)] = a;
            if (aIn != bIn) out.points[size_t(out.count++)] = crossing(a, b);
        }
        in = out;
    };
    const auto atX = [](double x) {
        return [x](QPointF a, QPointF b) { return QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x())); };
    };
    const auto atY = [](double y) {
        return [y](QPointF a, QPointF b) { return QPointF(a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()), y); };
    };
    cut([&](QPointF p) { return p.x() >= rect.left(); }, atX(rect.left()));
    cut([&](QPointF p) { return p.x() <= rect.right(); }, atX(rect.right()));
    cut([&](QPointF p) { return p.y() >= rect.top(); }, atY(rect.top()));
    cut([&](QPointF p) { return p.y() <= rect.bottom(); }, atY(rect.bottom()));
    if (in.count < 3) in.count = 0;
    return in;
}

PicturePlaceholder::Shapes PicturePlaceholder::shapes(const RenderImage& image, const QColor& foreground,
                                                      const QColor& background, double scale)
{
    Shapes out;
    if (!(scale > 0)) return out;
    // The picture's edges on whole device pixels, where the picture's own would fall; the clip's
    // too, which often is the picture's own edge: cut by the edge unsnapped, a side rounded
    // outwards came back half a pixel, which the renderers round differently.
    const auto snap = [scale](const QRectF& r) {
        const auto on = [scale](double v) { return std::round(v * scale) / scale; };
        return QRectF(QPointF(on(r.left()), on(r.top())), QPointF(on(r.right()), on(r.bottom())));
    };
    const QRectF place = snap(image.target);
    const QRectF shown = place.intersected(snap(image.clip));
    if (shown.isEmpty()) return out;
    const auto add = [&](const Shape& shape) {
        const Shape kept = clipped(shape, shown);
        if (kept.count > 0) out.shapes[size_t(out.count++)] = kept;
    };
    add(rectShape(shown, tint(foreground, background)));
    if (!image.refused) return out;
    const QColor ink = lines(foreground, background);
    // A point thick, a whole number of device pixels, and no thicker than the picture allows.
    const double t = std::min({std::max(1.0, std::round(scale)) / scale, place.width() / 2, place.height() / 2});
    add(rectShape(QRectF(place.left(), place.top(), place.width(), t), ink));
    add(rectShape(QRectF(place.left(), place.bottom() - t, place.width(), t), ink));
    add(rectShape(QRectF(place.left(), place.top() + t, t, place.height() - 2 * t), ink));
    add(rectShape(QRectF(place.right() - t, place.top() + t, t, place.height() - 2 * t), ink));
    const double h = t / 2;
    add(stroke(QPointF(place.left() + h, place.top() + h), QPointF(place.right() - h, place.bottom() - h), t, ink));
    add(stroke(QPointF(place.right() - h, place.top() + h), QPointF(place.left() + h, place.bottom() - h), t, ink));
    return out;
}

} // namespace corvix
