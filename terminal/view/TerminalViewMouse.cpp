// The view's pointer events and hover links, handed to its mouse part.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/TerminalMouseInput.hpp"
#include "terminal/view/TerminalViewDelegate.hpp"

#include <QMouseEvent>
#include <QWheelEvent>

namespace corvix {

// Only the left button is handled: the others go on to the parent.

void TerminalView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    mouseInput_->mousePress(*event, false);
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    mouseInput_->mousePress(*event, true);
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    mouseInput_->mouseRelease(*event);
}

void TerminalView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons().testFlag(Qt::LeftButton)) {
        mouseInput_->mouseDragged(*event);
    } else if (event->buttons() == Qt::NoButton) {
        mouseInput_->mouseMoved(*event);
    } else {
        QWidget::mouseMoveEvent(event);
    }
}

void TerminalView::wheelEvent(QWheelEvent* event)
{
    if (!mouseInput_->wheel(*event)) event->ignore();
}

void TerminalView::leaveEvent(QEvent* event)
{
    mouseInput_->leave();
    QWidget::leaveEvent(event);
}

void TerminalView::showPointer(const PointerOutcome& outcome)
{
    if (outcome.selecting) update();
    // The program's mouse reports are the user's input too, but leave the view where it is.
    for (const std::string& report : outcome.reports) {
        lastUserInputUptimeNs_.store(uptimeNs());
        if (terminalDelegate)
            terminalDelegate->send(*this, {reinterpret_cast<const uint8_t*>(report.data()), report.size()});
    }
    showInput(outcome.input);
}

void TerminalView::linkHighlightChanged(const std::optional<std::vector<LinkMatch::RowRange>>& old)
{
    invalidateLinkHighlight(old, frames_.style.linkHighlightRange);
    queuePendingDisplay();
}

void TerminalView::redrawWholeScreen()
{
    inOrder([this] {
        markWholeScreenDirty();
        queuePendingDisplay();
    });
}

void TerminalView::openLink(const LinkTarget& link)
{
    if (terminalDelegate) terminalDelegate->requestOpenLink(*this, link.link, link.params);
}

} // namespace corvix
