// The view's find, copy and paste commands, handed to its find part.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/CaretView.hpp"
#include "terminal/view/TerminalFinder.hpp"

namespace corvix {

void TerminalView::copy()
{
    finder_->copy();
}

void TerminalView::paste()
{
    finder_->paste();
}

void TerminalView::selectionChanged()
{
    finder_->updateActions();
    if (useGpuRenderer && gpuView) {
        control_->redrawAll();
        queuePendingDisplay();
    } else {
        // Frames the last tick built for the paint (the view's, the cell under the caret) show
        // the selection as it was.
        preparedFrame_.reset();
        if (caretView) caretView->dropBeneathFrame();
        update();
    }
}

} // namespace corvix
