// The view's colours: the palette, and the default colours it and the terminal share.
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/CaretView.hpp"
#include "terminal/render/ColorConversion.hpp"

#include <QPalette>

namespace corvix {

void TerminalView::colorsChanged()
{
    frames_.colorsChanged();
    redrawWholeScreen();
}

void TerminalView::installColors(const std::vector<Color>& newColors)
{
    inOrder([this, newColors] {
        control_->installPalette(newColors);
        frames_.paletteChanged(std::nullopt);
        colorsChanged();
    });
}

void TerminalView::setNativeForegroundColor(const QColor& color)
{
    if (settingFg) return;
    frames_.style.foreground = color;
    // The engine reports the colour back (the colour callbacks): that report changes nothing more.
    inOrder([this, color] {
        settingFg = true;
        control_->setForegroundColor(getTerminalColor(color));
        settingFg = false;
    });
}

void TerminalView::setNativeBackgroundColor(const QColor& color)
{
    if (settingBg) return;
    frames_.style.background = color;
    inOrder([this, color] {
        settingBg = true;
        control_->setBackgroundColor(getTerminalColor(color));
        settingBg = false;
    });
}

void TerminalView::configureNativeColors()
{
    const QPalette pal = palette();
    setNativeForegroundColor(pal.color(QPalette::Active, QPalette::Text));
    setNativeBackgroundColor(pal.color(QPalette::Active, QPalette::Base));
}

} // namespace corvix
