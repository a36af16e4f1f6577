#include "terminal/screen/TinyAtom.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvix {

TinyAtomTable::TinyAtomTable(size_t maxBytes, uint32_t maxCodes)
    : maxBytes_(maxBytes)
    , maxCodes_(std::min(maxCodes, TinyAtom::kMaxCode))
{
}

void TinyAtomTable::setBounds(size_t maxBytes, uint32_t maxCodes)
{
    maxBytes_ = maxBytes;
    maxCodes_ = std::min(maxCodes, TinyAtom::kMaxCode);
}

// Eight bytes a step, each word multiplied in, then the bits mixed through (the index uses the
// low ones): every link printed hashes its target, and the library's hash takes its bytes in
// smaller steps.
uint32_t TinyAtomTable::hashOf(std::string_view value)
{
    constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15u;
    const char* bytes = value.data();
    const size_t size = value.size();
    uint64_t h = size * kMultiplier;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        h = std::rotl((h ^ word) * kMultiplier, 29);
    }
    if (i < size) {
        // The last eight bytes, overlapping the words before; a value shorter than a word byte
        // by byte.
        uint64_t word = 0;
        if (size >= 8) {
            std::memcpy(&word, bytes + size - 8, 8);
        } else {
            for (size_t k = 0; k < size; ++k) word |= uint64_t(uint8_t(bytes[k])) << (8 * k);
        }
        h = std::rotl((h ^ word) * kMultiplier, 29);
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53u;
    h ^= h >> 33;
    return uint32_t(h);
}

std::optional<TinyAtom> TinyAtomTable::lookup(std::string_view value)
{
    const uint32_t hash = hashOf(value);
    if (!slots_.empty()) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot slot = slots_[i];
            if (slot.code == 0) break;
            if (slot.hash == hash && valueOf(entries_[slot.code]) == value) return TinyAtom{slot.code};
        }
    }
    if (value.size() > maxBytes_ - std::min(bytes_, maxBytes_) || count_ >= maxCodes_) return std::nullopt;
    uint32_t code = 0;
    if (!freeCodes_.empty()) {
        code = freeCodes_.back();
        freeCodes_.pop_back();
    } else {
        code = uint32_t(std::max<size_t>(entries_.size(), 1));
        if (code > TinyAtom::kMaxCode) return std::nullopt;
        entries_.resize(size_t(code) + 1);
    }
    const uint64_t offset = arena_.size();
    const uint32_t length = uint32_t(value.size());
    arena_.insert(arena_.end(), value.begin(), value.end());
    entries_[code] = Entry{offset, length, hash};
    insertSlot(hash, code);
    bytes_ += value.size();
    ++count_;
    return TinyAtom{code};
}

std::optional<std::string_view> TinyAtomTable::target(uint32_t code) const
{
    if (code == 0 || code >= entries_.size() || entries_[code].offset == kFree) return std::nullopt;
    return valueOf(entries_[code]);
}

void TinyAtomTable::insertSlot(uint32_t hash, uint32_t code)
{
    if (2 * (count_ + 1) > slots_.size()) growIndex();
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].code != 0) i = (i + 1) & mask;
    slots_[i] = Slot{hash, code};
}

void TinyAtomTable::growIndex()
{
    std::vector<Slot> old(std::max<size_t>(64, 2 * slots_.size()));
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.code == 0) continue;
        size_t i = s.hash & mask;
        while (slots_[i].code != 0) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

// Linear probing's deletion without tombstones: the slots after the hole that could live in it
// move back, so every probe still ends at the first empty slot.
void TinyAtomTable::eraseSlot(uint32_t hash, uint32_t code)
{
    const size_t mask = slots_.size() - 1;
    size_t hole = hash & mask;
    while (slots_[hole].code != code) hole = (hole + 1) & mask;
    for (size_t next = (hole + 1) & mask; slots_[next].code != 0; next = (next + 1) & mask) {
        const size_t home = slots_[next].hash & mask;
        // Movable when its home is not cyclically within (hole, next].
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole] = Slot{};
}

void TinyAtomTable::releaseEntry(uint32_t code)
{
    Entry& e = entries_[code];
    eraseSlot(e.hash, code);
    bytes_ -= e.length;
    deadBytes_ += e.length;
    e = Entry{};
    freeCodes_.push_back(code);
    --count_;
}

void TinyAtomTable::release(uint32_t code)
{
    // Only a code that is in use goes back, so a code released twice is never handed out twice.
    if (!target(code)) return;
    releaseEntry(code);
    if (count_ == 0) {
        clearAll();
    } else {
        compactArena(false);
    }
}

void TinyAtomTable::sweepUnmarked()
{
    // The codes in use that something holds: what stays, and what a compaction keeps.
    live_.clear();
    for (size_t word = 0; word < marks_.size(); ++word) {
        for (uint64_t held = marks_[word]; held != 0; held &= held - 1) {
            const size_t code = word * 64 + size_t(__builtin_ctzll(held));
            if (code != 0 && code < entries_.size() && entries_[code].offset != kFree) live_.push_back(uint32_t(code));
        }
    }
    for (size_t word = 0; word < marks_.size(); ++word) {
        // Bits of codes in use that nothing marked; code 0 and codes past the entries never are.
        for (uint64_t unheld = ~marks_[word]; unheld != 0; unheld &= unheld - 1) {
            const size_t code = word * 64 + size_t(__builtin_ctzll(unheld));
            if (code == 0 || code >= entries_.size()) continue;
            if (entries_[code].offset != kFree) releaseEntry(uint32_t(code));
        }
    }
    if (count_ == 0) {
        clearAll();
        return;
    }
    compactArena(true);
}

void TinyAtomTable::compactArena(bool liveGathered)
{
    if (deadBytes_ <= arena_.size() - deadBytes_) return;
    if (!liveGathered) {
        live_.clear();
        for (size_t code = 1; code < entries_.size(); ++code) {
            if (entries_[code].offset != kFree) live_.push_back(uint32_t(code));
        }
    }
    // Moved in the order they lie, each to the front of the room left by the ones before: a move
    // never reaches a value not moved yet. Only the live values are read.
    std::sort(live_.begin(), live_.end(),
              [this](uint32_t a, uint32_t b) { return entries_[a].offset < entries_[b].offset; });
    size_t out = 0;
    for (const uint32_t code : live_) {
        Entry& e = entries_[code];
        if (out != e.offset) std::memmove(arena_.data() + out, arena_.data() + e.offset, e.length);
        e.offset = out;
        out += e.length;
    }
    arena_.resize(out);
    deadBytes_ = 0;
}

void TinyAtomTable::clearAll()
{
    // Nothing left: give every array's memory back as well.
    std::vector<char>().swap(arena_);
    std::vector<Entry>().swap(entries_);
    std::vector<Slot>().swap(slots_);
    std::vector<uint32_t>().swap(freeCodes_);
    std::vector<uint64_t>().swap(marks_);
    std::vector<uint32_t>().swap(live_);
    bytes_ = 0;
    deadBytes_ = 0;
    count_ = 0;
}

size_t TinyAtomTable::heldBytes() const
{
    return arena_.capacity() + entries_.capacity() * sizeof(Entry) + slots_.capacity() * sizeof(Slot) +
           (freeCodes_.capacity() + live_.capacity()) * sizeof(uint32_t) + marks_.capacity() * sizeof(uint64_t);
}

} // namespace corvix
