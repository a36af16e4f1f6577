// Pictures drawn through both renderers at other font sizes than they arrived at: each stays whole
// on the cells it was placed on, in its own shape, and a picture drawn smaller than its pixels is filtered. ctest
// runs it at display scales 1, 1.5 and 2.
#include "tests/support/Patience.hpp"
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/pictures/PictureWorker.hpp"
#include "terminal/render/PicturePlaceholder.hpp"
#include "terminal/view/TerminalView.hpp"
#include "terminal/view/TestImages.hpp"
#include "terminal/view/WorkersHeld.hpp"
#include "terminal/gl/FrameSurface.hpp"
#include "terminal/gl/GlDevice.hpp"
#include "tests/support/SixelRaster.hpp"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace corvix;
using corvix::testing::drawThroughBothRenderers;
using corvix::testing::pngBase64;
using corvix::testing::TwoDrawings;

namespace {

// A picture whose every row has its own red (0 at the top, 255 at the bottom), no green and full
// blue: a band missing shows the background, a slice out of place a red out of step.
struct RowsPicture {
    const char* name;
    // Fed with the cursor at the picture's top left.
    std::string bytes;
    // The red of each of its rows, top to bottom, as decoded.
    std::vector<int> reds;
    // Its box in cells as placed; for a picture of no size asked, its own size in device pixels.
    double columns = 0, rows = 0;
    QSize ownPixels;
};

QImage rowsImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; y++) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line, line + width, qRgb(255 * y / (height - 1), 0, 255));
    }
    return image;
}

std::vector<RowsPicture> pictures()
{
    std::vector<RowsPicture> made;
    const QImage png = rowsImage(64, 60);
    std::vector<int> pngReds;
    for (int y = 0; y < png.height(); y++) pngReds.push_back(qRed(png.pixel(0, y)));
    made.push_back({"OSC 1337", "\x1b]1337;File=inline=1;width=8;height=3;preserveAspectRatio=0:" + pngBase64(png) + "\x07",
                    pngReds, 8, 3, {}});
    made.push_back({"Kitty", "\x1b_Ga=T,f=100,q=2,c=8,r=3;" + pngBase64(png) + "\x1b\\", pngReds, 8, 3, {}});
    // A Sixel of its own size, a register a row.
    constexpr int kSixelWidth = 96, kSixelHeight = 96;
    std::string sixel = "\x1bPq\"1;1;" + std::to_string(kSixelWidth) + ";" + std::to_string(kSixelHeight);
    std::vector<int> sixelReds;
    for (int y = 0; y < kSixelHeight; y++) {
        const int percent = y * 100 / (kSixelHeight - 1);
        sixel += "#" + std::to_string(y) + ";2;" + std::to_string(percent) + ";0;100";
        sixelReds.push_back(percent * 255 / 100);
    }
    for (int y = 0; y < kSixelHeight; y++) {
        if (y % 6 == 0 && y) sixel += "-";
        sixel += "#" + std::to_string(y) + "!" + std::to_string(kSixelWidth) + char('?' + (1 << (y % 6))) + "$";
    }
    made.push_back({"Sixel", sixel + "\x1b\\", sixelReds, 0, 0, QSize(kSixelWidth, kSixelHeight)});
    return made;
}

// The red a picture of `reds` rows drawn `height` device pixels tall shows at `y` pixels below its
// top edge, as a smooth scaling gives it.
double redAt(const std::vector<int>& reds, double y, double height)
{
    const double v = std::clamp((y + 0.5) / height * double(reds.size()) - 0.5, 0.0, double(reds.size() - 1));
    const auto below = size_t(v);
    const size_t above = std::min(below + 1, reds.size() - 1);
    return reds[below] + (reds[above] - reds[below]) * (v - double(below));
}

bool isPicture(QRgb pixel)
{
    return qBlue(pixel) > 200 && qGreen(pixel) < 60;
}

// What a drawing shows of a picture expected over `rect` (device pixels): the pixels inside
// (a pixel in from its edges, where drawing blends) that are not the picture's row, and the
// pixels just outside that are.
struct Whole {
    int probed = 0;
    int wrong = 0;
    std::string first;
};

Whole checkWhole(const QImage& image, const QRectF& rect, const std::vector<int>& reds)
{
    Whole whole;
    const auto fault = [&](int x, int y, const std::string& what) {
        if (whole.wrong++ == 0) whole.first = what + " at " + std::to_string(x) + "," + std::to_string(y);
    };
    const int left = int(std::ceil(rect.left())) + 1, right = int(std::floor(rect.right())) - 2;
    const int top = int(std::ceil(rect.top())) + 1, bottom = int(std::floor(rect.bottom())) - 2;
    // Allowed off the smooth ramp: two of its steps, and a few for blending.
    const double tolerance = 2 * 255.0 / double(reds.size() - 1) + 6;
    for (int y = top; y <= bottom; y++) {
        const double expected = redAt(reds, y - rect.top(), rect.height());
        for (int x = left; x <= right; x += std::max(1, (right - left) / 6)) {
            whole.probed++;
            const QRgb pixel = image.pixel(x, y);
            if (!isPicture(pixel)) {
                fault(x, y, "a gap");
            } else if (std::abs(qRed(pixel) - expected) > tolerance) {
                fault(x, y, "red " + std::to_string(qRed(pixel)) + " for " + std::to_string(int(expected)));
            }
        }
    }
    // Two pixels past each edge: no picture.
    const int midX = int(rect.center().x()), midY = int(rect.center().y());
    const QPoint outside[] = {{midX, int(std::floor(rect.top())) - 2},
                              {midX, int(std::ceil(rect.bottom())) + 1},
                              {int(std::floor(rect.left())) - 2, midY},
                              {int(std::ceil(rect.right())) + 1, midY}};
    for (const QPoint& p : outside) {
        whole.probed++;
        if (image.rect().contains(p) && isPicture(image.pixel(p))) fault(p.x(), p.y(), "picture past its edge");
    }
    return whole;
}

// The line and column of the top strip of each picture placed, in the order placed.
struct Placed {
    int line;
    int col;
};

std::vector<Placed> placedPictures(TerminalView& view)
{
    std::vector<std::pair<uint64_t, Placed>> found;
    auto& lines = view.getTerminal().buffer().lines();
    for (int line = 0; line < lines.count(); line++) {
        if (!lines[line].images()) continue;
        for (const auto& image : *lines[line].images()) {
            const auto* strip = dynamic_cast<const AppleImage*>(image.get());
            if (strip && strip->stripIndex() == 0) found.push_back({strip->stripPicture()->serial(), {line, strip->col()}});
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Placed> placed;
    for (const auto& entry : found) placed.push_back(entry.second);
    return placed;
}

// A frame of every row once the pictures it shows have arrived: those placed, and those it asked
// for at its size, decoded on the workers when large.
RenderFrame settledFrame(TerminalView& view, QSize size, const FrameViewport& viewport)
{
    for (;;) {
        PictureWorker::waitForWorkers();
        // Their results are handed back through the event loop.
        QCoreApplication::processEvents();
        RenderFrame frame = view.frameBuilder().frame(QRect(QPoint(), size), viewport);
        if (view.frameBuilder().pictures().converting() == 0) return frame;
    }
}

// A frame of the whole view at its scroll position now.
RenderFrame frameAtItsScroll(TerminalView& view, QSize size)
{
    FrameViewport viewport = view.frameViewport();
    viewport.width = size.width();
    viewport.height = size.height();
    return view.frameBuilder().frame(QRect(QPoint(), size), viewport);
}

// Whether the pixel at `at` is `colour`, give or take rounding.
bool nearColour(const QImage& image, QPoint at, const QColor& colour)
{
    const QColor got = image.pixelColor(at);
    return std::abs(got.red() - colour.red()) <= 2 && std::abs(got.green() - colour.green()) <= 2 &&
           std::abs(got.blue() - colour.blue()) <= 2;
}

} // namespace

namespace {

// Pictures placed at `placedAt` points, on the screen or scrolled back, shown at each of `shownAt`:
// on the cells they were placed on, whole, through both renderers.
void expectWholeAtEveryFontSize(bool scrolledBack, int placedAt, const std::vector<int>& shownAt)
{
    const QSize size(480, 600);
    const std::vector<RowsPicture> placed = pictures();
    TerminalView view(QRect(QPoint(), size), QFont(QStringLiteral("DejaVu Sans Mono"), placedAt));
    const double scale = view.devicePixelRatioF();
    view.feed("\x1b[?25l\r\n");
    for (const RowsPicture& picture : placed) view.feed("\x1b[3G" + picture.bytes + "\r\n\r\n");
    if (scrolledBack) view.feed(std::string(60, '\n'));
    // The cells each picture was placed on.
    const QSizeF placedCell = view.cellSize();
    std::vector<QSizeF> extents;
    for (const RowsPicture& picture : placed) {
        extents.push_back(picture.ownPixels.isEmpty()
                              ? QSizeF(picture.columns, picture.rows)
                              : QSizeF(picture.ownPixels.width() / scale / placedCell.width(),
                                       picture.ownPixels.height() / scale / placedCell.height()));
    }

    for (const int points : shownAt) {
        SCOPED_TRACE(points);
        view.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), points));
        view.resetFont();
        const QSizeF cell = view.cellSize();
        const std::vector<Placed> where = placedPictures(view);
        ASSERT_EQ(where.size(), placed.size());
        const int yBase = view.getTerminal().buffer().yBase();
        FrameViewport viewport = view.frameViewport();
        viewport.width = size.width();
        viewport.height = size.height();
        if (scrolledBack) {
            ASSERT_LT(where.back().line + int(std::ceil(extents.back().height())), yBase);
            viewport.bufferOffset = std::max(0, where.front().line - 1);
        } else {
            ASSERT_GE(where.front().line, yBase);
        }
        const RenderFrame frame = settledFrame(view, size, viewport);
        // Never drawn smaller than its pixels: a picture converted for a larger size is
        // converted again, filtered, to the size shown.
        for (const RenderRow& row : frame.rows) {
            for (const RenderImage& shown : row.otherImages) {
                EXPECT_LE(shown.picture->width(), shown.target.width() * scale + 1) << row.row;
                EXPECT_LE(shown.picture->height(), shown.target.height() * scale + 1) << row.row;
            }
        }
        const TwoDrawings drawn = drawThroughBothRenderers(
            view, frame, size,
            QStringLiteral("pictures-%1-%2-scale%3").arg(scrolledBack ? "back" : "screen").arg(points).arg(scale));
        ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
        for (size_t i = 0; i < placed.size(); i++) {
            SCOPED_TRACE(placed[i].name);
            // On the cells it was placed on, in the shape it was placed with: within them, from
            // their top left.
            QSizeF shown(extents[i].width() * cell.width(), extents[i].height() * cell.height());
            const double placedShape =
                extents[i].width() * placedCell.width() / (extents[i].height() * placedCell.height());
            if (shown.width() / shown.height() > placedShape) {
                shown.setWidth(shown.height() * placedShape);
            } else {
                shown.setHeight(shown.width() / placedShape);
            }
            const QRectF rect(where[i].col * cell.width() * scale,
                              (where[i].line - viewport.bufferOffset) * cell.height() * scale,
                              shown.width() * scale, shown.height() * scale);
            ASSERT_LE(rect.bottom(), size.height() * scale);
            for (const auto& [path, image] : {std::pair{"CPU", &drawn.cpu}, std::pair{"GL", &drawn.gpu}}) {
                const Whole whole = checkWhole(*image, rect, placed[i].reds);
                EXPECT_EQ(whole.wrong, 0) << path << ": " << whole.wrong << " of " << whole.probed
                                          << " pixels wrong, first " << whole.first;
            }
        }
    }
}

} // namespace

// Placed at the usual size and shown larger, smaller and at it again.
TEST(GpuPictures, PicturesOnTheScreenStayWholeOnTheirCellsAtEveryFontSize)
{
    REQUIRE_SHARED_GL_DEVICE();
    expectWholeAtEveryFontSize(false, 11, {16, 8, 11});
}

// Placed zoomed in, scrolled back, and shown at the usual size, smaller and at its own again.
TEST(GpuPictures, PicturesInTheScrollBackStayWholeOnTheirCellsAtEveryFontSize)
{
    REQUIRE_SHARED_GL_DEVICE();
    expectWholeAtEveryFontSize(true, 16, {11, 8, 16});
}

TEST(GpuPictures, APictureOfThinLinesDrawnAtAQuarterOfItsWidthKeepsItsLightness)
{
    REQUIRE_SHARED_GL_DEVICE();
    // 1-pixel black lines every 4 pixels on white: a quarter black.
    constexpr double kTrueMean = 255.0 * 3 / 4;
    const QSize size(200, 120);
    const struct {
        const char* name;
        std::function<bool(int, int)> black;
    } patterns[] = {
        {"columns", [](int x, int) { return x % 4 == 3; }},
        {"rows", [](int, int y) { return y % 4 == 3; }},
        {"diagonals", [](int x, int y) { return (x + y) % 4 == 3; }},
    };
    for (const auto& pattern : patterns) {
        for (const char* protocol : {"Sixel", "OSC 1337", "Kitty"}) {
            SCOPED_TRACE(::testing::Message() << pattern.name << " " << protocol);
            TerminalView view(QRect(QPoint(), size), QFont(QStringLiteral("DejaVu Sans Mono"), 11));
            view.feed("\x1b[?25l");
            const double scale = view.devicePixelRatioF();
            // Four times as wide as the view shows, in device pixels, drawn over its whole width.
            const int shown = int(std::lround(size.width() * scale));
            const int width = 4 * shown, height = 4 * int(std::lround(24 * scale));
            const int columns = int(size.width() / view.cellSize().width());
            if (std::string(protocol) == "Sixel") {
                view.feed("\x1bPq" + test::sixelBlackOnWhite(width, height, pattern.black) + "\x1b\\");
            } else {
                QImage lines(width, height, QImage::Format_RGB32);
                for (int y = 0; y < height; y++)
                    for (int x = 0; x < width; x++) lines.setPixel(x, y, pattern.black(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
                view.feed(std::string(protocol) == "Kitty"
                              ? "\x1b_Ga=T,f=100,q=2,c=" + std::to_string(columns) + ";" + pngBase64(lines) + "\x1b\\"
                              : "\x1b]1337;File=inline=1;width=100%:" + pngBase64(lines) + "\x07");
            }
            FrameViewport viewport = view.frameViewport();
            viewport.width = size.width();
            viewport.height = size.height();
            const RenderFrame frame = settledFrame(view, size, viewport);
            const TwoDrawings drawn = drawThroughBothRenderers(
                view, frame, size,
                QStringLiteral("thin-%1-%2-scale%3").arg(pattern.name, QString(protocol).remove(' ')).arg(scale));
            ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
            // Inside the picture, its edges left out: it is a quarter as wide and tall as its pixels.
            const QRect inside(2, 2, int(columns * view.cellSize().width() * scale) - 4, height / 4 - 4);
            for (const auto& [path, image] : {std::pair{"CPU", &drawn.cpu}, std::pair{"GL", &drawn.gpu}}) {
                double sum = 0;
                for (int y = inside.top(); y <= inside.bottom(); y++)
                    for (int x = inside.left(); x <= inside.right(); x++) sum += QColor(image->pixel(x, y)).lightness();
                const double mean = sum / (double(inside.width()) * inside.height());
                EXPECT_NEAR(mean, kTrueMean, kTrueMean * 0.1) << path;
            }
        }
    }
}

// A picture's place, waiting for its decode or refused, lands on the same device pixels through
// both renderers: its edges on its cells' edges rounded to whole pixels, whole across the rows it
// spans, at every display scale.
TEST(GpuPictures, APicturesPlaceLandsOnItsCellsThroughBothRenderers)
{
    REQUIRE_SHARED_GL_DEVICE();
    const QSize size(400, 300);
    TerminalView view(QRect(QPoint(), size), QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    const double scale = view.devicePixelRatioF();
    const QSizeF cell = view.cellSize();
    FrameViewport viewport = view.frameViewport();
    viewport.width = size.width();
    viewport.height = size.height();
    const auto frame = [&] { return view.frameBuilder().frame(QRect(QPoint(), size), viewport); };
    const auto inlinePicture = [](const std::string& base64, int cols, int rows) {
        return "\x1b]1337;File=inline=1;width=" + std::to_string(cols) + ";height=" + std::to_string(rows) +
               ";preserveAspectRatio=0:" + base64 + "\x07";
    };
    const auto refusedShown = [](const RenderFrame& shown) {
        for (const RenderRow& row : shown.rows)
            for (const RenderImage& piece : row.otherImages)
                if (piece.refused) return true;
        return false;
    };
    // Past what is decoded on the spot: both wait for the workers.
    constexpr int kSide = corvix::testing::kDecodedOnWorkers;
    view.feed("\x1b[?25l\x1b[2;12H" + inlinePicture(Base64::encode(corvix::testing::brokenPngBytes(kSide, kSide)), 9, 4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusedShown(frame()); }, kChildPatienceMs));
    // Placeholder cells of a stored image that does not decode, 4 x 2 from screen row 2: each
    // cell draws its piece of one refused place.
    view.feed(corvix::testing::kittyPlaceholderCells(Base64::encode(corvix::testing::brokenPngBytes(40, 40)), 9, 4, 2));
    corvix::testing::WorkersHeld held;
    view.feed("\x1b[8;5H" + inlinePicture(pngBase64(corvix::testing::solid(kSide, kSide, Qt::green)), 13, 5));
    const RenderFrame shown = frame();
    const TwoDrawings drawn =
        drawThroughBothRenderers(view, shown, size, QStringLiteral("picture-places-scale%1").arg(scale));
    ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;

    const QColor tint = PicturePlaceholder::tint(shown.foreground, shown.background);
    const QColor ink = PicturePlaceholder::lines(shown.foreground, shown.background);
    const auto pixels = [&](int col, int row, int cols, int rows) {
        const auto px = [scale](double v) { return int(std::lround(v * scale)); };
        return QRect(QPoint(px(col * cell.width()), px(row * cell.height())),
                     QPoint(px((col + cols) * cell.width()) - 1, px((row + rows) * cell.height()) - 1));
    };
    const QRect coming = pixels(4, 7, 13, 5);
    const QRect refused = pixels(11, 1, 9, 4);
    // The stored image's place: square, fitted in its cells.
    QRectF fitted;
    for (const RenderRow& row : shown.rows)
        for (const RenderImage& piece : row.placeholders)
            if (piece.refused) fitted = piece.target;
    ASSERT_FALSE(fitted.isEmpty());
    const QRect cells(QPoint(int(std::lround(fitted.left() * scale)), int(std::lround(fitted.top() * scale))),
                      QPoint(int(std::lround(fitted.right() * scale)) - 1, int(std::lround(fitted.bottom() * scale)) - 1));
    const auto is = nearColour;
    // The pixels of `colour` along a line from `from` by `step`: the first, the last, and how many.
    const auto run = [&](const QImage& image, QPoint from, QPoint step, const QColor& colour) {
        int first = -1, last = -1, count = 0;
        for (QPoint at = from; image.rect().contains(at); at += step) {
            if (!is(image, at, colour)) continue;
            const int i = step.x() ? at.x() : at.y();
            if (first < 0) first = i;
            last = i;
            count++;
        }
        return std::tuple(first, last, count);
    };
    for (const auto& [path, image] : {std::pair{"CPU", &drawn.cpu}, std::pair{"GL", &drawn.gpu}}) {
        SCOPED_TRACE(path);
        // Waiting: the tint over its cells, every pixel of them across and down, none beyond.
        EXPECT_EQ(run(*image, QPoint(0, coming.center().y()), QPoint(1, 0), tint),
                  std::tuple(coming.left(), coming.right(), coming.width()));
        EXPECT_EQ(run(*image, QPoint(coming.center().x(), 0), QPoint(0, 1), tint),
                  std::tuple(coming.top(), coming.bottom(), coming.height()));
        // Refused: the outline on its edges, the cross through its middle, the tint between.
        for (const QRect& place : {refused, cells}) {
            for (const QPoint at : {QPoint(place.left(), place.center().y()), QPoint(place.right(), place.center().y()),
                                    QPoint(place.center().x(), place.top()), QPoint(place.center().x(), place.bottom()),
                                    place.center()})
                EXPECT_TRUE(is(*image, at, ink)) << at.x() << ", " << at.y();
            EXPECT_TRUE(is(*image, QPoint(place.left() + place.width() / 4, place.center().y()), tint));
            EXPECT_TRUE(is(*image, QPoint(place.right() + 1, place.center().y()), shown.background));
            EXPECT_TRUE(is(*image, QPoint(place.center().x(), place.bottom() + 1), shown.background));
            // No seam where one strip or cell meets the next: every pixel across and down is the
            // tint or a line.
            for (const auto& [from, step, length] : {std::tuple(QPoint(place.left(), place.center().y() + 1), QPoint(1, 0), place.width()),
                                                     std::tuple(QPoint(place.center().x() + place.width() / 8, place.top()), QPoint(0, 1), place.height())}) {
                int seams = 0;
                for (int i = 0; i < length; i++)
                    seams += !is(*image, from + step * i, tint) && !is(*image, from + step * i, ink);
                EXPECT_EQ(seams, 0);
            }
        }
    }
}

// A refused picture scrolled half off the top: its place keeps its outline on the edges it still
// shows, and draws none where the screen cuts it, through both renderers; scrolled back into the
// scroll-back, it is whole again.
TEST(GpuPictures, ARefusedPlaceCutByTheTopShowsOnlyItsOwnEdges)
{
    REQUIRE_SHARED_GL_DEVICE();
    const QSize size(400, 300);
    TerminalView view(QRect(QPoint(), size), QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    const double scale = view.devicePixelRatioF();
    const QSizeF cell = view.cellSize();
    // The viewport holds the scroll position: taken anew for every frame.
    const auto frame = [&] { return frameAtItsScroll(view, size); };
    // The refused place's top edge, in points, when the frame shows one.
    const auto refusedTop = [&]() -> std::optional<double> {
        for (const RenderRow& row : frame().rows)
            for (const RenderImage& piece : row.otherImages)
                if (piece.refused) return piece.target.top();
        return std::nullopt;
    };
    // Rows 1 to 4 of the screen, columns 11 to 19.
    view.feed("\x1b[?25l\x1b[2;12H\x1b]1337;File=inline=1;width=9;height=4;preserveAspectRatio=0:" +
              Base64::encode(corvix::testing::brokenPngBytes(20, 20)) + "\x07");
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusedTop().has_value(); }, kChildPatienceMs));
    // Two lines up: its first row is above the screen's top.
    view.feed("\x1b[" + std::to_string(view.getTerminal().rows) + ";1H\r\n\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusedTop().value_or(0) < 0; }, kChildPatienceMs));
    const QColor background = frame().background;
    const QColor tint = PicturePlaceholder::tint(frame().foreground, background);
    const QColor ink = PicturePlaceholder::lines(frame().foreground, background);
    const auto px = [scale](double v) { return int(std::lround(v * scale)); };
    const auto is = nearColour;
    const struct {
        const char* name;
        int scrolledBack;
        int firstRow; // of the place, on the screen
    } cases[] = {{"cut by the top", 0, -1}, {"scrolled back whole", 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.scrolledBack) view.scrollUp(c.scrolledBack);
        const RenderFrame shown = frame();
        const TwoDrawings drawn = drawThroughBothRenderers(
            view, shown, size, QStringLiteral("refused-place-%1-scale%2").arg(c.scrolledBack).arg(scale));
        ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
        const int left = px(11 * cell.width()), right = px(20 * cell.width()) - 1;
        const int top = px(c.firstRow * cell.height()), bottom = px((c.firstRow + 4) * cell.height()) - 1;
        const int width = right - left + 1;
        // The first pixel row the screen shows of it, an eighth of its width in: the cross is
        // elsewhere there, so only an outline would make it ink.
        const int y = std::max(top, 0);
        for (const auto& [path, image] : {std::pair{"CPU", &drawn.cpu}, std::pair{"GL", &drawn.gpu}}) {
            SCOPED_TRACE(path);
            EXPECT_TRUE(is(*image, QPoint(left, y + 2), ink));
            EXPECT_TRUE(is(*image, QPoint(right, y + 2), ink));
            EXPECT_TRUE(is(*image, QPoint(left + width / 8, y), top < 0 ? tint : ink)) << "at " << y;
            EXPECT_TRUE(is(*image, QPoint(left + width / 8, bottom), ink));
            EXPECT_TRUE(is(*image, QPoint(right + 1, y + 2), background));
        }
    }
}

// A picture placed below the text that never decodes: its place lies under the text written over
// it, through both renderers, as the picture would.
TEST(GpuPictures, APlaceBelowTheTextLeavesTheTextOnTop)
{
    REQUIRE_SHARED_GL_DEVICE();
    const QSize size(400, 300);
    TerminalView view(QRect(QPoint(), size), QFont(QStringLiteral("DejaVu Sans Mono"), 11));
    const double scale = view.devicePixelRatioF();
    const QSizeF cell = view.cellSize();
    // The viewport holds the scroll position: taken anew for every frame.
    const auto frame = [&] { return frameAtItsScroll(view, size); };
    const auto placeBelow = [&] {
        for (const RenderRow& row : frame().rows)
            for (const RenderImage& piece : row.imagesBelow)
                if (!piece.picture) return true;
        return false;
    };
    // Columns 2 to 11, rows 1 to 4, the cursor left where it was; then a row of full blocks
    // across its second row.
    // Past what is decoded on the spot, with the workers held: its place shows, waiting.
    constexpr int kSide = corvix::testing::kDecodedOnWorkers;
    corvix::testing::WorkersHeld held;
    view.feed("\x1b[?25l\x1b[2;3H\x1b_Ga=T,f=100,z=-1,C=1,c=10,r=4;" +
              pngBase64(corvix::testing::solid(kSide, kSide, Qt::green)) + "\x1b\\\x1b[3;1H\xe2\x96\x88\xe2\x96\x88"
              "\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88");
    ASSERT_TRUE(QTest::qWaitFor(placeBelow, kChildPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.getTerminal().getLine(2)->translateToString(true).size() > 0; }, kChildPatienceMs));
    const RenderFrame shown = frame();
    const TwoDrawings drawn =
        drawThroughBothRenderers(view, shown, size, QStringLiteral("place-below-scale%1").arg(scale));
    ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
    const QColor tint = PicturePlaceholder::tint(shown.foreground, shown.background);
    const auto is = nearColour;
    const auto px = [scale](double v) { return int(std::lround(v * scale)); };
    // A block's middle inside the place, the place on a row without text, and a block beside it.
    const QPoint onBlock(px(4.5 * cell.width()), px(2.5 * cell.height()));
    const QPoint onPlace(px(6.25 * cell.width()), px(4.5 * cell.height()));
    for (const auto& [path, image] : {std::pair{"CPU", &drawn.cpu}, std::pair{"GL", &drawn.gpu}}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(is(*image, onPlace, tint));
        EXPECT_TRUE(is(*image, onBlock, shown.foreground)) << image->pixelColor(onBlock).name().toStdString();
    }
}
