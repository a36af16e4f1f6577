#pragma once

#include "app/Services/platform/Preferences.hpp"

#include <QList>
#include <QRect>

#include <optional>

namespace brisvane {

// Where the main window stood when it closed: the rectangle of its content in the normal (not
// maximised) state, in the desktop's coordinates, and whether it was maximised.
struct WindowPlacement {
    QRect normalGeometry;
    bool isMaximized = false;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

namespace WindowPlacementStore {
inline constexpr char kXKey[] = "Brisvane.mainWindowX";
inline constexpr char kYKey[] = "Brisvane.mainWindowY";
inline constexpr char kWidthKey[] = "Brisvane.mainWindowWidth";
inline constexpr char kHeightKey[] = "Brisvane.mainWindowHeight";
inline constexpr char kMaximizedKey[] = "Brisvane.mainWindowMaximized";

// The stored placement; nothing when a part of the rectangle is missing, not a number, or out of
// any desktop's range (the window then opens at its default place). Not maximised when that flag
// is missing.
std::optional<WindowPlacement> load(const Preferences& preferences);
void save(const WindowPlacement& placement, Preferences& preferences);
} // namespace WindowPlacementStore

// Where a window saved at `geometry` opens on today's screens: `screens` are the areas each
// screen leaves to windows, `primary` the primary screen's. A rectangle the screens show whole
// stays as it is. One partly off the screens moves inside the screen showing most of it, one off
// every screen is centred on the primary screen; either shrinks to fit that screen.
QRect keptOnScreens(const QRect& geometry, const QList<QRect>& screens, const QRect& primary);

} // namespace brisvane
