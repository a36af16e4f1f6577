#pragma once

#include "terminal/screen/CharData.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace corvix {

// Where the cells (and the line objects) of lines kept in a large scroll-back live. Lines enter a
// scroll-back one after another and leave it in the same order, so their cell arrays are carved
// one after another out of 2 MiB blocks and a block empties whole: storing a line costs no malloc,
// a full ring reuses the blocks its oldest lines emptied, and a filling one faults in a huge page
// per block instead of a small page every few lines.
//
// Arrays are carved on the arena owner's thread only; they may be released on any thread and may
// outlive the arena (a block goes with its last array).
class CellArena {
public:
    static constexpr size_t kBlockBytes = size_t{2} << 20;

    CellArena() = default;
    CellArena(const CellArena&) = delete;
    CellArena& operator=(const CellArena&) = delete;
    ~CellArena();

    // Room for `bytes` bytes of cells (contents undefined, 8-byte aligned), or nullptr when they
    // would not fit a block. Throws `std::bad_alloc` when no block can be mapped. Inline: every
    // line that scrolls into a large scroll-back takes one.
    CharData* allocate(size_t bytes)
    {
        const size_t carved = carvedSize(bytes);
        if (current_ && carved <= kBlockBytes - used_) [[likely]] {
            lastStart_ = used_;
            used_ += carved;
            ++carvedInCurrent_;
            return reinterpret_cast<CharData*>(reinterpret_cast<char*>(current_) + lastStart_);
        }
        return allocateInNewBlock(bytes);
    }
    // The array `allocate` returned last keeps only its first `bytes` bytes; the rest is carved
    // again. Any other array is left as it is.
    void shrinkLast(CharData* cells, size_t bytes)
    {
        if (current_ && reinterpret_cast<char*>(cells) == reinterpret_cast<char*>(current_) + lastStart_) {
            used_ = std::min(used_, lastStart_ + carvedSize(bytes));
        }
    }
    // Gives back an array `allocate` returned; its block is found from its address alone, so
    // the array's own (often long cold) memory is not touched.
    static void release(CharData* cells);
    // Gives every emptied block back to the system, keeping the one being carved.
    void trim();

    // Blocks this arena holds, and bytes held in blocks by every arena of the process (blocks
    // that outlived their arena included): the heap statistics do not see them.
    size_t blockCount() const { return blocks_.size(); }
    static size_t bytesInBlocks() { return mappedBytes_.load(std::memory_order_relaxed); }

private:
    struct Block;
    // 8-byte steps keep every array aligned for the word-wise cell stores.
    static constexpr size_t carvedSize(size_t size) { return (std::max(size, size_t{8}) + 7) & ~size_t{7}; }
    CharData* allocateInNewBlock(size_t bytes);
    // Drops one reference to `block` and unmaps it with the last.
    static void unref(Block* block);
    void startBlock();
    // Makes `block` (holding no array) the current one, biased; `settleCurrent` undoes it.
    void carveFrom(Block* block);
    // Turns the current block's bias into the count of the arrays carved from it; no block is
    // current after.
    void settleCurrent();

    std::vector<Block*> blocks_;
    Block* current_ = nullptr;
    size_t used_ = 0;
    // Where the last array was carved in the current block.
    size_t lastStart_ = 0;
    // The current block's count holds a large bias instead of one reference per array carved
    // (a locked add per array waits for every store before it); the arrays carved are counted
    // here and settled when the block stops being carved. Releases, on any thread, cannot bring
    // a biased count down to the arena's own reference.
    int64_t carvedInCurrent_ = 0;
    static std::atomic<size_t> mappedBytes_;
};

// Makes objects in an arena, for `std::allocate_shared`: objects made one after another that stay
// for long (the line objects of a filling scroll-back, reused in place once the ring is full) then
// take no malloc each and no page fault every few objects. Like cell arrays, they may be released
// on any thread and outlive the arena.
template <typename T>
struct ArenaAllocator {
    using value_type = T;
    CellArena* arena;

    explicit ArenaAllocator(CellArena* owner) : arena(owner) {}
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena)
    {
    }
    T* allocate(size_t n)
    {
        static_assert(alignof(T) <= 8, "arena arrays are 8-byte aligned");
        CharData* memory = arena->allocate(sizeof(T) * n);
        if (!memory) {
            throw std::bad_alloc(); // larger than a block
        }
        return reinterpret_cast<T*>(memory);
    }
    void deallocate(T* object, size_t) noexcept { CellArena::release(reinterpret_cast<CharData*>(object)); }
    template <typename U>
    bool operator==(const ArenaAllocator<U>& other) const
    {
        return arena == other.arena;
    }
};

} // namespace corvix
