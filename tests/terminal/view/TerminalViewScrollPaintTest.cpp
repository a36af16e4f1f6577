// Output that scrolls the screen moves the pixels the view already drew and draws only the rows
// that are new or changed: what the window holds must be, pixel for pixel, what drawing the whole
// view shows. Runs at the display scale the process has (ctest runs it at 1, 1.5 and 2).
#include "tests/support/Patience.hpp"
#include "terminal/view/TerminalView.hpp"

#include "terminal/view/CaretView.hpp"
#include "terminal/view/FrameClock.hpp"
#include "TestImages.hpp"
#include "tests/support/LockHolder.hpp"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <functional>
#include <string>

using namespace corvix;
using corvix::testing::pngBase64;
using corvix::testing::solid;

namespace {

constexpr int kRows = 14;

// Every region the view was asked to paint since the last `clear`.
struct PaintRegions : QObject {
    QRegion painted;
    explicit PaintRegions(QWidget& view) { view.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) painted += static_cast<const QPaintEvent*>(event)->region();
        return false;
    }
};

struct ScrollPaintFixture : ::testing::Test {
    // The window the view is a tile of. The offscreen platform hands out as many of its window's
    // device pixels as the window is wide and high in points: it is made large enough for those
    // to hold the view at any scale.
    QWidget window;
    std::unique_ptr<TerminalView> view;

    void open(double pointSize)
    {
        const QFont font(QStringLiteral("DejaVu Sans Mono"), 10);
        QFont sized = font;
        sized.setPointSizeF(pointSize);
        view.reset();
        view = std::make_unique<TerminalView>(QRect(0, 0, 10, 10), sized, &window);
        const QSizeF cell = view->cellSize();
        view->resize(int(std::ceil(cell.width() * 50)) + view->scrollerWidth(), int(std::ceil(cell.height() * kRows)));
        window.resize((QSizeF(view->size()) * view->devicePixelRatioF()).toSize() + QSize(1, 1));
        window.show();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
        ASSERT_EQ(view->getTerminal().rows, kRows);
        // A steady caret: a blink step between the two pictures would tell them apart.
        view->feed("\x1b[2 q");
    }

    // Draws what the feed changed, as a tick does, and waits for the window's paint, and for the
    // end of a tick under way (the scroll bar it set is painted there); pictures that were
    // converting meanwhile are drawn too. `whole`: the view is painted whole, for a settle with
    // no feed before it, where a repaint a grab left may have landed already and nothing else
    // would paint.
    bool settle(bool whole = false)
    {
        for (;;) {
            const quint64 before = view->paintCount();
            if (whole) view->update();
            view->updateDisplay(false);
            if (!QTest::qWaitFor([&] { return view->paintCount() > before && !FrameClock::shared().ticking(); }, kChildPatienceMs))
                return false;
            PictureCache& pictures = view->frameBuilder().pictures();
            if (pictures.converting() == 0) return true;
            if (!QTest::qWaitFor([&] { return pictures.converting() == 0; }, kChildPatienceMs)) return false;
            const auto held = view->session().lock();
            view->getTerminal().updateFullScreen();
        }
    }

    // The window's pixels as its paints left them.
    QImage painted() const
    {
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        const QSize device = (QSizeF(view->size()) * view->devicePixelRatioF()).toSize();
        return shown.copy(QRect(QPoint(0, 0), device)).convertToFormat(QImage::Format_RGB32);
    }

    // The view and its children drawn whole, now.
    QImage whole() const { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The view drawn whole while another thread holds its terminal: it can build no frame.
    QImage wholeWhileHeld() const
    {
        corvix::testing::LockHolder parser(view->session().mutex());
        const QImage drawn = whole();
        parser.release();
        return drawn;
    }

    // The number of pixels in which the window differs from the view drawn whole (with its
    // terminal held: from what it keeps of its last frames).
    int differences(const std::string& name, bool held = false) const
    {
        const QImage shown = painted();
        const QImage expected = held ? wholeWhileHeld() : whole();
        if (shown.size() != expected.size()) {
            ADD_FAILURE() << "sizes " << shown.width() << "x" << shown.height() << " and " << expected.width() << "x"
                          << expected.height();
            return -1;
        }
        int differing = 0;
        QPoint first;
        for (int y = 0; y < shown.height(); y++) {
            const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
            if (std::equal(a, a + shown.width(), b)) continue;
            for (int x = 0; x < shown.width(); x++)
                if (a[x] != b[x] && differing++ == 0) first = QPoint(x, y);
        }
        if (differing) {
            ADD_FAILURE() << differing << " pixels differ, the first at " << first.x() << "," << first.y() << " (rows of "
                          << view->cellSize().height() << " points at scale " << view->devicePixelRatioF() << ")";
            QDir().mkpath("artifacts");
            const QString stem = QStringLiteral("artifacts/scroll-paint-%1-%2-scale%3")
                                     .arg(QString::fromStdString(name) + (held ? "-held" : ""))
                                     .arg(view->cellSize().height())
                                     .arg(view->devicePixelRatioF());
            shown.save(stem + "-painted.png");
            expected.save(stem + "-whole.png");
        }
        return differing;
    }

    // The fewest lines whose scroll moves the view by whole points and device pixels.
    int linesMovingWholePixels() const
    {
        const double h = view->cellSize().height();
        const double scale = view->devicePixelRatioF();
        for (int n = 1; n < kRows; n++) {
            const double points = h * n;
            if (std::abs(points - std::round(points)) < 1e-9 &&
                std::abs(std::round(points) * scale - std::round(std::round(points) * scale)) < 1e-9)
                return n;
        }
        return 0;
    }

    static std::string lines(int n, const std::string& text)
    {
        std::string out;
        for (int i = 0; i < n; i++) out += "\r\n" + text + " " + std::to_string(i);
        return out;
    }
};

// A screen of the things that draw: colours, decorations, wide and custom glyphs, marks stacked
// over capitals (their ink reaches into the row above), a picture.
const std::string kScreen = "\x1b[1;31mred bold\x1b[0m \x1b[4munderlined\x1b[0m \x1b[44;33mon blue\x1b[0m\r\n"
                            "\xe6\xbc\xa2\xe5\xad\x97 \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 \xe2\x96\x88\xe2\x96\x80 "
                            "\x1b[4:3mcurly\x1b[0m \x1b[9mstruck\x1b[0m\r\n"
                            "A\xcc\x8a\xcc\x81 \xe1\xba\xa4\xc3\x89 stacked marks\r\n";

} // namespace

TEST_F(ScrollPaintFixture, ScrolledOutputShowsWhatDrawingTheWholeViewShows)
{
    // Two faces: at 1.5 the second has a cell of a fractional height, which moves by whole
    // points and device pixels only three lines at a time.
    bool fractionalCell = false;
    for (const double pointSize : {10.0, 12.0}) {
        SCOPED_TRACE(pointSize);
        open(pointSize);
        const double h = view->cellSize().height();
        fractionalCell = fractionalCell || h != std::floor(h);
        view->feed(kScreen);
        view->feed("\x1b]1337;File=inline=1;width=6;height=2;preserveAspectRatio=0:" +
                   pngBase64(solid(12, 12, QColor(200, 120, 40))) + "\x07");
        view->feed(lines(kRows, "fill"));
        ASSERT_TRUE(settle());
        ASSERT_EQ(differences("start"), 0);

        const std::string bottom = "\x1b[" + std::to_string(kRows) + ";1H";
        const struct {
            const char* name;
            std::string feed;
            // Done before the feed.
            std::function<void(TerminalView&)> before;
        } steps[] = {
            {"one line", lines(1, "\x1b[32mone\x1b[0m line"), nullptr},
            {"two lines", lines(2, "two \x1b[4mlines\x1b[0m"), nullptr},
            {"three lines", lines(3, "three"), nullptr},
            {"several lines", lines(7, "\xe6\xbc\xa2 several"), nullptr},
            {"marks and a picture move up", kScreen + lines(1, "x"), nullptr},
            {"the picture moves up", lines(2, "y"), nullptr},
            {"changed rows before and after the scroll",
             "\x1b[3;1H\x1b[42mbefore\x1b[0m" + bottom + lines(3, "z") + "\x1b[2;5H\x1b[1mafter\x1b[0m" + bottom,
             nullptr},
            {"the caret left mid-screen", lines(3, "w") + "\x1b[6;9H", nullptr},
            {"the caret back at the bottom", bottom + lines(1, "v"), nullptr},
            {"a selection changed with the scroll", lines(2, "s"),
             [](TerminalView& v) {
                 const auto held = v.session().lock();
                 const int top = v.getTerminal().buffer().yBase();
                 v.selectionService().setSelection(Position{3, top + 4}, Position{10, top + 6});
             }},
            {"a selection moving up", lines(3, "t"), nullptr},
            {"a view scrolled back", lines(3, "u"), [](TerminalView& v) { v.scrollUp(3); }},
            {"back at the bottom", lines(3, "r"),
             [](TerminalView& v) { v.scrollDown(1000); }},
            {"synchronized output", "\x1b[?2026h" + lines(4, "q") + "\x1b[?2026l", nullptr},
            // A frame asked for and not painted yet when the next one moves the pixels.
            {"two frames before a paint", lines(3, "second"),
             [](TerminalView& v) {
                 v.feed(lines(3, "first"));
                 v.updateDisplay(false);
             }},
            // Only the columns between the margins move; the cells either side stay.
            {"a scroll inside left and right margins",
             "\x1b[?69h\x1b[5;30s\x1b[" + std::to_string(kRows) + ";5H" + lines(3, "in margins") + "\x1b[?69l" + bottom,
             nullptr},
            {"a picture placed on the last rows scrolls the screen",
             "\x1b]1337;File=inline=1;width=4;height=3;preserveAspectRatio=0:" + pngBase64(solid(8, 12, QColor(40, 160, 90))) +
                 "\x07" + lines(1, "after the picture"),
             nullptr},
            // What was drawn in the old size moves nowhere: the new cells are drawn whole.
            {"a scroll right after a new font size", lines(2, "resized"),
             [](TerminalView& v) {
                 QFont font = v.font();
                 font.setPointSizeF(font.pointSizeF() + 1.5);
                 v.setFont(font);
             }},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            if (step.before) step.before(*view);
            view->feed(step.feed);
            ASSERT_TRUE(settle());
            // What the view keeps of the frames it painted, moved with the screen, is the same
            // picture (looked at first: drawing the view whole keeps that frame).
            EXPECT_EQ(differences(step.name, true), 0);
            EXPECT_EQ(differences(step.name), 0);
            ASSERT_TRUE(settle(true));
        }

        // A view hidden while its output scrolls keeps no stale pixels.
        view->hide();
        view->feed(lines(2, "hidden"));
        view->updateDisplay(false);
        const quint64 paints = view->paintCount();
        view->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->paintCount() > paints; }, kChildPatienceMs));
        view->feed(lines(linesMovingWholePixels(), "shown"));
        ASSERT_TRUE(settle());
        EXPECT_EQ(differences("shown again"), 0);
    }
    if (view->devicePixelRatioF() == 1.5) {
        EXPECT_TRUE(fractionalCell);
    }
}

// A scroll of the screen paints about the new rows, not the view: the rows above are moved.
TEST_F(ScrollPaintFixture, AScrollPaintsOnlyTheNewRows)
{
    open(10);
    view->feed(kScreen + lines(kRows, "fill"));
    ASSERT_TRUE(settle());
    const int n = linesMovingWholePixels();
    ASSERT_GT(n, 0);
    ASSERT_LE(n, 3);
    PaintRegions regions(*view);
    view->feed(lines(n, "new"));
    ASSERT_TRUE(settle());
    const double h = view->cellSize().height();
    // The new rows, the row above them (where the caret was) and the strip below the last row. The
    // scroll bar's column is repainted with the bar when its range grows, whenever that comes.
    const QRect rows(0, 0, view->width() - view->scrollerWidth(), view->height());
    const QRect bounds = (regions.painted & rows).boundingRect();
    EXPECT_GE(bounds.top(), int(std::floor(h * (kRows - n - 1))) - 1)
        << "painted from " << bounds.top() << " of a view " << view->height() << " high";
    EXPECT_EQ(differences("new rows"), 0);
}

// Letters with many marks, under a row of text: what is painted as their line or the row above
// changes is what a whole repaint shows, however little of the screen changed.
TEST_F(ScrollPaintFixture, MarkedLettersShowWholeAsTheirLineAndTheRowAboveChange)
{
    open(11);
    // Four marks stacked on a letter, a Vietnamese capital, under a row of text.
    const std::string stacked = "a\xcc\x82\xcc\x81\xcc\x83\xcc\x88 \xe1\xba\xa4";
    view->feed("\x1b[?25l\x1b[5;1Habove\x1b[6;1H" + stacked);
    ASSERT_TRUE(settle());
    EXPECT_EQ(differences("marked"), 0);
    const struct {
        const char* name;
        std::string feed;
    } steps[] = {
        {"the line changed", "\x1b[6;1Hb"},
        {"the line written again", "\x1b[6;1H" + stacked},
        {"the line erased", "\x1b[6;1H\x1b[2K"},
        {"the line written again after the erase", "\x1b[6;1H" + stacked},
        {"the row above written", "\x1b[5;1H\x1b[2Knew text"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        view->feed(step.feed);
        ASSERT_TRUE(settle());
        EXPECT_EQ(differences(step.name), 0);
    }
}
