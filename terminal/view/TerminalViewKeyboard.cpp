// The view's keyboard and text input, handed to its keyboard part.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/TerminalKeyboardInput.hpp"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace corvix {

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    if (!keyboardInput_->keyPress(*event)) QWidget::keyPressEvent(event);
}

void TerminalView::keyReleaseEvent(QKeyEvent* event)
{
    keyboardInput_->keyRelease(*event);
    QWidget::keyReleaseEvent(event);
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event)
{
    keyboardInput_->inputMethodEvent(*event);
    event->accept();
}

bool TerminalView::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab are keys for the program while the view has the focus.
    if (QWidget::hasFocus()) return false;
    return QWidget::focusNextPrevChild(next);
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The input method places its candidates at the caret.
    if (query == Qt::ImCursorRectangle) return caretFrame();
    return QWidget::inputMethodQuery(query);
}

} // namespace corvix
