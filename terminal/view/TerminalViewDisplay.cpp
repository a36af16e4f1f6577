// Feeding output, sending input, redraw scheduling, the caret's place and scroll-back navigation.
#include "terminal/view/TerminalView.hpp"

#include "terminal/render/PixelGrid.hpp"
#include "terminal/view/CaretView.hpp"
#include "terminal/view/FrameClock.hpp"
#include "terminal/view/TerminalDebugView.hpp"
#include "terminal/view/TerminalViewDelegate.hpp"

#include <QAccessible>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <utility>

namespace corvix {

namespace {

constexpr uint64_t kInteractiveWindowNs = 150'000'000;

std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}


} // namespace

// ---- Feeding output ---------------------------------------------------------------------------

void TerminalView::feed(std::span<const uint8_t> byteArray)
{
    // Output handed in on the GUI thread (tests, a host's own text) goes in in its order: now, or,
    // kept, in its turn once a parser lets go of the terminal.
    if (session_->mutex().heldByCaller()) {
        control_->feed(byteArray);
        return;
    }
    inOrder([this, bytes = std::vector<uint8_t>(byteArray.begin(), byteArray.end())] { control_->feed(bytes); });
}

void TerminalView::feed(std::string_view text)
{
    feed(bytesOf(text));
}

bool TerminalView::shouldDisplayImmediatelyAfterUserInput() const
{
    if (control_->displayState().synchronizedOutput) return false;
    const uint64_t last = lastUserInputUptimeNs_.load();
    if (last == 0) return false;
    const uint64_t now = uptimeNs();
    return now >= last && now - last <= kInteractiveWindowNs;
}

// ---- Sending input ----------------------------------------------------------------------------

void TerminalView::sendUserInput(std::span<const uint8_t> data)
{
    lastUserInputUptimeNs_.store(uptimeNs());
    ensureCaretIsVisible();
    if (terminalDelegate) terminalDelegate->send(*this, data);
}

void TerminalView::send(std::span<const uint8_t> data)
{
    sendUserInput(data);
}

void TerminalView::send(std::string_view txt)
{
    sendUserInput(bytesOf(txt));
}

void TerminalView::showInput(const InputOutcome& outcome)
{
    if (outcome.scrolled) viewMoved(true);
    for (const std::string& bytes : outcome.sends) sendUserInput(bytesOf(bytes));
}

// ---- Redraw scheduling ------------------------------------------------------------------------

void TerminalView::queuePendingDisplay()
{
    // Synchronized output holds the display; a caller without the terminal's lock leaves that to
    // the tick's display, which looks at it under the lock, rather than wait for it here.
    if (pendingDisplay_ || (session_->mutex().heldByCaller() && control_->displayState().synchronizedOutput))
        return;
    pendingDisplay_ = true;
    FrameClock::shared().request(this);
}

void TerminalView::queueGpuDisplay()
{
    if (!gpuView || pendingGpuDisplay) return;
    pendingGpuDisplay = true;
    FrameClock::shared().request(this);
}

bool TerminalView::frameTick(bool mayWait)
{
    // Kept while the lock is held: what waits, run first, may let go of this view.
    const std::shared_ptr<TerminalSession> session = session_;
    const auto held = mayWait ? session_->lockWithin(std::chrono::nanoseconds(SessionLock::kGuiPatienceNs))
                              : session_->tryLock();
    if (!held.owns_lock()) return false;
    const QPointer<TerminalView> self(this);
    session->catchUp();
    if (!self) return true;
    if (std::exchange(paintOwed_, false)) {
        control_->redrawAll();
        pendingDisplay_ = true;
    }
    if (pendingDisplay_) {
        updateDisplay(true);
        if (debug) debug->update();
        pendingDisplay_ = false;
    }
    if (std::exchange(pendingGpuDisplay, false)) pushGpuFrame();
    if (std::exchange(pendingScrollerRefresh_, false)) refreshScroller();
    return true;
}

bool TerminalView::hasKeyboard() const
{
    return hasFocus() || window()->focusWidget() == this;
}

void TerminalView::queueScrollerRefresh()
{
    pendingScrollerRefresh_ = true;
    FrameClock::shared().request(this);
}

FrameViewport TerminalView::gpuFrameViewport() const
{
    // Records are built at the override a test sets, else at the view's pixel ratio; never below 1.
    const double scale = gpuScaleFactorOverride_.value_or(devicePixelRatioF());
    return {width(), height(), std::max(scale, 1.0), control_->displayState().yDisp};
}

void TerminalView::pushGpuFrame()
{
    if (!gpuRenderer) return;
    updateFrameStyle();
    // A glyph atlas that filled up during the frame drops the rows kept from earlier ones; a
    // second frame brings them.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const RenderFrame frame = frames_.visibleFrame(gpuFrameViewport(), gpuRenderer->keptRows());
        gpuRenderer->render(frame);
        shownCellSize_ = frame.cellSize;
        if (gpuRenderer->keptRows().holdsEveryRowOf(frame)) break;
    }
}

void TerminalView::redrawView()
{
    if (useGpuRenderer && gpuView)
        pushGpuFrame();
    else
        update();
}

void TerminalView::displayImmediately()
{
    updateDisplay(true);
    FrameClock::shared().echoShown();
    if (debug) debug->update();
    pendingDisplay_ = false;
}

void TerminalView::updateDisplay(bool notifyAccessibility)
{
    const TerminalControl::DisplayState shown = control_->displayState();
    if (shown.synchronizedOutput) {
        pendingDisplay_ = false;
        return;
    }
    if (std::exchange(picturesOwed_, false)) control_->redrawAll();
    updateCursorPosition();
    const std::optional<FrameDamage> damage = frames_.takeDamage();
    if (!damage) {
        if (notifyUpdateChanges && terminalDelegate)
            terminalDelegate->rangeChanged(*this, shown.cursorRow + shown.yDisp, shown.cursorRow + shown.yDisp);
        if (gpuView) {
            const RenderedCursor cursor{shown.cursorCol, shown.cursorRow + shown.yBase, shown.cursorHidden};
            if (lastRenderedCursor_ != cursor) {
                lastRenderedCursor_ = cursor;
                pushGpuFrame();
            }
        }
        pendingDisplay_ = false;
        return;
    }

    if (notifyUpdateChanges && terminalDelegate)
        terminalDelegate->rangeChanged(*this, damage->markedFirst, damage->markedLast);
    if (!gpuView) {
        // The scroll bar paints its whole column itself: invalidating the rows under it would
        // repaint the bar with every frame of output. It is updated when its value changes.
        // Scrolled back, the whole frame moves, the bar included.
        const int right = scroller && !scroller->isHidden() && shown.yDisp == shown.yBase ? scroller->x() : width();
        QRegion toPaint;
        const int dy = paintedRowsShift(*damage, shown);
        if (dy > 0) {
            // The screen scrolled: what was drawn moves up with its rows (Qt moves the region still
            // to paint with it), and only the rows that changed are drawn, with the row above them:
            // the faint edge of a glyph filling its cell reaches a pixel into it.
            const QRect area(0, 0, right, height());
            QWidget::scroll(0, -dy, area);
            if (damage->changedFirst <= damage->changedLast)
                toPaint += dirtyRect(std::max(damage->changedFirst - 1, 0), damage->changedLast);
            // The children were drawn into those pixels: they are drawn again where they are, and
            // where their pixels went.
            for (QObject* object : children()) {
                const auto* child = qobject_cast<QWidget*>(object);
                if (!child || child->isWindow() || !child->isVisible() || !child->geometry().intersects(area))
                    continue;
                toPaint += child->geometry();
                toPaint += child->geometry().translated(0, -dy) & area;
            }
            // Rows asked for before and not painted yet moved up with the rest.
            if (preparedFrame_ && !preparedFramePainted_)
                toPaint += preparedFrame_->dirtyRect.translated(0, -dy) & rect();
        } else {
            toPaint += dirtyRect(damage->first, damage->last);
            // Rows asked for before and not painted yet are built again with these.
            if (preparedFrame_ && !preparedFramePainted_ && !toPaint.isEmpty())
                toPaint += preparedFrame_->dirtyRect;
        }
        toPaint &= QRect(0, 0, right, height());
        if (!toPaint.isEmpty()) {
            QRect dirty = toPaint.boundingRect();
            const double h = cellSize().height();
            // After a move the frame holds the row over the first one painted too: the edge of its
            // ink that reaches down is drawn again, clipped to what is painted.
            const auto frameOf = [&](const QRect& painted) {
                QRect rows = painted;
                if (dy > 0) rows.setTop(std::max(0, int(std::floor(painted.top() - h))));
                return frames_.frame(rows, frameViewport());
            };
            updateFrameStyle();
            retirePreparedFrame();
            preparedFrame_ = frameOf(dirty);
            preparedFramePainted_ = false;
            if (caretView && caretView->isVisible())
                caretView->setBeneathFrame(frames_.frame(caretView->geometry(), frameViewport()));
            update(toPaint);
        }
    } else {
        lastRenderedCursor_ = RenderedCursor{shown.cursorCol, shown.cursorRow + shown.yBase, shown.cursorHidden};
        pushGpuFrame();
    }
    if (debug) debug->update();
    if (notifyAccessibility && QAccessible::isActive()) {
        QAccessibleEvent valueChanged(this, QAccessible::ValueChanged);
        QAccessible::updateAccessibility(&valueChanged);
        QAccessibleEvent selectionChanged(this, QAccessible::TextSelectionChanged);
        QAccessible::updateAccessibility(&selectionChanged);
    }
    pendingDisplay_ = false;
}

int TerminalView::paintedRowsShift(const FrameDamage& damage, const TerminalControl::DisplayState& shown) const
{
    if (damage.scrolled <= 0 || !isVisible() || !paintedLook_ || *paintedLook_ != presentLook()) return 0;
    const int rows = shown.rows;
    if (shown.yDisp != shown.yBase || damage.scrolled >= rows) return 0;
    // Every row changed: there is nothing to move.
    if (damage.changedFirst <= 0 && damage.changedLast >= rows - 1) return 0;
    // Qt moves whole points, and whole device pixels at the view's scale; a row moved must then
    // land on the very pixels that drawing it there puts it on (its top, and so its baseline, and
    // its bottom edge), or it is drawn.
    const double h = cellSize().height();
    const double scale = devicePixelRatioF();
    const double points = h * damage.scrolled;
    const int dy = int(std::lround(points));
    if (dy <= 0 || dy >= height() || std::abs(points - dy) > 1e-9) return 0;
    const double pixels = dy * scale;
    const int shift = int(std::lround(pixels));
    if (std::abs(pixels - shift) > 1e-9) return 0;
    for (int r = 0; r + damage.scrolled < rows; r++) {
        const int from = r + damage.scrolled;
        if (PixelGrid::edge(h * from, scale) - PixelGrid::edge(h * r, scale) != shift ||
            PixelGrid::edge(h * from + h, scale) - PixelGrid::edge(h * r + h, scale) != shift)
            return 0;
    }
    return dy;
}

TerminalView::PaintedLook TerminalView::presentLook() const
{
    return {size(), devicePixelRatioF(), fonts_.fonts().serial};
}

QRect TerminalView::dirtyRect(int first, int last) const
{
    // Scrolled back, rows move as a whole: everything is redrawn.
    const TerminalControl::DisplayState shown = control_->displayState();
    if (shown.yDisp != shown.yBase) return rect();
    // Rows first..last plus the row below; the last row reaches the view's bottom edge.
    const double h = cellSize().height();
    const int top = int(std::floor(h * first));
    const int bottom = last >= shown.rows - 1 ? height() : std::min(height(), int(std::ceil(h * (last + 2))));
    return bottom > top ? QRect(0, top, width(), bottom - top) : QRect();
}

void TerminalView::updateCursorPosition()
{
    if (!caretView) return;
    const TerminalControl::DisplayState shown = control_->displayState();
    const int row = shown.cursorRow + shown.yBase;
    if (row >= shown.yDisp + shown.rows || row < shown.yDisp) {
        caretView->hide();
        return;
    }
    // The GPU renderer draws its own cursor.
    caretView->setVisible(!shown.cursorHidden && !gpuView);
    // The cursor as the frames place it: on a reordered row where its cell is shown.
    updateFrameStyle();
    const std::optional<RenderCursor> cursor = frames_.cursor(row, row);
    if (!cursor) return;
    // On the cell's pixels as the rows put them.
    const QSizeF cell = cellSize();
    const double scale = devicePixelRatioF();
    caretView->placeOnCell(PixelGrid::cellRect(cell, scale, cell.height() * (row - shown.yDisp), cursor->col,
                                               cursor->columnWidth, cursor->widthFactor),
                           scale);
    caretView->setCursorCell(*cursor);
}

// ---- Scroll state -----------------------------------------------------------------------------

// Queries answer now: from the terminal when its lock is held or free, else from the last answer.
SessionScrollState TerminalView::shownScroll()
{
    const auto held = session_->tryLock();
    if (held.owns_lock()) {
        lastScroll_ = control_->scrollState();
        lastThumb_ = control_->scrollThumbSize();
    }
    return lastScroll_;
}

double TerminalView::scrollPosition()
{
    return shownScroll().scrollPosition;
}

double TerminalView::scrollThumbsize()
{
    shownScroll();
    return lastThumb_;
}

bool TerminalView::canScroll()
{
    return shownScroll().canScroll;
}

void TerminalView::viewMoved(bool notifyAccessibility)
{
    // Reached from the keyboard too, which enters the view without the lock: the frames read the
    // terminal.
    inOrder([this, notifyAccessibility] {
        updateDisplay(notifyAccessibility);
        if (terminalDelegate) terminalDelegate->scrolled(*this, scrollPosition());
        refreshScroller();
        update();
    });
}

void TerminalView::scrollTo(int row, bool notifyAccessibility)
{
    inOrder([this, row, notifyAccessibility] {
        if (control_->scrollTo(row)) viewMoved(notifyAccessibility);
    });
}

void TerminalView::scroll(double toPosition)
{
    inOrder([this, toPosition] {
        if (control_->scroll(toPosition)) viewMoved(true);
    });
}

void TerminalView::scrollUp(int lines)
{
    inOrder([this, lines] {
        if (control_->scrollUp(lines)) viewMoved(true);
    });
}

void TerminalView::scrollDown(int lines)
{
    inOrder([this, lines] {
        if (control_->scrollDown(lines)) viewMoved(true);
    });
}

void TerminalView::pageUp()
{
    inOrder([this] { showInput(control_->pageUp()); });
}

void TerminalView::pageDown()
{
    inOrder([this] { showInput(control_->pageDown()); });
}

void TerminalView::changeScrollback(std::optional<int> scrollback)
{
    inOrder([this, scrollback] {
        control_->changeScrollback(scrollback);
        refreshScroller();
        if (terminalDelegate) terminalDelegate->scrolled(*this, scrollPosition());
        queuePendingDisplay();
    });
}

} // namespace corvix
