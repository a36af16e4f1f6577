#include "terminal/session/SessionLock.hpp"

#include "terminal/screen/Log.hpp"

#include <algorithm>
#include <cstdio>

namespace corvix {

uint64_t steadyNanoseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

namespace {

std::atomic<SessionLock::WrongWaitHandler> wrongWaitHandler{nullptr};

// On standard error whatever the log's rules say, and in the log beside what led to it; then the
// process ends.
[[noreturn]] void endWith(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    log::fatal(message, log::Category::engine);
}

} // namespace

void SessionLock::setWrongWaitHandler(WrongWaitHandler handler)
{
    wrongWaitHandler.store(handler);
}

void SessionLock::wrongWait()
{
    if (const WrongWaitHandler handler = wrongWaitHandler.load()) {
        handler();
        return;
    }
#ifndef NDEBUG
    endWith("SessionLock: the GUI thread waits without a bound for a lock a parser may hold");
#endif
}

void SessionLock::notHeld()
{
    endWith("SessionLock: the terminal's control called without its session's lock held");
}

std::unique_lock<SessionLock> SessionLock::forGuiWithin(std::chrono::nanoseconds patience)
{
    std::unique_lock held(*this, std::try_to_lock);
    if (!held.owns_lock()) {
        guiWaits_.fetch_add(1, std::memory_order_relaxed);
        guiWaiting_.fetch_add(1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const uint64_t start = steadyNanoseconds();
        // Asleep until a release or the end of the patience, not trying again and again.
        const auto until = std::chrono::steady_clock::now() + patience;
        std::unique_lock waiting(releasedLock_);
        while (!held.try_lock()) {
            if (releasedWake_.wait_until(waiting, until) == std::cv_status::timeout) {
                (void)held.try_lock();
                break;
            }
        }
        noteGuiWait(std::min<uint64_t>(steadyNanoseconds() - start, uint64_t(patience.count())));
        guiWaiting_.fetch_sub(1, std::memory_order_relaxed);
        if (!held.owns_lock()) guiMisses_.fetch_add(1, std::memory_order_relaxed);
    }
    return held;
}

std::unique_lock<SessionLock> SessionLock::forParser(const std::function<bool()>& stopRequested,
                                                     const std::function<bool()>& mayGo)
{
    std::unique_lock held(*this, std::defer_lock);
    const auto mine = [&] { return mayGo() && !guiWaiting() && held.try_lock(); };
    if (!mine()) {
        using Clock = std::chrono::steady_clock;
        parserWaiting_.fetch_add(1, std::memory_order_relaxed);
        // Pairs with the fences in `unlock` and `wakeParser`: either a look below sees what they
        // changed, or they see this waits. Each looks and sleeps with `releasedLock_` held, which
        // they take before they wake it.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        std::unique_lock waiting(releasedLock_);
        for (;;) {
            const Clock::time_point looked = Clock::now();
            if (mine() || stopRequested()) break;
            Clock::time_point until = looked + std::chrono::nanoseconds(OutputFlow::kParserSafetyWakeNs);
            // A turn the GUI thread asked for ends with no release to tell of it. One that was
            // over when this looked is not what it waits for.
            bool safetyNet = true;
            if (const uint64_t asked = turnAskedNs_.load(std::memory_order_relaxed); asked != 0) {
                const Clock::time_point turnEnds(std::chrono::nanoseconds(asked + OutputFlow::kTurnAskedNs));
                if (turnEnds > looked && turnEnds < until) {
                    until = turnEnds;
                    safetyNet = false;
                }
            }
            const uint64_t wakes = wakesSent_;
            if (releasedWake_.wait_until(waiting, until) == std::cv_status::timeout && safetyNet && wakes == wakesSent_)
                parserSafetyWakes_.fetch_add(1, std::memory_order_relaxed);
        }
        parserWaiting_.fetch_sub(1, std::memory_order_relaxed);
        if (!held.owns_lock()) return held;
    }
    parserTook_.store(true, std::memory_order_relaxed);
    return held;
}

} // namespace corvix
