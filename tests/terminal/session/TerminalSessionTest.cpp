// A local session without a view: its child is read and its queries answered.
#include "terminal/session/LocalProcessSession.hpp"
#include "terminal/session/QtExecutor.hpp"
#include "terminal/session/SessionEvents.hpp"
#include "terminal/session/TerminalSession.hpp"
#include "tests/support/LockHolder.hpp"
#include "tests/support/Patience.hpp"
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
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <signal.h>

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

// Work the GUI thread put off behind a lock another thread holds comes with that thread's release,
// not with a retry that happens to find the lock free: the release itself posts it, so that once
// the holder let go, the calls already posted to the session run it, in the order it was put off
// (the work that found the queue waiting included).
TEST(TerminalSession, WorkPutOffBehindAHeldLockRunsWhenTheHolderLetsGoInOrder)
{
    TerminalSession session;
    std::vector<std::string> ran;
    corvix::testing::LockHolder holder(session.mutex());
    EXPECT_FALSE(session.runOrPutOff([&] { ran.push_back("first"); }));
    EXPECT_FALSE(session.runOrPutOff([&] { ran.push_back("second"); }));
    session.putOff([&] { ran.push_back("third"); });
    QCoreApplication::sendPostedEvents(&session);
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(holder.holding());

    holder.release();
    QCoreApplication::sendPostedEvents(&session);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_FALSE(session.hasPutOffWork());
    // Free again: work runs at once.
    EXPECT_TRUE(session.runOrPutOff([&] { ran.push_back("fourth"); }));
    EXPECT_EQ(ran.size(), 4u);
}

// Everything on the GUI thread that finds the lock taken (input put off, the calls the parser
// left, the engine's deferred work) waits for the holder's release: while another thread keeps the
// lock, the GUI thread's loop turns and never tries it again, and the release alone brings it all,
// each kind in the order it came.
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
    EXPECT_FALSE(session.runOrPutOff([&] { ran.push_back("input"); }));
    for (const char* task : {"task 1", "task 2", "task 3"}) executor.post([&ran, task] { ran.push_back(task); });
    // A parser's calls, left from its own thread.
    std::thread([&] {
        session.notify(session.terminal(), "note 1", "");
        session.notify(session.terminal(), "note 2", "");
    }).join();
    // Each kind tries once: the input and the first task within the GUI thread's patience, the
    // calls within theirs; the tasks after the first queue behind it without a try of their own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.mutex().guiMisses() >= 3; }, kChildPatienceMs));

    // The loop turns many times with the lock still held: a retry on a timer would miss again each time.
    int ticks = 0;
    QTimer clock;
    clock.setInterval(1);
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 20; }, kChildPatienceMs));
    clock.stop();
    EXPECT_EQ(session.mutex().guiMisses(), 3u);
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(holder.holding());

    holder.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 6; }, kChildPatienceMs));
    EXPECT_EQ(ran, (std::vector<std::string>{"input", "note 1", "note 2", "task 1", "task 2", "task 3"}));
    EXPECT_EQ(session.mutex().guiMisses(), 3u);
    session.setListener(nullptr);
}

// A timer cancelled once it was due but while it waited for the lock never runs: the end of a
// synchronized update cancels its time-out, and a stale one would end the next update early.
TEST(TerminalSession, ADeferredTaskCancelledWhileItWaitsForTheLockDoesNotRun)
{
    SessionLock lock;
    QtExecutor executor;
    int busy = 0;
    executor.guard = [&] { return lock.forGuiWithin(std::chrono::nanoseconds(0)); };
    executor.whenBusy = [&] { ++busy; };
    std::vector<std::string> ran;
    corvix::testing::LockHolder holder(lock);
    const Executor::TaskId cancelled = executor.postAfter(0, [&] { ran.push_back("cancelled"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy == 1; }, kChildPatienceMs));
    executor.post([&] { ran.push_back("kept"); });
    QCoreApplication::sendPostedEvents(&executor);
    EXPECT_EQ(busy, 1);
    executor.cancel(cancelled);
    holder.release();

    const auto held = lock.forGuiWithin(std::chrono::nanoseconds(0));
    ASSERT_TRUE(held.owns_lock());
    executor.runWaiting();
    EXPECT_EQ(ran, std::vector<std::string>{"kept"});
    EXPECT_FALSE(executor.hasWaiting());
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
