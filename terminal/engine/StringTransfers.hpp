#pragma once

#include "terminal/engine/OutputFlow.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace corvix {

// The bytes every parser of the process holds in memory for large strings (pictures and copies on
// their way), held to one bound for the process: eight terminals each sending a picture of tens of
// megabytes would otherwise hold them all at once, beside the pictures already shown. A string
// grows in memory while the total stays within the bound; refused, it waits for room, its output
// left with the child, but for kStillMs at most from its first refusal, whatever the other strings
// do meanwhile: then it goes on in a file of the process's own (`StringBuffer::moveToFile`) and
// holds nothing here. A child that stops half way through a string so holds another terminal's
// string back for about a second, and the bound is never passed. Any thread.
class StringTransfers {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr size_t kBoundBytes = OutputFlow::kPictureTransitBytes;
    static constexpr int kStillMs = 1000;

    enum class Growth {
        inMemory, // it holds what it asked for
        waits,    // no room: the string waits for it (`waitForRoom`), holding what it held
        toFile,   // its wait ran out: the string goes on in a file, then lets go (`release`)
    };

    // One parser's string in transit; lets go of what it holds as it goes.
    class Hold {
    public:
        explicit Hold(StringTransfers& transfers = StringTransfers::shared()) : transfers_(transfers) {}
        ~Hold() { release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        // Asks to hold `bytes` in all in memory.
        Growth grow(size_t bytes) { return transfers_.grow(*this, bytes); }
        // The string ended, was dropped or went to a file. Every string a parser ends comes
        // here, nearly all of them short ones that never asked for room: those take no lock.
        void release()
        {
            if (holdsOrWaits()) transfers_.release(*this);
        }
        // Waits until a refused `grow` would fit or its wait runs out, or `stop` says to stop
        // (asked now and then).
        void waitForRoom(const std::function<bool()>& stop) { transfers_.waitForRoom(*this, stop); }
        // Whether no other string holds more (one of those holding as much comes first): with no
        // file to be had, that one waits on while the others give up their room to it.
        bool holdsMost() const { return transfers_.holdsMost(*this); }

    private:
        friend class StringTransfers;
        // Only the hold's own thread changes its fields, so it reads them without the lock.
        bool holdsOrWaits() const { return bytes_ != 0 || wanted_ != 0 || refusedAt_.has_value(); }
        StringTransfers& transfers_;
        // What it holds and what it was refused.
        size_t bytes_ = 0;
        size_t wanted_ = 0;
        // Its first refusal since it last grew: its wait is measured from there alone, so other
        // strings moving meanwhile do not lengthen it.
        std::optional<std::chrono::steady_clock::time_point> refusedAt_;
    };

    explicit StringTransfers(size_t boundBytes = kBoundBytes, Clock clock = &std::chrono::steady_clock::now)
        : bound_(boundBytes), clock_(std::move(clock))
    {
    }
    StringTransfers(const StringTransfers&) = delete;
    StringTransfers& operator=(const StringTransfers&) = delete;

    // The process's own, which every parser uses.
    static StringTransfers& shared();

    size_t totalBytes() const;

private:
    Growth grow(Hold& hold, size_t bytes);
    void release(Hold& hold);
    void waitForRoom(Hold& hold, const std::function<bool()>& stop);
    bool holdsMost(const Hold& hold) const;
    // The lock held.
    bool fits(const Hold& hold, size_t bytes) const { return total_ - hold.bytes_ + bytes <= bound_; }
    bool outOfPatience(const Hold& hold) const
    {
        return clock_() - *hold.refusedAt_ >= std::chrono::milliseconds(kStillMs);
    }

    const size_t bound_;
    const Clock clock_;
    mutable std::mutex lock_;
    std::condition_variable room_;
    size_t total_ = 0;
    // The holds holding bytes.
    std::set<const Hold*> holds_;
};

} // namespace corvix
