// What the view shows of its session's events.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/CaretView.hpp"
#include "terminal/view/TerminalProgressBarView.hpp"
#include "terminal/view/TerminalViewDelegate.hpp"
#include "terminal/render/ColorConversion.hpp"

#include <QPainter>
#include <QTimer>

#include <cmath>
#include <variant>

namespace corvix {

void TerminalView::showEvents(const SessionEvents& e, const TerminalControl::DisplayState&)
{
    if (e.sizeChanged) gridChanged();
    if (e.bufferActivated) queueScrollerRefresh();
    // The optional holding false means synchronized output has just ended: the scroller is set now
    // rather than at the tick, a redraw is queued and the host hears the scroll position.
    if (e.synchronizedOutput && !*e.synchronizedOutput) {
        refreshScroller();
        queuePendingDisplay();
        if (terminalDelegate) terminalDelegate->scrolled(*this, scrollPosition());
    }
    if (e.cursorShown) {
        // On the GPU path the caret widget is left alone and a GPU redraw is queued; only the CPU
        // path shows or hides the caret widget.
        if (useGpuRenderer) {
            queueGpuDisplay();
        } else if (caretView) {
            caretView->setVisible(*e.cursorShown);
        }
    }
    if (e.cursorStyle) {
        if (caretView) {
            // The style changes the shape, never the cell: the caret keeps the width of a wide
            // character under it.
            caretView->setStyle(*e.cursorStyle);
            caretView->updateAnimation(cursorBlinks(*e.cursorStyle));
            caretView->update();
        }
        if (useGpuRenderer) queueGpuDisplay();
    }
    if (e.title && terminalDelegate) terminalDelegate->setTerminalTitle(*this, QString::fromStdString(*e.title));
    // Each colour event runs colorsChanged on its own, so a palette entry and a default colour in
    // one batch re-derive attributes and redraw the rows more than once.
    if (e.paletteIndex) {
        frames_.paletteChanged(*e.paletteIndex);
        colorsChanged();
    }
    if (e.foreground) {
        setNativeForegroundColor(makeColor(*e.foreground));
        colorsChanged();
    }
    if (e.background) {
        setNativeBackgroundColor(makeColor(*e.background));
        colorsChanged();
    }
    if (e.mouseModeChanged) mouseInput_->mouseModeChanged();
    if (e.selectionChanged) selectionChanged();
    if (e.directory && terminalDelegate) {
        std::optional<QString> directory;
        // Two levels of optional: the outer set means the directory was reported, an empty inner
        // one means it was cleared, which the host receives as nullopt.
        if (*e.directory) directory = QString::fromStdString(**e.directory);
        terminalDelegate->hostCurrentDirectoryUpdate(*this, directory);
    }
    for (const ProgressReport& report : e.progress.reports()) handleProgressReport(report);
    // However many bells rang, one beep.
    if (e.bells > 0 && terminalDelegate) terminalDelegate->bell(*this);
    if (e.clipboard && terminalDelegate) terminalDelegate->clipboardCopy(*this, *e.clipboard);
    if (e.scrolled) {
        queueScrollerRefresh();
        if (terminalDelegate) terminalDelegate->scrolled(*this, scrollPosition());
    }
    // Output soon after user input may be drawn now, the rest waits for the frame tick.
    if (e.outputArrived) {
        if (shouldDisplayImmediatelyAfterUserInput()) {
            displayImmediately();
        } else {
            queuePendingDisplay();
        }
    }
    // A host's call may let this view go: it is looked for again after each.
    const QPointer<TerminalView> self(this);
    // Replies and content go to the host last, after every state change above, in the order the
    // session produced them.
    for (const SessionEvents::Item& item : e.ordered) {
        // Once the view is gone or the delegate removed, the remaining items are dropped.
        if (!self || !terminalDelegate) return;
        if (const auto* reply = std::get_if<SessionEvents::Reply>(&item)) {
            terminalDelegate->send(*this, reply->bytes);
        } else if (const auto* content = std::get_if<SessionEvents::Content>(&item)) {
            terminalDelegate->iTermContent(*this, content->bytes);
        }
    }
}

void TerminalView::gridChanged()
{
    // The grid size holds columns as width and rows as height.
    const QSize grid = control_->gridSize();
    if (terminalDelegate) terminalDelegate->sizeChanged(*this, grid.width(), grid.height());
    queueScrollerRefresh();
}

std::optional<std::vector<uint8_t>> TerminalView::clipboardRead()
{
    // Without a host there is no clipboard to read, so nothing is returned.
    return terminalDelegate ? terminalDelegate->clipboardRead(*this) : std::nullopt;
}

// ---- Progress reports -------------------------------------------------------------------------

void TerminalView::clearProgressReport()
{
    if (progressReportTimer) progressReportTimer->stop();
    lastProgressValue_.reset();
    progressBarView->apply(ProgressReportState::remove, std::nullopt);
}

void TerminalView::handleProgressReport(const ProgressReport& report)
{
    std::optional<uint8_t> shown;
    switch (report.state) {
    case ProgressReportState::remove:
        clearProgressReport();
        return;
    case ProgressReportState::set:
        // A set without a value shows 0 and remembers it; error and pause fall back to the last
        // value, pause to 100 when there was none (pause after set 40 shows 40), and indeterminate
        // shows no value while keeping the last.
        shown = report.progress.value_or(0);
        lastProgressValue_ = shown;
        break;
    case ProgressReportState::error:
        shown = report.progress ? report.progress : lastProgressValue_;
        if (shown) lastProgressValue_ = shown;
        break;
    case ProgressReportState::indeterminate:
        break;
    case ProgressReportState::pause:
        shown = report.progress ? report.progress : lastProgressValue_.value_or(100);
        lastProgressValue_ = shown;
        break;
    }
    progressBarView->apply(report.state, shown);

    // A program that stops reporting loses its bar after the time-out.
    if (!progressReportTimer) {
        // The timer is made at the first report and parented to the view, so later reports only
        // restart it.
        progressReportTimer = new QTimer(this);
        progressReportTimer->setSingleShot(true);
        connect(progressReportTimer, &QTimer::timeout, this, [this] { clearProgressReport(); });
    }
    // Every report restarts the single-shot countdown: the default 15.0 seconds becomes 15000 ms.
    progressReportTimer->start(int(std::lround(progressReportTimeout * 1000.0)));
}

// ---- Caret visibility and images --------------------------------------------------------------

void TerminalView::ensureCaretIsVisible()
{
    // After a key sent at once too: in its turn, which the keys after it do not wait for.
    inOrder(
        [this] {
            // True only when the viewport had to move; viewMoved then redraws, tells the host with
            // an accessibility notice and updates the scroller.
            if (control_->bringCursorIntoView()) viewMoved(true);
        },
        TerminalSession::Turn::background);
}

QImage TerminalView::scale(const QImage& image, QSize size)
{
    // The result is always exactly `size`, transparent wherever the image does not reach, and
    // wholly transparent for a null or empty image.
    QImage scaled(size, QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return scaled;
    const double w = size.width();
    const double h = size.height();
    const double iw = image.width();
    const double ih = image.height();
    // The whole image stays visible: span the side that runs out first.
    QRectF target;
    // Fit to width when the scaled height fits: 400x100 into 200x100 gives height 50 at y 25;
    // 100x100 into 200x100 would need height 200, so it is fitted to height instead, width 100 at
    // x 50.
    if (w * ih / iw <= h) {
        target = QRectF(0, (h - w * ih / iw) / 2, w, w * ih / iw);
    } else {
        target = QRectF((w - h * iw / ih) / 2, 0, h * iw / ih, h);
    }
    QPainter painter(&scaled);
    // Source mode copies the image's own alpha rather than blending it over the transparent fill.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    return scaled;
}

} // namespace corvix
