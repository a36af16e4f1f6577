/*
 * Tests SerialQueue, which runs posted tasks one at a time on its own thread in the order they
 * were posted. Timers run by due time, and cancelled ones never run. Destroying the queue drops
 * pending tasks and frees what their closures hold. Each wait is bounded by kChildPatienceMs, so a
 * stuck queue fails the test instead of hanging it.
 */
#include "tests/support/Patience.hpp"
#include "terminal/engine/SerialQueue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

using namespace corvix;
using namespace std::chrono_literals;

namespace {
// Tasks run in order, so this promise is ready only once every task posted before it has run, but
// not timers that are still waiting.
void waitIdle(SerialQueue& queue)
{
    std::promise<void> done;
    queue.post([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::milliseconds(kChildPatienceMs)), std::future_status::ready);
}
} // namespace

TEST(SerialQueue, RunsPostedTasksInOrderOnItsOwnThread)
{
    SerialQueue queue;
    std::string log;
    std::promise<void> done;
    bool allOnQueue = true;
    // Posted from one task, so that 'a' cannot run before 'e' is queued.
    queue.post([&] {
        for (char c = 'a'; c <= 'e'; ++c) {
            queue.post([&, c] {
                allOnQueue = allOnQueue && queue.isCurrent();
                log += c;
                // 'b' through 'e' are already queued by now, so 'z' lands after 'e'.
                if (c == 'a') queue.post([&] { log += 'z'; done.set_value(); }); // queued after the others
            });
        }
    });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::milliseconds(kChildPatienceMs)), std::future_status::ready);
    EXPECT_EQ(log, "abcdez");
    EXPECT_TRUE(allOnQueue);
    // The test's own thread is not the queue's thread.
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, TimersRunByDueTimeAndCancelledOnesNever)
{
    SerialQueue queue;
    std::string log;
    std::promise<void> done;
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration lateRanAfter{};
    queue.postAfter(0.30, [&] {
        log += "late";
        lateRanAfter = std::chrono::steady_clock::now() - start;
        done.set_value();
    });
    auto cancelled = queue.postAfter(0.10, [&] { log += "cancelled"; });
    queue.postAfter(0.05, [&] { log += "early,"; });
    queue.post([&] { log += "now,"; });
    queue.cancel(cancelled);
    // postAfter never returned this id here.
    queue.cancel(987654); // unknown: ignored
    ASSERT_EQ(done.get_future().wait_for(std::chrono::milliseconds(kChildPatienceMs)), std::future_status::ready);
    EXPECT_EQ(log, "now,early,late");
    EXPECT_GE(lateRanAfter, 300ms);
}

TEST(SerialQueue, DestructionDropsPendingTasksAndReleasesWhatTheyHold)
{
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> watch = held;
    bool ran = false;
    {
        SerialQueue queue;
        // Due in 60 seconds, so it is still pending when the queue is destroyed.
        queue.postAfter(60, [held, &ran] { ran = true; });
        // Now only the closure keeps the int alive, so watch expires only if destroying the queue
        // frees that closure.
        held.reset();
        waitIdle(queue);
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());
}
