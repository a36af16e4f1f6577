#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brisvane::UsageSelfAggregator {

// Exact sums, clamped to 64 bits only for a result: a reply first counted in one place and then
// found elsewhere is taken back out.
__extension__ typedef __int128 ExactSum;

// One transcript's tokens and lines per (slot of time, model), in (slot, model) order, so that a
// period of whole slots takes one range. Lines mostly come in time order and are appended, or
// land on a pair already there (found by binary search). A pair new and out of order waits in an
// unsorted tail, which is sorted and merged in once it is as long as the sorted part, and before
// the sums are read: any order of lines costs O(log n) a line, never a shift of the whole table.
class SlotSums {
public:
    struct Entry {
        int64_t slot = 0;
        uint32_t model = 0;
        int64_t lines = 0;
        ExactSum tokens = 0;
    };

    void add(int64_t slot, uint32_t model, ExactSum tokens, int64_t lines);
    // The pairs with firstSlot <= slot < endSlot, each once; an entry whose lines and tokens came
    // to 0 may be left out.
    std::span<const Entry> range(int64_t firstSlot, int64_t endSlot);
    void clear();

    size_t keptBytes() const { return entries_.capacity() * sizeof(Entry); }
    // Entries written by sorting and merging so far: the work beyond one append a line.
    int64_t entriesMerged() const { return merged_; }

private:
    void settle();

    std::vector<Entry> entries_;
    // entries_[0, sorted_) are in order, each pair once; the rest came out of order.
    size_t sorted_ = 0;
    int64_t merged_ = 0;
};

} // namespace brisvane::UsageSelfAggregator
