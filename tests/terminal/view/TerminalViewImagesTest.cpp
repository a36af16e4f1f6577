#include "terminal/view/TerminalView.hpp"
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/view/TestImages.hpp"

#include "terminal/view/CaretView.hpp"
#include "terminal/view/CategoryLog.hpp"
#include "terminal/view/RecordingViewHost.hpp"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace corvix;

using corvix::testing::pngBase64;
using corvix::testing::solid;

namespace {

struct ImageFixture : ::testing::Test {
    TerminalView view{QRect(0, 0, 800, 480), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};

    void SetUp() override
    {
        view.show();
        QApplication::processEvents();
    }

    Buffer& buffer() { return view.getTerminal().buffer(); }

    // The image strips on absolute line `row`.
    std::vector<const AppleImage*> strips(int row)
    {
        std::vector<const AppleImage*> out;
        if (const auto& images = buffer().lines()[row].images())
            for (const auto& image : *images) out.push_back(dynamic_cast<const AppleImage*>(image.get()));
        return out;
    }

    QImage grab()
    {
        view.updateDisplay(false);
        view.caret()->hide();
        QImage image = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QDir().mkpath("artifacts");
        // Looked at in points, whatever the display's scale: one device pixel of each point.
        return image.scaled(view.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
};

TEST_F(ImageFixture, InlineImageIsCutIntoCellRowStrips)
{
    // 10 cells wide, aspect kept: a 100 x 25 picture becomes 10 cell widths by a quarter of that.
    const QSizeF cell = view.cellSize();
    view.feed("\x1b[3;5H\x1b]1337;File=inline=1;width=10:" + pngBase64(solid(100, 25, Qt::red)) + "\x07");
    const double w = cell.width() * 10;
    const double h = w * 25 / 100;
    const int rows = int(std::ceil(h / cell.height()));
    for (int i = 0; i < rows; i++) {
        const auto lineStrips = strips(buffer().yBase() + 2 + i);
        ASSERT_EQ(lineStrips.size(), 1u) << i;
        EXPECT_EQ(lineStrips[0]->pixelWidth(), int(w));
        EXPECT_EQ(lineStrips[0]->pixelHeight(), int(cell.height()));
        EXPECT_EQ(lineStrips[0]->col(), 4);
        EXPECT_FALSE(lineStrips[0]->kittyIsKitty);
    }
    EXPECT_TRUE(strips(buffer().yBase() + 2 + rows).empty());
    // The cursor ends on the row below the picture, at its start column.
    EXPECT_EQ(buffer().y(), 2 + rows);
    EXPECT_EQ(buffer().x(), 4);

    const QImage shot = grab();
    shot.save("artifacts/inline-image.png");
    const QPoint inside(int(cell.width() * 5), int(cell.height() * 2 + h / 2));
    EXPECT_EQ(shot.pixelColor(inside), QColor(Qt::red));
    // Below the picture, inside its last strip, the strip is clear.
    if (rows * cell.height() > h + 2) {
        EXPECT_NE(shot.pixelColor(inside.x(), int(cell.height() * 2 + h + 1)), QColor(Qt::red));
    }
}

TEST_F(ImageFixture, UndecodableDataPlacesNothing)
{
    view.feed("\x1b]1337;File=inline=1:bm90IGFuIGltYWdl\x07");
    for (int row = 0; row < buffer().lines().count(); row++) EXPECT_TRUE(strips(row).empty());
    EXPECT_EQ(buffer().y(), 0);
}

TEST_F(ImageFixture, SixelWiderThanTheViewFitsItsWidth)
{
    // 1000 pixels wide: wider than the 800-point view, so placed at 100 % of the view's width.
    std::string sixel = "\x1bPq#1;2;100;0;0#1!1000~\x1b\\";
    view.feed(sixel);
    const auto first = strips(buffer().yBase());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->pixelWidth(), view.width());
}

TEST_F(ImageFixture, KittyImageOrderAndOffsets)
{
    const QSizeF cell = view.cellSize();
    // Pictures and offsets in the view's device pixels, the pixels a program is told of.
    const double scale = view.devicePixelRatioF();
    // A blue picture below the text (z -1) and a green one above it (z 0), both over "XXXX".
    view.feed("XXXX\r");
    const std::string blue = pngBase64(solid(int(cell.width() * 4 * scale), int(cell.height() * scale), Qt::blue));
    view.feed("\x1b_Ga=T,f=100,i=1,z=-1,C=1;" + blue + "\x1b\\");
    const std::string green = pngBase64(solid(int(cell.width() * 2 * scale), int(cell.height() * scale), Qt::green));
    // The second sits two cells in, its picture moved 4 device pixels down inside its first cell.
    view.feed("\x1b[1;3H\x1b_Ga=T,f=100,i=2,z=0,Y=4,C=1;" + green + "\x1b\\");
    const QImage shot = grab();
    shot.save("artifacts/kitty-z-order.png");

    // Text shows over the blue picture; the green one covers the text.
    const int midY = int(cell.height() / 2);
    int textPixels = 0;
    for (int x = 0; x < int(cell.width() * 2); x++)
        for (int y = 0; y < int(cell.height()); y++)
            if (shot.pixelColor(x, y).red() > 100) textPixels++;
    EXPECT_GT(textPixels, 5);
    EXPECT_EQ(shot.pixelColor(int(cell.width() * 0.5), 1), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(int(cell.width() * 2.5), midY + int(4 / scale)), QColor(Qt::green));
    // Moved down, not up: the top pixels of its cell are not green.
    EXPECT_NE(shot.pixelColor(int(cell.width() * 2.5), 1), QColor(Qt::green));
}

TEST(TerminalViewImageHelpers, AspectFitAndRgba)
{
    EXPECT_EQ(AppleImage::kittyAspectFitRect(QSizeF(20, 10), QRectF(0, 0, 100, 100)), QRectF(0, 25, 100, 50));
    EXPECT_EQ(AppleImage::kittyAspectFitRect(QSizeF(0, 10), QRectF(1, 2, 3, 4)), QRectF(1, 2, 3, 4));
    const std::vector<uint8_t> rgba{255, 0, 0, 255, 0, 0, 255, 255};
    const std::optional<QImage> image = PictureWorker::rgbaView(rgba, 2, 1);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(image->pixelColor(1, 0), QColor(Qt::blue));
    EXPECT_FALSE(PictureWorker::rgbaView(rgba, 3, 1).has_value());
}

} // namespace

namespace {

TEST_F(ImageFixture, PlaceholderCellsShowTheirPieceOfAVirtualPlacement)
{
    const QSizeF cell = view.cellSize();
    // Image 5: left half red, right half blue, shown through a virtual placement of 2 x 1 cells.
    QImage picture(40, 20, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    QPainter(&picture).fillRect(20, 0, 20, 20, Qt::blue);
    view.feed("\x1b_Ga=T,f=100,i=5,U=1,c=2,r=1,q=2;" + pngBase64(picture) + "\x1b\\");
    // Two placeholder cells naming image 5 by their colour; the second continues the first.
    view.feed("\x1b[38;5;5m\xf4\x8e\xbb\xae\xcc\x85\xcc\x85\xf4\x8e\xbb\xae\x1b[0m");
    const ViewLineInfo info = view.frameBuilder().buildAttributedString(buffer().yBase(), buffer().lines()[buffer().yBase()],
                                                         view.getTerminal().cols);
    ASSERT_EQ(info.kittyPlaceholders.size(), 2u);
    EXPECT_EQ(info.kittyPlaceholders[1].placeholderCol, 1);

    const QImage shot = grab();
    shot.save("artifacts/kitty-placeholders.png");
    const int y = int(cell.height() / 2);
    EXPECT_EQ(shot.pixelColor(int(cell.width() * 0.5), y), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(int(cell.width() * 1.5), y), QColor(Qt::blue));
}

} // namespace

namespace {

TEST_F(ImageFixture, OversizedRequestsAreRefusedWhole)
{
    const QSizeF cell = view.cellSize();
    const std::string png = pngBase64(solid(4, 4, Qt::red));
    // At most 10,000 device pixels a side, and no more strips than lines held.
    const double scale = view.devicePixelRatioF();
    const int widest = int(10000 / (cell.width() * scale));
    const int tallest = std::min(buffer().lines().maxLength(), int(10000 / (cell.height() * scale)));
    struct Case {
        int cols;
        int rows;
        bool placed;
    };
    const Case cases[] = {
        {widest, 1, true}, {widest + 1, 1, false}, {1, tallest, true}, {1, tallest + 1, false}, {10000, 10000, false},
    };
    corvix::testing::CategoryLog log("default");
    for (const Case& c : cases) {
        view.feed("\x1b[H");
        const int x = buffer().x();
        const int y = buffer().y();
        const int linesBefore = buffer().lines().count();
        view.feed("\x1b_Ga=T,f=100,q=2,c=" + std::to_string(c.cols) + ",r=" + std::to_string(c.rows) + ";" + png +
                  "\x1b\\");
        const bool placed = !strips(buffer().yBase()).empty() || buffer().lines().count() != linesBefore;
        EXPECT_EQ(placed, c.placed) << c.cols << " x " << c.rows;
        if (!c.placed) {
            EXPECT_EQ(buffer().x(), x);
            EXPECT_EQ(buffer().y(), y);
        }
        view.feed("\x1b[2J\x1b[3J\x1b_Ga=d,q=2\x1b\\");
    }
    // Refused, it is not drawn, and the log says why (a line a second at most: the first one).
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const auto& line) {
        return line.second.find("pictures were not placed: asked to be drawn past 10000 pixels") != std::string::npos;
    }));
}

TEST_F(ImageFixture, StripsOfAPictureTwoAndAHalfRowsHigh)
{
    const QSizeF cell = view.cellSize();
    const int h = int(cell.height() * 2.5);
    view.feed("\x1b]1337;File=inline=1;width=" + std::to_string(int(cell.width() * 4)) + "px;height=" + std::to_string(h) +
              "px;preserveAspectRatio=0:" + pngBase64(solid(8, 8, Qt::red)) + "\x07");
    for (int i = 0; i < 3; i++) EXPECT_EQ(strips(buffer().yBase() + i).size(), 1u) << i;
    EXPECT_TRUE(strips(buffer().yBase() + 3).empty());
    const QImage shot = grab();
    const int x = int(cell.width());
    EXPECT_EQ(shot.pixelColor(x, int(cell.height() * 2.25)), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(x, int(cell.height() * 2.75)), QColor(Qt::red));
}

TEST_F(ImageFixture, PlacingOnTheBottomRowScrollsOncePerStrip)
{
    const int rows = view.getTerminal().rows;
    view.feed("top\x1b[" + std::to_string(rows) + ";1H");
    const int yBase = buffer().yBase();
    const std::string h = std::to_string(int(view.cellSize().height() * 3)) + "px";
    view.feed("\x1b]1337;File=inline=1;width=20px;height=" + h + ";preserveAspectRatio=0:" + pngBase64(solid(4, 4, Qt::red)) +
              "\x07");
    EXPECT_EQ(buffer().yBase(), yBase + 3);
    EXPECT_EQ(buffer().y(), rows - 1);
    EXPECT_EQ(buffer().x(), 0);
}

TEST_F(ImageFixture, PicturesInTheScrollBackOutliveEraseInDisplay)
{
    // One picture of each kind, scrolled into the scroll-back, then the screen erased (Ctrl+L).
    const int rows = view.getTerminal().rows;
    const std::string png = pngBase64(solid(8, 8, Qt::red));
    const struct {
        const char* name;
        std::string picture;
    } cases[] = {
        {"sixel", "\x1bPq#1;2;100;0;0#1~~~~~~~~\x1b\\"},
        {"inline", "\x1b]1337;File=inline=1;width=2:" + png + "\x07"},
        {"kitty", "\x1b_Ga=T,f=100,c=2,r=1,q=2;" + png + "\x1b\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.feed("\x1b[H\x1b[2J\x1b[3J" + c.picture + "\r\n");
        const int line = buffer().yBase();
        ASSERT_FALSE(strips(line).empty());
        view.feed(std::string(size_t(rows), '\n'));
        ASSERT_LT(line, buffer().yBase());
        view.feed("\x1b[2J");
        EXPECT_FALSE(strips(line).empty());
        // The screen's own pictures go.
        view.feed("\x1b[H" + c.picture + "\x1b[2J");
        EXPECT_TRUE(strips(buffer().yBase()).empty());
    }
}

TEST_F(ImageFixture, PlaceholderIdsFromEitherKindOfColour)
{
    const QSizeF cell = view.cellSize();
    // Image 200 is red, image 0x0102C8 green: each named by its placeholders' foreground, a
    // palette index or a 24-bit colour.
    view.feed("\x1b_Ga=T,f=100,i=200,U=1,c=1,r=1,q=2;" + pngBase64(solid(20, 20, Qt::red)) + "\x1b\\");
    view.feed("\x1b_Ga=T,f=100,i=66248,U=1,c=1,r=1,q=2;" + pngBase64(solid(20, 20, Qt::green)) + "\x1b\\");
    view.feed("\x1b[H\x1b[38;5;200m\xf4\x8e\xbb\xae\xcc\x85\xcc\x85\x1b[0m");
    view.feed("\x1b[38:5:200m\xf4\x8e\xbb\xae\xcc\x85\xcc\x85\x1b[0m");
    view.feed("\x1b[38;2;1;2;200m\xf4\x8e\xbb\xae\xcc\x85\xcc\x85\x1b[0m");
    const QImage shot = grab();
    const int y = int(cell.height() / 2);
    EXPECT_EQ(shot.pixelColor(int(cell.width() * 0.5), y), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(int(cell.width() * 1.5), y), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(int(cell.width() * 2.5), y), QColor(Qt::green));
}

TEST_F(ImageFixture, CroppedPlacementMovesTheCursorOverTheCrop)
{
    const double scale = view.devicePixelRatioF();
    const QSizeF cell = view.cellSize() * scale;
    // Pictures of `cols` cells by `rows` of pixels, their right half shown: half the columns on.
    // The larger one is decoded apart from the parse, as a large transfer is.
    for (const auto& [cols, rows] : {std::pair{4, 1}, std::pair{60, 8}}) {
        SCOPED_TRACE(cols);
        const int w = int(cell.width()) * cols;
        const int h = int(cell.height()) * rows;
        const std::string pixels(size_t(w) * h * 4, '\xff');
        view.feed("\x1b[H\x1b[2J\x1b[2;3H\x1b_Ga=T,f=32,q=2,s=" + std::to_string(w) + ",v=" + std::to_string(h) +
                  ",x=" + std::to_string(w / 2) + ",y=0,w=" + std::to_string(w / 2) + ",h=" + std::to_string(h) + ";" +
                  QByteArray::fromStdString(pixels).toBase64().toStdString() + "\x1b\\");
        EXPECT_EQ(buffer().x(), std::min(2 + cols / 2, view.getTerminal().cols - 1));
        EXPECT_EQ(buffer().y(), 1 + rows);
    }
}

TEST_F(ImageFixture, KittyPlacementLeavesTheCursorRightOfTheImage)
{
    view.feed("\x1b[2;3H\x1b_Ga=T,f=100,c=3,r=2,q=2;" + pngBase64(solid(8, 8, Qt::red)) + "\x1b\\");
    EXPECT_EQ(buffer().x(), 2 + 3);
    EXPECT_EQ(buffer().y(), 1 + 2);
}

} // namespace

TEST_F(ImageFixture, InlineImagesDecodedPerDeliverySliceStayWithinTheBudget)
{
    // Output delivered in slices: past the pixel budget (the slice's first image always decodes)
    // the feed stops before the next inline image, which waits for the next slice. The text, the
    // pictures and the cursor end where one whole feed puts them; data that does not decode
    // stops nothing and moves nothing.
    const auto image = [](int side, QColor color) {
        return "\x1b]1337;File=inline=1;width=6;height=2;preserveAspectRatio=0:" + pngBase64(solid(side, side, color)) +
               "\x07";
    };
    const std::string undecodable = "\x1b]1337;File=inline=1:bm90IGFuIGltYWdl\x07";
    std::string smallImages;
    for (int i = 0; i < 10; i++) smallImages += image(100, Qt::blue) + "s";
    const struct {
        const char* name;
        std::string output;
        int slices;
        int64_t largestImagePixels;
    } cases[] = {
        {"two images of the budget, then a small one",
         "a" + image(2000, Qt::red) + "b" + image(2000, Qt::green) + "c" + image(100, Qt::blue) + "d" + undecodable + "e", 3,
         2000 * 2000},
        // Past the share on its own: decoded all the same, as the first of its slice.
        {"an image past the budget first, then a small one",
         "a" + image(2100, Qt::red) + "b" + image(100, Qt::blue) + "c", 2, 2100 * 2100},
        {"small images together", "a" + smallImages + "b", 1, 100 * 100},
        {"undecodable data between text", "a" + undecodable + "b" + undecodable + "c", 1, 0},
    };
    const auto strips = [](TerminalView& v) {
        std::vector<size_t> perLine;
        auto& lines = v.getTerminal().buffer().lines();
        for (int row = 0; row < lines.count(); row++)
            perLine.push_back(lines[row].images() ? lines[row].images()->size() : 0);
        return perLine;
    };
    const auto text = [](TerminalView& v) {
        return v.getTerminal().getText(Position{0, 0}, Position{v.getTerminal().cols, v.getTerminal().rows - 1});
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalView whole{QRect(0, 0, 800, 480), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};
        whole.feed(c.output);
        TerminalView sliced{QRect(0, 0, 800, 480), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};
        std::string_view rest = c.output;
        int slices = 0;
        size_t placed = 0;
        while (!rest.empty() && slices < 100) {
            slices++;
            const size_t taken = sliced.session().feedSlice([&] { sliced.feed(rest); }, rest.size());
            rest.remove_prefix(taken);
            // Pixels decoded in this slice: the budget, or one image past it.
            const size_t nowPlaced = sliced.getTerminal().lineImageBudget().chargeCount();
            const int64_t decoded = int64_t(nowPlaced - placed) * c.largestImagePixels;
            EXPECT_LE(decoded, std::max(OutputFlow::kImagePixelsPerSlice, c.largestImagePixels)) << "slice " << slices;
            placed = nowPlaced;
        }
        EXPECT_EQ(slices, c.slices);
        EXPECT_EQ(sliced.getTerminal().getCursorLocation(), whole.getTerminal().getCursorLocation());
        EXPECT_EQ(text(sliced), text(whole));
        EXPECT_EQ(strips(sliced), strips(whole));
        EXPECT_EQ(sliced.getTerminal().lineImageBudget().chargeCount(), whole.getTerminal().lineImageBudget().chargeCount());
    }
}

TEST(KittyTransferSlices, DecodedAfterTheSliceItEndsAndAnsweredInOrder)
{
    // A large compressed Kitty image in the protocol's chunks, in one command or in a file, between
    // text and a status report: every chunk that inflates ends its slice and is decoded after it
    // (as the parser thread does with the lock given back), so that no slice makes more than the
    // bound of locked work; the image is stored only once the last is decoded after its slice,
    // and the image, the replies in their order and the text end as one whole feed leaves them.
    constexpr int kSide = 3000;
    QByteArray rgba(qsizetype(kSide) * kSide * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < rgba.size(); i++) rgba[i] = char(i % 4 == 3 ? 255 : (i / 4 * 7 / kSide) & 0xff);
    const QByteArray text = qCompress(rgba, 1).mid(4).toBase64(); // qCompress puts the length first
    std::string chunked;
    int chunks = 0;
    for (qsizetype at = 0; at < text.size(); at += 4096, chunks++) {
        chunked += at == 0 ? "\x1b_Ga=t,i=3,f=32,o=z,s=3000,v=3000," : "\x1b_G";
        chunked += at + 4096 < text.size() ? "m=1;" : "m=0;";
        chunked += text.mid(at, 4096).toStdString();
        chunked += "\x1b\\";
    }
    const std::string oneCommand = "\x1b_Ga=t,i=3,f=32,o=z,s=3000,v=3000;" + text.toStdString() + "\x1b\\";
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QByteArray::fromBase64(text));
    file.flush();
    const std::string fromFile = "\x1b_Ga=t,i=3,f=32,o=z,s=3000,v=3000,t=f;" +
                                 QFile::encodeName(file.fileName()).toBase64().toStdString() + "\x1b\\";
    // After the image: a status report, and a compressed transfer that does not inflate.
    const std::string after = "\x1b[5n\x1b_Ga=t,i=4,f=32,o=z,s=1,v=1;AAAAAAAA\x1b\\done";
    const auto run = [&](TerminalView& v, const std::string& output, bool sliced) {
        corvix::testing::RecordingViewHost replies;
        v.terminalDelegate = &replies;
        const auto& state = v.getTerminal().kittyGraphicsState();
        std::string_view rest = output;
        int slices = 0;
        while (!rest.empty() && slices < 1000) {
            slices++;
            const uint64_t madeBefore = state.pending ? state.pending->bytesMade() : 0;
            size_t taken = rest.size();
            if (!sliced) {
                v.feed(rest);
                rest.remove_prefix(taken);
                continue;
            }
            const bool storedBefore = state.imagesById.contains(3);
            taken = v.session().feedSlice([&] { v.feed(rest); }, rest.size());
            const uint64_t made = (state.pending ? state.pending->bytesMade() : madeBefore) - madeBefore;
            EXPECT_LE(made, OutputFlow::kLockedWorkBytes) << slices;
            EXPECT_EQ(state.imagesById.contains(3), storedBefore) << "stored within slice " << slices;
            v.session().placeTakenPicture([&] { return v.session().lock(); }, {});
            rest.remove_prefix(taken);
        }
        v.terminalDelegate = nullptr;
        return std::pair{slices, replies.sent};
    };
    for (const std::string* output : {static_cast<const std::string*>(&chunked), &oneCommand, &fromFile}) {
        SCOPED_TRACE(output == &chunked ? "chunks" : output == &oneCommand ? "one command" : "a file");
        const std::string withText = *output + after;
        TerminalView whole{QRect(0, 0, 800, 480), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};
        TerminalView sliced{QRect(0, 0, 800, 480), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};
        const auto [wholeSlices, wholeReplies] = run(whole, withText, false);
        const auto [slices, replies] = run(sliced, withText, true);
        EXPECT_EQ(wholeSlices, 1);
        // A slice a chunk, and the text after them.
        EXPECT_GE(slices, (output == &chunked ? chunks : 1) + 1);
        EXPECT_EQ(replies, wholeReplies);
        EXPECT_EQ(replies, "\x1b_Gi=3;OK\x1b\\\x1b[0n\x1b_Gi=4;EINVAL: bad payload\x1b\\");
        const auto& stored = sliced.getTerminal().kittyGraphicsState().imagesById;
        ASSERT_TRUE(stored.contains(3));
        EXPECT_TRUE(stored.at(3).bytes->read()->bytes ==
                    whole.getTerminal().kittyGraphicsState().imagesById.at(3).bytes->read()->bytes);
        EXPECT_EQ(sliced.getTerminal().getCursorLocation(), whole.getTerminal().getCursorLocation());
        EXPECT_EQ(sliced.getTerminal().getText(Position{0, 0}, Position{10, 0}), "done");
    }
}
