// The parse loop of a local session: output is parsed a slice at a time, the parser steps aside
// between slices for a GUI thread that waits for the lock, asleep until what it waits for changes,
// and after the user's input to one session the others pause between slices for a while, the
// typed-into one not at all.
#include "terminal/session/LocalProcessSession.hpp"
#include "tests/support/SessionDelivery.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TestLock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

using namespace corvix;

namespace {

std::span<const uint8_t> asBytes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Lines of text, `size` bytes in all.
std::string plainLines(size_t size)
{
    std::string out;
    for (int i = 0; out.size() < size; i++) out += "line " + std::to_string(i) + " of plain output\r\n";
    out.resize(size);
    return out;
}

std::string screenOf(Terminal& terminal)
{
    std::string screen;
    for (int y = 0; y < terminal.rows; ++y) {
        BufferLine* line = terminal.getLine(y);
        screen += (line ? line->translateToString(true) : std::string()) + "\n";
    }
    return screen;
}

// The first processor this process may run on.
int firstAllowedProcessor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return 0;
}

// Keeps the calling thread on `cpu`; `idle`: it runs there only when no other thread wants it,
// and a wake-up never takes the processor from one that does.
bool pinTo(int cpu, bool idle)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) return false;
    const sched_param priority{};
    return !idle || pthread_setschedparam(pthread_self(), SCHED_IDLE, &priority) == 0;
}

// Waits for `condition` without turning the GUI thread's loop; false past the patience.
template <typename Condition>
bool waitUntil(Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildPatienceMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace

TEST(ParseLoop, ALargeReadIsParsedInSlicesAndWhatASliceLeftComesAgain)
{
    LocalProcessSession session;
    const std::string read = plainLines(OutputFlow::kReadSize);
    // On a thread of its own, as the process's delivery is.
    const size_t taken = std::async(std::launch::async, [&] { return session.takeData(asBytes(read)); }).get();
    EXPECT_EQ(taken, OutputFlow::kParseSliceBytes);

    const corvix::testing::SessionDelivery rest(session, read.substr(taken));
    ASSERT_TRUE(rest.waitDone(kChildPatienceMs));
    Terminal whole(nullptr, TerminalOptions::defaults());
    whole.feed(asBytes(read));
    const auto held = corvix::testing::waitForLock(session);
    EXPECT_EQ(screenOf(session.terminal()), screenOf(whole));
}

// The race made one-sided: the GUI thread shares the parser's processor and runs there only while
// the parser does not want it, so a GUI thread woken as a slice ends is not running yet when the
// parser comes to its next slice. Only the parser stepping aside lets it have the lock first.
TEST(ParseLoop, TheParserStepsAsideBetweenSlicesForAGuiThreadWaitingForTheLock)
{
    LocalProcessSession session;
    const int cpu = firstAllowedProcessor();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const std::string marker = "slice after the wait " + std::to_string(round);
        std::atomic<bool> inSlice{false};
        std::atomic<bool> parserPinned{false};
        std::atomic<bool> guiPinned{false};
        std::atomic<int> guiSawTheNextSlice{-1};
        std::thread parser([&] {
            parserPinned = pinTo(cpu, false);
            {
                // A slice in progress...
                const std::unique_lock held = session.mutex().forParser([] { return false; }, [] { return true; });
                inSlice = true;
                // ... while the GUI thread comes to wait for the lock.
                while (!session.guiWaiting()) std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            (void)session.takeData(asBytes(marker + "\r\n"));
        });
        std::thread gui([&] {
            guiPinned = pinTo(cpu, true);
            while (!inSlice) std::this_thread::sleep_for(std::chrono::microseconds(100));
            const auto held = corvix::testing::waitForLock(session);
            guiSawTheNextSlice = screenOf(session.terminal()).find(marker) != std::string::npos;
        });
        parser.join();
        gui.join();
        ASSERT_TRUE(parserPinned && guiPinned) << "could not share one processor at the lowest priority";
        EXPECT_EQ(guiSawTheNextSlice.load(), 0) << "a slice was parsed ahead of a GUI thread waiting for the lock";
        const auto held = corvix::testing::waitForLock(session);
        EXPECT_NE(screenOf(session.terminal()).find(marker), std::string::npos);
    }
}

// A parser held back sleeps until what holds it back changes, rather than looking again and again:
// each sleep that ran out its time with no wake sent had the whole of it within the time it was
// held back, and a wake gone missing shows as one that had not.
TEST(ParseLoop, AParserHeldBackSleepsUntilWhatHoldsItBackChanges)
{
    struct HeldBack {
        std::unique_lock<SessionLock> held;
        std::atomic<bool> mayGo{true};
        std::atomic<bool> stop{false};
    };
    struct Case {
        const char* name;
        // On the GUI thread: what holds the parser back, before it comes for its slice, and what
        // then lets it go.
        std::function<void(SessionLock&, HeldBack&)> holdBack;
        std::function<void(SessionLock&, HeldBack&)> letGo;
        bool takesTheLock;
    };
    const Case cases[] = {
        {"the GUI thread holds the lock, then lets go",
         [](SessionLock& lock, HeldBack& h) { h.held = std::unique_lock(lock); },
         [](SessionLock&, HeldBack& h) { h.held.unlock(); }, true},
        {"the calls it posted are past their bound, then taken",
         [](SessionLock&, HeldBack& h) { h.mayGo = false; },
         [](SessionLock& lock, HeldBack& h) {
             h.mayGo = true;
             lock.wakeParser();
         },
         true},
        {"the GUI thread holds the lock, and the parser is told to stop",
         [](SessionLock& lock, HeldBack& h) { h.held = std::unique_lock(lock); },
         [](SessionLock& lock, HeldBack& h) {
             h.stop = true;
             lock.parserStops();
         },
         false},
        // Nothing wakes the parser at the turn's end: it sleeps until then.
        {"the GUI thread found the lock taken and asked for a turn",
         [](SessionLock& lock, HeldBack&) {
             std::promise<void> taken;
             std::promise<void> letGo;
             std::thread other([&] {
                 const std::lock_guard held(lock);
                 taken.set_value();
                 letGo.get_future().wait();
             });
             taken.get_future().wait();
             EXPECT_FALSE(lock.tryForGui().owns_lock());
             letGo.set_value();
             other.join();
         },
         [](SessionLock&, HeldBack&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionLock lock;
        HeldBack heldBack;
        c.holdBack(lock, heldBack);
        const uint64_t start = steadyNanoseconds();
        std::atomic<bool> done{false};
        bool took = false;
        std::thread parser([&] {
            took = lock.forParser([&] { return heldBack.stop.load(); }, [&] { return heldBack.mayGo.load(); })
                       .owns_lock();
            done = true;
        });
        ASSERT_TRUE(pollUntil([&] { return lock.parserWaiting() || done; }, kChildPatienceMs));
        c.letGo(lock, heldBack);
        const uint64_t heldBackNs = steadyNanoseconds() - start;
        ASSERT_TRUE(pollUntil([&] { return done.load(); }, kChildPatienceMs));
        parser.join();
        EXPECT_EQ(took, c.takesTheLock);
        EXPECT_LE(lock.parserSafetyWakes() * OutputFlow::kParserSafetyWakeNs, heldBackNs)
            << lock.parserSafetyWakes() << " sleeps ran out in " << heldBackNs << " ns";
    }
}

TEST(ParseLoop, AfterInputToOneSessionTheOthersPauseBetweenSlicesForAWhileAndItDoesNot)
{
    // One clock for all three, moved by hand; each session's pauses recorded, not slept.
    std::atomic<uint64_t> now{steadyNanoseconds()};
    struct Recorder {
        std::mutex lock;
        std::vector<uint64_t> pauses;
        size_t count()
        {
            const std::lock_guard guard(lock);
            return pauses.size();
        }
    };
    Recorder typedPauses;
    Recorder otherPauses[2];
    LocalProcessSession typed;
    LocalProcessSession others[2];
    auto pace = [&](LocalProcessSession& session, Recorder& recorder) {
        session.pacing.now = [&now] { return now.load(); };
        session.pacing.pause = [&recorder](uint64_t nanoseconds) {
            const std::lock_guard guard(recorder.lock);
            recorder.pauses.push_back(nanoseconds);
        };
    };
    pace(typed, typedPauses);
    for (int i = 0; i < 2; i++) pace(others[i], otherPauses[i]);
    // Three slices of output to a session, parsed on a thread of its own.
    const std::string output = plainLines(3 * OutputFlow::kParseSliceBytes);
    auto parseThreeSlices = [&](LocalProcessSession& session) {
        const corvix::testing::SessionDelivery delivery(session, output);
        return delivery.waitDone(kChildPatienceMs);
    };

    // Before any input nobody pauses.
    ASSERT_TRUE(parseThreeSlices(others[0]));
    EXPECT_EQ(otherPauses[0].count(), 0u);

    typed.send("x");
    // The others pause after each slice, for the stated time; the typed-into session parses on.
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(parseThreeSlices(others[i]));
        const std::lock_guard guard(otherPauses[i].lock);
        EXPECT_EQ(otherPauses[i].pauses, std::vector<uint64_t>(3, OutputFlow::kInputFirstPauseNs)) << "session " << i;
    }
    ASSERT_TRUE(parseThreeSlices(typed));
    EXPECT_EQ(typedPauses.count(), 0u);

    // To the last moment of the while after the input, and no longer.
    now += OutputFlow::kInputFirstNs - 1;
    ASSERT_TRUE(parseThreeSlices(others[0]));
    EXPECT_EQ(otherPauses[0].count(), 6u);
    now += 1;
    ASSERT_TRUE(parseThreeSlices(others[0]));
    EXPECT_EQ(otherPauses[0].count(), 6u);
    EXPECT_EQ(typedPauses.count(), 0u);
}
