// The curly underline's wave as both renderers draw it: its period and amplitude for each line
// thickness and display scale, read from the tile's pixels (the two paths share the tile, so
// comparing them cannot see it).
#include "terminal/render/DecorationShapes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvix;

namespace {

// The wave's centre in each column of `tile`: the coverage-weighted mean row, in pixels below the
// tile's vertical centre.
std::vector<double> waveCentres(const QImage& tile)
{
    std::vector<double> centres;
    for (int x = 0; x < tile.width(); x++) {
        double weight = 0;
        double sum = 0;
        for (int y = 0; y < tile.height(); y++) {
            const double alpha = qAlpha(tile.pixel(x, y));
            weight += alpha;
            sum += alpha * (y + 0.5);
        }
        centres.push_back(weight > 0 ? sum / weight - tile.height() * 0.5 : 1e9);
    }
    return centres;
}

double mean(const std::vector<double>& values, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; i++) sum += values[i];
    return sum / double(to - from);
}

} // namespace

// One period per tile: the first half of the wave below the line's centre, the second above, by
// the amplitude (a thickness, at least a point) times the mean of a half sine as drawn in whole
// pixels (2/pi for long waves, a half for the shortest); the wavelength is four thicknesses, at
// least four points.
TEST(CurlyUnderline, PeriodAndAmplitudeFollowTheThicknessAndTheScale)
{
    struct Case {
        int thicknessPx;
        double scale;
        int period;
        double amplitude;
    };
    const Case cases[] = {
        {1, 1, 4, 1},     {2, 1, 8, 2},     {3, 1, 12, 3}, {1, 1.5, 6, 1.5}, {2, 1.5, 8, 2},
        {1, 2, 8, 2},     {2, 2, 8, 2},     {3, 2, 12, 3}, {4, 2, 16, 4},    {1, 3, 12, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("thickness " + std::to_string(c.thicknessPx) + " px at scale " + std::to_string(c.scale));
        const QImage tile = DecorationShapes::curlyTile(c.thicknessPx, c.scale);
        ASSERT_FALSE(tile.isNull());
        EXPECT_EQ(tile.width(), c.period);
        // The stroke and its amplitude fit in the tile, with room for the antialiasing.
        EXPECT_GE(tile.height(), 2 * c.amplitude + c.thicknessPx);
        const std::vector<double> centres = waveCentres(tile);
        const size_t half = centres.size() / 2;
        const double below = mean(centres, 0, half);
        const double above = mean(centres, half, centres.size());
        EXPECT_GE(below, 0.45 * c.amplitude);
        EXPECT_LE(below, 0.7 * c.amplitude);
        EXPECT_LE(above, -0.45 * c.amplitude);
        EXPECT_GE(above, -0.7 * c.amplitude);
        // Centred on the line.
        EXPECT_NEAR(below + above, 0, 0.15);
    }
}
