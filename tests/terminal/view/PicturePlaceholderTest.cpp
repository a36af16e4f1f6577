// A picture's place shows from the frame it is placed in: faintly while its decode is on its way,
// with an outline and a cross once it is known never to draw (its pixels do not decode, its bytes
// went), and the picture itself once decoded. Nothing of it shows outside its place.
#include "tests/support/Patience.hpp"
#include "terminal/view/TerminalView.hpp"

#include "terminal/pictures/AppleImage.hpp"
#include "terminal/pictures/PictureCache.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/render/PicturePlaceholder.hpp"
#include "terminal/view/PainterRenderer.hpp"
#include "terminal/view/TestImages.hpp"
#include "terminal/view/WorkersHeld.hpp"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace corvix;

using corvix::testing::brokenPngBytes;
using corvix::testing::kittyPlaceholderCells;
using corvix::testing::pngBase64;
using corvix::testing::solid;
using corvix::testing::ArrivalCountingView;
using corvix::testing::kDecodedOnWorkers;
using corvix::testing::WorkersHeld;

namespace {

// The pieces of places a frame shows with no picture in them.
std::vector<RenderImage> places(const RenderFrame& frame)
{
    std::vector<RenderImage> out;
    for (const RenderRow& row : frame.rows)
        for (const auto* list : {&row.imagesBelow, &row.imagesAbove, &row.otherImages, &row.placeholders})
            for (const RenderImage& piece : *list)
                if (!piece.picture) out.push_back(piece);
    return out;
}

// An inline picture of `cols` x `rows` cells, stretched to them.
std::string inlinePicture(const std::string& base64, int cols, int rows)
{
    return "\x1b]1337;File=inline=1;width=" + std::to_string(cols) + ";height=" + std::to_string(rows) +
           ";preserveAspectRatio=0:" + base64 + "\x07";
}

struct PicturePlaceFixture : ::testing::Test {
    ArrivalCountingView view{QRect(0, 0, 640, 400), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};

    RenderFrame frame() { return view.frameBuilder().frame(view.rect(), view.frameViewport()); }
    QSizeF cell() { return view.cellSize(); }

    // The frame as the QPainter renderer draws it, in device pixels.
    QImage painted(const RenderFrame& frame)
    {
        const double scale = frame.devicePixelRatio;
        QImage image(QSize(frame.viewWidth, frame.viewHeight) * scale, QImage::Format_RGB32);
        image.setDevicePixelRatio(scale);
        QPainter painter(&image);
        PainterRenderer renderer(view.terminalFonts());
        renderer.setPainter(&painter);
        renderer.render(frame);
        return image;
    }

    // The place of a picture laid out on cells `cols` x `rows` from column `col` of screen row `row`.
    QRectF cellsRect(int col, int row, int cols, int rows)
    {
        return QRectF(cell().width() * col, cell().height() * row, cell().width() * cols, cell().height() * rows);
    }
};

// The device pixels a rectangle of points covers, its edges rounded as both renderers round them.
QRect devicePixels(const QRectF& rect, double scale)
{
    const auto px = [scale](double v) { return int(std::lround(v * scale)); };
    return QRect(QPoint(px(rect.left()), px(rect.top())), QPoint(px(rect.right()) - 1, px(rect.bottom()) - 1));
}

// The first and last x of row `y` of `image` in `colour`; (-1, -1) when none is.
std::pair<int, int> span(const QImage& image, int y, const QColor& colour)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); x++) {
        if (image.pixelColor(x, y) != colour) continue;
        if (first < 0) first = x;
        last = x;
    }
    return {first, last};
}

} // namespace

TEST_F(PicturePlaceFixture, APicturesPlaceShowsUntilItsDecodeArrivesAndNothingOutsideIt)
{
    WorkersHeld held;
    view.feed("\x1b[2;3H" + inlinePicture(pngBase64(solid(kDecodedOnWorkers, kDecodedOnWorkers, QColor(0, 160, 90))), 10, 4));
    const RenderFrame coming = frame();
    const QRectF place = cellsRect(2, 1, 10, 4);
    const std::vector<RenderImage> pieces = places(coming);
    ASSERT_EQ(pieces.size(), 4u) << "a strip a row";
    for (size_t i = 0; i < pieces.size(); i++) {
        EXPECT_EQ(pieces[i].target, place) << i;
        EXPECT_FALSE(pieces[i].refused) << i;
    }

    const QImage shot = painted(coming);
    const QColor tint = PicturePlaceholder::tint(coming.foreground, coming.background);
    const QRect pixels = devicePixels(place, coming.devicePixelRatio);
    // Across its middle and down its centre: the tint from edge to edge, the background beyond.
    EXPECT_EQ(span(shot, pixels.center().y(), tint), std::pair(pixels.left(), pixels.right()));
    const QImage column = shot.transformed(QTransform().rotate(90)).mirrored(true, false);
    EXPECT_EQ(span(column, pixels.center().x(), tint), std::pair(pixels.top(), pixels.bottom()));
    for (const QPoint outside : {QPoint(pixels.left() - 1, pixels.center().y()), QPoint(pixels.right() + 1, pixels.center().y()),
                                 QPoint(pixels.center().x(), pixels.top() - 1), QPoint(pixels.center().x(), pixels.bottom() + 1)})
        EXPECT_EQ(shot.pixelColor(outside).rgb(), coming.background.rgb()) << outside.x() << ", " << outside.y();

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.arrivals > 0; }, kChildPatienceMs));
    const RenderFrame decoded = frame();
    EXPECT_TRUE(places(decoded).empty());
    EXPECT_EQ(painted(decoded).pixelColor(pixels.center()), QColor(0, 160, 90));
}

// Every kind of picture that can never be drawn shows its place refused, in each piece of it, and
// the view is told when that is learnt off the GUI thread, as it is told of a picture arriving.
TEST_F(PicturePlaceFixture, APictureThatNeverDrawsShowsItsPlaceRefused)
{
    const auto broken = [](int side) {
        const std::vector<uint8_t> png = brokenPngBytes(side, side);
        return Base64::encode(png);
    };
    struct Case {
        const char* name;
        std::string output;
        // Where it lies, and in how many pieces.
        QRectF place;
        size_t pieces;
        // Learnt on the workers: the view is told.
        bool told;
    };
    const Case cases[] = {
        {"a large inline PNG whose pixels do not decode", "\x1b[2;3H" + inlinePicture(broken(kDecodedOnWorkers), 10, 4),
         cellsRect(2, 1, 10, 4), 4, true},
        {"a small inline PNG whose pixels do not decode", "\x1b[2;3H" + inlinePicture(broken(40), 6, 2),
         cellsRect(2, 1, 6, 2), 2, false},
        {"placeholder cells of a large stored image that does not decode", kittyPlaceholderCells(broken(kDecodedOnWorkers), 9, 4, 2),
         cellsRect(0, 1, 4, 2), 8, true},
        {"placeholder cells of a small stored image that does not decode", kittyPlaceholderCells(broken(40), 9, 4, 2),
         cellsRect(0, 1, 4, 2), 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.feed("\x1b" "c");
        const int arrivals = view.arrivals;
        view.feed(c.output);
        frame();
        if (c.told) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return view.arrivals > arrivals; }, kChildPatienceMs));
        }
        const RenderFrame refused = frame();
        const std::vector<RenderImage> pieces = places(refused);
        ASSERT_EQ(pieces.size(), c.pieces);
        // A square picture in a box of another shape keeps its shape where asked to, centred.
        const QRectF place = pieces[0].target;
        EXPECT_TRUE(c.place.contains(place.adjusted(1e-6, 1e-6, -1e-6, -1e-6)));
        for (const RenderImage& piece : pieces) {
            EXPECT_TRUE(piece.refused);
            EXPECT_EQ(piece.target, place);
        }

        const QImage shot = painted(refused);
        const double scale = refused.devicePixelRatio;
        const QColor ink = PicturePlaceholder::lines(refused.foreground, refused.background);
        const QColor tint = PicturePlaceholder::tint(refused.foreground, refused.background);
        const QRect pixels = devicePixels(place, scale);
        // The outline on its edges, the cross through its centre, the tint between.
        EXPECT_EQ(shot.pixelColor(pixels.center().x(), pixels.top()), ink);
        EXPECT_EQ(shot.pixelColor(pixels.left(), pixels.center().y()), ink);
        EXPECT_EQ(shot.pixelColor(pixels.right(), pixels.center().y()), ink);
        EXPECT_EQ(shot.pixelColor(pixels.center().x(), pixels.bottom()), ink);
        EXPECT_EQ(shot.pixelColor(pixels.center()), ink);
        EXPECT_EQ(shot.pixelColor(pixels.left() + pixels.width() / 4, pixels.center().y()), tint);
        EXPECT_EQ(shot.pixelColor(pixels.right() + 1, pixels.center().y()).rgb(), refused.background.rgb());
    }
}

// A picture whose bytes went for good (the spill file had no room) is known refused at once from
// its bytes' state: nothing is decoded, no worker is asked, and frames from then on ask nothing.
TEST(PicturePlace, APictureWhoseBytesWentIsRefusedWithoutADecode)
{
    // No disk for the spill file (a file where its folder would go), and room for one picture's
    // bytes.
    const std::filesystem::path blocked =
        std::filesystem::temp_directory_path() / ("corvix-no-spill-" + std::to_string(::getpid()));
    std::ofstream(blocked) << "a file where the folder would go";
    PictureStore memory(1024, PictureStore::kSpilledBytes, PictureSpill::Disk{(blocked / "cache").string(), nullptr});
    int decodes = 0;
    const auto gone = StripPicture::fromEncoded(QSize(16, 16), std::make_shared<const QByteArray>(1024, 'a'),
                                                [&](std::shared_ptr<const QByteArray>) -> std::optional<QImage> {
                                                    decodes++;
                                                    return solid(16, 16, Qt::red);
                                                },
                                                memory);
    const auto newer = StripPicture::fromEncoded(QSize(16, 16), std::make_shared<const QByteArray>(1024, 'b'), {}, memory);
    memory.settle();
    ASSERT_TRUE(gone->lost());
    ASSERT_FALSE(newer->lost());

    PictureCache view(memory);
    EXPECT_FALSE(view.stripPicture(gone, QRectF(0, 0, 16, 16), 100, 1));
    EXPECT_TRUE(gone->undecodable());
    EXPECT_EQ(view.converting(), 0u);
    EXPECT_EQ(decodes, 0);
    std::filesystem::remove(blocked);
}
