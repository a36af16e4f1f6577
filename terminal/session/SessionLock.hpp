#pragma once

#include "terminal/engine/OutputFlow.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace corvix {

// The monotonic clock the user's input is stamped with, in nanoseconds.
uint64_t steadyNanoseconds();

// The one lock of a terminal session. It guards the session's `Terminal` (every buffer, mode and
// size in it), the selection and search over it, the listener and the view's
// metrics the session keeps; nothing else.
//
// Who takes it:
// - The GUI thread, briefly, for whatever it does with the terminal: events, the frame builder
//   copying out a frame, resizes, selection, search, the calls the parser posted. It goes first:
//   `lock()` and `lockWithin()` make the parser step aside between slices, `tryLock()` asks it to
//   until the next `tryLock()` gets the lock (at most OutputFlow::kTurnAskedNs) when it is taken.
// - The parser thread, one slice of output at a time (`forParser`): it waits while the GUI
//   thread waits or asked for a turn, asleep until what it waits for may have changed (a release,
//   the GUI thread's turn over, `wakeParser`, `parserStops`), and gives up when told to stop.
// Recursive, so that the GUI thread's nested entries take it again freely. The engine, the
// selection and the search check in every build that their entry points are called with it held
// (`heldByCaller`).
class SessionLock {
public:
    // Lockable, for std::unique_lock and std::lock_guard.
    void lock()
    {
        mutex_.lock();
        noteTaken();
    }
    bool try_lock()
    {
        if (!mutex_.try_lock()) return false;
        noteTaken();
        return true;
    }
    void unlock()
    {
        const bool released = --depth_ == 0;
        if (released) owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
        if (!released) return;
        // Pairs with the fences in `forGuiWithin`, `forParser` and `wakeWhenReleased`: either that
        // caller's try saw the lock free, or this sees that it waits or wants a wake.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // A bounded wait and a waiting parser sleep until this: each tries the lock and sleeps with
        // `releasedLock_` held, so the release cannot come between the two unseen.
        if (guiWaiting_.load(std::memory_order_relaxed) > 0 || parserWaiting_.load(std::memory_order_relaxed) > 0)
            wakeSleepers();
        if (wakeWanted_.load(std::memory_order_relaxed) && wakeWanted_.exchange(false) && released_) released_();
    }
    // Whether the calling thread holds it.
    bool heldByCaller() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    // For what works over the terminal on its caller's lock (the control): in every build, a
    // call without it, once a parser took the lock and while it may take it again, ends the
    // process with a message (a session no parser works on, a test's, has no other thread to
    // guard against).
    void expectHeld() const
    {
        if (!heldByCaller() && parserMayHold()) notHeld();
    }

    // ---- The GUI thread's side ----------------------------------------------------------------
    // How long the GUI thread waits for the lock at most on any path that can come back later
    // (the frame clock's tick, events, paints, input, closing): a parser lets go at the end of
    // its slice, well within it.
    static constexpr uint64_t kGuiPatienceNs = 8'000'000;
    // Waits for the lock without a bound; the parser lets a waiting GUI thread go first. Only where
    // no parser can hold it long (the session made or torn down, the caller holding it already,
    // other threads than the GUI thread); the wait counts in `longestGuiWaitNs`. A call on the GUI
    // thread while a parser may hold the lock, by a caller not holding it, is a wrong wait
    // (`setWrongWaitHandler`), whether or not the lock happens to be free.
    std::unique_lock<SessionLock> forGui()
    {
        if (!heldByCaller() && std::this_thread::get_id() == guiThread_ && parserMayHold()) wrongWait();
        std::unique_lock held(*this, std::try_to_lock);
        if (held.owns_lock()) return held;
        guiWaiting_.fetch_add(1, std::memory_order_relaxed);
        const uint64_t start = steadyNanoseconds();
        held.lock();
        noteGuiWait(steadyNanoseconds() - start);
        guiWaiting_.fetch_sub(1, std::memory_order_relaxed);
        return held;
    }
    // For work that can come back a frame later: the lock if it is free at once. If not, the
    // parser steps aside from its next slice until that work comes back and takes the lock (at
    // most OutputFlow::kTurnAskedNs), without having waited behind a parser the scheduler put
    // aside while it held the lock. Other work taking the lock meanwhile does not end the turn:
    // the parser would take the lock back before the work that asked returns.
    std::unique_lock<SessionLock> tryForGui()
    {
        std::unique_lock held(*this, std::try_to_lock);
        turnAskedNs_.store(held.owns_lock() ? 0 : steadyNanoseconds(), std::memory_order_relaxed);
        if (!held.owns_lock()) guiMisses_.fetch_add(1, std::memory_order_relaxed);
        return held;
    }
    // For work that should not wait long: the lock if it comes within `patience`, the parser
    // letting go at the end of its slice meanwhile.
    std::unique_lock<SessionLock> forGuiWithin(std::chrono::nanoseconds patience);
    // Whether the GUI thread waits for the lock, or asked for a turn lately.
    bool guiWaiting() const
    {
        if (guiWaiting_.load(std::memory_order_relaxed) > 0) return true;
        const uint64_t asked = turnAskedNs_.load(std::memory_order_relaxed);
        return asked != 0 && steadyNanoseconds() - asked < OutputFlow::kTurnAskedNs;
    }

    // What to call, on the releasing thread, the next time the lock is let go of after
    // `wakeWhenReleased`: set once, before any other thread takes the lock.
    void setReleased(std::function<void()> released) { released_ = std::move(released); }
    // The GUI thread found the lock taken and has work for it: `released_` is called once the
    // holder lets go, instead of the GUI thread trying again and again. Called before the try that
    // may find it taken, so that a release between the two is not missed; a try that gets the
    // lock takes the wish back (`noWakeWanted`).
    void wakeWhenReleased()
    {
        wakeWanted_.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    void noWakeWanted() { wakeWanted_.store(false, std::memory_order_relaxed); }

    // What a wrong wait does (see `forGui`), for the whole process: by default, in builds with
    // assert(), the message on standard error and the end of the process, and nothing in the others.
    // Tests may count them instead; none puts the default back.
    using WrongWaitHandler = void (*)();
    static void setWrongWaitHandler(WrongWaitHandler handler);
    // The parser was told to stop: it holds the lock no longer than the slice at hand, and a
    // session's teardown may wait for it. Called once what the parser's `stopRequested` reads says
    // so: a parser asleep in `forParser` wakes to see it.
    void parserStops()
    {
        parserStopped_.store(true, std::memory_order_relaxed);
        wakeParser();
    }
    // What a parser waits for in `forParser` besides the lock changed (the calls it posted were
    // taken, it is told to stop): a parser asleep there looks again. Called after the change, on
    // any thread, holding no lock that the parser's `mayGo` or `stopRequested` takes.
    void wakeParser()
    {
        // Pairs with the fence in `forParser`: either its look saw the change, or this sees it waits.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (parserWaiting_.load(std::memory_order_relaxed) > 0) wakeSleepers();
    }

    // The longest the GUI thread waited for the lock (`forGui`, `forGuiWithin`), in nanoseconds:
    // past kGuiPatienceNs, some path waits without a bound. A bounded wait counts its patience at
    // most: how late a loaded machine wakes the thread after it is no wait of the lock's.
    uint64_t longestGuiWaitNs() const { return longestGuiWaitNs_.load(std::memory_order_relaxed); }
    // How often the GUI thread came back without the lock (`tryForGui`, `forGuiWithin`). What found
    // it taken waits for its release instead of trying again: a holder keeping it long adds one for
    // each piece of work that found it taken, not one each moment.
    uint64_t guiMisses() const { return guiMisses_.load(std::memory_order_relaxed); }
    // How often the GUI thread waited for the lock within a patience (`forGuiWithin`) because it
    // found it taken: each such wait may cost the whole patience, so what comes behind it while
    // it is still taken queues instead of waiting again (`TerminalSession::inOrder`).
    uint64_t guiWaits() const { return guiWaits_.load(std::memory_order_relaxed); }

    // ---- The parser's side --------------------------------------------------------------------
    // The lock for one slice, once the GUI thread does not want it and `mayGo()` holds; nothing
    // (an unowned lock) as soon as `stopRequested()`. Asleep meanwhile, woken by a release, by
    // `wakeParser` and `parserStops`, and at the end of a turn `tryForGui` asked for; each sleep
    // ends after OutputFlow::kParserSafetyWakeNs at the latest, what a wake gone missing would cost
    // were there one (a `mayGo` reading something no one calls `wakeParser` for, a try of the
    // lock failing spuriously as the standard allows).
    std::unique_lock<SessionLock> forParser(const std::function<bool()>& stopRequested,
                                            const std::function<bool()>& mayGo);
    // Whether a parser waits in `forParser`.
    bool parserWaiting() const { return parserWaiting_.load(std::memory_order_relaxed) > 0; }
    // How often a sleep in `forParser` ran out its OutputFlow::kParserSafetyWakeNs with no wake
    // sent meanwhile: a wake that went missing, or a wait for the lock longer than that.
    uint64_t parserSafetyWakes() const { return parserSafetyWakes_.load(std::memory_order_relaxed); }

private:
    // A parser took the lock (`forParser`) and was not told to stop yet.
    bool parserMayHold() const
    {
        return parserTook_.load(std::memory_order_relaxed) && !parserStopped_.load(std::memory_order_relaxed);
    }
    static void wrongWait();
    [[noreturn]] static void notHeld();
    void noteGuiWait(uint64_t ns)
    {
        uint64_t longest = longestGuiWaitNs_.load(std::memory_order_relaxed);
        while (ns > longest && !longestGuiWaitNs_.compare_exchange_weak(longest, ns, std::memory_order_relaxed)) {
        }
    }
    void noteTaken()
    {
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    // Wakes whoever sleeps on `releasedWake_`: taking `releasedLock_` first, so that a sleeper that
    // looked before the change is asleep by now.
    void wakeSleepers()
    {
        {
            const std::lock_guard waking(releasedLock_);
            ++wakesSent_;
        }
        releasedWake_.notify_all();
    }

    std::recursive_mutex mutex_;
    // A bounded wait, and the parser waiting for its slice, sleep on these until a release (or
    // whatever else they wait for), rather than trying the lock again and again.
    std::mutex releasedLock_;
    std::condition_variable releasedWake_;
    // How many wakes were sent on it (guarded by `releasedLock_`): a sleep that timed out with
    // none sent meanwhile is one of the parser's safety wakes.
    uint64_t wakesSent_ = 0;
    // Guarded by `mutex_`.
    int depth_ = 0;
    std::atomic<std::thread::id> owner_{};
    std::atomic<int> guiWaiting_{0};
    // When `tryForGui()` last found the lock taken (0: never).
    std::atomic<uint64_t> turnAskedNs_{0};
    std::atomic<uint64_t> longestGuiWaitNs_{0};
    std::atomic<uint64_t> guiMisses_{0};
    std::atomic<uint64_t> guiWaits_{0};
    std::atomic<bool> wakeWanted_{false};
    // Parsers asleep in `forParser`, or about to be.
    std::atomic<int> parserWaiting_{0};
    std::atomic<uint64_t> parserSafetyWakes_{0};
    std::function<void()> released_;
    // The GUI thread, which makes every session; and whether a parser took the lock and was not
    // told to stop since (`parserMayHold`).
    const std::thread::id guiThread_ = std::this_thread::get_id();
    std::atomic<bool> parserTook_{false};
    std::atomic<bool> parserStopped_{false};
};

} // namespace corvix
