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
    RenderFrame frame;
    // The frame the tick built serves while it covers what is painted, at the view's present
    // size, scale and fonts; anything else (an expose, a resize, another font) is built now.
    const bool prepared = preparedFrame_ && preparedFrame_->dirtyRect.contains(dirtyRect) &&
                          preparedFrame_->viewWidth == width() && preparedFrame_->viewHeight == height() &&
                          preparedFrame_->devicePixelRatio == devicePixelRatioF() &&
                          preparedFrame_->fontSerial == fonts_.fonts().serial;
    if (prepared) {
        frame = std::move(*preparedFrame_);
    } else {
        const auto held = session_->lock();
        updateFrameStyle();
        frame = frames_.frame(dirtyRect, frameViewport());
    }
    preparedFrame_.reset();
    renderer_->setPainter(&painter);
    renderer_->render(frame);
    renderer_->setPainter(nullptr);
}

} // namespace corvix
