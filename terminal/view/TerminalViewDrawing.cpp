// The paint pass: the frame builder's frame of the dirty rectangle, handed to the QPainter renderer.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/CaretView.hpp"
#include "terminal/view/FrameClock.hpp"
#include "terminal/view/PainterRenderer.hpp"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPaintEvent>

namespace corvix {

void TerminalView::paintEvent(QPaintEvent* event)
{
    if (gpuView) return;
    paintCount_++;
    QElapsedTimer painting;
    painting.start();
    QPainter painter(this);
    drawTerminalContents(event->rect(), painter);
    FrameClock::shared().addPaintCost(painting.nsecsElapsed());
}

FrameViewport TerminalView::frameViewport() const
{
    return {width(), height(), devicePixelRatioF(), terminal->buffer().yDisp()};
}

FrameBuilder& TerminalView::frameBuilder()
{
    updateFrameStyle();
    return frames_;
}

void TerminalView::updateFrameStyle()
{
    if (!terminal) return;
    FrameStyle& style = frames_.style;
    style.cursorStyle = caretView ? caretView->style() : terminal->options.cursorStyle;
    // A caret blinks only while the application has a focused window, on both paths (the GL
    // cursor follows the frame's style; a window's focus change pushes a frame).
    if (!QGuiApplication::focusWindow()) style.cursorStyle = steadyCursor(style.cursorStyle);
    style.caretColor = caretView ? caretView->caretColor() : QColor();
    style.caretTextColor = caretView ? caretView->caretTextColor : std::nullopt;
    style.focused = (caretView && !caretView->tracksFocus) || hasFocus();
}

void TerminalView::drawTerminalContents(const QRect& dirtyRect, QPainter& painter)
{
    // The frame the tick built serves every paint it covers (the caret's cell, say, painted again)
    // at the view's present size, scale and fonts, until the next tick; anything else (an expose,
    // a resize, another font) is built now, and is then the newer one.
    const bool prepared =
        preparedFrame_ && preparedFrame_->dirtyRect.contains(dirtyRect) && framesAlike(*preparedFrame_);
    RenderFrame built;
    if (!prepared) {
        const auto held = session_->lock();
        updateFrameStyle();
        built = frames_.frame(dirtyRect, frameViewport());
        preparedFrame_.reset();
    }
    preparedFramePainted_ = prepared;
    renderer_->setPainter(&painter);
    renderer_->render(prepared ? *preparedFrame_ : built);
    renderer_->setPainter(nullptr);
}

} // namespace corvix
