// The session's events through the control: parsed on a thread of the session's own, folded,
// handed to the control on the GUI thread, which does the terminal's part and shows the rest.
#include "tests/terminal/control/ControlFixture.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/SessionDelivery.hpp"
#include "tests/support/TestLock.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <string>

using namespace corvix;
using corvix::testing::RecordingFrontEnd;
using corvix::testing::SessionDelivery;

namespace {

// Turns the GUI thread's loop until `done`; false past the patience.
template <typename Done>
bool turnLoopUntil(Done&& done)
{
    const QDeadlineTimer deadline(kChildPatienceMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

struct ParsedElsewhere : ::testing::Test {
    LocalProcessSession session{corvix::testing::eightyByTwentyFour()};
    TerminalControl& control = TerminalControl::of(session);
    RecordingFrontEnd front;

    ParsedElsewhere()
    {
        const auto held = corvix::testing::waitForLock(session);
        control.attachFrontEnd(&front);
    }
    ~ParsedElsewhere() override { control.detachFrontEnd(&front); }

    // Output on the parser's thread while the GUI thread turns no event, then one drain.
    void parse(const std::string& output)
    {
        front.shown.clear();
        front.displays.clear();
        const SessionDelivery delivery(session, output);
        ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
        ASSERT_TRUE(turnLoopUntil([&] { return !front.shown.empty(); }));
    }
};

} // namespace

TEST_F(ParsedElsewhere, TheFrontEndIsShownOneFoldedValueAndTheControlKeepsTheUsersViewAndSelection)
{
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\r\n";
    {
        const auto held = corvix::testing::waitForLock(session);
        control.feed({reinterpret_cast<const uint8_t*>(lines.data()), lines.size()});
        ASSERT_TRUE(control.scrollTo(20));
        session.selection().setSelection({0, 25}, {7, 25});
        ASSERT_EQ(control.selectedText(), "line 25");
    }

    parse("\x1b]0;first\a\x1b]0;second\a"
          "\a\a\a"
          "\x1b]9;4;1;10\a\x1b]9;4;1;20\a\x1b]9;4;2\a"
          "more 1\r\nmore 2\n\n");

    ASSERT_EQ(front.shown.size(), 1u) << "one drain, one value";
    const SessionEvents& shown = front.shown[0];
    EXPECT_EQ(shown.title, "second");
    EXPECT_EQ(shown.bells, 3);
    // The error without a value shows the 20 stored before it: both kept, the 10 not.
    EXPECT_EQ(shown.progress.reports(),
              (std::vector<ProgressReport>{{ProgressReportState::set, 20}, {ProgressReportState::error, std::nullopt}}));
    EXPECT_TRUE(shown.outputArrived);
    ASSERT_TRUE(shown.beforeOutput);
    EXPECT_EQ(shown.beforeOutput->topVisibleRow, 20) << "judged against where the user left the view";
    // The output did not move the view the user reads, nor end the selection of cells it left alone.
    EXPECT_EQ(front.displays[0].yDisp, 20);
    EXPECT_GT(front.displays[0].yBase, 20);
    {
        const auto held = corvix::testing::waitForLock(session);
        EXPECT_TRUE(control.userScrolling());
        EXPECT_TRUE(control.selectionActive());
        EXPECT_EQ(control.selectedText(), "line 25");
    }

    // Erasing the scroll-back the user reads puts the view at the bottom: the control, not its
    // front end, lets it follow the output again.
    parse("\x1b[3J");
    const auto held = corvix::testing::waitForLock(session);
    EXPECT_FALSE(control.userScrolling());
    EXPECT_EQ(front.displays.back().yDisp, front.displays.back().yBase);
}

TEST_F(ParsedElsewhere, OrderedItemsKeepTheirOrderAndTheChildsEndComesLast)
{
    struct Ends final : LocalProcessSessionDelegate {
        std::vector<std::optional<int32_t>> ended;
        void processTerminated(LocalProcessSession&, std::optional<int32_t> exitCode) override
        {
            ended.push_back(exitCode);
        }
    } ends;
    session.processDelegate = &ends;
    front.shown.clear();
    {
        const SessionDelivery delivery(session, "\x1b]777;notify;one;a\a\x1b]777;notify;two;b\a", true);
        ASSERT_TRUE(delivery.waitDone(kChildPatienceMs));
        ASSERT_TRUE(turnLoopUntil([&] { return !ends.ended.empty(); }));
    }
    std::vector<std::string> seen;
    for (const SessionEvents& events : front.shown)
        for (const SessionEvents::Item& item : events.ordered) {
            if (const auto* notice = std::get_if<SessionEvents::Notice>(&item)) seen.push_back(notice->title);
            if (std::holds_alternative<SessionEvents::ChildEnded>(item)) seen.push_back("end");
        }
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "end"}));
    EXPECT_EQ(ends.ended, (std::vector<std::optional<int32_t>>{0}));
    session.processDelegate = nullptr;
}
