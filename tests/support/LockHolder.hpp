#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvix::testing {

// Holds a lock (a session's, or anything a thread may be held up in) on a thread of its own until
// released, or until it gives up on its own a while later: a call that waited for it without a
// bound returns only then.
class LockHolder {
public:
    template <typename Lockable>
    explicit LockHolder(Lockable& lockable)
        : thread_([this, &lockable] {
              const std::unique_lock held(lockable);
              std::unique_lock guard(m_);
              holding_ = true;
              changed_.notify_all();
              gaveUp_ = !changed_.wait_for(guard, std::chrono::seconds(5), [this] { return letGo_; });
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
    void release()
    {
        {
            const std::lock_guard guard(m_);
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
    std::thread thread_;
};

} // namespace corvix::testing
