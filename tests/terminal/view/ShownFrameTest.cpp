// The last picture a view painted lets go of the pictures of the rows it replaces, and of a frame
// no paint drew, off the GUI thread: the last hold of a large picture is often one of these, and
// freeing it there cost the window seconds on a busy machine.
#include "terminal/view/ShownFrame.hpp"

#include "terminal/pictures/PictureRelease.hpp"
#include "terminal/view/TerminalView.hpp"
#include "tests/support/TestLock.hpp"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace corvix;

namespace {

// Where a picture's pixels were freed; its pixels are freed by its own cleanup.
struct FreedOn {
    std::atomic<bool> freed{false};
    std::thread::id thread;
};

std::shared_ptr<const QImage> notedPicture(FreedOn& freedOn)
{
    constexpr int kSide = 512;
    auto* pixels = new uchar[size_t(kSide) * kSide * 4]();
    const auto cleanup = [](void* info) {
        auto* noted = static_cast<std::pair<FreedOn*, uchar*>*>(info);
        noted->first->thread = std::this_thread::get_id();
        delete[] noted->second;
        noted->first->freed = true;
        delete noted;
    };
    return std::make_shared<const QImage>(pixels, kSide, kSide, kSide * 4, QImage::Format_ARGB32_Premultiplied,
                                          cleanup, new std::pair<FreedOn*, uchar*>(&freedOn, pixels));
}

// A frame of one row at the top of the screen, showing `picture` when given.
RenderFrame oneRow(std::shared_ptr<const QImage> picture)
{
    RenderFrame frame;
    frame.cols = 10;
    frame.screenRows = 1;
    frame.viewWidth = 100;
    frame.viewHeight = 20;
    frame.cellSize = QSizeF(10, 20);
    RenderRow row;
    row.row = 0;
    if (picture) row.imagesBelow.push_back(RenderImage{std::move(picture), QRectF(0, 0, 100, 20), QRectF(0, 0, 100, 20)});
    frame.rows.push_back(std::move(row));
    return frame;
}

} // namespace

TEST(ShownFrame, ThePicturesItLetsGoOfAreFreedOffTheGuiThread)
{
    const TerminalFonts fonts(QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    // A row taken over by a newer frame's.
    {
        FreedOn freedOn;
        ShownFrame shown(fonts);
        shown.take(oneRow(notedPicture(freedOn)));
        shown.take(oneRow(nullptr));
        PictureRelease::waitIdle();
        ASSERT_TRUE(freedOn.freed);
        EXPECT_NE(freedOn.thread, std::this_thread::get_id());
    }
    // A frame built and never painted.
    {
        FreedOn freedOn;
        std::optional<RenderFrame> prepared = oneRow(notedPicture(freedOn));
        ShownFrame::letGo(prepared);
        EXPECT_FALSE(prepared);
        PictureRelease::waitIdle();
        ASSERT_TRUE(freedOn.freed);
        EXPECT_NE(freedOn.thread, std::this_thread::get_id());
    }
}

// What a busy tile draws of the rows it kept: after output scrolled the screen and a frame of the
// new rows only was painted, each kept row where its line is now, the picture a frame of every row
// draws; after a font change that left the cell as it was, only the rows painted with the new
// faces, the others blank (a row placed with faces the view no longer has is drawn with none).
TEST(ShownFrame, KeptRowsFollowTheirLinesAndGoWithTheFacesTheyWerePlacedWith)
{
    TerminalView view(QRect(0, 0, 320, 160), QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    const int rows = [&] {
        const auto held = corvix::testing::waitForLock(view.session());
        return view.getTerminal().rows;
    }();
    ASSERT_GE(rows, 4);
    std::string lines = "\x1b[?25l";
    for (int i = 0; i < 12; ++i)
        lines += "\r\n\x1b[48;2;" + std::to_string(20 * i) + ";90;160mline " + std::to_string(i) + "\x1b[0m";
    view.feed(lines);
    const auto rowsRect = [&](int first, int last) {
        const double h = view.cellSize().height();
        return QRect(0, int(h * first), view.width(), int(h * (last - first + 1)));
    };
    const auto frameOf = [&](const QRect& rect) {
        const auto held = corvix::testing::waitForLock(view.session());
        return view.frameBuilder().frame(rect, view.frameViewport());
    };
    const auto picture = [&](ShownFrame& shown) {
        // At the view's scale, as its window's pixels are.
        const double scale = view.devicePixelRatioF();
        QImage image((QSizeF(view.size()) * scale).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::black);
        QPainter painter(&image);
        shown.draw(painter, view.rect());
        return image;
    };
    // What a view with nothing kept shows of `frame`.
    const auto alone = [&](RenderFrame frame) {
        ShownFrame shown(view.terminalFonts());
        shown.take(std::move(frame));
        return picture(shown);
    };
    const struct {
        const char* name;
        std::function<void()> change;
        // The rows painted after the change, and whether the others are kept.
        int first;
        int last;
        bool othersKept;
    } cases[] = {
        {"two lines scrolled in", [&] { view.feed("\r\nnew one\r\nnew two"); }, rows - 2, rows - 1, true},
        {"a font change that keeps the cell",
         [&] {
             TerminalFonts& fonts = view.terminalFonts();
             fonts.setBase(fonts.fonts().normal);
             fonts.measure(view.devicePixelRatioF());
         },
         0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownFrame shown(view.terminalFonts());
        shown.painting(view.terminalFonts());
        shown.take(frameOf(view.rect()));
        const QSizeF cell = view.cellSize();
        c.change();
        ASSERT_EQ(view.cellSize(), cell);
        shown.painting(view.terminalFonts());
        shown.take(frameOf(rowsRect(c.first, c.last)));
        const QImage expected = c.othersKept ? alone(frameOf(view.rect())) : alone(frameOf(rowsRect(c.first, c.last)));
        EXPECT_TRUE(picture(shown) == expected);
    }
}
