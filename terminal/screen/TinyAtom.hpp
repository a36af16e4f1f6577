#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvix {

// A 24-bit code naming a payload (a hyperlink) in its terminal's payload table; 0 names nothing.
// The code means something only to the table of the terminal whose cells carry it. Three bytes,
// byte-aligned: a cell keeps it in what would otherwise be padding, so a deep scroll-back gets
// millions of codes for no memory at all.
struct TinyAtom {
    static constexpr uint32_t kMaxCode = (uint32_t{1} << 24) - 1;

    constexpr TinyAtom() = default;
    constexpr explicit TinyAtom(uint32_t code)
        : bytes_{uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16)}
    {
    }
    constexpr uint32_t code() const { return uint32_t(bytes_[0]) | uint32_t(bytes_[1]) << 8 | uint32_t(bytes_[2]) << 16; }

    friend bool operator==(const TinyAtom&, const TinyAtom&) = default;

private:
    // Little-endian, so a cell's first word carries the code in its top three bytes.
    uint8_t bytes_[3] = {};
};
static_assert(sizeof(TinyAtom) == 3 && alignof(TinyAtom) == 1);

// One terminal's payloads: each distinct value stored once under one code. Every terminal has
// its own table, so one terminal filling its codes leaves the others' links working.
//
// Flat throughout, so that links cost what text costs: the values lie one after another in one
// arena (bare bytes: their entries say where), an open-addressing index of (hash, code) finds
// them, and a value is hashed once, when it is looked up; releasing and collecting work from the
// stored hash, and a look-up reads the arena only for a value whose whole hash matches.
// Look-ups, releases and collections allocate nothing once the arrays have grown to the table's
// working size.
// Released codes are handed out again, most recently released first. Owners release a code only
// once no cell refers to it any more.
class TinyAtomTable {
public:
    // `maxBytes` bounds the stored values' bytes together, `maxCodes` the codes in use.
    explicit TinyAtomTable(size_t maxBytes = SIZE_MAX, uint32_t maxCodes = TinyAtom::kMaxCode);
    TinyAtomTable(const TinyAtomTable&) = delete;
    TinyAtomTable& operator=(const TinyAtomTable&) = delete;

    // The value's code: the one it already has, else a new one; nothing while the codes or the
    // bytes are at their bound.
    std::optional<TinyAtom> lookup(std::string_view value);

    // The value stored under the code; nothing for code 0 or a released code. The view is
    // valid until the next look-up or collection.
    std::optional<std::string_view> target(uint32_t code) const;

    // Removes the entries of the given codes and makes the codes available again; 0 and absent
    // codes are skipped.
    void release(uint32_t code);
    template <class Codes>
    void release(const Codes& codes)
    {
        for (auto code : codes) release(static_cast<uint32_t>(code));
    }

    // Releases every code that `markHeld` does not mark: it is called with a function taking a
    // code, to call for each code still held.
    template <class MarkHeld>
    void collect(MarkHeld&& markHeld)
    {
        if (count_ == 0) return;
        marks_.assign((entries_.size() + 63) / 64, 0);
        markHeld([this](uint32_t code) {
            if (code < entries_.size()) marks_[code / 64] |= uint64_t{1} << (code % 64);
        });
        sweepUnmarked();
    }

    // Codes in use, and the bytes of their values.
    size_t count() const { return count_; }
    size_t bytes() const { return bytes_; }
    size_t maxBytes() const { return maxBytes_; }
    uint32_t maxCodes() const { return maxCodes_; }
    // New bounds; what is stored already stays, and look-ups fail until it fits them.
    void setBounds(size_t maxBytes, uint32_t maxCodes);
    // Memory the table holds (arrays at their capacity), for the limits' accounting.
    size_t heldBytes() const;

private:
    static constexpr uint64_t kFree = UINT64_MAX;
    struct Entry {
        uint64_t offset = kFree; // of the record in `arena_`; kFree while the code is unused
        uint32_t length = 0;
        uint32_t hash = 0;
    };
    // An index slot; code 0 marks an empty one.
    struct Slot {
        uint32_t hash = 0;
        uint32_t code = 0;
    };
    static uint32_t hashOf(std::string_view value);
    std::string_view valueOf(const Entry& e) const { return {arena_.data() + e.offset, e.length}; }
    void insertSlot(uint32_t hash, uint32_t code);
    void eraseSlot(uint32_t hash, uint32_t code);
    void growIndex();
    void releaseEntry(uint32_t code);
    void sweepUnmarked();
    // Moves the live values together when dead ones take more room than live ones. `live_` holds
    // the codes in use when a collection gathered them, else it is gathered from the entries.
    void compactArena(bool liveGathered);
    void clearAll();

    size_t maxBytes_;
    uint32_t maxCodes_;
    size_t bytes_ = 0;
    size_t count_ = 0;
    // Arena bytes of released values, given back by `compactArena`.
    size_t deadBytes_ = 0;
    std::vector<char> arena_;
    std::vector<Entry> entries_; // indexed by code; entry 0 unused
    std::vector<Slot> slots_;    // a power of two long, at most half full
    std::vector<uint32_t> freeCodes_;
    std::vector<uint64_t> marks_; // the collection's held codes, one bit each
    std::vector<uint32_t> live_;  // the codes whose values the compaction keeps, by offset
};

} // namespace corvix
