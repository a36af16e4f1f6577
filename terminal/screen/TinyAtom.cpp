#include "terminal/screen/TinyAtom.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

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

uint32_t TinyAtomTable::hashOf(std::string_view value)
{
    const size_t h = std::hash<std::string_view>{}(value);
    return uint32_t(h ^ (h >> 32));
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
    char head[kRecordHead];
    std::memcpy(head, &code, sizeof code);
    std::memcpy(head + sizeof code, &length, sizeof length);
    arena_.insert(arena_.end(), head, head + kRecordHead);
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
    deadBytes_ += kRecordHead + e.length;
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
        compactArena();
    }
}

void TinyAtomTable::sweepUnmarked()
{
    for (size_t word = 0; word < marks_.size(); ++word) {
        // Bits of codes in use that nothing marked; code 0 and codes past the entries never are.
        uint64_t unheld = ~marks_[word];
        while (unheld != 0) {
            const size_t code = word * 64 + size_t(__builtin_ctzll(unheld));
            unheld &= unheld - 1;
            if (code == 0 || code >= entries_.size()) continue;
            if (entries_[code].offset != kFree) releaseEntry(uint32_t(code));
        }
    }
    if (count_ == 0) {
        clearAll();
    } else {
        compactArena();
    }
}

void TinyAtomTable::compactArena()
{
    if (deadBytes_ <= arena_.size() - deadBytes_) return;
    // Live records keep their order; a record is live when its code's entry points back at it.
    size_t out = 0;
    for (size_t at = 0; at < arena_.size();) {
        uint32_t code = 0;
        uint32_t length = 0;
        std::memcpy(&code, arena_.data() + at, sizeof code);
        std::memcpy(&length, arena_.data() + at + sizeof code, sizeof length);
        const size_t size = kRecordHead + length;
        if (entries_[code].offset == at) {
            if (out != at) std::memmove(arena_.data() + out, arena_.data() + at, size);
            entries_[code].offset = out;
            out += size;
        }
        at += size;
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
    bytes_ = 0;
    deadBytes_ = 0;
    count_ = 0;
}

size_t TinyAtomTable::heldBytes() const
{
    return arena_.capacity() + entries_.capacity() * sizeof(Entry) + slots_.capacity() * sizeof(Slot) +
           freeCodes_.capacity() * sizeof(uint32_t) + marks_.capacity() * sizeof(uint64_t);
}

} // namespace corvix
