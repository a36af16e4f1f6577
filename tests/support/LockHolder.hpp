#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace corvix::testing {

// Holds a lock (a session's, or anything a thread may be held up in) on a thread of its own until
// released, or until it gives up on its own a while later: a call that waited for it without a
// bound returns only then. As a parser does inside a slice, it may work under the hold: `first`
// before the constructor returns, the work given to `release` before it lets go.
class LockHolder {
public:
    template <typename Lockable>
    explicit LockHolder(Lockable& lockable, std::function<void()> first = {})
        : thread_([this, &lockable, first = std::move(first)] {
              const std::unique_lock held(lockable);
              if (first) first();
              std::unique_lock guard(m_);
              holding_ = true;
              changed_.notify_all();
              gaveUp_ = !changed_.wait_for(guard, std::chrono::seconds(30), [this] { return letGo_; });
              guard.unlock();
              if (!gaveUp_ && last_) last_();
          })
    {
        std::unique_lock guard(m_);
        changed_.wait(guard, [this] { return holding_; });
    }
    ~LockHolder() { release(); }
    // Whether it still holds the lock it was asked to (it did not give up).
    bool holding()
    {
        const std::lock_guard guard(m_);
        return !gaveUp_;
    }
    void release(std::function<void()> last = {})
    {
        {
            const std::lock_guard guard(m_);
            if (letGo_) return;
            last_ = std::move(last);
            letGo_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool letGo_ = false;
    bool gaveUp_ = false;
    std::function<void()> last_;
    std::thread thread_;
};

} // namespace corvix::testing
