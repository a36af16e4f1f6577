// Two tiles of one window whose children flood text mixed with everything the engine hands the GUI
// thread (bells, cursor toggles, synchronized output, cursor styles, clipboard copies, titles)
// while the GUI thread does what a user does: resizes, selects, finds, scrolls, closes a tile and
// opens it again, restarts a session's child. Its point is ThreadSanitizer's verdict on where the
// parser threads meet the GUI thread; it also checks that each tile keeps drawing after each step
// and that both sessions end as their children chose.
#include "tests/support/Patience.hpp"
#include "terminal/session/LocalProcessSession.hpp"
#include "terminal/view/LocalProcessTerminalView.hpp"
#include "terminal/view/TerminalFinder.hpp"
#include "tests/support/TestLock.hpp"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/ioctl.h>

using namespace corvix;

// A namespace of its own: the test files of this directory build as one unit.
namespace two_tile_flood {

// Floods until it reads a "q" line, then exits 0. Each burst: coloured lines with the word the
// find looks for, a bell, the cursor hidden and shown, synchronized output on and off, a cursor
// style, a copy and a title naming the run. A run starts with a full reset, as a restarted shell's
// clear would, and with `resetEvery` resets again every that many bursts (a reset sets the
// terminal's size, which the GUI thread reads for the child's window size). A short pause
// between bursts keeps the sanitizer's slow parser from falling megabytes behind: that backlog,
// not the threads' meeting, would set the test's time.
std::vector<std::string> floodingChild(const std::string& run, int resetEvery = 0)
{
    return {"-c", R"(import os, select, sys
run = b')" + run + R"('
every = )" + std::to_string(resetEvery) + R"(
out = sys.stdout.buffer
out.write(b'\x1bc')
n = 0
while True:
    n += 1
    burst = b''.join(b'\x1b[3%dm%s burst %d line %d needle\x1b[0m\r\n' % (i % 8, run, n, i) for i in range(40))
    burst += b'\a\x1b[?25l\x1b[?25h\x1b[?2026h\x1b[?2026l\x1b[%d q\x1b]52;c;aGVsbG8=\a\x1b]0;%s %d\a' % (n % 6 + 1, run, n)
    if every and n % every == 0:
        burst = b'\x1bc' + burst
    out.write(burst)
    out.flush()
    if select.select([0], [], [], 0.002)[0] and b'q' in os.read(0, 64):
        sys.exit(0)
)"};
}

class FloodView final : public LocalProcessTerminalView {
public:
    using LocalProcessTerminalView::LocalProcessTerminalView;
    int beeps = 0;
    QString title;
    void bell(TerminalView&) override { beeps++; }
    void setTerminalTitle(TerminalView& source, const QString& newTitle) override
    {
        title = newTitle;
        LocalProcessTerminalView::setTerminalTitle(source, newTitle);
    }
};

struct Ends final : LocalProcessSessionDelegate {
    std::vector<std::optional<int32_t>> statuses;
    void processTerminated(LocalProcessSession&, std::optional<int32_t> exitCode) override
    {
        statuses.push_back(exitCode);
    }
};

// A tile as the dashboard has one: the session is its owner's, the view attached to it.
struct Tile {
    std::shared_ptr<LocalProcessSession> session;
    std::unique_ptr<FloodView> view;
    Ends ends;

    Tile(QWidget& window, const QRect& frame)
        : session(std::make_shared<LocalProcessSession>())
        , view(std::make_unique<FloodView>(session, frame, std::nullopt, &window))
    {
        session->processDelegate = &ends;
        view->show();
    }
    ~Tile()
    {
        view.reset();
        session->processDelegate = nullptr;
    }
    bool start(const std::string& run, int resetEvery = 0)
    {
        return !session->process().startProcess("/usr/bin/python3", floodingChild(run, resetEvery), std::nullopt,
                                                std::nullopt, std::nullopt);
    }
    // The run's output has reached the view: its title names the run.
    bool showing(const std::string& run) const { return view->title.startsWith(QString::fromStdString(run + " ")); }
    Buffer& buffer() { return view->getTerminal().buffer(); }
};

// Each tile draws `frames` more times: the parsers and the GUI thread went on past the step.
// Meanwhile the child's window size is asked for again and again, as resizes and starts do.
bool eachDraws(const std::vector<Tile*>& tiles, int frames = 2)
{
    for (Tile* tile : tiles) {
        const quint64 before = tile->view->paintCount();
        const auto drawn = [&] {
            (void)tile->view->getWindowSize();
            return tile->view->paintCount() >= before + quint64(frames);
        };
        if (!QTest::qWaitFor(drawn, kChildPatienceMs)) return false;
    }
    return true;
}

void wheel(QWidget& view, int notches)
{
    const QPointF at(view.width() / 2.0, view.height() / 2.0);
    QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &event);
}

} // namespace two_tile_flood

using namespace two_tile_flood;

TEST(TwoTileFlood, TheGuiThreadsWorkBesideTwoFloodingTilesEndsWithBothSessionsDoneCleanly)
{
    // Small tiles: under the sanitizer each frame of a full screen costs the GUI thread dearly.
    QWidget window;
    window.resize(640, 240);
    auto left = std::make_unique<Tile>(window, QRect(0, 0, 320, 240));
    auto right = std::make_unique<Tile>(window, QRect(320, 0, 320, 240));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kChildPatienceMs));
    // The left tile resets now and then; the right one, which is scrolled, only as it starts.
    ASSERT_TRUE(left->start("left", 50));
    ASSERT_TRUE(right->start("right"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return left->showing("left") && right->showing("right"); }, kChildPatienceMs));
    ASSERT_TRUE(eachDraws({left.get(), right.get()}));
    EXPECT_GT(left->view->beeps, 0);

    // The window and its tiles resized, as a drag of the window's edge does: each terminal takes
    // the new size, and its child's pseudo-terminal with it.
    std::vector<int> leftColumns;
    for (const QSize size : {QSize(480, 200), QSize(720, 280)}) {
        window.resize(size);
        left->view->setGeometry(0, 0, size.width() / 3, size.height());
        right->view->setGeometry(size.width() / 3, 0, size.width() - size.width() / 3, size.height());
        ASSERT_TRUE(eachDraws({left.get(), right.get()}));
        for (Tile* tile : {left.get(), right.get()}) {
            winsize told{};
            ASSERT_EQ(ioctl(tile->session->process().childfd(), TIOCGWINSZ, &told), 0);
            const auto held = corvix::testing::waitForLock(*tile->session);
            EXPECT_EQ(told.ws_col, tile->view->getTerminal().cols);
            EXPECT_EQ(told.ws_row, tile->view->getTerminal().rows);
        }
        const auto held = corvix::testing::waitForLock(*left->session);
        leftColumns.push_back(left->view->getTerminal().cols);
    }
    EXPECT_LT(leftColumns[0], leftColumns[1]);

    // Text selected with the mouse, then all of it as the menu's command does (the lock held, as
    // the view's members are called).
    FloodView& view = *left->view;
    const QSizeF cell = view.cellSize();
    const auto at = [&](int col, int row) {
        return QPoint(int(cell.width() * (col + 0.5)), int(cell.height() * (row + 0.5)));
    };
    QTest::mousePress(&view, Qt::LeftButton, {}, at(2, 2));
    QTest::mouseMove(&view, at(20, 6));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at(20, 6));
    ASSERT_TRUE(eachDraws({left.get(), right.get()}));
    // (A reset may have just emptied the screen: then the next burst's lines come.)
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto held = corvix::testing::waitForLock(*left->session);
            view.selectAll();
            const std::optional<std::string> all = view.getSelection();
            return all && all->find("needle") != std::string::npos;
        },
        kChildPatienceMs));
    ASSERT_TRUE(eachDraws({left.get(), right.get()}));

    // A find typed into the find bar, the next match asked for, the bar closed; then the same
    // search as a command, its match checked under the same lock (every burst has one). The bar
    // opens as Ctrl+Shift+F opens it, the lock held: it searches at once for the last term found
    // (a repeated run's "needle").
    {
        const auto held = corvix::testing::waitForLock(*left->session);
        view.finder().showFindBar(false);
    }
    QTest::keyClicks(view.finder().findBar()->searchField, "needle");
    QTest::keyClick(view.finder().findBar()->searchField, Qt::Key_Return);
    ASSERT_TRUE(eachDraws({left.get(), right.get()}));
    QTest::keyClick(view.finder().findBar()->searchField, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto held = corvix::testing::waitForLock(*left->session);
            return view.finder().findNext("needle", {}, true) && view.getSelection() == "needle";
        },
        kChildPatienceMs));
    {
        const auto held = corvix::testing::waitForLock(*left->session);
        view.selectNone();
    }

    // Scrolled up with the wheel and a page's keys' call: the output does not take the view back.
    FloodView& reading = *right->view;
    wheel(reading, 3);
    {
        const auto held = corvix::testing::waitForLock(*right->session);
        reading.scrollUp(5);
    }
    ASSERT_TRUE(eachDraws({left.get(), right.get()}));
    {
        const auto held = corvix::testing::waitForLock(*right->session);
        EXPECT_LT(right->buffer().yDisp(), right->buffer().yBase());
    }
    wheel(reading, -1);
    {
        const auto held = corvix::testing::waitForLock(*right->session);
        reading.scrollDown(2);
    }
    ASSERT_TRUE(eachDraws({left.get(), right.get()}));

    // The right tile closed, as the dashboard closes one: its child told to end, its view and
    // session gone; a new tile in its place.
    right->session->process().terminate();
    right.reset();
    right = std::make_unique<Tile>(window, QRect(320, 0, 320, 240));
    ASSERT_TRUE(right->start("reopened"));
    // The left tile's child restarted in the same session, its last output still being parsed.
    left->session->process().terminate();
    ASSERT_TRUE(left->start("restarted", 50));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return left->showing("restarted") && right->showing("reopened"); }, kChildPatienceMs));
    ASSERT_TRUE(eachDraws({left.get(), right.get()}));
    EXPECT_TRUE(left->ends.statuses.empty()) << "a terminated child is not reported";

    // Each child is asked to end and does: the sessions hear of it, with a clean exit.
    for (Tile* tile : {left.get(), right.get()}) tile->session->send(std::string_view("q\r"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !left->ends.statuses.empty() && !right->ends.statuses.empty(); },
                                kChildPatienceMs));
    for (Tile* tile : {left.get(), right.get()}) {
        EXPECT_EQ(tile->ends.statuses, (std::vector<std::optional<int32_t>>{0}));
        EXPECT_FALSE(tile->session->process().running());
    }
    left.reset();
    right.reset();
    QCoreApplication::processEvents();
}
