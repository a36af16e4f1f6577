#pragma once

// Nine terminal tiles of 500x300 in a 1500x900 window, three by three, shown as the application
// shows its grid.
#include "terminal/view/LocalProcessTerminalView.hpp"

#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

inline std::vector<std::unique_ptr<corvix::LocalProcessTerminalView>> showNineTiles(QWidget& window)
{
    window.resize(1500, 900);
    std::vector<std::unique_ptr<corvix::LocalProcessTerminalView>> tiles;
    for (int t = 0; t < 9; t++) {
        tiles.push_back(
            std::make_unique<corvix::LocalProcessTerminalView>(QRect(500 * (t % 3), 300 * (t / 3), 500, 300), &window));
    }
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    return tiles;
}
