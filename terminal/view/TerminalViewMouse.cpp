// The view's pointer events and hover links, handed to its mouse part.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/TerminalMouseInput.hpp"
#include "terminal/view/TerminalViewDelegate.hpp"

namespace corvix {

void TerminalView::leaveEvent(QEvent* event)
{
    inOrder([this] { mouseInput_->leave(); });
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
