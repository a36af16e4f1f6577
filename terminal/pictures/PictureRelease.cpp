/*
 * Hands vectors of shared references to one detached thread, which drops them in the order they
 * were queued, so that the final release happens off the caller's thread. release skips vectors
 * holding only nulls. add queues a vector and starts the thread on first use. run clears one
 * vector at a time. waitIdle returns once the queue is empty and no clear is under way.
 */
#include "terminal/pictures/PictureRelease.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace corvix {

namespace {

class Releaser {
public:
    static Releaser& shared()
    {
        // Never destroyed: the process may end while it still holds pictures.
        static auto* const releaser = new Releaser;
        return *releaser;
    }

    void add(std::vector<std::shared_ptr<const void>> held)
    {
        const std::lock_guard guard(lock_);
        queue_.push_back(std::move(held));
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        changed_.notify_all();
    }

    void waitIdle()
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return queue_.empty() && !busy_; });
    }

private:
    void run()
    {
        std::unique_lock guard(lock_);
        for (;;) {
            changed_.wait(guard, [this] { return !queue_.empty(); });
            std::vector<std::shared_ptr<const void>> held = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            guard.unlock();
            // Cleared without the lock, so add can queue more while a large free runs; busy_ keeps
            // waitIdle waiting meanwhile.
            held.clear();
            guard.lock();
            busy_ = false;
            // The one condition variable serves both run and waitIdle, so all waiters must be
            // woken.
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<std::shared_ptr<const void>>> queue_;
    bool busy_ = false;
    bool started_ = false;
};

} // namespace

void PictureRelease::release(std::vector<std::shared_ptr<const void>> held)
{
    if (std::none_of(held.begin(), held.end(), [](const auto& one) { return one != nullptr; })) return;
    Releaser::shared().add(std::move(held));
}

void PictureRelease::waitIdle()
{
    Releaser::shared().waitIdle();
}

} // namespace corvix
