// The paint pass: the frame builder's frame of the dirty rectangle, handed to the QPainter renderer.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/CaretView.hpp"
#include "terminal/view/FrameClock.hpp"
#include "terminal/view/PainterRenderer.hpp"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>

#include <array>
#include <cstdint>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#endif

namespace corvix {

namespace {

// The first paint into a window's backing store writes each of its pages for the first time, one
// page fault each: some 2,300 for a 1920x1200 window, which its first frame (the tiles of a page
// opened at once, the application's start) takes one trap at a time, and each trap is dear under
// virtualisation (60-90 ms of that frame on an 8-core virtual machine). The kernel maps them all
// in one call instead (Linux 5.14 on; elsewhere, or refused, the pages fault in as before). The
// pixels are not touched.
void populateFirstPaint(QPainter& painter)
{
#ifdef __linux__
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return;
    const QImage& image = *static_cast<const QImage*>(device);
    const std::pair<const uchar*, qsizetype> buffer{image.constBits(), image.sizeInBytes()};
    if (!buffer.first || buffer.second <= 0) return;
    // The buffers populated lately: a window's backing store stays the same until it is resized.
    static std::array<std::pair<const uchar*, qsizetype>, 4> populated{};
    static size_t next = 0;
    for (const auto& known : populated)
        if (known == buffer) return;
    populated[next++ % populated.size()] = buffer;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = uintptr_t(buffer.first) & ~(page - 1);
    const uintptr_t end = uintptr_t(buffer.first) + uintptr_t(buffer.second);
    (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)painter;
#endif
}

} // namespace

void TerminalView::paintEvent(QPaintEvent* event)
{
    if (gpuView) {
        // The surface keeps its size until the view's resize has its turn: what it does not cover
        // yet shows the background, not pixels the window lost.
        const QRegion uncovered = QRegion(event->rect()) - gpuView->geometry();
        if (uncovered.isEmpty()) return;
        QPainter painter(this);
        for (const QRect& part : uncovered) painter.fillRect(part, frames_.style.background);
        return;
    }
    paintCount_++;
    paintedLook_ = presentLook();
    QElapsedTimer painting;
    painting.start();
    QPainter painter(this);
    populateFirstPaint(painter);
    drawTerminalContents(event->rect(), painter);
    FrameClock::shared().addPaintCost(painting.nsecsElapsed());
}

FrameViewport TerminalView::frameViewport() const
{
    return {width(), height(), devicePixelRatioF(), control_->displayState().yDisp};
}

std::optional<RenderFrame> TerminalView::frameNow(const QRect& rect)
{
    // Work waits for its turn (a holder let go and the wake it posted has not run yet, or the
    // lock is taken): the terminal would show without what the user did. The last picture stays
    // until the tick, which runs that work before it reads the terminal; a paint runs none itself.
    if (session_->workWaiting()) return std::nullopt;
    // A paint between ticks: the only drawing that takes the lock outside the frame clock's tick.
    // As the tick does, only the view with the keyboard waits for it (within the patience): one
    // paint of the window reaches every tile, and a wait each would add up.
    const auto held = hasKeyboard() ? session_->lockWithin(std::chrono::nanoseconds(SessionLock::kGuiPatienceNs))
                                    : session_->tryLock();
    if (!held.owns_lock()) return std::nullopt;
    updateFrameStyle();
    return frames_.frame(rect, frameViewport());
}

void TerminalView::owePaint()
{
    paintOwed_ = true;
    FrameClock::shared().request(this);
}

FrameBuilder& TerminalView::frameBuilder()
{
    updateFrameStyle();
    return frames_;
}

void TerminalView::updateFrameStyle()
{
    if (!control_) return;
    FrameStyle& style = frames_.style;
    style.cursorStyle = caretView ? caretView->style() : control_->displayState().cursorStyle;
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
    std::optional<RenderFrame> built;
    if (!prepared) {
        built = frameNow(dirtyRect);
        retirePreparedFrame();
        if (!built) {
            // The window may have lost what the view drew (resized): the last picture is drawn
            // again as it was, and the new one at the next tick.
            shown_.draw(painter, dirtyRect);
            owePaint();
            return;
        }
    }
    preparedFramePainted_ = prepared;
    shown_.painting(fonts_);
    renderer_->setPainter(&painter);
    const RenderFrame& drawn = prepared ? *preparedFrame_ : *built;
    renderer_->render(drawn);
    renderer_->setPainter(nullptr);
    shownCellSize_ = drawn.cellSize;
    if (built) shown_.take(std::move(*built));
}

void TerminalView::retirePreparedFrame()
{
    if (preparedFrame_ && preparedFramePainted_) shown_.take(std::move(*preparedFrame_));
    ShownFrame::letGo(preparedFrame_);
    preparedFramePainted_ = false;
}

} // namespace corvix
