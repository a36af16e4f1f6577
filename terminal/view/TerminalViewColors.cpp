// The colour callbacks of the engine and the view's default colours.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/CaretView.hpp"
#include "terminal/render/ColorConversion.hpp"

#include <QPalette>

namespace corvix {

void TerminalView::colorsChanged()
{
    frames_.colorsChanged();
    markWholeScreenDirty();
    queuePendingDisplay();
}

void TerminalView::installColors(const std::vector<Color>& newColors)
{
    control_->installPalette(newColors);
    frames_.paletteChanged(std::nullopt);
    colorsChanged();
}

void TerminalView::colorChanged(Terminal&, std::optional<int> idx)
{
    frames_.paletteChanged(idx);
    colorsChanged();
}

void TerminalView::setForegroundColor(Terminal&, const Color& color)
{
    setNativeForegroundColor(makeColor(color));
    colorsChanged();
}

void TerminalView::setBackgroundColor(Terminal&, const Color& color)
{
    setNativeBackgroundColor(makeColor(color));
    colorsChanged();
}

void TerminalView::setNativeForegroundColor(const QColor& color)
{
    if (settingFg) return;
    settingFg = true;
    frames_.style.foreground = color;
    control_->setForegroundColor(getTerminalColor(color));
    settingFg = false;
}

void TerminalView::setNativeBackgroundColor(const QColor& color)
{
    if (settingBg) return;
    settingBg = true;
    frames_.style.background = color;
    control_->setBackgroundColor(getTerminalColor(color));
    settingBg = false;
}

void TerminalView::configureNativeColors()
{
    const QPalette pal = palette();
    setNativeForegroundColor(pal.color(QPalette::Active, QPalette::Text));
    setNativeBackgroundColor(pal.color(QPalette::Active, QPalette::Base));
}

void TerminalView::setCursorColor(Terminal&, std::optional<Color> color, std::optional<Color> textColor)
{
    if (caretView) {
        caretView->setCaretColor(color ? makeColor(*color) : caretView->defaultCaretColor);
        caretView->caretTextColor = textColor ? std::optional<QColor>(makeColor(*textColor))
                                              : caretView->defaultCaretTextColor;
        // The character under a block is drawn in the text colour the frame picks for the new caret.
        updateCursorPosition();
    }
    queueGpuDisplay();
}

} // namespace corvix
