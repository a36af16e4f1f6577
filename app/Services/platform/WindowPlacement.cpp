/*
 * Saves and loads the main window's normal rectangle and maximised flag through Preferences, and
 * fits a saved rectangle onto the current screens. `load` drops the whole placement if any one of
 * the four numbers is unusable. `keptOnScreens` keeps a rectangle the screens show whole, and
 * otherwise moves and shrinks it onto one screen.
 */
#include "app/Services/platform/WindowPlacement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brisvane {

namespace {

// Far beyond any desktop, and small enough that sums of them stay inside an int.
constexpr double kLargestCoordinate = 1'000'000;

std::optional<int> storedInt(const Preferences& preferences, const char* key, double least)
{
    const std::optional<double> value = preferences.doubleValue(QLatin1String(key));
    // A value outside [least, 1,000,000] or not finite gives nothing. One in range is rounded, so
    // 12.5 becomes 13, and a width of 0.7 is rejected because it is below the least of 1.
    if (!value || !std::isfinite(*value) || *value < least || *value > kLargestCoordinate) return std::nullopt;
    return int(std::lround(*value));
}

int64_t area(const QRect& rect)
{
    // The product is taken in 64 bits, so a 1,000,000 by 1,000,000 rectangle does not overflow.
    return rect.isEmpty() ? 0 : int64_t(rect.width()) * rect.height();
}

} // namespace

std::optional<WindowPlacement> WindowPlacementStore::load(const Preferences& preferences)
{
    const std::optional<int> x = storedInt(preferences, kXKey, -kLargestCoordinate);
    const std::optional<int> y = storedInt(preferences, kYKey, -kLargestCoordinate);
    const std::optional<int> width = storedInt(preferences, kWidthKey, 1);
    const std::optional<int> height = storedInt(preferences, kHeightKey, 1);
    if (!x || !y || !width || !height) return std::nullopt;
    return WindowPlacement{QRect(*x, *y, *width, *height),
                           preferences.boolValue(QLatin1String(kMaximizedKey)).value_or(false)};
}

void WindowPlacementStore::save(const WindowPlacement& placement, Preferences& preferences)
{
    preferences.setValue(QLatin1String(kXKey), placement.normalGeometry.x());
    preferences.setValue(QLatin1String(kYKey), placement.normalGeometry.y());
    preferences.setValue(QLatin1String(kWidthKey), placement.normalGeometry.width());
    preferences.setValue(QLatin1String(kHeightKey), placement.normalGeometry.height());
    preferences.setValue(QLatin1String(kMaximizedKey), placement.isMaximized);
}

QRect keptOnScreens(const QRect& geometry, const QList<QRect>& screens, const QRect& primary)
{
    int64_t shown = 0;
    const QRect* most = nullptr;
    int64_t mostShown = 0;
    for (const QRect& screen : screens) {
        const int64_t here = area(geometry.intersected(screen));
        shown += here;
        if (here > mostShown) {
            mostShown = here;
            most = &screen;
        }
    }
    // With an 800x600 rectangle at (100,100) on one 1920x1080 screen at the origin, the overlap is
    // 480000, which equals the area, so the rectangle is kept as it is.
    if (shown >= area(geometry)) return geometry;

    // When no screen overlaps the rectangle at all, the primary screen is the target.
    const QRect& target = most ? *most : primary;
    if (target.isEmpty()) return geometry;
    // A 2500x1200 window on a 1920x1040 screen shrinks to 1920x1040.
    QRect kept(QPoint(), geometry.size().boundedTo(target.size()));
    if (most) {
        // right() is left + width - 1, hence the +1. With x=1800 and width 400 on a screen from 0
        // to 1919, x clamps to 1520.
        kept.moveTopLeft(QPoint(std::clamp(geometry.x(), target.left(), target.right() - kept.width() + 1),
                                std::clamp(geometry.y(), target.top(), target.bottom() - kept.height() + 1)));
    } else {
        kept.moveCenter(target.center());
    }
    return kept;
}

} // namespace brisvane
