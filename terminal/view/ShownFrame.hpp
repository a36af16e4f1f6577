#pragma once

#include "terminal/render/RenderFrame.hpp"
#include "terminal/render/TerminalFonts.hpp"
#include "terminal/view/PainterRenderer.hpp"

#include <QRect>

#include <optional>

class QPainter;

namespace corvix {

// What the view's pixels show, as one frame of every visible row: the rows of each frame painted,
// a row kept until a newer frame has it, moved with the screen as it scrolls. A paint that can
// build no frame (a parser holds the terminal) draws this one instead, at the size, scale and
// fonts it was built with: where the window lost its pixels meanwhile (resized), the last picture
// shows whole. Rows are moved in, never copied: keeping them costs the paint no allocation.
class ShownFrame {
public:
    explicit ShownFrame(const TerminalFonts& fonts) : fonts_(fonts), renderer_(fonts_) {}

    // A frame is painted with the view's `fonts`: rows placed with them are drawn with them.
    void painting(const TerminalFonts& fonts);
    // A frame that was painted, once no paint draws it again: its rows are taken. The pictures of
    // the rows it lets go of are let go of off the GUI thread (`PictureRelease`).
    void take(RenderFrame&& painted);
    // A frame no paint draws, let go of in the same way.
    static void letGo(std::optional<RenderFrame>& frame);
    // Draws the frame into `area` of the view, the background filling what its rows leave.
    void draw(QPainter& painter, const QRect& area);
    bool empty() const { return frame_.rows.empty(); }

private:
    // The rows of `painted` kept, in place of those they replace.
    void keep(RenderFrame&& painted);
    // The screen moved by `rows` lines (up when positive): each kept row goes with its line.
    void scroll(int rows);

    // Rows by screen row, top to bottom; a row no frame had yet is empty (background).
    RenderFrame frame_;
    // The fonts the rows were placed with: the view's own change under them.
    TerminalFonts fonts_;
    PainterRenderer renderer_;
};

} // namespace corvix
