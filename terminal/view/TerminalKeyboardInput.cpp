// Qt's key and input-method events turned into the control's keys, text and commands.
#include "terminal/view/TerminalKeyboardInput.hpp"

#include "terminal/view/TerminalMouseInput.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>

namespace corvix {

KeyPress translateKeyEvent(const QKeyEvent& event)
{
    return translateKey({event.key(), event.modifiers(), event.nativeScanCode(), event.nativeModifiers(), event.text(),
                         event.isAutoRepeat(), event.type() == QEvent::KeyRelease});
}

TerminalKeyboardInput::TerminalKeyboardInput(TerminalView& view, TerminalControl& control)
    : view_(view), control_(control)
{
}

TerminalKeyboardInput::~TerminalKeyboardInput() = default;

void TerminalKeyboardInput::apply(const InputOutcome& outcome)
{
    view_.showInput(outcome);
}

void TerminalKeyboardInput::type(TerminalControl::Typing typing, bool keyGoesDown)
{
    // The modes the program had published when the user pressed: the input means what it meant
    // then, whenever its turn comes.
    const TerminalControl::PressModes atPress = control_.publishedModes();
    if (!view_.session().userWorkWaiting()) {
        if (std::optional<KeyEncoder::Result> now = control_.typeAtOnce(typing, atPress)) {
            apply(InputOutcome{std::move(now->sends), false});
            // What the key changes in the terminal (the selection's end, a page of scroll-back)
            // comes in its turn.
            if (keyGoesDown || now->page)
                view_.inOrder([this, page = now->page, keyGoesDown] { apply(control_.typed(page, keyGoesDown)); },
                              TerminalSession::Turn::background);
            return;
        }
    }
    view_.inOrder([this, typing = std::move(typing), keyGoesDown, atPress] {
        apply(control_.type(typing, keyGoesDown, atPress));
    });
}

// ---- Key events -------------------------------------------------------------------------------

bool TerminalKeyboardInput::keyPress(const QKeyEvent& event)
{
    const KeyPress key = translateKeyEvent(event);
    // A held modifier key repeats on some systems; it changed nothing.
    if (key.isModifierKey && !key.isRepeat) {
        view_.modifiersChanged(key.control);
    }
    type(TerminalControl::keyTyping(key), !key.isModifierKey);
    return !key.isModifierKey;
}

void TerminalKeyboardInput::keyRelease(const QKeyEvent& event)
{
    // X11 sends a release before each auto-repeated press: the key is still held.
    if (event.isAutoRepeat()) return;
    const KeyPress key = translateKeyEvent(event);
    if (key.isModifierKey) view_.modifiersChanged(key.control);
    type(TerminalControl::keyTyping(key), false);
}

// ---- Key-binding commands and text ------------------------------------------------------------

void TerminalKeyboardInput::doCommand(std::string_view selector)
{
    type(TerminalControl::commandTyping(selector), false);
}

void TerminalKeyboardInput::insertText(const QString& text, bool isPaste)
{
    endComposition();
    type(TerminalControl::textTyping(text, isPaste), false);
}

void TerminalKeyboardInput::pasteClipboard()
{
    endComposition();
    // The clipboard is read as the paste is encoded: at once when nothing the user did waits,
    // else in its turn, after every copy asked before it.
    type([](KeyEncoder& encoder, const KeyModes& modes) {
        return encoder.text(QGuiApplication::clipboard()->text(), true, modes);
    }, false);
}

void TerminalKeyboardInput::endComposition()
{
    markedTextStorage_.reset();
    markedSelectedRange_ = {};
    updateMarkedTextOverlay();
}

// ---- Input methods ----------------------------------------------------------------------------

void TerminalKeyboardInput::setMarkedText(const QString& text, TextRange selectedRange)
{
    markedTextStorage_ = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    markedSelectedRange_ = selectedRange;
    control_.setComposing(true);
    updateMarkedTextOverlay();
}

void TerminalKeyboardInput::unmarkText()
{
    markedTextStorage_.reset();
    markedSelectedRange_ = {};
    control_.setComposing(false);
    updateMarkedTextOverlay();
}

TerminalKeyboardInput::TextRange TerminalKeyboardInput::markedRange() const
{
    if (!markedTextStorage_) return {};
    return {0, markedTextStorage_->size()};
}

void TerminalKeyboardInput::inputMethodEvent(const QInputMethodEvent& event)
{
    if (!event.commitString().isEmpty()) {
        // The commit did not come with a key press of this view: no earlier key may claim it.
        control_.forgetPendingKey();
        insertText(event.commitString(), false);
    }
    if (!event.preeditString().isEmpty()) {
        TextRange selected;
        for (const QInputMethodEvent::Attribute& a : event.attributes()) {
            if (a.type == QInputMethodEvent::Cursor) selected = {a.start, 0};
        }
        setMarkedText(event.preeditString(), selected);
    } else if (event.commitString().isEmpty()) {
        unmarkText();
    }
}

void TerminalKeyboardInput::updateMarkedTextOverlay()
{
    if (!markedTextStorage_) {
        delete markedTextOverlay_;
        return;
    }
    if (!markedTextOverlay_) {
        markedTextOverlay_ = new QLabel(&view_);
        markedTextOverlay_->setTextFormat(Qt::PlainText);
        markedTextOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor background = view_.nativeBackgroundColor();
    background.setAlphaF(0.9f);
    const auto rgba = [](const QColor& c) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    markedTextOverlay_->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; border-radius: 3px; }")
                                         .arg(rgba(background), rgba(view_.nativeForegroundColor())));
    QFont font = view_.fonts().normal;
    font.setUnderline(true);
    markedTextOverlay_->setFont(font);
    markedTextOverlay_->setText(*markedTextStorage_);
    markedTextOverlay_->adjustSize();
    QPoint origin = view_.caretFrame().topLeft();
    const int width = view_.width();
    if (origin.x() + markedTextOverlay_->width() > width) origin.setX(std::max(0, width - markedTextOverlay_->width()));
    markedTextOverlay_->move(origin);
    markedTextOverlay_->show();
    markedTextOverlay_->raise();
}

} // namespace corvix
