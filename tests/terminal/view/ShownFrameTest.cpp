// The last picture a view painted lets go of the pictures of the rows it replaces, and of a frame
// no paint drew, off the GUI thread: the last hold of a large picture is often one of these, and
// freeing it there cost the window seconds on a busy machine.
#include "terminal/view/ShownFrame.hpp"

#include "terminal/pictures/PictureRelease.hpp"

#include <QFont>

#include <gtest/gtest.h>

#include <atomic>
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
