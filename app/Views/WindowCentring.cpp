#include "app/Views/WindowCentring.hpp"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace brisvane {

namespace {

QMargins frameOf(const QWidget& window)
{
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

} // namespace

void centreOver(QWidget& window, const QWidget* over)
{
    // At the size it will show at: a window not shown yet has not laid itself out.
    window.ensurePolished();
    if (QLayout* layout = window.layout()) layout->activate();
    const QWidget* parent = over ? over->window() : nullptr;
    const QScreen* screen = parent ? parent->screen() : window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    QMargins frame = frameOf(window);
    if (frame.isNull() && parent) frame = frameOf(*parent);

    QRect content(QPoint(), window.size());
    content.moveCenter(parent ? parent->geometry().center() : (screen ? screen->availableGeometry().center() : QPoint()));
    if (screen) {
        const QRect area = screen->availableGeometry().marginsRemoved(frame);
        // The top-left corner wins where the window is larger than the area: the title bar stays
        // reachable.
        content.moveLeft(std::max(area.left(), std::min(content.left(), area.right() + 1 - content.width())));
        content.moveTop(std::max(area.top(), std::min(content.top(), area.bottom() + 1 - content.height())));
    }
    window.setGeometry(content);
}

} // namespace brisvane
