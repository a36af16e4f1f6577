// The view's find, copy and paste commands, handed to its find part.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/TerminalFinder.hpp"

#include <algorithm>

namespace corvix {

void TerminalView::copy()
{
    finder_->copy();
}

void TerminalView::paste()
{
    finder_->paste();
}

void TerminalView::selectionChanged(Terminal&)
{
    finder_->updateActions();
    if (useGpuRenderer && gpuView) {
        Buffer& buffer = terminal->buffer();
        const int last = std::min(buffer.yDisp() + terminal->rows - 1, buffer.lines().count() - 1);
        frames_.addDamage(buffer.yDisp(), last);
        queueGpuDisplay();
    } else {
        update();
    }
}

} // namespace corvix
