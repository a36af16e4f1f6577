#include "terminal/render/ColorConversion.hpp"

#include <algorithm>
#include <cmath>

namespace corvix {

QColor makeColor(const Color& color)
{
    return QColor::fromRgba64(color.red, color.green, color.blue, 65535);
}

Color getTerminalColor(const QColor& color)
{
    if (!color.isValid()) return Color::defaultForeground();
    // The toolkit keeps 16-bit sRGB components (clamped to 0..1 on conversion), so they are
    // the terminal's components exactly and a colour survives the round trip.
    const QRgba64 rgb = color.toRgb().rgba64();
    return Color(rgb.red(), rgb.green(), rgb.blue());
}

QColor inverseColor(const QColor& color)
{
    if (!color.isValid()) return color;
    const QColor rgb = color.toRgb();
    return QColor::fromRgbF(1.0f - rgb.redF(), 1.0f - rgb.greenF(), 1.0f - rgb.blueF(), rgb.alphaF());
}

QColor dimmedColor(const QColor& color, const QColor& towards)
{
    if (!color.isValid() || !towards.isValid()) return color;
    const QColor a = color.toRgb();
    const QColor b = towards.toRgb();
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2, (a.blueF() + b.blueF()) / 2,
                            a.alphaF());
}

namespace {

double luminance(const QColor& color)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& block, const QColor& preferred, const QColor& cellBackground)
{
    constexpr double kReads = 4.5;
    if (!block.isValid()) return preferred;
    if (preferred.isValid() && contrastRatio(block, preferred) >= kReads) return preferred;
    // The cell's own background keeps the look of the cell inverted under the caret.
    if (cellBackground.isValid() && contrastRatio(block, cellBackground) >= kReads) return cellBackground;
    const QColor black(Qt::black), white(Qt::white);
    return contrastRatio(block, black) >= contrastRatio(block, white) ? black : white;
}

} // namespace corvix
