#pragma once

#include "terminal/render/RenderFrame.hpp"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <array>

namespace corvix {

// What a picture's place shows while nothing of the picture can be drawn: the foreground faintly
// over the background while it is coming, so that its size shows at once; the same with an outline
// and a cross, the usual sign of a broken picture, when it never will be (its bytes went, or they do
// not decode). Both renderers draw these shapes, so that they land on the same pixels. Nothing here
// allocates: a frame may carry a placeholder for every cell.
class PicturePlaceholder {
public:
    // A convex polygon in points, y down, filled with `color`.
    struct Shape {
        std::array<QPointF, 8> points;
        int count = 0;
        QColor color;
    };
    // The tint, then the outline's four sides and the cross's two strokes.
    struct Shapes {
        std::array<Shape, 7> shapes;
        int count = 0;
        const Shape* begin() const { return shapes.data(); }
        const Shape* end() const { return shapes.data() + count; }
    };

    // What `image` (a picture's place with no picture) shows inside its clip, in drawing order, for
    // a frame in `foreground` on `background` drawn at `scale` device pixels a point. Its edges stand
    // on whole device pixels; its lines are a point thick.
    static Shapes shapes(const RenderImage& image, const QColor& foreground, const QColor& background, double scale);
    // `shape` cut to `rect`; none left: count 0.
    static Shape clipped(const Shape& shape, const QRectF& rect);

    static QColor tint(const QColor& foreground, const QColor& background);
    static QColor lines(const QColor& foreground, const QColor& background);
};

} // namespace corvix
