// The GPU view inside a shown terminal view through real OpenGL: switching it on and off, and
// moving the view into another window, which builds a new GL widget and renderer there and
// leaves no GL object of the old ones behind.
#include "tests/support/Patience.hpp"
#include "terminal/view/CaretView.hpp"
#include "terminal/view/TerminalFindBarView.hpp"
#include "terminal/view/TerminalFinder.hpp"
#include "terminal/view/TerminalProgressBarView.hpp"
#include "terminal/view/TerminalView.hpp"
#include "terminal/view/gpu/OpenGlDevice.hpp"
#include "terminal/gl/GlDevice.hpp"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QOpenGLWidget>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <vector>

using namespace corvix;

namespace {

const QColor kBackground(10, 120, 200);

// The screen's colour at `at` in `window`, as presented.
QColor shownAt(QWidget& window, QPoint at)
{
    const QImage shown = window.windowHandle()->screen()->grabWindow(window.winId()).toImage();
    return shown.pixelColor((QPointF(at) * window.devicePixelRatioF()).toPoint());
}

bool nearColour(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 24;
}

class GpuViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        view->setGeometry(0, 0, 400, 300);
        view->setNativeBackgroundColor(kBackground);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
        objectsBefore = liveGlObjects();
        if (const std::optional<GpuError> error = view->setUseGpu(true)) FAIL_OR_SKIP_WITHOUT_GL(describe(*error));
    }

    QOpenGLWidget* glWidget() const { return view->findChild<QOpenGLWidget*>(); }

    // Draws a frame now and waits until the GPU is done with it (its fence deleted): the GL
    // objects alive then are the view's resting set.
    // (A frame already in flight makes this one owed and painted once that one is done: the wait
    // is for a fence made since the call and none left, so neither that earlier frame's end nor
    // a dip of the count of objects between two polls is taken for this frame's.)
    ::testing::AssertionResult frameDrawnAndDone()
    {
        const uint64_t madeBefore = glFenceCounts().made;
        view->drawGpuFrameNow();
        if (QTest::qWaitFor([&] {
                const GlFenceCounts fences = glFenceCounts();
                return fences.made > madeBefore && fences.alive == 0;
            }, kChildPatienceMs)) {
            return ::testing::AssertionSuccess();
        }
        const GlFenceCounts fences = glFenceCounts();
        return ::testing::AssertionFailure() << "no frame finished; " << fences.made - madeBefore
                                             << " fences made since, " << fences.alive << " alive";
    }

    // The GL widget over the whole view and under the scroller; the caret hidden.
    void expectGlWidgetShown()
    {
        QOpenGLWidget* widget = glWidget();
        ASSERT_TRUE(widget);
        EXPECT_TRUE(widget->isVisible());
        EXPECT_EQ(widget->geometry(), view->rect());
        const QObjectList& children = view->children();
        EXPECT_LT(children.indexOf(widget), children.indexOf(view->findChild<QScrollBar*>()));
        EXPECT_FALSE(view->caret()->isVisible());
    }

    static ::testing::AssertionResult showsBackground(QWidget& widget, QPoint at)
    {
        const QColor seen = widget.grab().toImage().pixelColor(at);
        if (std::abs(seen.red() - kBackground.red()) <= 2 && std::abs(seen.green() - kBackground.green()) <= 2 &&
            std::abs(seen.blue() - kBackground.blue()) <= 2) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "got " << seen.name().toStdString();
    }

    QWidget window;
    TerminalView* view = new TerminalView(QRect(0, 0, 400, 300), std::nullopt, &window);
    int objectsBefore = 0;
};

} // namespace

TEST_F(GpuViewFixture, TheGlWidgetReplacesTheCaretAndCpuDrawingUntilSwitchedOff)
{
    expectGlWidgetShown();
    EXPECT_TRUE(frameDrawnAndDone());
    EXPECT_TRUE(showsBackground(window, QPoint(200, 200)));

    ASSERT_EQ(view->setUseGpu(false), std::nullopt);
    EXPECT_EQ(glWidget(), nullptr);
    EXPECT_TRUE(view->caret()->isVisible());
    EXPECT_TRUE(showsBackground(*view, QPoint(200, 200)));
    EXPECT_EQ(liveGlObjects(), objectsBefore);
}

TEST_F(GpuViewFixture, TheProgressTrackRunsOverTheScrollerToTheViewsEdgeOnBothPaths)
{
    // A report with no percentage: the faint track along the whole top edge, the bar sweeping.
    view->feed("\x1b]9;4;3\x07");
    const QScrollBar* scroller = view->findChild<QScrollBar*>();
    ASSERT_TRUE(scroller && scroller->isVisible());
    const QPoint edge(view->width() - 2, 0);
    ASSERT_TRUE(scroller->geometry().contains(edge));
    const QColor bar = view->progressBar()->barColor();
    QColor track = bar;
    track.setAlphaF(0.3f);
    const QColor overBackground((track.red() * 3 + kBackground.red() * 7) / 10,
                                (track.green() * 3 + kBackground.green() * 7) / 10,
                                (track.blue() * 3 + kBackground.blue() * 7) / 10);
    const auto showsTrackOrBar = [&] {
        const QColor seen = shownAt(window, edge);
        return nearColour(seen, overBackground) || nearColour(seen, bar);
    };
    for (const bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "gl" : "cpu");
        ASSERT_EQ(view->setUseGpu(gpu), std::nullopt);
        EXPECT_TRUE(QTest::qWaitFor(showsTrackOrBar, kChildPatienceMs))
            << "over the scroller the top edge shows " << shownAt(window, edge).name().toStdString();
    }
}

TEST_F(GpuViewFixture, MovingIntoAnotherWindowDrawsThereAndReleasesTheOldObjects)
{
    ASSERT_TRUE(frameDrawnAndDone());
    const int resting = liveGlObjects();
    QOpenGLWidget* first = glWidget();

    QWidget other;
    other.resize(400, 300);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, kChildPatienceMs));
    view->setParent(&other);
    view->show();

    expectGlWidgetShown();
    EXPECT_NE(glWidget(), first);
    EXPECT_EQ(view->findChildren<QOpenGLWidget*>().size(), 1);
    EXPECT_TRUE(showsBackground(other, QPoint(200, 200)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return liveGlObjects() == resting; }, kChildPatienceMs))
        << liveGlObjects() << " GL objects alive, " << resting << " before the move";

    delete view;
    EXPECT_EQ(liveGlObjects(), objectsBefore);
}

// The first GL widget in a window makes Qt create the window again for GL composition; the window
// stays the active one and the terminal keeps the keyboard, so typing goes on where it was.
TEST(GpuViewFocus, SwitchingOnKeepsTheWindowActiveAndTheKeyboard)
{
    QWidget window;
    window.resize(400, 300);
    auto* view = new TerminalView(QRect(0, 0, 400, 300), std::nullopt, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    window.activateWindow();
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kChildPatienceMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }, kChildPatienceMs));
    const WId before = window.winId();

    if (const std::optional<GpuError> error = view->setUseGpu(true)) FAIL_OR_SKIP_WITHOUT_GL(describe(*error));
    // The native window was made again: the case this guards.
    EXPECT_NE(window.winId(), before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow() && view->hasFocus(); }, kChildPatienceMs))
        << "active " << window.isActiveWindow() << ", focus " << view->hasFocus();
}

// A window prepared for GL takes the view's GL widget in place: the same native window, still the
// active one. The cursor the renderer draws follows the keyboard at once: a steady block is filled
// with it and hollow without, with nothing else asking for a frame.
TEST(GpuViewFocus, InAWindowPreparedForGlTheCursorFollowsTheKeyboard)
{
    QWidget window;
    window.resize(400, 330);
    if (!prepareGpuWindow(window)) FAIL_OR_SKIP_WITHOUT_GL("no OpenGL device");
    auto* view = new TerminalView(QRect(0, 0, 400, 300), std::nullopt, &window);
    auto* elsewhere = new QLineEdit(&window);
    elsewhere->setGeometry(0, 300, 400, 30);
    view->feed("\x1b[2 q");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, kChildPatienceMs));
    elsewhere->setFocus();
    const WId before = window.winId();

    if (const std::optional<GpuError> error = view->setUseGpu(true)) FAIL_OR_SKIP_WITHOUT_GL(describe(*error));
    EXPECT_EQ(window.winId(), before);
    EXPECT_TRUE(window.isActiveWindow());

    const QSizeF cell = view->cellSize();
    const QPoint middle(int(cell.width() / 2), int(cell.height() / 2));
    const QColor caret = view->caret()->caretColor();
    const QColor background = view->nativeBackgroundColor();
    ASSERT_FALSE(nearColour(caret, background));
    EXPECT_TRUE(QTest::qWaitFor([&] { return nearColour(shownAt(window, middle), background); }, kChildPatienceMs))
        << "a filled cursor without the keyboard";
    view->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return nearColour(shownAt(window, middle), caret); }, kChildPatienceMs))
        << "the cursor stays hollow with the keyboard";
    elsewhere->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return nearColour(shownAt(window, middle), background); }, kChildPatienceMs))
        << "the cursor stays filled without the keyboard";
}

// A window of GL views whose size changes while they draw, then loses them one by one, with the
// window still shown and drawing: the renderers build their frames and free their objects in
// contexts of their own, never in the one Qt composes the window with.
TEST(GpuViewWindow, ResizedAndEmptiedViewByViewWhileDrawing)
{
    QWidget window;
    window.resize(640, 480);
    if (!prepareGpuWindow(window)) FAIL_OR_SKIP_WITHOUT_GL("no OpenGL device");
    std::vector<QPointer<TerminalView>> views;
    for (int i = 0; i < 6; i++) {
        auto* view = new TerminalView(QRect(0, 0, 200, 150), std::nullopt, &window);
        for (int line = 0; line < 40; line++)
            view->feed("\x1b[3" + std::to_string(1 + (line + i) % 7) + "mview " + std::to_string(i) + " line " +
                       std::to_string(line) + " \xe2\x94\x80\xe2\x96\x88 text\x1b[m\r\n");
        views.emplace_back(view);
    }
    const auto layOut = [&] {
        const int cols = 3;
        const QSize cell(window.width() / cols, window.height() / 2);
        int at = 0;
        for (const QPointer<TerminalView>& view : views) {
            if (!view) continue;
            view->setGeometry((at % cols) * cell.width(), (at / cols) * cell.height(), cell.width(), cell.height());
            at++;
        }
    };
    layOut();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    // After each change, the views draw: a GL frame is done with since (its fence finished).
    const auto drawnSince = [](uint64_t finishedBefore) {
        return QTest::qWaitFor([&] { return glFenceCounts().finished > finishedBefore; }, kChildPatienceMs);
    };
    uint64_t finished = glFenceCounts().finished;
    for (const QPointer<TerminalView>& view : views)
        if (const std::optional<GpuError> error = view->setUseGpu(true)) FAIL_OR_SKIP_WITHOUT_GL(describe(*error));
    ASSERT_TRUE(drawnSince(finished));

    const QSize sizes[] = {{900, 700}, {320, 240}, {1200, 500}, {500, 900}, {640, 480}};
    for (const QSize size : sizes) {
        finished = glFenceCounts().finished;
        window.resize(size);
        layOut();
        for (const QPointer<TerminalView>& view : views) view->feed("more output\r\n");
        ASSERT_TRUE(drawnSince(finished)) << "nothing drawn at " << size.width() << " x " << size.height();
    }
    for (QPointer<TerminalView>& view : views) {
        finished = glFenceCounts().finished;
        delete view.data();
        window.resize(window.width() + 37, window.height() - 23);
        layOut();
        bool left = false;
        for (const QPointer<TerminalView>& other : views)
            if (other) {
                other->feed("after a view went\r\n");
                left = true;
            }
        if (left) {
            ASSERT_TRUE(drawnSince(finished));
        }
    }
    // Still drawing: a GL widget of a new view in the same window paints, as the screen shows.
    auto* last = new TerminalView(QRect(0, 0, 300, 200), std::nullopt, &window);
    last->setNativeBackgroundColor(kBackground);
    last->show();
    ASSERT_EQ(last->setUseGpu(true), std::nullopt);
    ASSERT_TRUE(last->findChild<QOpenGLWidget*>());
    last->feed("the last view\r\n");
    QColor seen;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            seen = window.screen()->grabWindow(window.winId()).toImage().pixelColor(150, 150);
            return std::abs(seen.red() - kBackground.red()) <= 2 && std::abs(seen.green() - kBackground.green()) <= 2 &&
                   std::abs(seen.blue() - kBackground.blue()) <= 2;
        },
        kChildPatienceMs))
        << "the screen shows " << seen.name().toStdString();
}

namespace {

// One step of a screen's life: output, or something the user does.
using Edit = std::function<void(TerminalView&)>;
Edit output(std::string bytes)
{
    return [bytes](TerminalView& view) { view.feed(bytes); };
}

// The pointer moved to `cell` (in cells) with no button.
void hover(TerminalView& view, QPointF cell)
{
    const QPoint at(int(cell.x() * view.cellSize().width()), int(cell.y() * view.cellSize().height()));
    QMouseEvent event(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

// What `view`'s framebuffer holds once its frame is done.
QImage framebufferOf(TerminalView& view)
{
    return view.findChild<QOpenGLWidget*>()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

// Runs `cause` and waits until a frame drawn since is done, and no other is in flight.
::testing::AssertionResult drawnAfter(const std::function<void()>& cause)
{
    const uint64_t madeBefore = glFenceCounts().made;
    cause();
    if (QTest::qWaitFor(
            [&] {
                const GlFenceCounts fences = glFenceCounts();
                return fences.made > madeBefore && fences.alive == 0;
            },
            kChildPatienceMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << glFenceCounts().made - madeBefore << " frames made, "
                                         << glFenceCounts().alive << " in flight";
}

} // namespace

// A paint draws again only the rows that changed and the cursor's old and new places, over what
// the framebuffer kept: after every edit painted as it came, the view holds what a view that
// drew the same screen whole holds. The cases are dealt among four tests, which the sharded
// entries run side by side.
class GpuPartialRedraw : public ::testing::TestWithParam<int> {};
constexpr int kGpuPartialRedrawTests = 4;

TEST_P(GpuPartialRedraw, EditsPaintedOneByOneLeaveWhatAWholeRedrawShows)
{
    const std::string lines = "first line\r\n\x1b[32msecond, green\x1b[0m\r\n\x1b[44mthird on blue\x1b[0m\r\n"
                              "fourth line\r\nfifth line";
    std::string scrollback;
    for (int line = 0; line < 60; line++)
        scrollback += "\x1b[3" + std::to_string(1 + line % 7) + "mline " + std::to_string(line) + "\x1b[m\r\n";
    const struct {
        const char* name;
        std::string setup;
        std::vector<Edit> edits;
    } cases[] = {
        {"keys typed and erased at a prompt", "$ ",
         {output("l"), output("s"), output(" -la"), output("\b \b"), output("\b \b"), output("x")}},
        {"a line erased, the cursor moved away without output", lines,
         {output("\x1b[2;1H"), output("\x1b[2K"), output("\x1b[5;12H"), output("\x1b[1;1H")}},
        {"the whole screen scrolled by output at its bottom", lines + "\x1b[20;1Hbottom",
         {output("\r\nnew one"), output("\r\nnew two"), output("\x1b[3S"), output("\x1b[2T")}},
        {"coloured cells, then the screen cleared", lines,
         {output("\x1b[3;5H\x1b[41m    \x1b[0m"), output("\x1b[2J\x1b[H"), output("after the clear")}},
        {"the whole screen selected, then nothing", lines,
         {[](TerminalView& view) { view.selectAll(); }, [](TerminalView& view) { view.selectNone(); }}},
        {"a picture shown, then cleared away", "above\r\n",
         {output("\x1bPq#0;2;100;0;0#0~~~~~~~~~~~~-~~~~~~~~~~~~\x1b\\"), output("beside"), output("\x1b[2J\x1b[H"),
          output("gone")}},
        {"the scroll-back scrolled into and back out of", scrollback,
         {[](TerminalView& view) { view.scrollUp(5); }, [](TerminalView& view) { view.scrollUp(7); },
          [](TerminalView& view) { view.scrollDown(3); }, [](TerminalView& view) { view.scrollDown(100); }}},
        {"text written in reverse video and back", lines, {output("\x1b[?5h reversed"), output("\x1b[?5l back")}},
        {"the cursor's style changed where it stands and as it moves", lines,
         {[](TerminalView& view) {
              // Filled, as with the focus, in a window that is not the active one.
              view.findChild<CaretView*>()->tracksFocus = false;
              view.setHasFocus(true);
          },
          output("\x1b[4 q"), output("\x1b[6 q"), output("\x1b[2;3H\x1b[2 q"), output("\x1b[4 q")}},
        {"found words highlighted, then the search cleared", lines,
         {[](TerminalView& view) { view.finder().findNext(QStringLiteral("line"), {}, false); },
          [](TerminalView& view) { view.finder().findNext(QStringLiteral("line"), {}, false); },
          [](TerminalView& view) { view.finder().clearSearch(); }}},
        {"links underlined always, then under the pointer alone", "see https://example.com/a here\r\n" + lines,
         {[](TerminalView& view) { view.setLinkHighlightMode(LinkHighlightMode::always); },
          [](TerminalView& view) { view.setLinkHighlightMode(LinkHighlightMode::hover); },
          [](TerminalView& view) { hover(view, QPointF(10, 0.5)); },
          [](TerminalView& view) { hover(view, QPointF(10, 3.5)); }}},
        {"the window resized, then hidden, written to and shown again", lines,
         {[](TerminalView& view) { view.resize(360, 250); },
          [](TerminalView& view) {
              view.window()->hide();
              view.feed("\r\nwritten while hidden");
              view.window()->show();
              ASSERT_TRUE(QTest::qWaitForWindowExposed(view.window(), kChildPatienceMs));
          }}},
        {"palette and background colours set by the program, the palette reset", lines,
         {output("\x1b]4;2;rgb:ff/00/ff\x07"), output("\x1b]11;rgb:20/20/40\x07"), output("\x1b]104\x07")}},
        {"the text colour changed", lines,
         {[](TerminalView& view) { view.setNativeForegroundColor(QColor(250, 200, 0)); }}},
    };
    const auto shownView = [](QWidget& window) {
        auto* view = new TerminalView(QRect(0, 0, 400, 300), QFont(QStringLiteral("DejaVu Sans Mono"), 12), &window);
        window.resize(400, 300);
        window.show();
        return view;
    };
    for (size_t index = size_t(GetParam()); index < std::size(cases); index += kGpuPartialRedrawTests) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.name);
        QWidget editedWindow, wholeWindow;
        TerminalView* edited = shownView(editedWindow);
        TerminalView* whole = shownView(wholeWindow);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editedWindow, kChildPatienceMs));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&wholeWindow, kChildPatienceMs));
        for (TerminalView* view : {edited, whole}) {
            if (const std::optional<GpuError> error = view->setUseGpu(true)) FAIL_OR_SKIP_WITHOUT_GL(describe(*error));
            // A steady cursor: a blink would differ between the two grabs.
            ASSERT_TRUE(drawnAfter([&] {
                view->feed("\x1b[2 q" + c.setup);
                view->displayImmediately();
            }));
        }
        // Each edit painted as it comes (every one changes what shows), over what the paints
        // before it left.
        for (size_t i = 0; i < c.edits.size(); i++) {
            ASSERT_TRUE(drawnAfter([&] {
                c.edits[i](*edited);
                edited->displayImmediately();
            })) << "edit " << i;
        }
        // The other view takes every edit before it draws, and then draws whole.
        for (const Edit& edit : c.edits) edit(*whole);
        ASSERT_TRUE(drawnAfter([&] {
            whole->displayImmediately();
            whole->drawGpuFrameNow();
        }));

        const QImage a = framebufferOf(*edited);
        const QImage b = framebufferOf(*whole);
        ASSERT_EQ(a.size(), b.size());
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y) && differing++ == 0) first = QPoint(x, y);
        if (differing) {
            a.save(QDir::temp().filePath(QStringLiteral("partial-redraw-edited.png")));
            b.save(QDir::temp().filePath(QStringLiteral("partial-redraw-whole.png")));
        }
        EXPECT_EQ(differing, 0) << "first at " << first.x() << "," << first.y();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFourthCase, GpuPartialRedraw, ::testing::Range(0, kGpuPartialRedrawTests));

namespace {

// The share of the pixels of cells `firstCol`..`lastCol` of screen row `row` that show the
// selection's background, in `image` (the view's pixels at any scale).
double highlightedShare(TerminalView& view, const QImage& image, int row, int firstCol, int lastCol)
{
    const QSizeF cell = view.cellSize();
    const double scale = double(image.height()) / view.height();
    const QColor selection = QColor::fromRgbF(0.0f, 0.6509803921568628f, 0.6980392156862745f, 1.0f);
    int hits = 0, all = 0;
    for (int y = int(std::ceil(row * cell.height() * scale)); y < int((row + 1) * cell.height() * scale); ++y)
        for (int x = int(std::ceil(firstCol * cell.width() * scale)); x < int((lastCol + 1) * cell.width() * scale);
             ++x) {
            ++all;
            if (nearColour(image.pixelColor(x, y), selection)) ++hits;
        }
    return all ? double(hits) / all : 0;
}

} // namespace

// The find bar's match stays highlighted while the bar is open, through both renderers: after
// output, after the cursor moved with no output, and after a resize that lays the lines out anew,
// where the match shows at its new place.
TEST(FindHighlight, StaysThroughOutputACaretMoveAndAResizeOnBothPaths)
{
    for (const bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "gl" : "cpu");
        QWidget window;
        window.resize(400, 300);
        auto* view = new TerminalView(QRect(0, 0, 400, 300), QFont(QStringLiteral("DejaVu Sans Mono"), 12), &window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
        if (gpu)
            if (const std::optional<GpuError> error = view->setUseGpu(true)) FAIL_OR_SKIP_WITHOUT_GL(describe(*error));
        // A steady cursor, and a long line before the match that a narrower view wraps.
        view->feed("\x1b[2 qthe first line is longer than the narrow view\r\nthe needle here\r\n$ ");
        view->finder().showFindBar(false);
        QTest::keyClicks(view->finder().findBar()->searchField, "needle");
        ASSERT_EQ(view->getSelection(), std::optional<std::string>("needle"));

        // The match's cells as the screen shows them, wherever the layout puts it now.
        const auto shown = [&] {
            const Position start = view->selectionService().start;
            const int row = start.row - view->control().scrollState().topVisibleRow;
            const QImage screen = window.windowHandle()->screen()->grabWindow(window.winId()).toImage();
            return highlightedShare(*view, screen, row, start.col, start.col + 5) > 0.5;
        };
        EXPECT_TRUE(QTest::qWaitFor(shown, kChildPatienceMs)) << "the match is not highlighted";
        const std::pair<const char*, std::function<void()>> steps[] = {
            {"output", [&] { view->feed("ls"); }},
            {"a caret move", [&] { view->feed("\x1b[1;1H"); }},
            {"another caret move", [&] { view->feed("\x1b[3;3H"); }},
            {"a resize", [&] { window.resize(260, 300); view->resize(260, 300); }},
        };
        for (const auto& [name, step] : steps) {
            const quint64 painted = view->paintCount();
            const QRect caret = view->caretFrame();
            const uint64_t framesBefore = glFenceCounts().finished;
            step();
            // Drawn since: a GL frame done, or on the CPU a paint of the view or the caret moved.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return gpu ? glFenceCounts().finished > framesBefore
                               : view->paintCount() > painted || view->caretFrame() != caret;
                },
                kChildPatienceMs))
                << name;
            ASSERT_TRUE(view->selectionActive()) << name;
            EXPECT_TRUE(QTest::qWaitFor(shown, kChildPatienceMs)) << "no highlight after " << name;
        }
    }
}
