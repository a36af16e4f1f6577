#pragma once

#include <QSizeF>

namespace corvix {

// What the engine needs to know of the widget showing a session, as one value. The view pushes
// it (`TerminalSession::setViewMetrics`) on the GUI thread whenever any of it changes; the
// engine's calls made on the parser thread read this value, never the widget, and pictures are
// laid out in its cells.
struct SessionViewMetrics {
    // One cell in device-independent pixels; empty until the view measured its fonts.
    QSizeF cellSize;
    // The view's size in device-independent pixels.
    QSizeF viewSize;
    // The view's device pixel ratio.
    double devicePixelRatio = 1.0;
    friend bool operator==(const SessionViewMetrics&, const SessionViewMetrics&) = default;
};

} // namespace corvix
