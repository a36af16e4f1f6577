// The view's keyboard and text input, handed to its keyboard part.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/TerminalKeyboardInput.hpp"
#include "terminal/view/TerminalMouseInput.hpp"

#include <QAction>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <algorithm>

namespace corvix {

// An enabled shortcut never gets here; a disabled one does, and its chord must not reach the
// program either: Ctrl+Shift+C with nothing selected would go as Ctrl-C and interrupt it.
bool TerminalView::isApplicationShortcut(const QKeyEvent& event) const
{
    // Every shortcut of ours holds Ctrl; other keys skip the walk over the window's actions.
    if (!event.modifiers().testFlag(Qt::ControlModifier)) return false;
    const QKeySequence chord(event.keyCombination());
    const auto matches = [&chord](const QAction* action) {
        for (const QKeySequence& shortcut : action->shortcuts())
            if (shortcut.matches(chord) == QKeySequence::ExactMatch) return true;
        return false;
    };
    const QWidget* top = window();
    return std::ranges::any_of(top->actions(), matches) || std::ranges::any_of(top->findChildren<QAction*>(), matches);
}

void TerminalView::keyPressEvent(QKeyEvent* event)
{
    if (isApplicationShortcut(*event)) {
        event->accept();
        return;
    }
    if (!keyboardInput_->keyPress(*event)) QWidget::keyPressEvent(event);
}

void TerminalView::keyReleaseEvent(QKeyEvent* event)
{
    // The press went to the shortcut, so its release has nothing to end in the program.
    if (!isApplicationShortcut(*event)) keyboardInput_->keyRelease(*event);
    QWidget::keyReleaseEvent(event);
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event)
{
    keyboardInput_->inputMethodEvent(*event);
    event->accept();
}

void TerminalView::modifiersChanged(bool control)
{
    // The hover under the pointer is found in the frames, which read the terminal: in turn, which
    // the keys typed with the modifier do not wait for.
    inOrder(
        [this, control] {
            frames_.style.commandActive = control;
            mouseInput_->modifierHoverChanged();
        },
        TerminalSession::Turn::background);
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
