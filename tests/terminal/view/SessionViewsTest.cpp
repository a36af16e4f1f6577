// Views attached to a session: what they take from it and push to it.
#include "terminal/pictures/AppleImage.hpp"
#include "terminal/session/LocalProcessSession.hpp"
#include "terminal/session/TerminalSession.hpp"
#include "terminal/view/TerminalView.hpp"
#include "tests/support/LockHolder.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/SessionDelivery.hpp"
#include "tests/terminal/view/RecordingViewHost.hpp"
#include "tests/support/TestLock.hpp"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace corvix;

namespace {

std::span<const uint8_t> bytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string row(Terminal& terminal, int y)
{
    BufferLine* line = terminal.getLine(y);
    return line ? line->translateToString(true) : std::string();
}

} // namespace

TEST(TerminalSession, ViewsAttachToTheSessionWithoutResettingItAndLeaveItWorkingWhenTheyGo)
{
    auto session = std::make_shared<TerminalSession>();
    // Output and a program's own background before any view.
    session->feed(bytes("hello\x1b]11;rgb:12/34/56\x1b\\"));
    EXPECT_EQ(session->listener(), nullptr);

    auto first = std::make_unique<TerminalView>(session, QRect(0, 0, 400, 300));
    EXPECT_EQ(TerminalControl::of(*session).frontEnd(), first.get());
    EXPECT_EQ(&first->getTerminal(), &session->terminal());
    EXPECT_EQ(&first->selectionService(), &session->selection());
    EXPECT_EQ(&first->searchService(), &session->search());
    EXPECT_EQ(row(session->terminal(), 0), "hello");
    EXPECT_EQ(first->nativeBackgroundColor().name(), "#123456") << "the program's colour, not the default";

    // A second view takes the session's events over; the first one going does not detach it.
    auto second = std::make_unique<TerminalView>(session, QRect(0, 0, 400, 300));
    EXPECT_EQ(TerminalControl::of(*session).frontEnd(), second.get());
    first.reset();
    EXPECT_EQ(TerminalControl::of(*session).frontEnd(), second.get());
    second->feed(std::string_view(" world"));
    EXPECT_EQ(row(session->terminal(), 0), "hello world");

    second.reset();
    EXPECT_EQ(TerminalControl::of(*session).frontEnd(), nullptr);
    EXPECT_EQ(session->listener(), nullptr);
    session->feed(bytes("!"));
    EXPECT_EQ(row(session->terminal(), 0), "hello world!");
}

// Output parsed on the session's thread treats the selection as output the view feeds itself does
// (it keeps a selection it does not write into, whatever the view's mouse setting), and sees what
// the view pushed: the view's new size before the view handles anything else (a Sixel wider than
// the view is fitted to it).
TEST(TerminalSession, OutputParsedOnTheSessionsThreadSeesWhatTheViewPushed)
{
    for (const bool mouseReporting : {true, false}) {
        SCOPED_TRACE(mouseReporting ? "mouse reporting allowed" : "mouse reporting not allowed");
        auto session = std::make_shared<LocalProcessSession>();
        TerminalView view(session, QRect(0, 0, 400, 300));
        view.allowMouseReporting = mouseReporting;
        view.show();
        view.feed(std::string_view("kept\r\n"));
        const auto selectedAfter = [&](const std::function<void()>& output) {
            {
                const auto held = corvix::testing::waitForLock(*session);
                session->selection().setSelection({0, 0}, {4, 0});
            }
            output();
            QCoreApplication::processEvents();
            const auto held = corvix::testing::waitForLock(*session);
            return session->selection().active() ? session->selection().getSelectedText() : std::string();
        };
        EXPECT_EQ(selectedAfter([&] { view.feed(std::string_view("by the view\r\n")); }), "kept");
        EXPECT_EQ(selectedAfter([&] {
                      const corvix::testing::SessionDelivery delivery(*session, "from the child\r\n");
                      ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
                  }),
                  "kept");
    }

    auto session = std::make_shared<LocalProcessSession>();
    TerminalView view(session, QRect(0, 0, 640, 300));
    view.show();
    view.resize(320, 300);
    ASSERT_EQ(view.width(), 320);
    // 480 pixels wide: narrower than the view was, wider than it is.
    const corvix::testing::SessionDelivery delivery(*session, "\x1bP0;0;0q\"1;1;480;6#1;2;100;0;0#1!480~\x1b\\");
    ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
    const auto held = corvix::testing::waitForLock(*session);
    std::vector<int> widths;
    Buffer& buffer = session->terminal().buffer();
    for (int y = 0; y < buffer.lines().count(); ++y)
        if (const auto& images = buffer.lines()[y].images())
            for (const auto& image : *images)
                if (const auto* strip = dynamic_cast<const AppleImage*>(image.get())) widths.push_back(strip->pixelWidth());
    EXPECT_EQ(widths, std::vector<int>{320});
}

// A parser holding the terminal past the GUI thread's patience holds none of the view's events: a
// resize, a paint, a key, a drag and the view's end each return within the patience, and what
// they do comes once the lock is free, in the order they came: the key, behind the resize, reaches
// the child then, and its end of the selection comes before the drag's new one.
TEST(TerminalSession, TheViewsEventsNeverWaitForABusyTerminal)
{
    auto session = std::make_shared<LocalProcessSession>();
    auto view = std::make_unique<TerminalView>(session, QRect(0, 0, 400, 300));
    corvix::testing::RecordingViewHost host;
    view->terminalDelegate = &host;
    view->show();
    view->feed(std::string_view("hello world"));
    const int colsBefore = view->control().gridSize().width();
    const QSizeF cell = view->cellSize();
    const auto at = [&](int col) { return QPoint(int(cell.width() * (col + 0.5)), int(cell.height() / 2)); };

    corvix::testing::LockHolder holder(session->mutex());
    view->resize(240, 300);
    EXPECT_TRUE(holder.holding()) << "resize";
    view->repaint();
    EXPECT_TRUE(holder.holding()) << "paint";
    QTest::keyClick(view.get(), Qt::Key_A);
    EXPECT_TRUE(holder.holding()) << "key";
    EXPECT_EQ(host.sent, "") << "the key takes its turn behind the resize";
    QTest::mousePress(view.get(), Qt::LeftButton, {}, at(0));
    QTest::mouseMove(view.get(), at(5));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, at(5));
    EXPECT_TRUE(holder.holding()) << "mouse";
    holder.release();

    const auto applied = [&] {
        const auto held = corvix::testing::waitForLock(*session);
        return !session->workWaiting() && session->terminal().cols < colsBefore;
    };
    EXPECT_TRUE(QTest::qWaitFor(applied, kChildPatienceMs));
    EXPECT_EQ(host.sent, "a");
    {
        const auto held = corvix::testing::waitForLock(*session);
        ASSERT_TRUE(session->selection().active()) << "the drag's selection, after the key's end of one";
        EXPECT_EQ(session->selection().getSelectedText(), "hello");
    }

    // Closed while a parser holds the terminal: the view goes at once, and the session lets go of
    // it once the lock is free.
    corvix::testing::LockHolder closing(session->mutex());
    view.reset();
    EXPECT_TRUE(closing.holding()) << "close";
    closing.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return session->listener() == nullptr; }, kChildPatienceMs));
    // The one bound every wait of the GUI thread keeps.
    EXPECT_LE(session->longestGuiWaitNs(), 2 * SessionLock::kGuiPatienceNs);
}

// The same for what a host does outside the view's events: a view made over a session whose
// parser holds the terminal, output fed on the GUI thread and the switch to GL drawing each return
// within the patience; once the lock is free the view attaches, and the output goes in after it,
// in turn.
TEST(TerminalSession, AViewMadeFedOrSwitchedToGlBesideABusyTerminalNeverWaits)
{
    auto session = std::make_shared<LocalProcessSession>();
    {
        const auto held = corvix::testing::waitForLock(*session);
        session->feed(bytes("\x1b[?1003h"));
    }
    corvix::testing::LockHolder holder(session->mutex());
    auto view = std::make_unique<TerminalView>(session, QRect(0, 0, 400, 300));
    EXPECT_TRUE(holder.holding()) << "made";
    view->show();
    view->feed(std::string_view("fed"));
    EXPECT_TRUE(holder.holding()) << "fed";
    (void)view->setUseGpu(true);
    EXPECT_TRUE(holder.holding()) << "switched to GL";
    EXPECT_EQ(TerminalControl::of(*session).frontEnd(), nullptr) << "attached before the lock was had";
    holder.release();

    EXPECT_TRUE(QTest::qWaitFor([&] { return !session->workWaiting(); }, kChildPatienceMs));
    EXPECT_EQ(TerminalControl::of(*session).frontEnd(), view.get());
    EXPECT_TRUE(view->hasMouseTracking()) << "the program's mouse mode, read once attached";
    const auto held = corvix::testing::waitForLock(*session);
    EXPECT_EQ(row(session->terminal(), 0), "fed");
    EXPECT_LE(session->longestGuiWaitNs(), 2 * SessionLock::kGuiPatienceNs);
}
