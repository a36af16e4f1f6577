// The GPU renderer's frames through the recording GL seam: one frame in flight with owed
// redraws, frames asked for without a drawable, teardown while a frame is in flight, the cursor
// blink clock every renderer shares, the drawing scale, and the GPU view inside a terminal view
// (switching, moving to another window, a failed rebind).
#include "tests/support/Patience.hpp"
#include "terminal/view/CaretView.hpp"
#include "terminal/view/CategoryLog.hpp"
#include "terminal/view/RecordingGpu.hpp"
#include "terminal/view/TerminalView.hpp"
#include "terminal/view/gpu/GlTerminalRenderer.hpp"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>

using namespace corvix;
using corvix::testing::CategoryLog;
using corvix::testing::RecordingDevice;
using corvix::testing::RecordingGl;
using corvix::testing::RecordingSurface;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// A renderer over the recording device whose view is a recording surface of 320x200.
struct FrameLoopFixture : ::testing::Test {
    std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>();
    RecordingGl& gl = device->recorder;
    TerminalView terminalView{QRect(0, 0, kWidth, kHeight)};
    std::unique_ptr<RecordingSurface> surface = std::make_unique<RecordingSurface>();
    std::unique_ptr<GlTerminalRenderer> renderer;

    void SetUp() override
    {
        surface->resize(kWidth, kHeight);
        auto made = makeGpuTerminalRenderer(*device, *surface, terminalView.terminalFonts());
        ASSERT_TRUE(made.renderer) << describe(*made.error);
        renderer.reset(static_cast<GlTerminalRenderer*>(made.renderer.release()));
    }

    void paint() { renderer->paint(0, kWidth, kHeight); }
    // Hands the renderer the view's frame, as the view does when its terminal changed.
    void push()
    {
        renderer->render(terminalView.frameBuilder().visibleFrame(terminalView.gpuFrameViewport(), renderer->keptRows()));
    }
};

} // namespace

TEST_F(FrameLoopFixture, RequestsDuringAFrameInFlightGiveExactlyOneMoreFrame)
{
    gl.fencesSignal = false;
    paint();
    EXPECT_EQ(gl.frames(), 1);
    EXPECT_TRUE(renderer->frameInFlight());
    EXPECT_TRUE(renderer->framePollTimer().isActive());

    // Two paints and a paint without a drawable while the GPU is busy: nothing drawn, one frame owed.
    paint();
    renderer->missedFrame();
    paint();
    EXPECT_EQ(gl.frames(), 1);
    EXPECT_TRUE(renderer->redrawOwed());
    renderer->pollFrameFence();
    EXPECT_TRUE(renderer->frameInFlight());
    EXPECT_TRUE(renderer->framePollTimer().isActive()) << "an unfinished frame is polled again";
    EXPECT_EQ(surface->frameRequests, 0);

    gl.fencesSignal = true;
    renderer->pollFrameFence();
    EXPECT_FALSE(renderer->frameInFlight());
    EXPECT_FALSE(renderer->framePollTimer().isActive());
    EXPECT_EQ(gl.liveFences, 0);
    EXPECT_EQ(surface->frameRequests, 1);

    // The requested frame is drawn, and owes nothing once it is done.
    paint();
    EXPECT_EQ(gl.frames(), 2);
    renderer->pollFrameFence();
    EXPECT_EQ(surface->frameRequests, 1);
    EXPECT_FALSE(renderer->redrawOwed());
}

TEST_F(FrameLoopFixture, AFinishedFrameFoundAtThePaintDrawsAtOnce)
{
    // The GPU finished before the poll timer ran: the paint draws, and nothing more is owed.
    gl.fencesSignal = false;
    paint();
    paint();
    EXPECT_TRUE(renderer->redrawOwed());
    gl.fencesSignal = true;
    // Something new to draw: a paint over an unchanged screen draws nothing.
    terminalView.feed("x");
    push();
    paint();
    EXPECT_EQ(gl.frames(), 2);
    EXPECT_FALSE(renderer->redrawOwed());
    EXPECT_EQ(gl.liveFences, 1);
}

TEST_F(FrameLoopFixture, APaintDrawsOnlyTheBandOfTheRowsThatChanged)
{
    terminalView.feed("first\r\nsecond\r\nthird");
    push();
    paint();
    EXPECT_EQ(gl.frames(), 1);
    EXPECT_FALSE(gl.lastOnly) << "the first paint draws whole";
    paint();
    EXPECT_EQ(gl.frames(), 1) << "nothing changed, nothing drawn";

    // One character on the first row (y up: the framebuffer's top), the cursor beside it.
    terminalView.feed("\x1b[1;6H!");
    push();
    paint();
    EXPECT_EQ(gl.frames(), 2);
    ASSERT_TRUE(gl.lastOnly);
    const int rowHeight = int(std::ceil(terminalView.cellSize().height()));
    EXPECT_EQ(gl.lastOnly->x, 0);
    EXPECT_EQ(gl.lastOnly->width, kWidth);
    EXPECT_GE(gl.lastOnly->y + gl.lastOnly->height, kHeight - 1);
    // The cursor left the third row: its place there is drawn too, but nothing below it.
    EXPECT_LE(gl.lastOnly->height, 3 * rowHeight + 2);
    EXPECT_GT(gl.lastOnly->y, kHeight - 4 * rowHeight);

    // Asked to draw again now, the renderer cannot trust what the surface shows.
    renderer->drawNow();
    paint();
    EXPECT_EQ(gl.frames(), 3);
    EXPECT_FALSE(gl.lastOnly);
}

TEST_F(FrameLoopFixture, TheRendererGoneBeforeTheFenceSignalsReleasesItAndRequestsNothing)
{
    gl.fencesSignal = false;
    paint();
    paint();
    renderer.reset();
    EXPECT_EQ(gl.liveFences, 0);
    EXPECT_FALSE(surface->paintFrame);
    EXPECT_FALSE(surface->missedFrame);
    EXPECT_EQ(surface->frameRequests, 0);
    surface->repaint();
}

TEST_F(FrameLoopFixture, TheViewGoneBeforeTheFenceSignalsEndsTheFrameAndRequestsNothing)
{
    DrawData data;
    data.frame.emplace().backgroundCells.resize(4);
    renderer->setDrawData(data);
    gl.fencesSignal = false;
    paint();
    paint();
    EXPECT_TRUE(renderer->redrawOwed());
    // The surface's context goes with it, and the GPU is done with the frame.
    surface.reset();
    EXPECT_FALSE(renderer->frameInFlight());
    EXPECT_EQ(gl.liveFences, 0);
    renderer->pollFrameFence();
    renderer->blinkCursor();
    renderer->drawNow();
    // The frame's pooled buffer went back to the pool: the next frame makes none.
    const int made = gl.buffersMade;
    renderer->paint(0, kWidth, kHeight);
    EXPECT_EQ(gl.buffersMade, made);
}

TEST_F(FrameLoopFixture, TheBlinkClockFollowsTheCursorStyleAtEachFrame)
{
    // Each step: output fed and its frame handed over, then (when `tick`) one tick of the clock,
    // then a paint. Only the cursor draws colour vertices, and only where it changed since the
    // last paint. A cursor blinks only while a window of the application has the focus.
    terminalView.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&terminalView, kChildPatienceMs));
    GlCursorBlinkClock& clock = GlCursorBlinkClock::shared();
    struct Step {
        const char* feed;
        bool tick;
        bool timer;
        bool visibleAfter;
        bool drawn;
    } steps[] = {
        {"\x1b[6 q", false, false, true, true},   // steady bar: no timer, always shown
        {"\x1b[1 q", false, true, true, true},    // blinking block: a timer, shown first
        {"", true, true, false, false},           // a tick hides it
        {"", false, true, false, false},          // a frame keeps the phase
        {"\x1b[?25l", false, false, true, false}, // a hidden cursor stops the timer, phase back to shown
        {"\x1b[?25h", false, true, true, true},
    };
    for (const Step& step : steps) {
        terminalView.feed(step.feed);
        push();
        if (step.tick) clock.tick();
        gl.calls.clear();
        paint();
        renderer->pollFrameFence();
        EXPECT_EQ(clock.timer().isActive(), step.timer) << step.feed;
        EXPECT_EQ(renderer->cursorBlinkOn(), step.visibleAfter) << step.feed;
        const bool drawn =
            std::any_of(gl.calls.begin(), gl.calls.end(), [](const std::string& c) { return c.starts_with("draw colorVertex"); });
        EXPECT_EQ(drawn, step.drawn) << step.feed;
        if (step.timer) {
            EXPECT_EQ(clock.timer().interval(), 700);
        }
    }
    // A tick asks for a frame.
    const int requests = surface->frameRequests;
    clock.tick();
    EXPECT_EQ(surface->frameRequests, requests + 1);
}

// Nine tiles' blinking cursors in one window. Each blinking at a phase of its own, the window
// would compose for every tile's tick; on one clock their cursors change together and each view
// asks for exactly one frame per tick and paints it once. With no cursor blinking and every frame
// done, none of their timers runs.
TEST(GpuBlinkClock, NineRenderersBlinkOnOneClockAndNoTimerRunsWhenIdle)
{
    auto device = std::make_shared<RecordingDevice>();
    RecordingGl& gl = device->recorder;
    GlCursorBlinkClock& clock = GlCursorBlinkClock::shared();
    QWidget window;
    window.resize(3 * kWidth, 3 * kHeight);
    struct Tile {
        std::unique_ptr<TerminalView> view;
        RecordingSurface* surface;
        std::unique_ptr<GlTerminalRenderer> renderer;
        int paints = 0;
    };
    std::vector<Tile> tiles(9);
    for (size_t i = 0; i < tiles.size(); ++i) {
        Tile& tile = tiles[i];
        tile.view = std::make_unique<TerminalView>(QRect(0, 0, kWidth, kHeight));
        tile.surface = new RecordingSurface(&window);
        tile.surface->setGeometry(int(i % 3) * kWidth, int(i / 3) * kHeight, kWidth, kHeight);
        auto made = makeGpuTerminalRenderer(*device, *tile.surface, tile.view->terminalFonts());
        ASSERT_TRUE(made.renderer) << describe(*made.error);
        tile.renderer.reset(static_cast<GlTerminalRenderer*>(made.renderer.release()));
        // Counts the paints that reach the renderer, around the surface's own hand-over.
        tile.surface->paintFrame = [&tile, paint = tile.surface->paintFrame](GlName fb, int w, int h) {
            ++tile.paints;
            paint(fb, w, h);
        };
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    auto push = [](Tile& tile, const char* feed) {
        tile.view->feed(feed);
        tile.renderer->render(
            tile.view->frameBuilder().visibleFrame(tile.view->gpuFrameViewport(), tile.renderer->keptRows()));
    };
    // Lets every asked-for paint happen; the fences signal, so no frame is left in flight.
    auto settle = [&] {
        QApplication::processEvents();
        for (Tile& tile : tiles) tile.renderer->pollFrameFence();
    };
    auto idle = [&] {
        return !clock.timer().isActive() && std::none_of(tiles.begin(), tiles.end(), [](const Tile& tile) {
            return tile.renderer && (tile.renderer->framePollTimer().isActive() || tile.renderer->frameInFlight());
        });
    };

    // Eight blinking cursors start the clock shown. Its own timer hides them all at once; the
    // ninth joins then, in their phase. From there on the test ticks the clock itself.
    for (size_t i = 0; i < 8; ++i) push(tiles[i], "\x1b[1 q");
    push(tiles[8], "\x1b[2 q");
    settle();
    EXPECT_TRUE(clock.timer().isActive());
    EXPECT_TRUE(clock.on());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clock.on(); }, kChildPatienceMs));
    const QSignalBlocker heldBack(const_cast<QTimer*>(&clock.timer()));
    settle();
    push(tiles[8], "\x1b[1 q");
    settle();
    for (const Tile& tile : tiles) {
        EXPECT_TRUE(clock.contains(tile.renderer.get()));
        EXPECT_FALSE(tile.renderer->cursorBlinkOn());
    }

    // Each tick: one frame asked of every view, one paint of each, every cursor in the clock's phase.
    for (int tick = 0; tick < 4; ++tick) {
        std::vector<int> requests, paints;
        for (const Tile& tile : tiles) {
            requests.push_back(tile.surface->frameRequests);
            paints.push_back(tile.paints);
        }
        gl.calls.clear();
        clock.tick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return gl.frames() >= 9; }, kChildPatienceMs)) << "tick " << tick;
        settle();
        for (size_t i = 0; i < tiles.size(); ++i) {
            EXPECT_EQ(tiles[i].surface->frameRequests, requests[i] + 1) << "tile " << i << ", tick " << tick;
            EXPECT_EQ(tiles[i].paints, paints[i] + 1) << "tile " << i << ", tick " << tick;
            EXPECT_EQ(tiles[i].renderer->cursorBlinkOn(), clock.on()) << "tile " << i << ", tick " << tick;
        }
        EXPECT_EQ(gl.frames(), 9);
        EXPECT_EQ(clock.on(), tick % 2 == 0);
        // A shown cursor is drawn in every frame, a hidden one in none (only the cursor draws colour
        // vertices here).
        const auto cursorDraws = std::count_if(gl.calls.begin(), gl.calls.end(),
                                               [](const std::string& c) { return c.starts_with("draw colorVertex"); });
        EXPECT_EQ(cursorDraws, clock.on() ? 9 : 0) << "tick " << tick;
    }

    // Steady one by one: the clock runs while any cursor blinks, then nothing runs at all, and a
    // steady cursor is always drawn.
    for (size_t i = 0; i < tiles.size(); ++i) {
        push(tiles[i], "\x1b[2 q");
        settle();
        EXPECT_FALSE(clock.contains(tiles[i].renderer.get()));
        EXPECT_TRUE(tiles[i].renderer->cursorBlinkOn());
        EXPECT_EQ(clock.timer().isActive(), i + 1 < tiles.size()) << "after tile " << i;
    }
    EXPECT_TRUE(idle());
    // A hidden cursor does not blink either; a renderer that goes leaves the clock.
    push(tiles[0], "\x1b[1 q\x1b[?25l");
    settle();
    EXPECT_TRUE(idle());
    push(tiles[0], "\x1b[?25h");
    EXPECT_TRUE(clock.timer().isActive());
    tiles[0].renderer.reset();
    EXPECT_TRUE(idle()) << "the clock outlived its last cursor";
}

TEST_F(FrameLoopFixture, RecordsAreBuiltAtTheOverrideOrThePixelRatioNeverBelowOne)
{
    // The widget's own ratio: 1, or the display's scale where the run sets one.
    const double ratio = surface->devicePixelRatioF();
    ASSERT_GE(ratio, 1.0);
    const auto pixels = [](double scale) {
        return std::to_string(int(320 * scale)) + "x" + std::to_string(int(200 * scale));
    };
    DrawData data;
    data.frame.emplace().backgroundCells.resize(1);
    renderer->setDrawData(data);
    struct Case {
        std::optional<double> override;
        double scale;
        std::string viewport;
    } cases[] = {
        {std::nullopt, ratio, pixels(ratio)},
        {0.5, 1, pixels(1)},
        {2, 2, pixels(2)},
        {1.5, 1.5, pixels(1.5)},
    };
    for (const Case& c : cases) {
        terminalView.setGpuScaleFactorOverride(c.override);
        push();
        EXPECT_EQ(renderer->frameScale(), c.scale) << c.viewport;
        gl.calls.clear();
        paint();
        renderer->pollFrameFence();
        // The framebuffer keeps the widget's pixels; the records span the scaled drawable.
        ASSERT_EQ(gl.calls.size(), 3u) << c.viewport;
        EXPECT_EQ(gl.calls[0], "clear fb0 320x200");
        EXPECT_TRUE(gl.calls[1].ends_with(" " + c.viewport)) << gl.calls[1];
    }
}

namespace {

// A shown terminal view in a window, drawing on the recording device once switched.
struct GpuViewFixture : ::testing::Test {
    std::shared_ptr<RecordingDevice> device = std::make_shared<RecordingDevice>();
    RecordingGl& gl = device->recorder;
    QWidget window;
    TerminalView* view = new TerminalView(QRect(0, 0, 640, 400), std::nullopt, &window);

    void SetUp() override
    {
        view->gpuDeviceProbe = [this] { return GpuDeviceProbe{device, {}}; };
        window.resize(640, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kChildPatienceMs));
        // The redraw the new view queued for itself is done now rather than amid the counted frames.
        view->displayImmediately();
    }

    // The view's GPU surfaces (findChild cannot tell them from other widgets: they have no meta-object).
    std::vector<RecordingSurface*> surfaces() const
    {
        std::vector<RecordingSurface*> found;
        for (QObject* child : view->children()) {
            if (auto* one = dynamic_cast<RecordingSurface*>(child)) found.push_back(one);
        }
        return found;
    }
    RecordingSurface* surface() const
    {
        const std::vector<RecordingSurface*> found = surfaces();
        return found.empty() ? nullptr : found.front();
    }

    // Waits for `count` frames drawn and none left in flight.
    ::testing::AssertionResult framesDrawn(int count)
    {
        if (QTest::qWaitFor([&] { return gl.frames() >= count && gl.liveFences == 0; }, kChildPatienceMs)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << gl.frames() << " frames, " << gl.liveFences << " in flight";
    }

    // The GPU view over the whole view and under the scroller; the caret hidden.
    void expectGpuViewShown()
    {
        RecordingSurface* shown = surface();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->geometry(), view->rect());
        EXPECT_TRUE(shown->isVisible());
        const QObjectList& children = view->children();
        auto* scroller = view->findChild<QScrollBar*>();
        ASSERT_TRUE(scroller);
        EXPECT_LT(children.indexOf(shown), children.indexOf(scroller));
        EXPECT_FALSE(view->caret()->isVisible());
    }
};

} // namespace

TEST_F(GpuViewFixture, SwitchingShowsTheGpuViewAndBackTheCaret)
{
    EXPECT_TRUE(view->caret()->isVisible());
    ASSERT_EQ(view->setUseGpu(true), std::nullopt);
    EXPECT_TRUE(view->isUsingGpuRenderer());
    expectGpuViewShown();
    EXPECT_TRUE(framesDrawn(1));
    // The caret stays hidden when the cursor moves or is shown again.
    view->feed("\x1b[?25l\x1b[?25habc");
    view->displayImmediately();
    EXPECT_FALSE(view->caret()->isVisible());

    ASSERT_EQ(view->setUseGpu(false), std::nullopt);
    EXPECT_FALSE(view->isUsingGpuRenderer());
    EXPECT_EQ(surface(), nullptr);
    EXPECT_TRUE(view->caret()->isVisible());
    EXPECT_EQ(gl.liveObjects(), gl.live[GpuObjectKind::program]);
}

TEST_F(GpuViewFixture, AFrameWithoutADrawableIsDrawnLaterWithoutOutsideHelp)
{
    // A steady cursor: no blink ticks to ask for frames.
    view->feed("\x1b[2 q");
    ASSERT_EQ(view->setUseGpu(true), std::nullopt);
    ASSERT_TRUE(framesDrawn(1));
    const int before = gl.frames();
    // Nothing is in flight to pay the frame back: the view asks again by itself.
    surface()->drawablesMissing = 1;
    surface()->repaint();
    EXPECT_EQ(gl.frames(), before);
    EXPECT_TRUE(framesDrawn(before + 1));
}

TEST_F(GpuViewFixture, MovingToAnotherWindowRebindsAndLeavesNoObjectBehind)
{
    ASSERT_EQ(view->setUseGpu(true), std::nullopt);
    ASSERT_TRUE(framesDrawn(1));
    RecordingSurface* first = surface();
    const int live = gl.liveObjects();
    const int frames = gl.frames();

    QWidget other;
    other.resize(640, 400);
    other.show();
    view->setParent(&other);
    view->show();
    expectGpuViewShown();
    EXPECT_NE(surface(), first);
    EXPECT_EQ(surfaces().size(), 1u);
    EXPECT_TRUE(framesDrawn(frames + 1));
    EXPECT_EQ(gl.liveObjects(), live);

    // The view gone, only the device's programs are left.
    delete view;
    EXPECT_EQ(gl.liveObjects(), gl.live[GpuObjectKind::program]);
}

// Handed back by its host, out of every window, the view keeps its renderer: a new one there would
// build atlases for a hidden view (nine of them as a window of tiles closes). Back in the window
// it was drawing in, it draws on with the same one; only another window binds it anew.
TEST_F(GpuViewFixture, OutOfItsWindowTheViewKeepsItsRendererUntilAnotherWindowTakesIt)
{
    ASSERT_EQ(view->setUseGpu(true), std::nullopt);
    ASSERT_TRUE(framesDrawn(1));
    RecordingSurface* first = surface();
    const size_t textures = gl.textures.size();
    const int live = gl.liveObjects();

    view->setParent(nullptr);
    EXPECT_EQ(surface(), first);
    EXPECT_EQ(gl.textures.size(), textures) << "textures made for a view in no window";
    view->setParent(&window);
    view->show();
    expectGpuViewShown();
    EXPECT_EQ(surface(), first);
    EXPECT_TRUE(framesDrawn(gl.frames() + 1));
    EXPECT_EQ(gl.textures.size(), textures);

    QWidget other;
    other.resize(640, 400);
    other.show();
    view->setParent(nullptr);
    view->setParent(&other);
    view->show();
    expectGpuViewShown();
    EXPECT_NE(surface(), first);
    EXPECT_TRUE(framesDrawn(gl.frames() + 1));
    EXPECT_EQ(gl.liveObjects(), live);
    delete view;
}

TEST_F(GpuViewFixture, AFailedRebindLogsAndDrawsOnTheCpu)
{
    ASSERT_EQ(view->setUseGpu(true), std::nullopt);
    ASSERT_TRUE(framesDrawn(1));
    gl.refuseTextures = true;
    CategoryLog log("corvix.TerminalView");
    QWidget other;
    other.show();
    view->setParent(&other);
    view->show();

    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, QtCriticalMsg);
    EXPECT_EQ(log.lines[0].second, "Corvix: GPU renderer rebind failed; falling back to CPU drawing: "
                                   "Failed to create the glyph atlas.");
    EXPECT_FALSE(view->isUsingGpuRenderer());
    EXPECT_EQ(surface(), nullptr);
    EXPECT_TRUE(view->caret()->isVisible());
    EXPECT_EQ(gl.liveObjects(), gl.live[GpuObjectKind::program]);
    view->setNativeBackgroundColor(QColor(10, 20, 30));
    EXPECT_EQ(view->grab().toImage().pixelColor(200, 200), QColor(10, 20, 30));
}
