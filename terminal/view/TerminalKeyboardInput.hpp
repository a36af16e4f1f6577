#pragma once

#include "terminal/control/KeyTranslation.hpp"
#include "terminal/control/TerminalControl.hpp"
#include "terminal/view/TerminalView.hpp"

#include <QPointer>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

class QInputMethodEvent;
class QKeyEvent;
class QLabel;

namespace corvix {

// A Qt key event as the control reads it.
KeyPress translateKeyEvent(const QKeyEvent& event);

// The view's keyboard and text input: Qt's key and input-method events turned into the control's
// keys, text and commands, and the input method's composition shown over the caret. What the
// control sends leaves as the user's input (the view's `send`).
class TerminalKeyboardInput {
public:
    using TextRange = TerminalView::TextRange;

    TerminalKeyboardInput(TerminalView& view, TerminalControl& control);
    ~TerminalKeyboardInput();
    TerminalKeyboardInput(const TerminalKeyboardInput&) = delete;
    TerminalKeyboardInput& operator=(const TerminalKeyboardInput&) = delete;

    // Qt's key events. A press returns false for a modifier key, which goes on to the widget too.
    bool keyPress(const QKeyEvent& event);
    void keyRelease(const QKeyEvent& event);
    void inputMethodEvent(const QInputMethodEvent& event);

    void insertText(const QString& text, bool isPaste);
    // The clipboard's text, pasted (bracketed when the program asked for it).
    void pasteClipboard();
    void doCommand(std::string_view selector);
    void setMarkedText(const QString& text, TextRange selectedRange);
    void unmarkText();
    bool hasMarkedText() const { return markedTextStorage_.has_value(); }
    TextRange markedRange() const;

private:
    void updateMarkedTextOverlay();
    // Committed or pasted text ends what the input method was composing.
    void endComposition();
    // Shows what the control did: the bytes sent as the user's input, the view moved.
    void apply(const InputOutcome& outcome);
    // What the user typed goes to the child at once, encoded in the modes the parser published,
    // when nothing the user did before it waits for the terminal (plain typing keeps its echo);
    // otherwise, or where only the terminal can say how to encode it, it takes its turn.
    void type(TerminalControl::Typing typing, bool keyGoesDown);

    TerminalView& view_;
    TerminalControl& control_;
    std::optional<QString> markedTextStorage_;
    TextRange markedSelectedRange_;
    QPointer<QLabel> markedTextOverlay_;
};

} // namespace corvix
