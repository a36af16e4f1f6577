#include "terminal/engine/StringTransfers.hpp"

#include <chrono>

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

bool StringTransfers::allows(const Hold& hold, size_t bytes) const
{
    return total_ - hold.bytes_ + bytes <= bound_ || hold.overdue_ || (hold.turn_ != 0 && hold.turn_ == *waiting_.begin());
}

bool StringTransfers::grow(Hold& hold, size_t bytes)
{
    std::lock_guard guard(lock_);
    if (hold.turn_ == 0) {
        hold.turn_ = ++turns_;
        waiting_.insert(hold.turn_);
    }
    if (!allows(hold, bytes)) {
        hold.wanted_ = bytes;
        return false;
    }
    total_ += bytes - hold.bytes_;
    hold.bytes_ = bytes;
    moves_++;
    return true;
}

void StringTransfers::release(Hold& hold)
{
    {
        std::lock_guard guard(lock_);
        if (hold.turn_ == 0) return;
        total_ -= hold.bytes_;
        waiting_.erase(hold.turn_);
        hold.turn_ = 0;
        hold.bytes_ = 0;
        hold.wanted_ = 0;
        hold.overdue_ = false;
        moves_++;
    }
    room_.notify_all();
}

void StringTransfers::waitForRoom(Hold& hold, const std::function<bool()>& stop)
{
    std::unique_lock guard(lock_);
    uint64_t moves = moves_;
    auto still = std::chrono::steady_clock::now();
    // Asked again now and then: what stops the wait (the session going away) is not told here.
    while (hold.turn_ != 0 && !allows(hold, hold.wanted_)) {
        if (stop()) return;
        const auto now = std::chrono::steady_clock::now();
        if (moves != moves_) {
            moves = moves_;
            still = now;
        } else if (now - still >= std::chrono::milliseconds(kStillMs)) {
            hold.overdue_ = true;
            return;
        }
        room_.wait_for(guard, std::chrono::milliseconds(20));
    }
}

} // namespace corvix
