#pragma once

#include <chrono>
#include <thread>

// How long a test waits for the condition it names before it fails: a bound only a hang reaches.
// A tile's shell runs in a session of its own, which the kernel schedules as a group apart from
// the test's. On two processors kept busy by the test runner's own group (other tests, a test
// refreshing in a tight loop), a process the shell started has been seen to wait tens of seconds
// before it first ran; a test waiting for a child should not keep the processors busy meanwhile.
inline constexpr int kChildPatienceMs = 120'000;

// Looks at `done` until it holds or `patienceMs` have passed, without turning the event loop;
// whether it held. It sleeps 10 ms between looks, as QTest::qWaitFor does, never 1 ms: a thread
// waking every millisecond in the group of a busy loop on the same processor has kept the kernel's
// fair scheduler from running a process of another session group (a child's shell, what the shell
// started) for minutes, though that process was ready to run throughout.
template <typename Done>
bool pollUntil(Done done, int patienceMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
