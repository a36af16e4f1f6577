/*
 * Gives a test a headless terminal that lives on a serial queue. Construction, destruction and
 * each onQueue call run their work on that queue and block the calling thread until it finishes.
 * The terminal's end callback records the exit status and a dump of the screen under the mutex,
 * then wakes waitForEnd.
 */
#pragma once

#include "tests/support/Patience.hpp"
#include "terminal/engine/HeadlessTerminal.hpp"
#include "terminal/engine/SerialQueue.hpp"

#include "ScreenDump.hpp"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace corvix::test {

using namespace std::chrono_literals;


// Runs a headless terminal on its own queue and lets the test wait for its end.
class Session {
public:
    template <typename Fn>
    auto onQueue(Fn fn)
    {
        // The task lives on this stack frame and the posted lambda holds it by reference; this is
        // sound only because result.get() below blocks until the task has run.
        std::packaged_task<decltype(fn())()> task(fn);
        auto result = task.get_future();
        queue.post([&task] { task(); });
        // Returns fn's value, or rethrows whatever fn threw on the queue.
        return result.get();
    }

    explicit Session(TerminalOptions options = TerminalOptions::defaults())
    {
        onQueue([&] {
            // The callback reads headless and writes the shared fields, so it takes the mutex
            // before touching endStatus, screenAtEnd or ended.
            headless = std::make_unique<HeadlessTerminal>(queue, options, [this](std::optional<int32_t> status) {
                std::lock_guard lock(mutex);
                // What the screen shows at the moment the end is reported.
                screenAtEnd = test::dumpScreen(headless->terminal());
                endStatus = status;
                ended = true;
                changed.notify_all();
            });
        });
    }
    ~Session()
    {
        // Destroys the terminal on its own queue rather than on the test's thread.
        onQueue([&] { headless.reset(); });
    }

    bool waitForEnd(std::chrono::milliseconds limit = std::chrono::milliseconds(kChildPatienceMs))
    {
        std::unique_lock lock(mutex);
        // The predicate covers an end reported before the wait began and spurious wakeups; the
        // result is false when the limit passes first.
        return changed.wait_for(lock, limit, [&] { return ended; });
    }

    template <typename Pred>
    bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(kChildPatienceMs))
    {
        // Each poll runs pred on the queue, so it sees the terminal's state between queued tasks.
        return pollUntil([&] { return onQueue(pred); }, int(limit.count()));
    }

    SerialQueue queue;
    std::unique_ptr<HeadlessTerminal> headless;
    // Guards ended, endStatus and screenAtEnd, which the queue writes and the test reads.
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::optional<int32_t> endStatus;
    std::string screenAtEnd;
};


} // namespace corvix::test
