#include "terminal/engine/StringTransfers.hpp"

namespace corvix {

StringTransfers& StringTransfers::shared()
{
    // Never destroyed: parsers torn down at exit, after static objects went, still find it.
    static StringTransfers* const transfers = new StringTransfers();
    return *transfers;
}

size_t StringTransfers::totalBytes() const
{
    std::lock_guard guard(lock_);
    return total_;
}

StringTransfers::Growth StringTransfers::grow(Hold& hold, size_t bytes)
{
    std::lock_guard guard(lock_);
    if (fits(hold, bytes)) {
        total_ += bytes - hold.bytes_;
        hold.bytes_ = bytes;
        if (bytes > 0) {
            holds_.insert(&hold);
        } else {
            holds_.erase(&hold);
        }
        hold.wanted_ = 0;
        hold.refusedAt_.reset();
        return Growth::inMemory;
    }
    hold.wanted_ = bytes;
    if (!hold.refusedAt_) {
        hold.refusedAt_ = clock_();
        return Growth::waits;
    }
    if (!outOfPatience(hold)) return Growth::waits;
    // Measured afresh: should no file be had, the string waits once more rather than ask again at
    // once.
    hold.refusedAt_ = clock_();
    return Growth::toFile;
}

void StringTransfers::release(Hold& hold)
{
    {
        std::lock_guard guard(lock_);
        hold.wanted_ = 0;
        hold.refusedAt_.reset();
        holds_.erase(&hold);
        if (hold.bytes_ == 0) return;
        total_ -= hold.bytes_;
        hold.bytes_ = 0;
    }
    room_.notify_all();
}

bool StringTransfers::holdsMost(const Hold& hold) const
{
    std::lock_guard guard(lock_);
    for (const Hold* other : holds_) {
        if (other != &hold && (other->bytes_ > hold.bytes_ || (other->bytes_ == hold.bytes_ && other < &hold)))
            return false;
    }
    return true;
}

void StringTransfers::waitForRoom(Hold& hold, const std::function<bool()>& stop)
{
    std::unique_lock guard(lock_);
    // Asked again now and then: what stops the wait (the session going away) is not told here, and
    // a clock a test turns neither.
    while (hold.refusedAt_ && !fits(hold, hold.wanted_) && !outOfPatience(hold)) {
        if (stop()) return;
        room_.wait_for(guard, std::chrono::milliseconds(20));
    }
}

} // namespace corvix
