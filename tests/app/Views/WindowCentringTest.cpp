#include "app/Views/WindowCentring.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace brisvane;

namespace {

QString text(const QRect& rect)
{
    return QDebug::toString(rect);
}

} // namespace

// A window larger than the area the screen leaves to windows keeps its top-left corner in it, so
// that its title bar stays where the pointer can reach it, whether it is centred over another
// window (at the screen's bottom edge here) or on the screen alone; one that fits is centred and
// kept inside.
TEST(WindowCentring, ALargerWindowKeepsItsTitleBarOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    owner.setGeometry(area.left() + 40, area.bottom() - 150, 300, 120);

    const struct {
        const char* label;
        QSize size;
        const QWidget* over;
        QPoint topLeft; // none (-1, -1): centred over the owner, inside the area
    } cases[] = {
        {"taller and wider, over a window", area.size() + QSize(200, 300), &owner, area.topLeft()},
        {"taller and wider, alone", area.size() + QSize(200, 300), nullptr, area.topLeft()},
        {"only taller, over a window", QSize(200, area.height() + 80), &owner,
         QPoint(owner.geometry().center().x() - 100 + 1, area.top())},
        {"fits, over a window at the bottom", QSize(200, 200), &owner,
         QPoint(owner.geometry().center().x() - 100 + 1, area.bottom() + 1 - 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QWidget window;
        window.setFixedSize(c.size);
        centreOver(window, c.over);
        EXPECT_EQ(window.geometry(), QRect(c.topLeft, c.size)) << text(window.geometry()).toStdString() << " in "
                                                               << text(area).toStdString();
    }
}
