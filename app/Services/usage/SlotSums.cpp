/*
 * Keeps the sums in one vector: a sorted prefix holding each pair once, followed by a tail of
 * out-of-order additions. `add` sums into the last entry or into a prefix entry found by binary
 * search where it can, and otherwise appends. `settle` sorts the tail, merges it into the prefix,
 * combines equal pairs and drops pairs that add up to zero. `range` settles first, so it reads a
 * single sorted run.
 */
#include "app/Services/usage/SlotSums.hpp"

#include <algorithm>
#include <tuple>

namespace brisvane::UsageSelfAggregator {

namespace {

// A tail shorter than this is not merged in before it has to be.
constexpr size_t kMinimumTail = 1024;

bool before(const SlotSums::Entry& a, const SlotSums::Entry& b)
{
    return std::tie(a.slot, a.model) < std::tie(b.slot, b.model);
}

bool samePair(const SlotSums::Entry& a, const SlotSums::Entry& b)
{
    return a.slot == b.slot && a.model == b.model;
}

} // namespace

void SlotSums::add(int64_t slot, uint32_t model, ExactSum tokens, int64_t lines)
{
    const Entry entry{slot, model, lines, tokens};
    // The back may be a tail entry; summing into it is still correct, because `settle` combines
    // any duplicates later.
    if (!entries_.empty() && samePair(entries_.back(), entry)) {
        entries_.back().tokens += tokens;
        entries_.back().lines += lines;
        return;
    }
    // An append keeps the prefix sorted only when there is no tail yet and the pair comes strictly
    // after the last one.
    const bool allSorted = sorted_ == entries_.size();
    if (allSorted && (entries_.empty() || before(entries_.back(), entry))) {
        entries_.push_back(entry);
        ++sorted_;
        return;
    }
    // Out of order: the pair may be in the sorted part already.
    const auto sortedEnd = entries_.begin() + std::ptrdiff_t(sorted_);
    const auto at = std::lower_bound(entries_.begin(), sortedEnd, entry, before);
    // Only the prefix is searched. A pair already waiting in the tail but not at its back is
    // appended a second time and combined in `settle`.
    if (at != sortedEnd && samePair(*at, entry)) {
        at->tokens += tokens;
        at->lines += lines;
        return;
    }
    entries_.push_back(entry);
    // With 3000 sorted entries the tail is settled at 3001 entries; with 10 sorted entries, at
    // 1025.
    if (entries_.size() - sorted_ > std::max(sorted_, kMinimumTail)) settle();
}

void SlotSums::settle()
{
    if (sorted_ == entries_.size()) return;
    const auto middle = entries_.begin() + std::ptrdiff_t(sorted_);
    std::sort(middle, entries_.end(), before);
    // Duplicates between the prefix and the tail end up adjacent here, so one pass can combine
    // them.
    std::inplace_merge(entries_.begin(), middle, entries_.end(), before);
    merged_ += int64_t(entries_.size());
    // Equal pairs are neighbours now; pairs that came to nothing go.
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (kept > 0 && samePair(entries_[kept - 1], entries_[i])) {
            entries_[kept - 1].tokens += entries_[i].tokens;
            entries_[kept - 1].lines += entries_[i].lines;
        } else {
            entries_[kept++] = entries_[i];
        }
    }
    entries_.resize(kept);
    // Removes pairs whose counts cancelled, for example a line that was added and later
    // subtracted.
    std::erase_if(entries_, [](const Entry& e) { return e.lines == 0 && e.tokens == 0; });
    sorted_ = entries_.size();
}

std::span<const SlotSums::Entry> SlotSums::range(int64_t firstSlot, int64_t endSlot)
{
    settle();
    // The search compares slots only, so every model of a boundary slot falls on the same side.
    const auto first = std::lower_bound(entries_.begin(), entries_.end(), firstSlot,
                                        [](const Entry& e, int64_t slot) { return e.slot < slot; });
    const auto end = std::lower_bound(first, entries_.end(), endSlot,
                                      [](const Entry& e, int64_t slot) { return e.slot < slot; });
    return {first, end};
}

void SlotSums::clear()
{
    entries_ = {};
    // `merged_` is not reset, so `entriesMerged` keeps counting across clears.
    sorted_ = 0;
}

} // namespace brisvane::UsageSelfAggregator
