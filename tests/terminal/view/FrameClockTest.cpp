#include "tests/support/Patience.hpp"
#include "terminal/view/FrameClock.hpp"

#include "terminal/view/TerminalView.hpp"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace corvix;

namespace {

// What a clock drew, tick by tick: each tick's views in the order drawn. The last entry is the
// coming tick's.
struct DrawLog {
    std::vector<std::vector<std::string>> ticks{{}};
    // The clock's time: tick k comes k frames on; drawing and painting move it on within a tick.
    qint64 now = 0;
    int tickOf(const std::string& name) const
    {
        for (size_t i = 0; i < ticks.size(); ++i)
            for (const std::string& drawn : ticks[i])
                if (drawn == name) return int(i);
        return -1;
    }
};

// A stand-in for a terminal view, made as slow as a test needs: its frame costs the next tick's
// budget `paintNs` (the paint that follows a tick), or takes `drawNs` inside the tick. Its terminal
// is `terminal`, which another thread may hold. A streaming view asks again after every frame, as
// a view whose child writes without pause does. It draws into `window`, when set.
class SlowView final : public QObject, public FrameClock::View {
public:
    SlowView(FrameClock& clock, DrawLog& log, std::string name) : clock_(clock), log_(log), name_(std::move(name)) {}

    bool keyboard = false;
    bool streaming = false;
    qint64 paintNs = 0;
    qint64 drawNs = 0;
    std::mutex terminal;
    // Set once a tick waited for `terminal`, or tried it and found it held.
    std::atomic<bool> asked{false};
    std::vector<bool> mayWaitSeen;
    // Runs once, in the tick that draws the view.
    std::function<void()> onDraw;
    QWidget* window = nullptr;

    void request() { clock_.request(this); }
    bool hasKeyboard() const override { return keyboard; }
    QWidget* paintedWindow() const override { return window; }
    bool frameTick(bool mayWait) override
    {
        mayWaitSeen.push_back(mayWait);
        std::unique_lock held(terminal, std::try_to_lock);
        if (!held.owns_lock()) {
            asked = true;
            if (!mayWait) return false;
            held.lock();
        }
        log_.ticks.back().push_back(name_);
        if (onDraw) std::exchange(onDraw, {})();
        log_.now += drawNs;
        clock_.addPaintCost(paintNs);
        if (streaming) QTimer::singleShot(0, this, [this] { request(); });
        return true;
    }

private:
    FrameClock& clock_;
    DrawLog& log_;
    std::string name_;
};

struct FrameClockFixture : ::testing::Test {
    FrameClock clock;
    DrawLog log;

    void SetUp() override
    {
        clock.uptimeNs = [this] { return log.now; };
        // After each tick, the next tick's entry and time.
        QObject::connect(&clock, &FrameClock::tickEnded, [this] {
            log.ticks.emplace_back();
            log.now = qint64(log.ticks.size() - 1) * FrameClock::kFrameNs;
        });
    }
    [[nodiscard]] bool waitUntilDrawn(const std::string& name)
    {
        return QTest::qWaitFor([&] { return log.tickOf(name) >= 0; }, kChildPatienceMs);
    }
};

TEST_F(FrameClockFixture, TheKeyboardViewFirstAndNoneLongerThanTheBound)
{
    // The focused view streams, and its frame alone costs more than the budget (a full redraw at
    // scale 2): without a bound the others would wait for as long as it streams. With a paint that
    // costly, the next tick comes too late for a view passed over now.
    SlowView focused(clock, log, "focused");
    focused.keyboard = true;
    focused.streaming = true;
    focused.paintNs = FrameClock::kBudgetNs + 3'000'000;
    SlowView first(clock, log, "first"), second(clock, log, "second"), later(clock, log, "later");
    // Its last frame's paint, before the first tick.
    clock.addPaintCost(focused.paintNs);
    first.request();
    second.request();
    focused.request();
    // Asked in the first tick: behind the two passed over in it.
    focused.onDraw = [&] { later.request(); };
    ASSERT_TRUE(waitUntilDrawn("later"));
    focused.streaming = false;

    // The next tick would come a frame after this one's paint and paint too: with the margin
    // for the output's way, past the longest wait even for a view that has just asked.
    static_assert(2 * FrameClock::kFrameNs + 2 * (FrameClock::kBudgetNs + 3'000'000) >= FrameClock::kLongestWaitNs);
    ASSERT_GE(log.ticks.size(), 2u);
    EXPECT_EQ(log.ticks[0], (std::vector<std::string>{"focused", "first", "second"}))
        << "drawn over the budget since the next tick would pass the bound, the keyboard view first";
    EXPECT_EQ(log.ticks[1], (std::vector<std::string>{"focused", "later"}));
}

TEST_F(FrameClockFixture, AViewThatSpendsTheBudgetSendsTheRestToTheNextTickFirst)
{
    SlowView slow(clock, log, "slow"), a(clock, log, "a"), b(clock, log, "b"), c(clock, log, "c");
    slow.drawNs = FrameClock::kBudgetNs + 1'000'000;
    slow.request();
    a.request();
    slow.onDraw = [&] {
        b.request();
        c.request();
    };
    ASSERT_TRUE(waitUntilDrawn("a") && waitUntilDrawn("c"));
    EXPECT_EQ(log.ticks[0], (std::vector<std::string>{"slow"})) << "the tick's own drawing spent the budget";
    // The leftover first, then those asked meanwhile, in the order asked (within the next
    // tick's budget, or the one after).
    EXPECT_EQ(log.ticks[1].front(), "a");
    EXPECT_LE(log.tickOf("b"), 2);
    EXPECT_LE(log.tickOf("b"), log.tickOf("c"));
}

// A window whose next paint, once armed, takes `paintNs` of the clock's time; with `reports` set
// it also tells the clock what it cost, as a terminal view's paint does.
class SlowPaintWindow final : public QWidget {
public:
    SlowPaintWindow(qint64& now, FrameClock& clock) : now_(now), clock_(clock) {}
    bool armed = false;
    bool reports = false;
    qint64 paintNs = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!std::exchange(armed, false)) return;
        now_ += paintNs;
        if (reports) clock_.addPaintCost(paintNs);
    }

private:
    qint64& now_;
    FrameClock& clock_;
};

// The window painted at the end of a tick counts against the next tick's budget, with that
// tick's own drawing: a view that asked just before it is passed over once, since the paint is
// cheap enough for the tick after to keep the bound. It counts once, whether or not the views
// painted in it report their own cost too (counted twice, the paint would seem too costly for
// the next tick to keep the bound, and the view would be drawn at once).
class PaintCost : public FrameClockFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(PaintCost, TheWindowsPaintAtTheEndOfATickCountsOnceAgainstTheNextTicksBudget)
{
    SlowPaintWindow window(log.now, clock);
    window.reports = GetParam();
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    SlowView first(clock, log, "first"), slow(clock, log, "slow"), next(clock, log, "next");
    window.paintNs = FrameClock::kBudgetNs - 3'000'000;
    slow.drawNs = 4'000'000;
    first.window = &window;
    first.onDraw = [&] {
        window.armed = true;
        window.update();
    };
    // Asked as the first tick ends, at the next one's time (connected after the fixture's slot):
    // they have not waited at the next tick.
    bool asked = false;
    QObject::connect(&clock, &FrameClock::tickEnded, [&] {
        if (log.tickOf("first") != 0 || std::exchange(asked, true)) return;
        slow.request();
        next.request();
    });
    first.request();
    ASSERT_TRUE(waitUntilDrawn("next"));
    EXPECT_FALSE(window.armed) << "the window was not painted";
    EXPECT_EQ(log.tickOf("first"), 0);
    EXPECT_EQ(log.tickOf("slow"), 1);
    // The paint and the slow view's drawing pass the budget, one alone would not; passed over
    // with that paint, the view is still drawn within the bound.
    static_assert(4'000'000 <= FrameClock::kBudgetNs && FrameClock::kBudgetNs - 3'000'000 + 4'000'000 > FrameClock::kBudgetNs);
    static_assert(2 * FrameClock::kFrameNs + 2 * (FrameClock::kBudgetNs - 3'000'000) < FrameClock::kLongestWaitNs);
    EXPECT_EQ(log.tickOf("next"), 2) << "the paint's cost was not counted, or counted twice";
}

INSTANTIATE_TEST_SUITE_P(FrameClock, PaintCost, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ViewsReport" : "Silent"; });

// A window whose paints are logged in the tick that paints them, each taking `paintNs` of the
// clock's time.
class LoggedPaintWindow final : public QWidget {
public:
    explicit LoggedPaintWindow(DrawLog& log) : log_(log) {}
    qint64 paintNs = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        log_.ticks.back().push_back("paint");
        log_.now += paintNs;
    }

private:
    DrawLog& log_;
};

// Where the user types: each key is logged in the tick it is handled in, and with `echo` set its
// output is shown at once in `echoWindow`, as a terminal view shows output that echoes a key.
class KeyTarget final : public QWidget {
public:
    KeyTarget(FrameClock& clock, DrawLog& log, QWidget& echoWindow) : clock_(clock), log_(log), echoWindow_(echoWindow) {}
    bool echo = false;

protected:
    void keyPressEvent(QKeyEvent*) override
    {
        log_.ticks.back().push_back("key");
        if (!echo) return;
        echoWindow_.update();
        clock_.echoShown();
    }

private:
    FrameClock& clock_;
    DrawLog& log_;
    QWidget& echoWindow_;
};

// A key that comes while a tick draws a view is handled before the tick's next view. Its echo is
// painted then too, before the rest; the views that the echo's paint leaves over the budget come
// first next tick, within the bound. Without an echo the window drawn so far waits for the
// tick's one paint.
class KeyDuringATick : public FrameClockFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(KeyDuringATick, GoesBeforeTheTicksRemainingViews)
{
    const bool echo = GetParam();
    LoggedPaintWindow window(log);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    // Its first paint comes before any tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.tickOf("paint") == 0; }, kChildPatienceMs));
    log.ticks[0].clear();
    KeyTarget keys(clock, log, window);
    keys.echo = echo;
    // The echo's paint spends the budget.
    window.paintNs = FrameClock::kBudgetNs + 1'000'000;
    SlowView focused(clock, log, "focused"), a(clock, log, "a"), b(clock, log, "b"), c(clock, log, "c");
    focused.keyboard = true;
    for (SlowView* view : {&focused, &a, &b, &c}) view->window = &window;
    a.onDraw = [&] {
        window.update();
        QCoreApplication::postEvent(&keys, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    };
    a.request();
    b.request();
    c.request();
    focused.request();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.tickOf("b") >= 0 && log.tickOf("c") >= 0 && !clock.ticking(); },
                                kChildPatienceMs));
    if (!echo) {
        EXPECT_EQ(log.ticks[0], (std::vector<std::string>{"focused", "a", "key", "b", "c", "paint"}));
        return;
    }
    EXPECT_EQ(log.ticks[0], (std::vector<std::string>{"focused", "a", "key", "paint"}));
    ASSERT_GE(log.ticks.size(), 2u);
    EXPECT_EQ(log.ticks[1], (std::vector<std::string>{"b", "c"})) << "passed over for the echo: first next tick";
    // Asked at the first tick; drawn a frame on.
    EXPECT_LE(log.tickOf("c") * FrameClock::kFrameNs, FrameClock::kLongestWaitNs);
}

INSTANTIATE_TEST_SUITE_P(FrameClock, KeyDuringATick, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Echoed" : "NotEchoed"; });

// A loop of its own, as a menu (`QMenu::exec`) or a drag (`QDrag::exec`) runs one, opened during a
// tick: from a view's drawing, or from a key handled between two views. It stays open until the
// views still due in that tick are drawn, or for the test's patience.
struct MenuLoop {
    FrameClock& clock;
    DrawLog& log;
    std::vector<std::string> due;
    bool closedUnseen = false;

    bool allDrawn() const
    {
        return std::all_of(due.begin(), due.end(), [&](const std::string& name) { return log.tickOf(name) >= 0; });
    }
    void run()
    {
        QEventLoop loop;
        const QMetaObject::Connection check = QObject::connect(&clock, &FrameClock::tickEnded, &loop, [&] {
            if (allDrawn()) loop.quit();
        });
        QTimer patience;
        patience.setSingleShot(true);
        QObject::connect(&patience, &QTimer::timeout, &loop, [&] {
            closedUnseen = true;
            loop.quit();
        });
        patience.start(kChildPatienceMs);
        loop.exec();
        QObject::disconnect(check);
    }
};

// Opens the menu when a key comes.
class MenuKey final : public QWidget {
public:
    MenuKey(DrawLog& log, MenuLoop& menu) : log_(log), menu_(menu) {}

protected:
    void keyPressEvent(QKeyEvent*) override
    {
        log_.ticks.back().push_back("key");
        menu_.run();
    }

private:
    DrawLog& log_;
    MenuLoop& menu_;
};

// The menu holds no view: the tick goes on inside its loop, and every view due is drawn within the
// bound while it is open (a nested tick would draw them only once it closes).
class MenuDuringATick : public FrameClockFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(MenuDuringATick, HoldsNoView)
{
    const bool fromKey = GetParam();
    MenuLoop menu{clock, log, {"b", "c", "d"}};
    MenuKey keys(log, menu);
    SlowView focused(clock, log, "focused"), a(clock, log, "a"), b(clock, log, "b"), c(clock, log, "c"),
        d(clock, log, "d");
    focused.keyboard = true;
    a.onDraw = [&] {
        if (fromKey)
            QCoreApplication::postEvent(&keys, new QKeyEvent(QEvent::KeyPress, Qt::Key_F10, Qt::ShiftModifier));
        else
            menu.run();
    };
    for (SlowView* view : {&a, &b, &c, &d, &focused}) view->request();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.allDrawn(); }, kChildPatienceMs));
    EXPECT_FALSE(menu.closedUnseen) << "the views due waited for the menu to close";
    const std::vector<std::string> first =
        fromKey ? std::vector<std::string>{"focused", "a", "key", "b", "c", "d"} : std::vector<std::string>{"focused", "a", "b", "c", "d"};
    EXPECT_EQ(log.ticks[0], first);
    for (const std::string& name : menu.due) EXPECT_EQ(log.tickOf(name), 0) << name;
    // Drawn once each.
    for (const auto& tick : log.ticks)
        for (const std::string& name : menu.due) EXPECT_LE(std::count(tick.begin(), tick.end(), name), 1);
}

INSTANTIATE_TEST_SUITE_P(FrameClock, MenuDuringATick, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "FromAKey" : "FromADrawing"; });

// Output to a window that has been idle for a frame is drawn at the next turn of the event loop,
// not a frame later; within a frame of the last tick it waits for the rest of the frame.
TEST_F(FrameClockFixture, AfterAnIdleFrameTheTickComesAtOnce)
{
    SlowView view(clock, log, "view");
    const auto drawnAgain = [&] {
        return QTest::qWaitFor([&] { return !clock.waiting(&view) && !clock.ticking() && !clock.timer().isActive(); },
                               kChildPatienceMs);
    };
    view.request();
    EXPECT_EQ(clock.timer().interval(), 0) << "no tick ran yet";
    ASSERT_TRUE(drawnAgain());
    // Half a frame after the tick ended (it drew at time 0): the rest of the frame.
    log.now = FrameClock::kFrameNs / 2;
    view.request();
    EXPECT_GT(clock.timer().interval(), 0);
    EXPECT_LT(clock.timer().interval(), FrameClock::kFrameMs);
    ASSERT_TRUE(drawnAgain());
    // The fixture moved the time on to the tick after: more than a frame after this one ended.
    ASSERT_GE(log.now, FrameClock::kFrameNs / 2 + FrameClock::kFrameNs);
    view.request();
    EXPECT_EQ(clock.timer().interval(), 0);
    ASSERT_TRUE(drawnAgain());
}

// Another thread holds the view's terminal, as a parser does a slice at a time, and lets go once
// the GUI thread has asked for it (waited for it, or tried and failed).
struct HeldTerminal {
    SlowView& view;
    std::atomic<bool> holding{false}, over{false};
    std::thread holder;

    explicit HeldTerminal(SlowView& held) : view(held)
    {
        holder = std::thread([this] {
            const std::lock_guard parser(view.terminal);
            holding = true;
            while (!view.asked && !over) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HeldTerminal() { letGo(); }
    void letGo()
    {
        over = true;
        if (holder.joinable()) holder.join();
    }
};

// A view closed while it waits, and a new one made at the same address (a tile closed and another
// opened, a test's fixture made again): the new view's request is its own, and it is drawn.
TEST_F(FrameClockFixture, AViewMadeWhereAClosedOneWaitedIsDrawn)
{
    std::optional<SlowView> view;
    view.emplace(clock, log, "closed");
    view->request();
    const void* address = &*view;
    view.reset();
    view.emplace(clock, log, "new");
    ASSERT_EQ(&*view, address);
    view->request();
    EXPECT_TRUE(clock.waiting(&*view));
    EXPECT_TRUE(waitUntilDrawn("new")) << "the closed view's entry stood for the new one";
    EXPECT_EQ(log.tickOf("closed"), -1);
}

TEST_F(FrameClockFixture, ABackgroundViewWhoseTerminalIsHeldIsNotWaitedForAndComesBackFirst)
{
    SlowView held(clock, log, "held"), other(clock, log, "other");
    HeldTerminal terminal(held);
    held.request();
    other.request();
    const bool drawn = waitUntilDrawn("held");
    terminal.letGo();
    ASSERT_TRUE(drawn) << "never drawn once its terminal was free";
    EXPECT_EQ(log.ticks[0], (std::vector<std::string>{"other"})) << "the tick went on without it";
    EXPECT_GE(log.tickOf("held"), 1);
    EXPECT_EQ(log.ticks[size_t(log.tickOf("held"))].front(), "held");
    // Tried at every tick, never waited for.
    EXPECT_GE(held.mayWaitSeen.size(), 2u);
    EXPECT_EQ(std::count(held.mayWaitSeen.begin(), held.mayWaitSeen.end(), true), 0);
    EXPECT_FALSE(clock.waiting(&held));
}

TEST_F(FrameClockFixture, TheKeyboardViewsTickWaitsForAHolderThatLetsGo)
{
    SlowView focused(clock, log, "focused"), other(clock, log, "other");
    focused.keyboard = true;
    HeldTerminal terminal(focused);
    other.request();
    focused.request();
    const bool drawn = waitUntilDrawn("focused");
    terminal.letGo();
    ASSERT_TRUE(drawn);
    EXPECT_EQ(log.tickOf("focused"), 0);
    EXPECT_EQ(log.ticks[0].front(), "focused");
    EXPECT_EQ(focused.mayWaitSeen, (std::vector<bool>{true}));
    // The wait took none of the test clock's time: the other view is drawn in the same tick.
    ASSERT_TRUE(waitUntilDrawn("other"));
    EXPECT_EQ(log.tickOf("other"), 0);
}

// Real views in a window: the focused one streams and each of its paints is slow on purpose (a
// full redraw at scale 2 and more), the other is given one line. The suite runs this at display
// scales 1 and 2.
class SlowTerminalView final : public TerminalView {
public:
    using TerminalView::TerminalView;
    int slowMs = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QElapsedTimer slow;
        slow.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
        FrameClock::shared().addPaintCost(slow.nsecsElapsed());
        TerminalView::paintEvent(event);
    }
};

TEST(FrameClock, ABackgroundViewIsDrawnWithinTheBoundWhileTheFocusedOneStreams)
{
    QWidget window;
    window.resize(1200, 400);
    const QFont font(QStringLiteral("DejaVu Sans Mono"), 11);
    SlowTerminalView focused(QRect(0, 0, 600, 400), font, &window);
    SlowTerminalView background(QRect(600, 0, 600, 400), font, &window);
    focused.slowMs = int(FrameClock::kBudgetNs / 1'000'000) + 4;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    focused.setFocus();
    ASSERT_TRUE(focused.hasKeyboard());
    ASSERT_FALSE(background.hasKeyboard());

    int line = 0;
    QTimer stream;
    QObject::connect(&stream, &QTimer::timeout, [&] {
        focused.feed("\x1b[3" + std::to_string(line % 7 + 1) + "mstreaming line " + std::to_string(line) + "\x1b[0m\r\n");
        ++line;
    });
    stream.start(2);
    // Streaming: the focused view is painted tick after tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused.paintCount() > 3; }, kChildPatienceMs));

    for (int round = 0; round < 3; ++round) {
        const quint64 backgroundBefore = background.paintCount();
        const quint64 focusedBefore = focused.paintCount();
        background.feed("one line " + std::to_string(round) + "\r\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return background.paintCount() > backgroundBefore; }, kChildPatienceMs))
            << "the background view starves while the focused one streams";
        // Ticks are a frame apart at least: passed over once at most, it is drawn by the second
        // tick after it asked. The focused view's paints of those ticks, and one that may have
        // been due as it asked.
        EXPECT_LE(focused.paintCount() - focusedBefore, 3u);
    }
}

// A view in the background given a line: the clock draws it, and the window is painted inside
// that tick (not at a later turn of the event loop, where the paint would fall outside the
// frame's budget); then, with nothing more to show, the clock stops and nothing wakes it.
class CountedTerminalView final : public TerminalView {
public:
    using TerminalView::TerminalView;
    // The view's paints when the clock last drew it.
    std::optional<quint64> paintsWhenDrawn;

    bool frameTick(bool mayWait) override
    {
        paintsWhenDrawn = paintCount();
        return TerminalView::frameTick(mayWait);
    }
};

TEST(FrameClock, AWindowIsPaintedInsideTheTickAndAnIdleViewStopsTheClock)
{
    QWidget window;
    window.resize(1200, 400);
    const QFont font(QStringLiteral("DejaVu Sans Mono"), 11);
    TerminalView focused(QRect(0, 0, 600, 400), font, &window);
    CountedTerminalView background(QRect(600, 0, 600, 400), font, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    focused.setFocus();
    ASSERT_FALSE(background.hasKeyboard());
    FrameClock& clock = FrameClock::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clock.ticking() && !clock.timer().isActive(); }, kChildPatienceMs));

    std::optional<std::pair<quint64, quint64>> drawnTick;
    const auto connection = QObject::connect(&clock, &FrameClock::tickEnded, [&] {
        if (background.paintsWhenDrawn && !drawnTick) drawnTick = {*background.paintsWhenDrawn, background.paintCount()};
    });
    background.feed("one line\r\n");
    ASSERT_TRUE(clock.waiting(&background));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnTick.has_value(); }, kChildPatienceMs));
    EXPECT_GT(drawnTick->second, drawnTick->first) << "the tick that drew the view left its paint for later";

    // Drawn, and nothing changes: no view asks again, so no tick is due.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clock.ticking() && !clock.timer().isActive(); }, kChildPatienceMs));
    QCoreApplication::processEvents();
    EXPECT_FALSE(clock.timer().isActive());
    EXPECT_FALSE(clock.waiting(&background));
    EXPECT_FALSE(clock.waiting(&focused));
    QObject::disconnect(connection);
}

// The view with the keyboard, its terminal held by another thread (a parser in a slice that does
// not end) until the tick gives up on it: the tick waits out its patience and ends with the
// terminal still held, and the view is drawn at a later tick once the terminal is free. A patience
// of seconds would hold the window as long: the holder lets go on its own past kHolderLimitMs, so
// that such a tick finds the terminal free and draws the view in the tick it waited in.
class ResultsTerminalView final : public TerminalView {
public:
    using TerminalView::TerminalView;
    std::vector<bool> results;

    bool frameTick(bool mayWait) override
    {
        results.push_back(TerminalView::frameTick(mayWait));
        return results.back();
    }
};

TEST(FrameClock, TheKeyboardViewsTickGivesUpOnAHeldTerminalAndDrawsItOnceFree)
{
    constexpr int kHolderLimitMs = 3'000;
    static_assert(qint64(kHolderLimitMs) * 1'000'000 > 100 * qint64(SessionLock::kGuiPatienceNs));
    QWidget window;
    window.resize(600, 400);
    ResultsTerminalView focused(QRect(0, 0, 600, 400), QFont(QStringLiteral("DejaVu Sans Mono"), 11), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    focused.setFocus();
    ASSERT_TRUE(focused.hasKeyboard());
    FrameClock& clock = FrameClock::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clock.ticking() && !clock.timer().isActive(); }, kChildPatienceMs));
    focused.results.clear();

    focused.feed("typed\r\n");
    ASSERT_TRUE(clock.waiting(&focused));
    std::atomic<bool> tickEnded{false}, holding{false}, lettingGo{false};
    std::optional<bool> heldThroughTheTick;
    QObject context;
    QObject::connect(&clock, &FrameClock::tickEnded, &context, [&] {
        if (heldThroughTheTick) return;
        heldThroughTheTick = !lettingGo.load();
        tickEnded = true;
    });
    std::thread parser([&] {
        const std::lock_guard held(focused.session().mutex());
        holding = true;
        for (int ms = 0; !tickEnded && ms < kHolderLimitMs; ++ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lettingGo = true;
    });
    while (!holding) std::this_thread::yield();
    const bool drawn = QTest::qWaitFor(
        [&] { return std::find(focused.results.begin(), focused.results.end(), true) != focused.results.end(); },
        kChildPatienceMs);
    parser.join();
    ASSERT_TRUE(drawn) << "never drawn once its terminal was free";
    ASSERT_TRUE(heldThroughTheTick.has_value());
    EXPECT_TRUE(*heldThroughTheTick) << "the tick waited for the terminal until its holder let go";
    EXPECT_FALSE(focused.results.front()) << "drawn in the tick that found the terminal held";
}

} // namespace
