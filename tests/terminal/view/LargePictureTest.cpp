// Large pictures are converted off the GUI thread: frames built meanwhile go on without them, and
// the picture shows from the frame after it arrives, as the conversion on the spot would show it.
#include "tests/support/Patience.hpp"
#include "terminal/view/TerminalView.hpp"

#include "terminal/pictures/AppleImage.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/pictures/WholePicture.hpp"
#include "terminal/view/TestImages.hpp"
#include "terminal/view/WorkersHeld.hpp"
#include "tests/EventLoopMarker.hpp"

#include <QApplication>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace corvix;

using corvix::testing::kittyPlaceholderCells;
using corvix::testing::pngBase64;
using corvix::testing::pngBytes;
using corvix::testing::solid;
using corvix::testing::ArrivalCountingView;
using corvix::testing::kDecodedOnWorkers;
using corvix::testing::WorkersHeld;

namespace {

// The pieces of pictures a frame draws (`drawn`), or of the places of those it has nothing of yet.
std::vector<RenderImage> pieces(const RenderFrame& frame, bool drawn)
{
    std::vector<RenderImage> out;
    for (const RenderRow& row : frame.rows)
        for (const auto* list : {&row.imagesBelow, &row.imagesAbove, &row.otherImages, &row.placeholders})
            for (const RenderImage& piece : *list)
                if (bool(piece.picture) == drawn) out.push_back(piece);
    return out;
}

std::vector<RenderImage> shownPictures(const RenderFrame& frame)
{
    return pieces(frame, true);
}

std::vector<RenderImage> waitingPlaces(const RenderFrame& frame)
{
    return pieces(frame, false);
}

struct LargePictureFixture : ::testing::Test {
    ArrivalCountingView view{QRect(0, 0, 800, 600), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};

    PictureCache& pictures() { return view.frameBuilder().pictures(); }
    RenderFrame frame() { return view.frameBuilder().frame(view.rect(), view.frameViewport()); }
    Buffer& buffer() { return view.getTerminal().buffer(); }

    // The image strips on screen row `row`.
    std::vector<const AppleImage*> strips(int row)
    {
        std::vector<const AppleImage*> out;
        if (const auto& images = buffer().lines()[buffer().yBase() + row].images())
            for (const auto& image : *images) out.push_back(dynamic_cast<const AppleImage*>(image.get()));
        return out;
    }
};

TEST_F(LargePictureFixture, APlaceholderPictureShowsFromTheFrameAfterItArrivesAndNoFrameWaitsForIt)
{
    const QImage picture = solid(kDecodedOnWorkers, kDecodedOnWorkers, QColor(0, 204, 153));
    view.feed(kittyPlaceholderCells(pngBase64(picture), 9, 4, 2));

    // The frame right after the image came: the cells without the picture, its place shown as
    // coming in each, its conversion under way. Frames meanwhile do not start it again.
    const RenderFrame coming = frame();
    EXPECT_TRUE(shownPictures(coming).empty());
    const std::vector<RenderImage> places = waitingPlaces(coming);
    ASSERT_EQ(places.size(), 8u);
    for (const RenderImage& place : places) {
        EXPECT_FALSE(place.refused);
        EXPECT_EQ(place.target, places[0].target) << "one place, the picture's, in every cell";
    }
    EXPECT_EQ(pictures().converting(), 1u);
    EXPECT_TRUE(shownPictures(frame()).empty());
    EXPECT_EQ(pictures().converting(), 1u);
    EXPECT_EQ(view.arrivals, 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures().converting() == 0; }, kChildPatienceMs));
    EXPECT_EQ(view.arrivals, 1) << "the view is told, and draws its rows again";
    const std::vector<RenderImage> shown = shownPictures(frame());
    ASSERT_EQ(shown.size(), 8u);
    // As converting it on the spot gives it.
    const QImage expected = *PictureCache::convert(*view.getTerminal().kittyGraphicsState().imagesById.at(9).bytes->read(),
                                                   shown[0].picture->size());
    EXPECT_EQ(*shown[0].picture, expected);
    for (const RenderImage& piece : shown) EXPECT_EQ(piece.picture, shown[0].picture);
    EXPECT_EQ(pictures().conversions(), 1u);
}

TEST_F(LargePictureFixture, PlacedPicturesTakeTheirRowsAtOnceAndTheirPixelsWhenDecoded)
{
    const QImage picture = solid(kDecodedOnWorkers, kDecodedOnWorkers, QColor(200, 40, 40));
    std::vector<uint8_t> rgba(size_t(kDecodedOnWorkers) * kDecodedOnWorkers * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;
        rgba[i + 1] = 40;
        rgba[i + 2] = 40;
        rgba[i + 3] = 255;
    }
    // Sixel: 780 x 348 pixels (whole bands of six), within the view's width, in percent colours
    // (78 % is 198).
    std::string sixel = "\x1bPq#1;2;78;16;16";
    for (int band = 0; band < 58; band++) sixel += (band ? "-#1!" : "#1!") + std::string("780~");
    sixel += "\x1b\\";
    const int sixelRows = int(std::ceil(348 / view.devicePixelRatioF() / view.cellSize().height()));
    const std::string side = std::to_string(kDecodedOnWorkers);
    struct Case {
        const char* name;
        std::string output;
        int rows;
        QColor colour;
    };
    const QColor red(200, 40, 40);
    const Case cases[] = {
        {"OSC 1337 PNG",
         "\x1b]1337;File=inline=1;width=10;height=4;preserveAspectRatio=0:" + pngBase64(picture) + "\x07", 4, red},
        {"Kitty PNG", "\x1b_Ga=T,f=100,c=10,r=4,q=2;" + pngBase64(picture) + "\x1b\\", 4, red},
        {"Kitty RGBA", "\x1b_Ga=T,f=32,s=" + side + ",v=" + side + ",c=10,r=4,q=2;" + Base64::encode(rgba) + "\x1b\\", 4,
         red},
        {"Sixel", sixel, sixelRows, QColor(198, 40, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.feed("\x1b" "c\x1b[2;3H");
        const int arrivals = view.arrivals;
        view.feed(c.output);
        // The rows are taken at once, from the size in the picture's header.
        for (int r = 0; r < c.rows; r++) {
            const std::vector<const AppleImage*> row = strips(1 + r);
            ASSERT_EQ(row.size(), 1u) << r;
            EXPECT_EQ(row[0]->col(), 2);
            EXPECT_EQ(row[0]->picture(), nullptr) << "not decoded on the GUI thread";
        }
        EXPECT_TRUE(strips(1 + c.rows).empty());
        const RenderFrame coming = frame();
        EXPECT_TRUE(shownPictures(coming).empty());
        // Its place shows at once, a strip a row, and none of it refused.
        EXPECT_EQ(waitingPlaces(coming).size(), size_t(c.rows));
        for (const RenderImage& place : waitingPlaces(coming)) EXPECT_FALSE(place.refused);

        ASSERT_TRUE(QTest::qWaitFor([&] { return strips(1)[0]->picture() != nullptr; }, kChildPatienceMs));
        EXPECT_EQ(view.arrivals, arrivals + 1);
        const QImage& decoded = *strips(1)[0]->picture();
        EXPECT_EQ(decoded.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(decoded.pixelColor(decoded.width() / 2, decoded.height() / 2), c.colour);
        // Kept no larger than it is shown.
        EXPECT_LE(decoded.width(), std::ceil((strips(1)[0]->pixelWidth() + 1) * view.devicePixelRatioF()));
        for (int r = 1; r < c.rows; r++) EXPECT_EQ(strips(1 + r)[0]->picture(), strips(1)[0]->picture()) << r;
        const RenderFrame decodedFrame = frame();
        EXPECT_EQ(shownPictures(decodedFrame).size(), size_t(c.rows));
        EXPECT_TRUE(waitingPlaces(decodedFrame).empty());
    }
}

TEST_F(LargePictureFixture, AnInlinePictureDecodedLaterIsPlacedAsOneDecodedOnTheSpot)
{
    // The same picture placed by the view's own insertion, decoded beforehand, in a second view.
    const QImage picture = solid(2 * kDecodedOnWorkers, kDecodedOnWorkers, QColor(20, 90, 220));
    view.feed("\x1b[3;5H\x1b]1337;File=inline=1;width=12:" + pngBase64(picture) + "\x07");
    TerminalView reference{QRect(0, 0, 800, 600), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};
    reference.feed("\x1b[3;5H");
    const QByteArray png(reinterpret_cast<const char*>(pngBytes(picture).data()), qsizetype(pngBytes(picture).size()));
    const QImage decoded = QImage::fromData(png).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_TRUE(reference.insertImage(decoded, {ImageSizeRequest::Kind::cells, 12}, {}, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.arrivals == 1; }, kChildPatienceMs));

    const RenderFrame late = frame();
    const RenderFrame spot = reference.frameBuilder().frame(reference.rect(), reference.frameViewport());
    const std::vector<RenderImage> shown = shownPictures(late), expected = shownPictures(spot);
    ASSERT_EQ(shown.size(), expected.size());
    ASSERT_FALSE(shown.empty());
    for (size_t i = 0; i < shown.size(); i++) {
        EXPECT_EQ(shown[i].target, expected[i].target) << i;
        EXPECT_EQ(shown[i].clip, expected[i].clip) << i;
        EXPECT_EQ(*shown[i].picture, *expected[i].picture) << i;
    }
    EXPECT_EQ(buffer().x(), reference.getTerminal().buffer().x());
    EXPECT_EQ(buffer().y(), reference.getTerminal().buffer().y());
}

TEST_F(LargePictureFixture, AResultForAnImageReplacedMeanwhileIsDropped)
{
    view.feed(kittyPlaceholderCells(pngBase64(solid(kDecodedOnWorkers, kDecodedOnWorkers, Qt::red)), 9, 4, 2));
    EXPECT_TRUE(shownPictures(frame()).empty());
    // Image 9 sent again, blue, while the red one converts: frames ask for the blue one only.
    view.feed("\x1b_Ga=t,f=100,i=9,q=2;" + pngBase64(solid(kDecodedOnWorkers, kDecodedOnWorkers, Qt::blue)) + "\x1b\\");
    EXPECT_TRUE(shownPictures(frame()).empty());
    PictureWorker::waitForWorkers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures().converting() == 0; }, kChildPatienceMs));

    EXPECT_EQ(view.arrivals, 1) << "the red picture came back to nothing";
    EXPECT_EQ(pictures().size(), 1u);
    EXPECT_EQ(pictures().conversions(), 1u);
    const std::vector<RenderImage> shown = shownPictures(frame());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].picture->pixelColor(1, 1), QColor(Qt::blue));
}

TEST_F(LargePictureFixture, AConversionLetGoOfBeforeItBeganIsSkippedAndAskedForAgain)
{
    // Both workers held busy, so that the conversions below wait their turn.
    WorkersHeld hold;

    const std::string output = kittyPlaceholderCells(pngBase64(solid(kDecodedOnWorkers, kDecodedOnWorkers, Qt::blue)), 9, 4, 2);
    view.feed(output);
    EXPECT_TRUE(shownPictures(frame()).empty());
    // The cells' lines erased: a frame no longer asks for the picture, and its conversion is let go of.
    view.feed("\x1b[2;1H\x1b[2K\x1b[3;1H\x1b[2K");
    frame();
    EXPECT_EQ(pictures().converting(), 0u);
    // The same cells again (the image as it was): asked for again at the same size.
    view.feed(output.substr(output.find("\x1b\\") + 2));
    frame();
    EXPECT_EQ(pictures().converting(), 1u);

    hold.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures().converting() == 0; }, kChildPatienceMs));
    PictureWorker::waitForWorkers();
    EXPECT_EQ(view.arrivals, 1);
    EXPECT_EQ(pictures().conversions(), 1u);
    // The first conversion was skipped by its worker, not run and dropped.
    EXPECT_EQ(pictures().conversionsRun(), 1u);
    const std::vector<RenderImage> shown = shownPictures(frame());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].picture->pixelColor(1, 1), QColor(Qt::blue));
}

TEST_F(LargePictureFixture, WhileAPictureConvertsAtANewSizeFramesShowTheOldSizeThenTheNew)
{
    view.feed(kittyPlaceholderCells(pngBase64(solid(kDecodedOnWorkers, kDecodedOnWorkers, Qt::blue)), 9, 4, 2));
    frame();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures().converting() == 0; }, kChildPatienceMs));
    const std::vector<RenderImage> before = shownPictures(frame());
    ASSERT_FALSE(before.empty());
    const QSize oldSize = before[0].picture->size();

    // A larger font: the cells, and the size the picture is wanted at, grow.
    WorkersHeld hold;
    view.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 16));
    view.resetFont();
    for (int i = 0; i < 2; i++) {
        const std::vector<RenderImage> meanwhile = shownPictures(frame());
        EXPECT_EQ(pictures().converting(), 1u);
        ASSERT_EQ(meanwhile.size(), before.size());
        EXPECT_EQ(meanwhile[0].picture->size(), oldSize);
        EXPECT_NE(meanwhile[0].target, before[0].target);
    }

    hold.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures().converting() == 0; }, kChildPatienceMs));
    const std::vector<RenderImage> after = shownPictures(frame());
    ASSERT_FALSE(after.empty());
    EXPECT_GT(after[0].picture->width(), oldSize.width());
    EXPECT_EQ(after[0].picture->size(), (after[0].target.size() * view.devicePixelRatioF()).toSize());
}

// Cells change shape with the font: a picture keeps its own, within its cells, at every size.
TEST_F(LargePictureFixture, APictureKeepsItsShapeAtEveryFontSize)
{
    view.feed("\x1b]1337;File=inline=1;width=10:" + pngBase64(solid(200, 100, Qt::red)) + "\x07");
    for (int points : {11, 12, 16, 7, 11}) {
        SCOPED_TRACE(points);
        view.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), points));
        view.resetFont();
        const std::vector<RenderImage> shown = shownPictures(frame());
        ASSERT_FALSE(shown.empty());
        const QRectF target = shown[0].target;
        EXPECT_NEAR(target.width() / target.height(), 2.0, 0.01);
        // Within its cells: ten columns wide at most, from its first.
        EXPECT_LE(target.width(), view.cellSize().width() * 10 + 1e-6);
    }
}

TEST_F(LargePictureFixture, StripsGoneBeforeTheirPictureArrivesLetItGo)
{
    view.feed("\x1b]1337;File=inline=1;width=10:" + pngBase64(solid(kDecodedOnWorkers, kDecodedOnWorkers, Qt::red)) + "\x07");
    ASSERT_FALSE(strips(0).empty());
    // A full reset erases every line, and with them the strips.
    view.feed("\x1b" "c");
    PictureWorker::waitForWorkers();
    // Whatever the workers handed back has come through the event loop.
    ASSERT_TRUE(waitForEventsDueWithin(0));
    EXPECT_EQ(view.arrivals, 0);
    EXPECT_TRUE(shownPictures(frame()).empty());
}

TEST_F(LargePictureFixture, PlacementsCroppingAStoredPictureDecodeItOnceEachShowingItsPart)
{
    // Four quarters of distinct colours; eight placements, two of each quarter. The terminal's
    // thread decodes nothing: the workers decode the stored picture once for all of them.
    QImage picture(2 * kDecodedOnWorkers, 2 * kDecodedOnWorkers, QImage::Format_RGB32);
    const QColor quarters[] = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200), QColor(200, 200, 40)};
    for (int q = 0; q < 4; q++) {
        for (int y = 0; y < kDecodedOnWorkers; y++)
            for (int x = 0; x < kDecodedOnWorkers; x++)
                picture.setPixelColor((q % 2) * kDecodedOnWorkers + x, (q / 2) * kDecodedOnWorkers + y, quarters[q]);
    }
    const uint64_t decodesBefore = WholePicture::decodesInAll();
    WorkersHeld held;
    view.feed("\x1b_Ga=t,f=100,i=5,q=2;" + pngBase64(picture) + "\x1b\\");
    const std::string side = std::to_string(kDecodedOnWorkers);
    for (int p = 0; p < 8; p++) {
        const int q = p % 4;
        view.feed("\x1b[" + std::to_string(1 + 3 * p) + ";1H\x1b_Ga=p,i=5,c=4,r=2,C=1,q=2,x=" +
                  std::to_string((q % 2) * kDecodedOnWorkers) + ",y=" + std::to_string((q / 2) * kDecodedOnWorkers) + ",w=" + side +
                  ",h=" + side + "\x1b\\");
    }
    for (int p = 0; p < 8; p++) EXPECT_EQ(strips(3 * p).at(0)->picture(), nullptr) << "not decoded on this thread";
    held.release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int p = 0; p < 8; p++)
                if (strips(3 * p).empty() || !strips(3 * p)[0]->picture()) return false;
            return true;
        },
        kChildPatienceMs));
    EXPECT_EQ(WholePicture::decodesInAll() - decodesBefore, 1u);
    for (int p = 0; p < 8; p++) {
        SCOPED_TRACE(p);
        const QImage& part = *strips(3 * p)[0]->picture();
        EXPECT_EQ(part.pixelColor(part.width() / 2, part.height() / 2), quarters[p % 4]);
        EXPECT_EQ(part.pixelColor(0, 0), quarters[p % 4]);
    }
}

// A small part of a large stored picture, decoded again for a frame after the memory let go of its
// pixels and of the whole's decode, goes to the workers: on the way the whole picture is decoded,
// too large for the GUI thread, however small the part.
TEST_F(LargePictureFixture, ASmallCropOfALargePictureIsDecodedAgainOffTheGuiThread)
{
    const QColor colour(200, 40, 40);
    view.feed("\x1b_Ga=t,f=100,i=5,q=2;" + pngBase64(solid(kDecodedOnWorkers, kDecodedOnWorkers, colour)) + "\x1b\\");
    view.feed("\x1b[1;1H\x1b_Ga=p,i=5,c=4,r=2,C=1,q=2,x=0,y=0,w=100,h=100\x1b\\");
    ASSERT_FALSE(strips(0).empty());
    const std::shared_ptr<StripPicture> part = strips(0)[0]->stripPicture();
    ASSERT_LE(int64_t(100) * 100, PictureWorker::kOnTheSpotPixels);
    ASSERT_TRUE(QTest::qWaitFor([&] { return part->kept().picture != nullptr; }, kChildPatienceMs));
    // With no room, the whole's decode (on no screen) goes; the part's pixels are dropped by hand.
    PictureStore& memory = PictureStore::shared();
    const int64_t budget = memory.budgetBytes();
    memory.setBudgetBytes(0);
    memory.keep(part->placedCopy(), {});
    memory.setBudgetBytes(budget);
    ASSERT_FALSE(part->kept().picture);

    EXPECT_TRUE(shownPictures(frame()).empty()) << "decoded on the GUI thread";
    EXPECT_EQ(pictures().converting(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures().converting() == 0; }, kChildPatienceMs));
    const std::vector<RenderImage> shown = shownPictures(frame());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].picture->pixelColor(1, 1), colour);
}

TEST(LargePictureLifetime, AViewClosedWhileItsPicturesDecodeLeavesThemToTheSession)
{
    auto session = std::make_shared<TerminalSession>();
    auto view = std::make_unique<TerminalView>(session, QRect(0, 0, 800, 480),
                                               QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    const QImage picture = solid(kDecodedOnWorkers, kDecodedOnWorkers, QColor(0, 204, 153));
    view->feed(kittyPlaceholderCells(pngBase64(picture), 9, 4, 2));
    view->feed("\x1b[4;1H\x1b]1337;File=inline=1;width=10:" + pngBase64(picture) + "\x07");
    // The placeholder picture's conversion starts with a frame.
    EXPECT_EQ(shownPictures(view->frameBuilder().frame(view->rect(), view->frameViewport())).size(), 0u);
    view.reset();
    PictureWorker::waitForWorkers();
    // Whatever the workers handed back has come through the event loop.
    ASSERT_TRUE(waitForEventsDueWithin(0));

    // The inline picture is the terminal's, and a new view shows it in its first frame; the
    // placeholder picture went with the old view's frames and is converted again.
    TerminalView again(session, QRect(0, 0, 800, 480), QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    const RenderFrame first = again.frameBuilder().frame(again.rect(), again.frameViewport());
    size_t inlinePieces = 0;
    for (const RenderRow& row : first.rows)
        for (const RenderImage& piece : row.otherImages) inlinePieces += piece.picture ? 1 : 0;
    EXPECT_GT(inlinePieces, 0u);
    EXPECT_EQ(again.frameBuilder().pictures().converting(), 1u);
}

} // namespace

TEST(PictureScaling, ShrinksOnItsOwnThreadAsQtWouldShrinkIt)
{
    // The workers' scaling of a smooth picture comes out as Qt's smooth scaling does (within a
    // step or two per channel: the 2x2 averages round a little otherwise), for every 32-bit
    // format it halves and for one it leaves to Qt, odd sizes included.
    const auto pattern = [](int width, int height, QImage::Format format) {
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                image.setPixel(x, y, qRgba(x * 255 / width, y * 255 / height, (x + y) * 255 / (width + height),
                                           128 + x * 127 / width));
        return image.convertToFormat(format);
    };
    const struct {
        QSize from, to;
        QImage::Format format;
    } cases[] = {
        {{1601, 999}, {100, 60}, QImage::Format_RGBA8888_Premultiplied},
        {{1600, 1000}, {400, 250}, QImage::Format_ARGB32_Premultiplied},
        {{1000, 1000}, {333, 77}, QImage::Format_RGB32},
        {{900, 700}, {300, 200}, QImage::Format_ARGB32},
        {{300, 200}, {250, 180}, QImage::Format_RGBA8888_Premultiplied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from.width()) + "x" + std::to_string(c.from.height()));
        const QImage source = pattern(c.from.width(), c.from.height(), c.format);
        const QImage ours = PictureWorker::scaled(source, c.to).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage qts = source.scaled(c.to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(ours.size(), c.to);
        int worst = 0;
        for (int y = 0; y < c.to.height(); y++)
            for (int x = 0; x < c.to.width(); x++) {
                const QRgb a = ours.pixel(x, y), b = qts.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        EXPECT_LE(worst, 2);
    }

    // A large picture is shrunk without the application's shared threads: with every one of them
    // busy it still finishes (Qt's own scaling waits for them).
    const QImage large = pattern(4000, 3000, QImage::Format_RGBA8888_Premultiplied);
    QThreadPool& shared = *QThreadPool::globalInstance();
    QSemaphore release;
    for (int i = 0; i < shared.maxThreadCount(); i++) shared.start([&release] { release.acquire(); });
    auto shrunk = std::async(std::launch::async, [&large] { return PictureWorker::scaled(large, QSize(200, 150)); });
    const bool finished = shrunk.wait_for(std::chrono::milliseconds(kChildPatienceMs)) == std::future_status::ready;
    release.release(shared.maxThreadCount());
    shared.waitForDone();
    EXPECT_TRUE(finished);
    EXPECT_EQ(shrunk.get().size(), QSize(200, 150));
}

// Shrinking asks whether it is still wanted before every row it halves, and once more before Qt
// scales the rest; told to stop at any question, it gives up with nothing and asks no more.
TEST(PictureScaling, AskedToStopAtAnyRowItGivesUpThere)
{
    // 1024 rows halved to 512, 256 and 128, then scaled by Qt to 100.
    const QImage source = solid(1024, 1024, QColor(30, 160, 60)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QSize wanted(100, 100);
    constexpr int kQuestions = 512 + 256 + 128 + 1;
    int asked = 0;
    const QImage whole = PictureWorker::scaled(source, wanted, [&] {
        asked++;
        return false;
    });
    EXPECT_EQ(whole.size(), wanted);
    EXPECT_EQ(asked, kQuestions);
    for (const int stopAt : {1, 300, 512 + 1, 512 + 256 + 128, kQuestions}) {
        SCOPED_TRACE(stopAt);
        int answered = 0;
        EXPECT_TRUE(PictureWorker::scaled(source, wanted, [&] { return ++answered >= stopAt; }).isNull());
        EXPECT_EQ(answered, stopAt) << "went on after the stop";
    }
}
