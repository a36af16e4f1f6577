// Feeding output, sending input, redraw scheduling, the caret's place and scroll-back navigation.
#include "terminal/view/TerminalView.hpp"

#include "terminal/bidi/TerminalBidi.hpp"
#include "terminal/render/PixelGrid.hpp"
#include "terminal/view/CaretView.hpp"
#include "terminal/view/FrameClock.hpp"
#include "terminal/view/TerminalDebugView.hpp"
#include "terminal/view/TerminalViewDelegate.hpp"

#include <QAccessible>
#include <QMetaObject>
#include <QRegion>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <utility>

namespace corvix {

namespace {

constexpr uint64_t kInteractiveWindowNs = 150'000'000;
constexpr double kMinimumThumb = 0.01;

constexpr std::string_view kPageUp = "\x1b[5~";
constexpr std::string_view kPageDown = "\x1b[6~";

std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}


} // namespace

// ---- Feeding output ---------------------------------------------------------------------------

void TerminalView::feed(std::span<const uint8_t> byteArray)
{
    const auto held = session_->lock();
    const ScrollState before = session_->scrollState();
    session_->feed(byteArray, !allowMouseReporting);
    outputArrived(before);
}

void TerminalView::feed(std::string_view text)
{
    feed(bytesOf(text));
}

void TerminalView::outputArrived(const ScrollState&)
{
    if (shouldDisplayImmediatelyAfterUserInput()) {
        displayImmediately();
    } else {
        queuePendingDisplay();
    }
}

bool TerminalView::shouldDisplayImmediatelyAfterUserInput() const
{
    if (terminal->synchronizedOutputActive()) return false;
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

bool TerminalView::cursorLineIsRightToLeft()
{
    if (frames_.style.bidiHostPolicy != BidiHostPolicy::respectTerminal) return false;
    Buffer& buffer = terminal->buffer();
    const int row = buffer.y() + buffer.yBase();
    if (row < 0 || row >= buffer.lines().count()) return false;
    const BidiPresentationState& state = buffer.lines()[row].bidiState();
    if (state.supportMode == BidiSupportMode::implicit) {
        // The paragraph's own direction, else the line's fallback.
        if (const auto paragraph = TerminalBidi::paragraphResult(row, buffer, terminal->cols, *terminal, fonts().serial))
            return paragraph->baseDirection == BidiDirection::rightToLeft;
    }
    return state.fallbackDirection == BidiDirection::rightToLeft;
}

void TerminalView::sendHorizontalKey(bool left)
{
    const bool swap = terminal->bidiArrowKeySwap && cursorLineIsRightToLeft();
    const bool sendRight = swap == left;
    const bool app = terminal->applicationCursor;
    if (sendRight) {
        send(app ? std::string_view("\x1bOC") : std::string_view("\x1b[C"));
    } else {
        send(app ? std::string_view("\x1bOD") : std::string_view("\x1b[D"));
    }
}

// ---- Redraw scheduling ------------------------------------------------------------------------

void TerminalView::queuePendingDisplay()
{
    if (terminal->synchronizedOutputActive() || pendingDisplay_) return;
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
    const auto held = mayWait ? session_->lock() : session_->tryLock();
    if (!held.owns_lock()) return false;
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
    return {width(), height(), std::max(scale, 1.0), terminal->buffer().yDisp()};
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
        if (gpuRenderer->keptRows().holdsEveryRowOf(frame)) break;
    }
}

void TerminalView::displayImmediately()
{
    if (QThread::currentThread() != thread()) {
        if (pendingDisplay_) return;
        pendingDisplay_ = true;
        QPointer<TerminalView> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (!self) return;
            self->updateDisplay(true);
            if (self->debug) self->debug->update();
            self->pendingDisplay_ = false;
        }, Qt::QueuedConnection);
        return;
    }
    updateDisplay(true);
    if (debug) debug->update();
    pendingDisplay_ = false;
}

void TerminalView::updateDisplay(bool notifyAccessibility)
{
    if (terminal->synchronizedOutputActive()) {
        pendingDisplay_ = false;
        return;
    }
    updateCursorPosition();
    Buffer& buffer = terminal->buffer();
    const std::optional<FrameDamage> damage = frames_.takeDamage();
    if (!damage) {
        if (notifyUpdateChanges && terminalDelegate)
            terminalDelegate->rangeChanged(*this, buffer.y() + buffer.yDisp(), buffer.y() + buffer.yDisp());
        if (gpuView) {
            const RenderedCursor cursor{buffer.x(), buffer.y() + buffer.yBase(), terminal->cursorHidden};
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
        const int right = scroller && !scroller->isHidden() && buffer.yDisp() == buffer.yBase() ? scroller->x() : width();
        QRegion toPaint;
        const int dy = paintedRowsShift(*damage);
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
            preparedFrame_ = frameOf(dirty);
            // Ink rising out of the changed rows (stacked marks) is drawn in the rows above.
            const int firstPainted = frameViewport().bufferOffset + int(dirty.top() / h);
            int rise = 0;
            for (const RenderRow& row : preparedFrame_->rows)
                if (row.row >= firstPainted) rise = std::max(rise, row.inkRise - (row.row - firstPainted));
            if (rise > 0 && dirty.top() > 0) {
                const int top = std::max(0, int(std::floor(dirty.top() - rise * h)));
                toPaint += QRect(dirty.left(), top, dirty.width(), dirty.top() - top);
                dirty.setTop(top);
                preparedFrame_ = frameOf(dirty);
            }
            preparedFramePainted_ = false;
            if (caretView && caretView->isVisible())
                caretView->setBeneathFrame(frames_.frame(caretView->geometry(), frameViewport()));
            update(toPaint);
        }
    } else {
        lastRenderedCursor_ = RenderedCursor{buffer.x(), buffer.y() + buffer.yBase(), terminal->cursorHidden};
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

int TerminalView::paintedRowsShift(const FrameDamage& damage) const
{
    if (damage.scrolled <= 0 || !isVisible() || !paintedLook_ || *paintedLook_ != presentLook()) return 0;
    Buffer& buffer = terminal->buffer();
    const int rows = terminal->rows;
    if (buffer.yDisp() != buffer.yBase() || damage.scrolled >= rows) return 0;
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
    Buffer& buffer = terminal->buffer();
    if (buffer.yDisp() != buffer.yBase()) return rect();
    // Rows first..last plus the row below; the last row reaches the view's bottom edge.
    const double h = cellSize().height();
    const int top = int(std::floor(h * first));
    const int bottom = last >= terminal->rows - 1 ? height() : std::min(height(), int(std::ceil(h * (last + 2))));
    return bottom > top ? QRect(0, top, width(), bottom - top) : QRect();
}

void TerminalView::updateCursorPosition()
{
    if (!caretView) return;
    Buffer& buffer = terminal->buffer();
    const int row = buffer.y() + buffer.yBase();
    if (row >= buffer.yDisp() + terminal->rows || row < buffer.yDisp()) {
        caretView->hide();
        return;
    }
    // The GPU renderer draws its own cursor.
    caretView->setVisible(!terminal->cursorHidden && !gpuView);
    // The cursor as the frames place it: on a reordered row where its cell is shown.
    updateFrameStyle();
    const std::optional<RenderCursor> cursor = frames_.cursor(row, row);
    if (!cursor) return;
    // On the cell's pixels as the rows put them.
    const QSizeF cell = cellSize();
    const double scale = devicePixelRatioF();
    caretView->placeOnCell(PixelGrid::cellRect(cell, scale, cell.height() * (row - buffer.yDisp()), cursor->col,
                                               cursor->columnWidth, cursor->widthFactor),
                           scale);
    caretView->setCursorCell(*cursor);
}

// ---- Scroll state -----------------------------------------------------------------------------

double TerminalView::scrollPosition()
{
    return session_->scrollState().scrollPosition;
}

double TerminalView::scrollThumbsize()
{
    if (terminal->isCurrentBufferAlternate()) return 0;
    const int lines = terminal->buffer().lines().count();
    const double thumb = lines > 0 ? double(terminal->rows) / double(lines) : 1.0;
    return thumb <= kMinimumThumb ? kMinimumThumb : thumb;
}

bool TerminalView::canScroll()
{
    return session_->scrollState().canScroll;
}

void TerminalView::updateUserScrollingState(int row, Buffer& in)
{
    const int maxTop = std::max(in.lines().count() - terminal->rows, 0);
    userScrolling = maxTop > row;
    terminal->userScrolling = userScrolling;
}

void TerminalView::scrollTo(int row, bool notifyAccessibility)
{
    const auto held = session_->lock();
    Buffer& buffer = terminal->buffer();
    const int maxTop = std::max(buffer.lines().count() - terminal->rows, 0);
    row = std::clamp(row, 0, maxTop);
    updateUserScrollingState(row, buffer);
    if (row == buffer.yDisp()) return;
    buffer.setYDisp(row);
    // Output not yet shown is judged against where the user put the view.
    session_->noteViewMoved();
    terminal->refresh(0, terminal->rows);
    updateDisplay(notifyAccessibility);
    if (terminalDelegate) terminalDelegate->scrolled(*this, scrollPosition());
    refreshScroller();
    update();
}

void TerminalView::scroll(double toPosition)
{
    Buffer& buffer = terminal->buffer();
    const int maxTop = std::max(buffer.lines().count() - terminal->rows, 0);
    const int target = std::min(maxTop, std::max(int(std::trunc(maxTop * toPosition)), 0));
    if (target != buffer.yDisp()) {
        scrollTo(target, true);
    } else {
        updateUserScrollingState(target, buffer);
    }
}

void TerminalView::scrollUp(int lines)
{
    scrollTo(std::max(terminal->buffer().yDisp() - lines, 0), true);
}

void TerminalView::scrollDown(int lines)
{
    Buffer& buffer = terminal->buffer();
    const int maxTop = std::max(buffer.lines().count() - terminal->rows, 0);
    scrollTo(std::max(std::min(maxTop, buffer.yDisp() + lines), 0), true);
}

void TerminalView::pageUp()
{
    if (terminal->isCurrentBufferAlternate()) {
        send(kPageUp);
        return;
    }
    scrollTo(std::max(terminal->buffer().yDisp() - terminal->rows, 0), true);
}

void TerminalView::pageDown()
{
    if (terminal->isCurrentBufferAlternate()) {
        send(kPageDown);
        return;
    }
    scrollDown(terminal->rows);
}

void TerminalView::changeScrollback(std::optional<int> scrollback)
{
    const auto held = session_->lock();
    terminal->changeScrollback(scrollback ? std::optional<int64_t>(*scrollback) : std::nullopt);
    terminal->refresh(0, terminal->rows - 1);
    refreshScroller();
    if (terminalDelegate) terminalDelegate->scrolled(*this, scrollPosition());
    queuePendingDisplay();
}

// ---- Engine notifications ---------------------------------------------------------------------

void TerminalView::send(Terminal&, std::span<const uint8_t> data)
{
    if (terminalDelegate) terminalDelegate->send(*this, data);
}

void TerminalView::synchronizedOutputChanged(Terminal&, bool active)
{
    if (active) return;
    refreshScroller();
    queuePendingDisplay();
    if (terminalDelegate) terminalDelegate->scrolled(*this, scrollPosition());
}

void TerminalView::hostCurrentDirectoryUpdated(Terminal& source)
{
    if (!terminalDelegate) return;
    std::optional<QString> directory;
    if (source.hostCurrentDirectory) directory = QString::fromStdString(*source.hostCurrentDirectory);
    terminalDelegate->hostCurrentDirectoryUpdate(*this, directory);
}

} // namespace corvix
