// A tile whose terminal another thread holds keeps showing its last picture whole when its window
// is resized and its font changes meanwhile, and shows the new one once the terminal is free.
#include "terminal/session/TerminalSession.hpp"
#include "terminal/view/TerminalView.hpp"
#include "tests/support/LockHolder.hpp"
#include "tests/support/Patience.hpp"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

using namespace corvix;

// Named: the view tests build as one unit, where helpers of the same name meet.
namespace busy_tile_picture {

void feed(TerminalSession& session, std::string_view bytes)
{
    if (!bytes.empty()) session.feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// Output fed as a parser would: from another thread, the lock held.
void output(TerminalSession& session, std::string_view bytes)
{
    corvix::testing::LockHolder parser(session.mutex(), [&] { feed(session, bytes); });
}

// The colour at the middle of cell (col, row) of a picture of the view.
QColor cellColour(const QImage& picture, QSizeF cell, int col, int row)
{
    const double dpr = picture.devicePixelRatio();
    return picture.pixelColor(int(std::floor(cell.width() * (col + 0.5) * dpr)),
                              int(std::floor(cell.height() * (row + 0.5) * dpr)));
}

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

} // namespace busy_tile_picture

TEST(BusyTilePicture, AHeldTileShowsItsLastPictureWholeThroughAResizeAndAFontChange)
{
    using namespace busy_tile_picture;
    struct Case {
        const char* name;
        // The font the tile shows its picture in, scaled from the system's monospaced one.
        double fontScale;
        // What changes the font while the terminal is held.
        std::function<void(TerminalView&)> changeFont;
    };
    const auto scaledFont = [](double scale) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(font.pointSizeF() * scale);
        return font;
    };
    const Case cases[] = {
        // The widget's font: the change waits for the terminal.
        {"a bigger font", 1, [&](TerminalView& view) { view.setFont(scaledFont(1.5)); }},
        // The faces change at once, the cells once the terminal is had.
        {"the system's font back", 1.5,
         [](TerminalView& view) {
             view.resetFontSize();
             view.resetFont();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = std::make_shared<TerminalSession>();
        TerminalView view(session, QRect(0, 0, 480, 240));
        view.setFont(scaledFont(c.fontScale));
        view.show();
        view.activateWindow();
        view.setFocus();
        // Text and backgrounds on several rows, the caret hidden: what a sheared or missing
        // picture would change.
        output(*session, "\x1b[?25l"
                         "\x1b[48;2;255;0;0m   red   \x1b[0m plain text on the first row\r\n"
                         "second row: The quick brown fox jumps over the lazy dog\r\n"
                         "\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munderlined\x1b[0m |x|\r\n"
                         "\x1b[7m inverse \x1b[0m  \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 \xe2\x96\x88\xe2\x96\x80");
        const QSizeF cell = view.cellSize();
        ASSERT_TRUE(QTest::qWaitFor([&] { return cellColour(view.grab().toImage(), cell, 1, 0) == kRed; },
                                    kChildPatienceMs));
        const QImage before = view.grab().toImage();
        const QColor background = cellColour(before, cell, 3, 6);

        corvix::testing::LockHolder parser(session->mutex());
        view.resize(640, 320);
        c.changeFont(view);
        QApplication::processEvents();
        const QImage held = view.grab().toImage();
        ASSERT_EQ(held.size(), before.size() * 640 / 480);
        // The old picture's own area, pixel for pixel, and the background around it.
        EXPECT_TRUE(held.copy(QRect(QPoint(0, 0), before.size())) == before);
        EXPECT_EQ(held.pixelColor(held.width() / 2, held.height() - 2), background);

        parser.release([&] { feed(*session, "\x1b[2J\x1b[H\x1b[48;2;0;255;0m  green  \x1b[0m"); });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return view.cellSize() != cell &&
                       cellColour(view.grab().toImage(), view.cellSize(), 1, 0) == kGreen;
            },
            kChildPatienceMs));
        const QImage after = view.grab().toImage();
        EXPECT_EQ(after.size(), held.size());
        EXPECT_EQ(cellColour(after, view.cellSize(), 1, 1), background) << "the old rows are gone";
    }
}
