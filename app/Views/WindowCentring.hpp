#pragma once

class QWidget;

namespace brisvane {

// Centres the top-level `window` over the window of `over`, or on its own screen without one, and
// keeps it, frame included, inside the area that screen leaves to windows (panels excluded). The
// frame is the window's own once the window manager has given it one, else that of `over`'s
// window, which the same window manager decorates alike.
void centreOver(QWidget& window, const QWidget* over);

} // namespace brisvane
