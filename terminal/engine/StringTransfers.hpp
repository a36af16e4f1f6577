#pragma once

#include "terminal/engine/OutputFlow.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

namespace corvix {

// The bytes every parser of the process holds for large strings (pictures and copies on their
// way, past the usual string bound), held to one bound for the process: eight terminals each
// sending a picture of tens of megabytes would otherwise hold them all at once, beside the
// pictures already shown. A string grows while the total stays within the bound, or when it is
// the oldest of those growing, so that one always finishes; the others wait their turn, their
// output left with the child. A child that stops half way through a string must not hold the
// others for good: when no string has moved for kStillMs, a waiting one goes on regardless.
// Any thread.
class StringTransfers {
public:
    static constexpr size_t kBoundBytes = OutputFlow::kPictureTransitBytes;
    static constexpr int kStillMs = 1000;

    // One parser's string in transit; lets go of what it holds as it goes.
    class Hold {
    public:
        explicit Hold(StringTransfers& transfers = StringTransfers::shared()) : transfers_(transfers) {}
        ~Hold() { transfers_.release(*this); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // Holds `bytes` in all if the bound allows, and says whether it does; refused, it keeps
        // what it held and its turn.
        bool grow(size_t bytes) { return transfers_.grow(*this, bytes); }
        // The string ended or was dropped.
        void release() { transfers_.release(*this); }
        // Waits until a refused `grow` would be allowed (or every string stood still for
        // kStillMs), or `stop` says to stop (asked now and then).
        void waitForRoom(const std::function<bool()>& stop) { transfers_.waitForRoom(*this, stop); }

    private:
        friend class StringTransfers;
        StringTransfers& transfers_;
        // Its turn (0: none yet), what it holds and what it was refused.
        uint64_t turn_ = 0;
        size_t bytes_ = 0;
        size_t wanted_ = 0;
        // Waited while nothing moved: goes on past the bound.
        bool overdue_ = false;
    };

    explicit StringTransfers(size_t boundBytes = kBoundBytes) : bound_(boundBytes) {}
    StringTransfers(const StringTransfers&) = delete;
    StringTransfers& operator=(const StringTransfers&) = delete;

    // The process's own, which every parser uses.
    static StringTransfers& shared();

    size_t totalBytes() const;

private:
    bool grow(Hold& hold, size_t bytes);
    void release(Hold& hold);
    void waitForRoom(Hold& hold, const std::function<bool()>& stop);
    // Whether `hold` may hold `bytes`; the lock held.
    bool allows(const Hold& hold, size_t bytes) const;

    const size_t bound_;
    mutable std::mutex lock_;
    std::condition_variable room_;
    size_t total_ = 0;
    uint64_t turns_ = 0;
    // Counts every string grown or ended: a waiting one sees whether any moved.
    uint64_t moves_ = 0;
    // The turns of the strings growing or waiting to, oldest first.
    std::set<uint64_t> waiting_;
};

} // namespace corvix
