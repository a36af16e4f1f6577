/*
 * Implements the line ring: each logical index maps to a slot through `slotOf`, which adds
 * `startIndex_` and wraps at the slot count, so every method shares `array_`, `startIndex_` and
 * `count_`. A push or a recycle on a full ring only advances the start, so the oldest slot becomes
 * the newest. `rotate` and `splice` rearrange slots in place, and `splice` also moves the start
 * when lines overflow. Slots stay empty until `getLine` first reads them and `makeEmptyLine` fills
 * them from `makeEmpty`.
 */
#include "terminal/screen/CircularBufferLineList.hpp"

#include "terminal/screen/Log.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace corvix {

CircularBufferLineList::CircularBufferLineList(int maxLength)
{
    log::check(maxLength >= 0, "CircularBufferLineList: negative capacity");
    // Every slot starts as a null pointer; a line is made only when its slot is first read.
    array_.resize(static_cast<size_t>(maxLength));
}

void CircularBufferLineList::setCount(int k)
{
    log::check(k >= 0 && k <= maxLength(), "CircularBufferLineList: count above capacity");
    count_ = k;
}

void CircularBufferLineList::setMaxLength(int m)
{
    log::check(m >= 0, "CircularBufferLineList: negative capacity");
    if (m == maxLength()) {
        return;
    }
    // Lines are copied out in logical order, so logical index i lands in slot i. For example, with
    // 4 slots, start 3 and `m` 2, new slot 0 takes old slot 3 and new slot 1 takes old slot 0.
    std::vector<LinePtr> slots(static_cast<size_t>(m));
    const int kept = std::min(maxLength(), m);
    for (int i = 0; i < kept; ++i) {
        slots[static_cast<size_t>(i)] = std::move(array_[slotOf(i)]);
    }
    array_ = std::move(slots);
    startIndex_ = 0;
}

void CircularBufferLineList::setStartIndex(int64_t value)
{
    log::check(value >= 0 && !array_.empty(), "CircularBufferLineList: bad start index");
    // The modulo keeps the start below the slot count, which `slotOf`'s single subtraction relies
    // on.
    startIndex_ = value % static_cast<int64_t>(array_.size());
}

const CircularBufferLineList::LinePtr& CircularBufferLineList::makeEmptyLine(int i)
{
    LinePtr& slot = array_[slotOf(i)];
    log::check(static_cast<bool>(makeEmpty), "CircularBufferLineList: empty slot read without a factory");
    // The factory is given the physical slot number, not the logical index.
    slot = makeEmpty(static_cast<int>(slotOf(i)));
    return slot;
}

void CircularBufferLineList::set(int i, LinePtr line)
{
    array_[slotOf(i)] = std::move(line);
}

void CircularBufferLineList::push(LinePtr line)
{
    log::check(!array_.empty(), "CircularBufferLineList: push on a ring without slots");
    // This is read before the move, because the move empties `line`.
    const bool hasImages = line && line->images().has_value();
    // On a full ring `slotOf(count_)` wraps onto the oldest line's slot, so the new line
    // overwrites it and `advanceStart` then makes it the newest.
    array_[slotOf(count_)] = std::move(line);
    if (count_ < maxLength()) {
        setCount(count_ + 1);
    } else {
        advanceStart();
    }
    if (onLinePushed) {
        onLinePushed(hasImages);
    }
}

BufferLine& CircularBufferLineList::recycle(const Attribute& clearAttribute, BufferLine::CellStorage&& spare)
{
    log::check(count_ == maxLength() && !array_.empty(), "CircularBufferLineList: recycle on a ring that is not full");
    const size_t slot = slotOf(count_); // the oldest line's slot, since the ring is full
    advanceStart();
    BufferLine* line = array_[slot].get();
    bool had = false;
    if (line) {
        had = line->images().has_value();
        line->clear(clearAttribute, std::move(spare));
    }
    if (had && onImagesRecycled) {
        onImagesRecycled();
    }
    // After the start advanced, the newest index `count_ - 1` maps to the same slot, so an empty
    // slot is filled there.
    return line ? *line : *makeEmptyLine(count_ - 1);
}

void CircularBufferLineList::rotate(int first, int last, int shift)
{
    const int height = last - first + 1;
    log::check(first >= 0 && first <= last && last < count_ && shift >= 0 && shift <= height,
               "CircularBufferLineList.rotate: bad arguments");
    if (shift == 0 || shift == height) {
        return;
    }
    const auto n = static_cast<int64_t>(array_.size());
    const auto begin = static_cast<int64_t>(slotOf(first));
    // A range wraps when it runs past the last slot, for example 8 slots, `begin` 6 and height 4.
    if (begin + height <= n) {
        // One contiguous piece: the common case.
        const auto at = array_.begin() + begin;
        std::rotate(at, at + shift, at + height);
        return;
    }
    // The range wraps round the end of the slots: two pieces. A rotation is three reversals;
    // each reversal walks its two ends towards each other, wrapping at the end of the slots.
    const auto reverse = [&](int64_t from, int64_t length) {
        int64_t lo = begin + from;
        int64_t hi = lo + length - 1;
        // `begin` is below `n` and `length` is at most the slot count, so one subtraction wraps
        // each end.
        if (lo >= n) lo -= n;
        if (hi >= n) hi -= n;
        for (int64_t k = length / 2; k > 0; --k) {
            array_[static_cast<size_t>(lo)].swap(array_[static_cast<size_t>(hi)]);
            if (++lo == n) lo = 0;
            if (--hi < 0) hi = n - 1;
        }
    };
    // For lines a b c d and shift 1, the reversals give a b c d, then a d c b, then b c d a.
    reverse(0, shift);
    reverse(shift, height - shift);
    reverse(0, height);
}

void CircularBufferLineList::splice(int start, int deleteCount, std::span<const LinePtr> items,
                                    const std::function<void(int index)>& change)
{
    log::check(start >= 0 && deleteCount >= 0 && !array_.empty(), "CircularBufferLineList.splice: bad arguments");
    auto changed = [&change](int64_t index) {
        if (change) {
            change(static_cast<int>(index));
        }
    };
    if (deleteCount >= 1) {
        log::check(deleteCount <= count_, "CircularBufferLineList.splice: deleting more lines than held");
        // Later lines are copied down as shared pointers. The vacated slots keep their old
        // pointers until an insert overwrites them or they fall past `count_`.
        for (int i = start; i < count_ - deleteCount; ++i) {
            array_[slotOf(i)] = array_[slotOf(i + deleteCount)];
            changed(i);
        }
        count_ -= deleteCount;
    }
    const int64_t k = static_cast<int64_t>(items.size());
    const int64_t n = maxLength();
    // For example, 10 slots, 9 lines and 3 items give an overflow of 2.
    const int64_t overflow = count_ + k - n; // lines dropped at the top, when positive
    if (overflow > start) {
        // The insertion point lies among the lines that are dropped: moving the tail in place
        // would overwrite lines before they are read, and the first items fall off the top.
        std::vector<LinePtr> tail;
        // With 5 slots, 5 lines, `start` 1 and 3 items, the tail of 4 lines is written over the
        // slots of indices 0 to 2. It is read into a copy first, and items 0 and 1 are dropped.
        for (int i = start; i < count_; ++i) {
            tail.push_back(array_[slotOf(i)]);
        }
        for (int64_t i = count_ - 1; i >= start; --i) {
            array_[slotOf(i + k)] = std::move(tail[static_cast<size_t>(i - start)]);
            changed(i + k);
        }
        for (int64_t i = overflow - start; i < k; ++i) {
            array_[slotOf(start + i)] = items[static_cast<size_t>(i)];
            changed(start + i);
        }
    } else {
        for (int64_t i = count_ - 1; i >= start; --i) {
            array_[slotOf(i + k)] = array_[slotOf(i)];
            changed(i + k);
        }
        for (int64_t i = 0; i < k; ++i) {
            array_[slotOf(start + i)] = items[static_cast<size_t>(i)];
            changed(start + i);
        }
    }
    if (overflow > 0) {
        // Index `overflow` becomes the new index 0, and the count stays at capacity.
        startIndex_ = (startIndex_ + overflow) % n;
        count_ = static_cast<int>(n);
    } else {
        count_ += static_cast<int>(k);
    }
}

} // namespace corvix
