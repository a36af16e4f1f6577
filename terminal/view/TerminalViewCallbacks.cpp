// What the view does for each of its engine's callbacks.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/CaretView.hpp"
#include "terminal/view/TerminalProgressBarView.hpp"
#include "terminal/view/TerminalViewDelegate.hpp"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace corvix {

void TerminalView::showCursor(Terminal&)
{
    if (useGpuRenderer) {
        queueGpuDisplay();
    } else if (caretView) {
        caretView->show();
    }
}

void TerminalView::hideCursor(Terminal&)
{
    if (useGpuRenderer) {
        queueGpuDisplay();
    } else if (caretView) {
        caretView->hide();
    }
}

void TerminalView::setTerminalTitle(Terminal&, const std::string& title)
{
    if (terminalDelegate) terminalDelegate->setTerminalTitle(*this, QString::fromStdString(title));
}

void TerminalView::sizeChanged(Terminal&)
{
    gridChanged();
}

void TerminalView::gridChanged()
{
    const QSize grid = control_->gridSize();
    if (terminalDelegate) terminalDelegate->sizeChanged(*this, grid.width(), grid.height());
    queueScrollerRefresh();
}

void TerminalView::scrolled(Terminal&, int yDisp)
{
    control_->viewScrolledByOutput(yDisp);
    queueScrollerRefresh();
    if (terminalDelegate) terminalDelegate->scrolled(*this, scrollPosition());
}

void TerminalView::bufferActivated(Terminal&)
{
    queueScrollerRefresh();
}

void TerminalView::bell(Terminal&)
{
    if (terminalDelegate) terminalDelegate->bell(*this);
}

void TerminalView::cursorStyleChanged(Terminal&, CursorStyle newStyle)
{
    if (caretView) {
        // The style changes the shape, never the cell: the caret keeps the width of a wide
        // character under it.
        caretView->setStyle(newStyle);
        caretView->updateAnimation(cursorBlinks(newStyle));
        caretView->update();
    }
    if (useGpuRenderer) queueGpuDisplay();
}

void TerminalView::iTermContent(Terminal&, std::span<const uint8_t> content)
{
    if (terminalDelegate) terminalDelegate->iTermContent(*this, content);
}

void TerminalView::clipboardCopy(Terminal&, std::span<const uint8_t> content)
{
    if (terminalDelegate) terminalDelegate->clipboardCopy(*this, content);
}

std::optional<std::vector<uint8_t>> TerminalView::clipboardRead(Terminal&)
{
    return terminalDelegate ? terminalDelegate->clipboardRead(*this) : std::nullopt;
}

// ---- Progress reports -------------------------------------------------------------------------

void TerminalView::progressReport(Terminal&, const ProgressReport& report)
{
    handleProgressReport(report);
}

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
        progressReportTimer = new QTimer(this);
        progressReportTimer->setSingleShot(true);
        connect(progressReportTimer, &QTimer::timeout, this, [this] { clearProgressReport(); });
    }
    progressReportTimer->start(int(std::lround(progressReportTimeout * 1000.0)));
}

// ---- Caret visibility and images --------------------------------------------------------------

void TerminalView::ensureCaretIsVisible()
{
    if (control_->bringCursorIntoView()) viewMoved(true);
}

QImage TerminalView::scale(const QImage& image, QSize size)
{
    QImage scaled(size, QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return scaled;
    const double w = size.width();
    const double h = size.height();
    const double iw = image.width();
    const double ih = image.height();
    // The whole image stays visible: span the side that runs out first.
    QRectF target;
    if (w * ih / iw <= h) {
        target = QRectF(0, (h - w * ih / iw) / 2, w, w * ih / iw);
    } else {
        target = QRectF((w - h * iw / ih) / 2, 0, h * iw / ih, h);
    }
    QPainter painter(&scaled);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    return scaled;
}

} // namespace corvix
