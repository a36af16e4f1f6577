// What a picture's place that will never draw shows, through both renderers: the outline and
// both strokes of its cross, and edges on whole device pixels where a side falls half-way
// between two (a side of an odd number of points at display scale 1.5). ctest runs it at display
// scales 1, 1.5 and 2.
#include "tests/support/Patience.hpp"
#include "terminal/gl/FrameSurface.hpp"
#include "terminal/gl/GlDevice.hpp"
#include "terminal/render/PicturePlaceholder.hpp"
#include "terminal/render/PixelGrid.hpp"
#include "terminal/view/TerminalView.hpp"
#include "terminal/view/TestImages.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

using namespace corvix;
using corvix::testing::drawThroughBothRenderers;
using corvix::testing::TwoDrawings;

namespace {

// A view with a picture that never draws (its pixels do not decode) placed at the top left,
// asked for at `size` (an inline picture's own units, "7px" or "16"), and its place once the
// frame shows it refused.
struct RefusedPlace {
    QSize size{400, 300};
    TerminalView view{QRect(QPoint(), size), QFont(QStringLiteral("DejaVu Sans Mono"), 11)};

    RenderFrame frame()
    {
        FrameViewport viewport = view.frameViewport();
        viewport.width = size.width();
        viewport.height = size.height();
        return view.frameBuilder().frame(QRect(QPoint(), size), viewport);
    }

    // Fed, then waited for: the place shown refused, in points.
    std::optional<QRectF> place(const std::string& width, const std::string& height)
    {
        view.feed("\x1b[?25l\x1b]1337;File=inline=1;width=" + width + ";height=" + height + ";preserveAspectRatio=0:" +
                  Base64::encode(corvix::testing::brokenPngBytes(20, 20)) + "\x07");
        std::optional<QRectF> shown;
        const bool refused = QTest::qWaitFor(
            [&] {
                for (const RenderRow& row : frame().rows)
                    for (const RenderImage& piece : row.otherImages)
                        if (piece.refused) shown = piece.target;
                return shown.has_value();
            },
            kChildPatienceMs);
        return refused ? shown : std::nullopt;
    }
};

bool near(const QImage& image, QPoint at, const QColor& colour)
{
    const QColor got = image.pixelColor(at);
    return std::abs(got.red() - colour.red()) <= 2 && std::abs(got.green() - colour.green()) <= 2 &&
           std::abs(got.blue() - colour.blue()) <= 2;
}

// Whether column `x` of `image` holds `colour` within `reach` pixels of row `y`.
bool nearRow(const QImage& image, int x, int y, int reach, const QColor& colour)
{
    for (int v = y - reach; v <= y + reach; v++)
        if (image.rect().contains(x, v) && near(image, QPoint(x, v), colour)) return true;
    return false;
}

} // namespace

// Each stroke of the cross, away from where they meet: losing either shows.
TEST(GpuPictures, ARefusedPlaceShowsBothStrokesOfItsCross)
{
    REQUIRE_SHARED_GL_DEVICE();
    RefusedPlace refused;
    const std::optional<QRectF> place = refused.place("16", "6");
    ASSERT_TRUE(place.has_value());
    const RenderFrame shown = refused.frame();
    const double scale = shown.devicePixelRatio;
    const TwoDrawings drawn = drawThroughBothRenderers(refused.view, shown, refused.size,
                                                       QStringLiteral("refused-cross-scale%1").arg(scale));
    ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
    const QColor ink = PicturePlaceholder::lines(shown.foreground, shown.background);
    const QColor tint = PicturePlaceholder::tint(shown.foreground, shown.background);
    const double left = place->left() * scale, right = place->right() * scale;
    const double top = place->top() * scale, bottom = place->bottom() * scale;
    const double w = right - left, h = bottom - top;
    // A stroke is a point thick, and a shallow one crosses a column over a pixel or two more.
    const int reach = int(std::ceil(scale)) + 2;
    for (const auto& [path, image] : {std::pair{"CPU", &drawn.cpu}, std::pair{"GL", &drawn.gpu}}) {
        SCOPED_TRACE(path);
        for (const double along : {0.25, 0.75}) {
            SCOPED_TRACE(along);
            const int y = int(top + h * along);
            // From the top left corner down, and from the top right corner down.
            EXPECT_TRUE(nearRow(*image, int(left + w * along), y, reach, ink)) << "the first stroke";
            EXPECT_TRUE(nearRow(*image, int(right - w * along), y, reach, ink)) << "the second stroke";
            // Half-way between them: the tint.
            EXPECT_TRUE(near(*image, QPoint(int(left + w / 2), y), tint));
        }
    }
}

// A place 7 x 5 points from the view's corner: at scale 1.5 its right and bottom sides fall
// half-way between two device pixels. Its edges are rounded there as the cells' are, through
// both renderers.
TEST(GpuPictures, ARefusedPlacesEdgesStandOnWholeDevicePixels)
{
    REQUIRE_SHARED_GL_DEVICE();
    RefusedPlace refused;
    const std::optional<QRectF> place = refused.place("7px", "5px");
    ASSERT_TRUE(place.has_value());
    ASSERT_EQ(*place, QRectF(0, 0, 7, 5));
    const RenderFrame shown = refused.frame();
    const double scale = shown.devicePixelRatio;
    const TwoDrawings drawn = drawThroughBothRenderers(refused.view, shown, refused.size,
                                                       QStringLiteral("refused-edges-scale%1").arg(scale));
    ASSERT_FALSE(drawn.gpu.isNull()) << drawn.failure;
    const QRect pixels(QPoint(PixelGrid::edge(place->left(), scale), PixelGrid::edge(place->top(), scale)),
                       QPoint(PixelGrid::edge(place->right(), scale) - 1, PixelGrid::edge(place->bottom(), scale) - 1));
    // The first and last pixel that is not the background along a line through the place.
    const auto extent = [&](const QImage& image, QPoint from, QPoint step) {
        int first = -1, last = -1;
        for (QPoint at = from; image.rect().contains(at); at += step) {
            if (near(image, at, shown.background)) continue;
            const int i = step.x() ? at.x() : at.y();
            if (first < 0) first = i;
            last = i;
        }
        return std::pair(first, last);
    };
    for (const auto& [path, image] : {std::pair{"CPU", &drawn.cpu}, std::pair{"GL", &drawn.gpu}}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(extent(*image, QPoint(0, pixels.center().y()), QPoint(1, 0)), std::pair(pixels.left(), pixels.right()));
        EXPECT_EQ(extent(*image, QPoint(pixels.center().x(), 0), QPoint(0, 1)), std::pair(pixels.top(), pixels.bottom()));
    }
}
