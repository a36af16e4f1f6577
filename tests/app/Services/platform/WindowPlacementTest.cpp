/*
 * Checks how a window's placement is kept in preferences and where a saved rectangle is placed on
 * the screens present now. For each backend, placements must come back after a restart. A spoiled
 * width, height or position makes loading give nothing, while a missing maximised flag reads as
 * not maximised. keptOnScreens is tested as a function of the saved rectangle, the screen
 * rectangles and a third screen rectangle.
 */
#include "app/Services/platform/WindowPlacement.hpp"

#include "tests/app/Printers.hpp"
#include "tests/app/Services/PreferenceBackends.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace brisvane;

namespace brisvane {
// Lets failure messages show a placement as its rectangle followed by the maximised mark. It is
// declared in the placement's namespace so that the framework finds it.
void PrintTo(const WindowPlacement& placement, std::ostream* out)
{
    PrintTo(placement.normalGeometry, out);
    *out << (placement.isMaximized ? " maximised" : "");
}
} // namespace brisvane

namespace {

template <typename Backend>
class WindowPlacementStoreTest : public testing::Test {
protected:
    Backend backend;
    Preferences& preferences() { return backend.preferences(); }
};

TYPED_TEST_SUITE(WindowPlacementStoreTest, test::PreferenceBackendTypes, test::PreferenceBackendNames);

TYPED_TEST(WindowPlacementStoreTest, APlacementComesBackAfterARestart)
{
    // With nothing saved yet, loading gives nothing.
    EXPECT_EQ(WindowPlacementStore::load(this->preferences()), std::nullopt);
    for (const WindowPlacement placement : {WindowPlacement{QRect(-1200, 40, 900, 620), true},
                                            WindowPlacement{QRect(300, 250, 1017, 555), false}}) {
        WindowPlacementStore::save(placement, this->preferences());
        this->backend.restart();
        EXPECT_EQ(WindowPlacementStore::load(this->preferences()), placement);
    }
}

TYPED_TEST(WindowPlacementStoreTest, ABrokenRectangleIsNoPlacement)
{
    // Each case spoils one part of a good placement; the window then opens at its default place.
    struct Case {
        const char* key;
        QVariant stored;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // Each spoiled value alone is enough: a width of 0, a negative height, text for the width, y =
    // 1e12 which is beyond any int, an infinite width, or a missing height.
    const Case cases[] = {
        {WindowPlacementStore::kWidthKey, 0},
        {WindowPlacementStore::kHeightKey, -5},
        {WindowPlacementStore::kWidthKey, QStringLiteral("wide")}, // a text reads as 0
        {WindowPlacementStore::kYKey, 1e12},
        {WindowPlacementStore::kWidthKey, infinity},
        {WindowPlacementStore::kHeightKey, QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
        // Every case starts again from a good save, so only one value is spoiled at a time.
        WindowPlacementStore::save({QRect(10, 20, 900, 600), false}, this->preferences());
        if (c.stored.isValid())
            this->preferences().setValue(QLatin1String(c.key), c.stored);
        else
            this->preferences().remove(QLatin1String(c.key));
        this->backend.restart();
        EXPECT_EQ(WindowPlacementStore::load(this->preferences()), std::nullopt);
    }
    // The maximised flag alone may be missing: not maximised.
    WindowPlacementStore::save({QRect(10, 20, 900, 600), true}, this->preferences());
    this->preferences().remove(QLatin1String(WindowPlacementStore::kMaximizedKey));
    this->backend.restart();
    EXPECT_EQ(WindowPlacementStore::load(this->preferences()), (WindowPlacement{QRect(10, 20, 900, 600), false}));
}

TEST(WindowPlacement, AWindowIsKeptOnTheScreensThereAreNow)
{
    // A laptop's screen (its panel takes the top 30 rows) with a larger screen to its right.
    const QRect laptop(0, 30, 1280, 770);
    const QRect monitor(1280, 0, 1920, 1080);
    struct Case {
        const char* what;
        QRect saved;
        QList<QRect> screens;
        QRect opens;
    };
    // For the right edge, 2900 + 800 passes the monitor's edge at 3200, so x = 3200 - 800 = 2400,
    // and y = 1080 - 700 = 380. With the monitor gone, x = 1280 - 900 = 380. A rectangle on no
    // screen is centred on the third rectangle: x = (1280 - 900) / 2 = 190 and y = 30 + (770 -
    // 600) / 2 = 115. A width over 1280 shrinks to 1280 at x 0.
    const Case cases[] = {
        {"inside one screen", QRect(100, 100, 900, 600), {laptop, monitor}, QRect(100, 100, 900, 600)},
        {"across both screens", QRect(1000, 100, 900, 600), {laptop, monitor}, QRect(1000, 100, 900, 600)},
        {"partly under the panel", QRect(100, 0, 900, 600), {laptop, monitor}, QRect(100, 30, 900, 600)},
        {"half off the right edge", QRect(2900, 500, 800, 700), {laptop, monitor}, QRect(2400, 380, 800, 700)},
        {"on the monitor, now unplugged", QRect(1500, 200, 900, 600), {laptop}, QRect(190, 115, 900, 600)},
        {"mostly on the gone monitor", QRect(1200, 100, 900, 600), {laptop}, QRect(380, 100, 900, 600)},
        {"larger than the screen it is on", QRect(-50, 10, 1500, 900), {laptop}, laptop},
        {"above every screen", QRect(200, -2000, 900, 600), {laptop, monitor}, QRect(190, 115, 900, 600)},
        {"off every screen, larger", QRect(-5000, 0, 2000, 600), {laptop}, QRect(0, 115, 1280, 600)},
        {"no screen reported", QRect(4000, 3000, 900, 600), {}, QRect(190, 115, 900, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keptOnScreens(c.saved, c.screens, laptop), c.opens);
    }
}

} // namespace
