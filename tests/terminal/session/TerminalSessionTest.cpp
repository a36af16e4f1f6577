// A local session without a view: its child is read and its queries answered.
#include "terminal/session/LocalProcessSession.hpp"
#include "terminal/session/QtExecutor.hpp"
#include "terminal/session/SessionEvents.hpp"
#include "terminal/session/TerminalSession.hpp"
#include "tests/support/LockHolder.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/ProcessMemory.hpp"
#include "tests/support/TestLock.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <signal.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace corvix;

namespace {

std::string row(Terminal& terminal, int y)
{
    BufferLine* line = terminal.getLine(y);
    return line ? line->translateToString(true) : std::string();
}

std::string screenWithoutSpaces(Terminal& terminal)
{
    std::string text;
    for (int y = 0; y < terminal.rows; ++y) text += row(terminal, y) + "\n";
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

struct Exits final : LocalProcessSessionDelegate {
    std::vector<std::optional<int32_t>> codes;
    void processTerminated(LocalProcessSession&, std::optional<int32_t> exitCode) override { codes.push_back(exitCode); }
};

} // namespace

TEST(TerminalSession, ALocalSessionWithoutAViewReadsItsChildAndAnswersItsQueries)
{
    LocalProcessSession session;
    Exits exits;
    session.processDelegate = &exits;
    // The child asks for the cursor position and prints the answer it reads back: the engine's
    // reply reaches it though no view is attached.
    const std::string script = "stty raw -echo; printf '\\033[6n'; r=$(head -c 6 | od -An -c); stty sane; "
                               "echo; echo reply:$r";
    ASSERT_FALSE(session.process().startProcess("/bin/sh", {"-c", script}, std::vector<std::string>{"PATH=/usr/bin:/bin"},
                                                std::nullopt, std::nullopt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exits.codes.empty(); }, kChildPatienceMs))
        << screenWithoutSpaces(session.terminal());
    EXPECT_NE(screenWithoutSpaces(session.terminal()).find("reply:033[1;1R"), std::string::npos)
        << screenWithoutSpaces(session.terminal());
    EXPECT_EQ(exits.codes, std::vector<std::optional<int32_t>>{0});
}

// A session let go of by its last owner is torn down off the GUI thread: letting go returns while
// its parser is held up (here in its pause between slices, as a slice of work holds it), and the
// child, which prints without pause, is still ended and reaped.
TEST(TerminalSession, ASessionLetGoOfIsTornDownOffTheGuiThreadAndItsChildReaped)
{
    // Input to another session just now, by the sessions' clock: the parser pauses after each slice.
    LocalProcessSession typedInto;
    typedInto.pacing.now = [] { return uint64_t(1); };
    std::mutex parserGate;
    std::atomic<bool> parserHeldUp{false};
    std::shared_ptr<LocalProcessSession> session = LocalProcessSession::create();
    session->pacing.now = [] { return uint64_t(1); };
    session->pacing.pause = [&](uint64_t) {
        parserHeldUp = true;
        const std::lock_guard passing(parserGate);
        parserHeldUp = false;
    };
    typedInto.send(std::string_view("x"));
    ASSERT_FALSE(session->process().startProcess("/bin/sh", {"-c", "while :; do echo busy; done"},
                                                  std::vector<std::string>{"PATH=/usr/bin:/bin"}));
    const pid_t child = session->process().shellPid();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto held = corvix::testing::waitForLock(*session);
            return row(session->terminal(), 0) == "busy";
        },
        kChildPatienceMs));

    corvix::testing::LockHolder holdingTheParser(parserGate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return parserHeldUp.load(); }, kChildPatienceMs));
    session.reset();
    EXPECT_TRUE(holdingTheParser.holding()) << "letting go waited for the parser";
    holdingTheParser.release();
    LocalProcessSession::finishTeardowns();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(child, 0) != 0 && errno == ESRCH; }, kChildPatienceMs));
}

#if defined(__GLIBC__) && !defined(CORVIX_ADDRESS_SANITIZER) && !defined(CORVIX_THREAD_SANITIZER)
// A scroll-back is many small blocks among those the rest of the process keeps meanwhile; freed,
// the allocator keeps their pages for the process unless it is asked to give them back. A session
// with a large scroll-back, let go of, leaves the resident memory about where it was before the
// session once its teardown is done. (A sanitizer's allocator keeps freed blocks aside: the
// resident memory follows nothing of the kind there.)
TEST(TerminalSession, ALargeScrollBackLetGoOfGivesItsPagesBackToTheSystem)
{
    TerminalOptions options = TerminalOptions::defaults();
    // A tile's size, and a scroll-back below the size at which lines are kept compacted in blocks
    // of their own: each line is a block of the allocator's.
    options.cols = 120;
    options.scrollback = 10'000;
    constexpr int kLines = 12'000;
    // What the rest of the process allocates while the output comes, and keeps.
    std::vector<std::unique_ptr<char[]>> kept;
    kept.reserve(kLines / 64);
    malloc_trim(0);
    const double before = processMiB("VmRSS");
    std::shared_ptr<LocalProcessSession> session = LocalProcessSession::create(options);
    for (int i = 0; i < kLines; i++) {
        // Lines of varied text and colours, as an agent's transcript has them.
        const std::string line = "\x1b[3" + std::to_string(i % 7) + "m" + std::to_string(i) +
                                 "\x1b[0m function r\xc3\xa9sum\xc3\xa9 " + std::string(size_t(20 + i % 60), char('a' + i % 26)) + "\r\n";
        const auto held = corvix::testing::waitForLock(*session);
        session->feed({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
        if (i % 64 == 0) kept.push_back(std::make_unique<char[]>(48));
    }
    ASSERT_GE(session->terminal().buffer().lines().count(), 10'000);
    const double filled = processMiB("VmRSS");
    session.reset();
    LocalProcessSession::finishTeardowns();
    const double after = processMiB("VmRSS");
    EXPECT_LT(after - before, (filled - before) / 4)
        << "resident " << before << " MiB before the session, " << filled << " MiB with its scroll-back, " << after
        << " MiB after its teardown";
}
#endif

// The one ordered way: what finds the lock taken waits, and what comes after it waits behind it
// (the session's own work too, which never waits for the lock itself), until the holder's release
// wakes the GUI thread; the work then runs in the order it came, and, free again, at once.
TEST(TerminalSession, WorkBehindAHeldLockRunsWhenTheHolderLetsGoInTheOrderItCame)
{
    TerminalSession session;
    std::vector<std::string> ran;
    corvix::testing::LockHolder holder(session.mutex());
    EXPECT_FALSE(session.inOrder([&] { ran.push_back("first"); }));
    EXPECT_TRUE(session.userWorkWaiting());
    EXPECT_FALSE(session.inOrder([&] { ran.push_back("second"); }, TerminalSession::Turn::background));
    EXPECT_FALSE(session.inOrder([&] { ran.push_back("third"); }));
    QCoreApplication::sendPostedEvents(&session);
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(holder.holding());

    holder.release();
    // New work that comes after the release, before its wake ran, goes after what waits.
    EXPECT_TRUE(session.inOrder([&] { ran.push_back("fourth"); }));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third", "fourth"}));
    EXPECT_FALSE(session.workWaiting());
    EXPECT_FALSE(session.userWorkWaiting());
    // The wake finds nothing left; free again, work runs at once.
    QCoreApplication::sendPostedEvents(&session);
    EXPECT_EQ(ran.size(), 4u);
    EXPECT_TRUE(session.inOrder([&] { ran.push_back("fifth"); }));
    EXPECT_EQ(ran.size(), 5u);
}

// A wake that finds the lock taken again (another holder came between the release and the wake)
// asks for the next release: the work runs once that one lets go, not never.
TEST(TerminalSession, AWakeThatFindsTheLockTakenAgainWaitsForTheNextRelease)
{
    TerminalSession session;
    std::vector<std::string> ran;
    std::optional<corvix::testing::LockHolder> holder(std::in_place, session.mutex());
    EXPECT_FALSE(session.inOrder([&] { ran.push_back("work"); }));
    // The release posts the wake; another thread takes the lock before the GUI thread runs it.
    holder.reset();
    corvix::testing::LockHolder again(session.mutex());
    QCoreApplication::sendPostedEvents(&session);
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(session.workWaiting());

    again.release();
    QCoreApplication::sendPostedEvents(&session);
    EXPECT_EQ(ran, std::vector<std::string>{"work"});
}

// A holder that lets go after the GUI thread found the lock taken, but before it asked for a
// wake, posts none: the GUI thread tries again once it asked, so the work runs all the same, both
// when the work first comes and when its wake finds the lock taken again.
TEST(TerminalSession, AReleaseJustBeforeTheWakeIsAskedForIsNotMissed)
{
    TerminalSession session;
    std::vector<std::string> ran;
    std::optional<corvix::testing::LockHolder> holder(std::in_place, session.mutex());
    session.beforeWakeAsked = [&] { holder.reset(); };
    EXPECT_FALSE(session.inOrder([&] { ran.push_back("first"); }));
    ASSERT_FALSE(holder.has_value());
    QCoreApplication::sendPostedEvents(&session);
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    EXPECT_FALSE(session.workWaiting());

    // Now through the wake: it finds the lock taken by another holder, which lets go just then.
    session.beforeWakeAsked = nullptr;
    holder.emplace(session.mutex());
    EXPECT_FALSE(session.inOrder([&] { ran.push_back("second"); }));
    holder.reset();
    holder.emplace(session.mutex());
    session.beforeWakeAsked = [&] { holder.reset(); };
    QCoreApplication::sendPostedEvents(&session);
    ASSERT_FALSE(holder.has_value());
    QCoreApplication::sendPostedEvents(&session);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(session.workWaiting());
}

// The user's work waits for the lock within the one patience, and that wait counts in the GUI
// thread's longest: all of the patience, as the holder kept the lock past it. The session's own
// work only tries: it adds no wait.
TEST(TerminalSession, TheUsersWorkWaitsThePatienceAndTheSessionsOwnNever)
{
    TerminalSession session;
    corvix::testing::LockHolder holder(session.mutex());
    EXPECT_FALSE(session.inOrder([] {}, TerminalSession::Turn::background));
    EXPECT_EQ(session.longestGuiWaitNs(), 0u);
    EXPECT_EQ(session.mutex().guiMisses(), 1u);

    TerminalSession other;
    corvix::testing::LockHolder otherHolder(other.mutex());
    EXPECT_FALSE(other.inOrder([] {}));
    EXPECT_EQ(other.longestGuiWaitNs(), SessionLock::kGuiPatienceNs);
    EXPECT_EQ(other.mutex().guiMisses(), 1u);
    EXPECT_EQ(other.mutex().guiWaits(), 1u);
}

// A burst of the user's work behind a held lock costs one patience, not one each: what comes while
// the user's earlier work waits queues behind it without waiting again. Once the holder lets go and
// the burst ran, the next piece of work that finds the lock taken waits again.
TEST(TerminalSession, ABurstOfTheUsersWorkBehindAHeldLockWaitsOnce)
{
    TerminalSession session;
    std::vector<int> ran;
    std::optional<corvix::testing::LockHolder> holder(std::in_place, session.mutex());
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(session.inOrder([&ran, i] { ran.push_back(i); }));
    EXPECT_EQ(session.mutex().guiWaits(), 1u);
    EXPECT_EQ(session.longestGuiWaitNs(), SessionLock::kGuiPatienceNs);
    holder.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.workWaiting(); }, kChildPatienceMs));
    std::vector<int> inOrder(20);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(ran, inOrder);

    holder.emplace(session.mutex());
    EXPECT_FALSE(session.inOrder([] {}));
    EXPECT_EQ(session.mutex().guiWaits(), 2u);
}

// Everything on the GUI thread that finds the lock taken (input, the calls the parser left, the
// engine's deferred work) waits for the holder's release: while another thread keeps the lock,
// the GUI thread's loop turns and never tries it again, and the release alone brings it all, in
// the one order it came.
TEST(TerminalSession, WhatFindsTheLockTakenWaitsForItsReleaseWithoutTryingAgain)
{
    struct Notes final : SessionListener {
        std::vector<std::string>* ran = nullptr;
        void picturesArrived() override {}
        void sessionEvents(const SessionEvents& events) override
        {
            for (const SessionEvents::Item& item : events.ordered)
                if (const auto* notice = std::get_if<SessionEvents::Notice>(&item)) ran->push_back(notice->title);
        }
    };
    TerminalSession session;
    std::vector<std::string> ran;
    Notes notes;
    notes.ran = &ran;
    session.setListener(&notes);
    Executor& executor = *session.terminal().executor();

    corvix::testing::LockHolder holder(session.mutex());
    EXPECT_FALSE(session.inOrder([&] { ran.push_back("input"); }));
    for (const char* task : {"task 1", "task 2", "task 3"}) executor.post([&ran, task] { ran.push_back(task); });
    // A parser's calls, left from its own thread.
    std::thread([&] {
        session.notify(session.terminal(), "note 1", "");
        session.notify(session.terminal(), "note 2", "");
    }).join();
    // Each tries once as it comes: the input, each task and the calls' drain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.mutex().guiMisses() >= 5; }, kChildPatienceMs));

    // The loop turns many times with the lock still held: a retry on a timer would miss again each time.
    int ticks = 0;
    QTimer clock;
    clock.setInterval(1);
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 20; }, kChildPatienceMs));
    clock.stop();
    EXPECT_EQ(session.mutex().guiMisses(), 5u);
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(holder.holding());

    holder.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 6; }, kChildPatienceMs));
    EXPECT_EQ(ran, (std::vector<std::string>{"input", "task 1", "task 2", "task 3", "note 1", "note 2"}));
    EXPECT_EQ(session.mutex().guiMisses(), 5u);
    session.setListener(nullptr);
}

// A timer cancelled once it was due but while it waited for its turn never runs: the end of a
// synchronized update cancels its time-out, and a stale one would end the next update early.
TEST(TerminalSession, ADeferredTaskCancelledWhileItWaitsForItsTurnDoesNotRun)
{
    TerminalSession session;
    Executor& executor = *session.terminal().executor();
    std::vector<std::string> ran;
    corvix::testing::LockHolder holder(session.mutex());
    const Executor::TaskId cancelled = executor.postAfter(0, [&] { ran.push_back("cancelled"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.workWaiting(); }, kChildPatienceMs));
    executor.post([&] { ran.push_back("kept"); });
    QCoreApplication::sendPostedEvents();
    executor.cancel(cancelled);
    holder.release();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !session.workWaiting(); }, kChildPatienceMs));
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
}

TEST(TerminalSession, ProgressReportsOfOneHandOverAreFoldedToAtMostThree)
{
    using S = ProgressReportState;
    // OSC 9;4 arguments: state, then the value if any.
    const auto report = [](std::string_view argument) {
        const int state = argument[0] - '0';
        if (argument.size() == 1) return ProgressReport{ProgressReportState(state), std::nullopt};
        return ProgressReport{ProgressReportState(state), uint8_t(std::stoi(std::string(argument.substr(2))))};
    };
    const auto repeated = [](std::vector<std::string_view> part, int times) {
        std::vector<std::string_view> all;
        for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const auto joined = [](std::vector<std::string_view> a, const std::vector<std::string_view>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        std::vector<std::string_view> reports;
        std::vector<ProgressReport> kept;
    } cases[] = {
        // A bare pause after a bare pause shows and stores nothing new, whatever came between them
        // that stores nothing.
        {joined(joined({"1;10"}, repeated({"4", "3"}, 50)), {"4"}), {{S::set, 10}, {S::pause, std::nullopt}}},
        {joined(joined({"1;10"}, repeated({"4", "2", "4", "3"}, 50)), {"2"}),
         {{S::set, 10}, {S::pause, std::nullopt}, {S::error, std::nullopt}}},
        {joined(repeated({"1;10", "4", "4", "4"}, 20), {"1;20", "4", "4"}), {{S::set, 20}, {S::pause, std::nullopt}}},
        {repeated({"4"}, 100), {{S::pause, std::nullopt}}},
        // The most kept: what stores, a bare pause after it, and the last report.
        {{"1;40", "4", "3", "2"}, {{S::set, 40}, {S::pause, std::nullopt}, {S::error, std::nullopt}}},
        {joined({"2;60"}, repeated({"3", "2"}, 100)), {{S::error, 60}, {S::error, std::nullopt}}},
        {{"1;40", "4", "3", "0"}, {{S::remove, std::nullopt}}},
    };
    for (const Case& c : cases) {
        std::string label;
        for (std::string_view argument : c.reports) label += std::string(argument) + " ";
        SCOPED_TRACE(label);
        ProgressReports kept;
        for (std::string_view argument : c.reports) {
            kept.add(report(argument));
            ASSERT_LE(kept.reports().size(), 3u);
        }
        EXPECT_EQ(kept.reports(), c.kept);
    }
}
