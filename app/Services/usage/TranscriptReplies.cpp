/*
 * Records where each reply key was seen. Entries sit at dense positions 0 to count_-1 in
 * fixed-size blocks, and `index_` is a linear-probing table of those positions, placed by
 * `key.low`. Removing an entry moves the last entry into the gap and repoints its index slot, so
 * positions stay dense. When a key turns up in a second place, its entry becomes a reference into
 * `shared_`, whose place list gains a hash set once it grows long; freed shared numbers are
 * reused. `forget` walks the entries, then the shared lists, and afterwards shrinks the index.
 */
#include "app/Services/usage/TranscriptReplies.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace brisvane::UsageSelfAggregator {

ReplyKey replyKey(std::string_view messageId, std::string_view requestId)
{
    // Short ids (the agent's are 28 bytes each) are hashed from the stack.
    char buffer[128];
    // The length prefix keeps ("ab", "c") and ("a", "bc") apart; without it, both would hash as
    // "abc".
    const uint64_t length = messageId.size();
    const size_t total = sizeof length + messageId.size() + requestId.size();
    std::string heap;
    char* bytes = buffer;
    // Ids totalling more than 120 bytes, which is the buffer minus the 8-byte length, are copied
    // to the heap instead.
    if (total > sizeof buffer) {
        heap.resize(total);
        bytes = heap.data();
    }
    std::memcpy(bytes, &length, sizeof length);
    std::memcpy(bytes + sizeof length, messageId.data(), messageId.size());
    std::memcpy(bytes + sizeof length + messageId.size(), requestId.data(), requestId.size());
    return ByteHash::hash128(std::string_view(bytes, total));
}

TranscriptReplies::TranscriptReplies()
{
    // A power of two, so `& mask` can replace a modulo.
    index_.assign(16, kNone);
}

TranscriptReplies::~TranscriptReplies() = default;

size_t TranscriptReplies::probe(const ReplyKey& key) const
{
    const size_t mask = index_.size() - 1;
    // The home slot is `key.low & mask`. The walk ends because the index is never more than three
    // quarters full, so an empty slot always exists.
    size_t slot = size_t(key.low) & mask;
    while (index_[slot] != kNone && at(index_[slot]).key != key) slot = (slot + 1) & mask;
    return slot;
}

void TranscriptReplies::growIndex(size_t capacity)
{
    // Rebuilds from the positions alone; keys are distinct, so no comparisons are needed. `forget`
    // also calls this to shrink the index.
    index_.assign(capacity, kNone);
    const size_t mask = capacity - 1;
    for (uint32_t position = 0; position < count_; ++position) {
        size_t slot = size_t(at(position).key.low) & mask;
        while (index_[slot] != kNone) slot = (slot + 1) & mask;
        index_[slot] = position;
    }
}

// Linear probing without tombstones: the entries after the hole that may move into it do.
void TranscriptReplies::eraseIndexSlot(size_t slot)
{
    const size_t mask = index_.size() - 1;
    size_t hole = slot;
    for (size_t next = (slot + 1) & mask; index_[next] != kNone; next = (next + 1) & mask) {
        const size_t home = size_t(at(index_[next]).key.low) & mask;
        // The entry may sit at the hole when the hole lies between its home and where it is.
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            index_[hole] = index_[next];
            hole = next;
        }
    }
    index_[hole] = kNone;
}

void TranscriptReplies::removeAt(uint32_t position)
{
    // The index slot is erased before the position is overwritten, because `probe` reads the key
    // stored at that position.
    eraseIndexSlot(probe(at(position).key));
    const uint32_t last = count_ - 1;
    if (position != last) {
        at(position) = at(last);
        const size_t mask = index_.size() - 1;
        size_t slot = size_t(at(position).key.low) & mask;
        while (index_[slot] != last) slot = (slot + 1) & mask;
        index_[slot] = position;
    }
    --count_;
    // A block stays allocated until the one before it is half empty too.
    while (blocks_.size() > 1 && size_t(count_) + kBlockSize / 2 <= (blocks_.size() - 1) * kBlockSize)
        blocks_.pop_back();
    if (count_ == 0) blocks_.clear();
}

TranscriptReplies::Addition TranscriptReplies::add(const ReplyKey& key, const ReplyOccurrence& occurrence)
{
    // Grows before probing, so the slot found below stays valid. With 16 slots and 12 entries, the
    // 13th entry grows the index to 32 slots.
    if ((size_t(count_) + 1) * 4 > index_.size() * 3) growIndex(index_.size() * 2);
    const size_t slot = probe(key);
    if (index_[slot] == kNone) {
        if ((count_ >> kBlockShift) == blocks_.size()) blocks_.push_back(std::make_unique<Entry[]>(kBlockSize));
        at(count_) = Entry{key, occurrence};
        index_[slot] = count_++;
        return {Added::first, {}};
    }
    Entry& entry = at(index_[slot]);
    if (entry.first.file != kShared) {
        // Compares file and slot only; the model and tokens of a repeat are ignored.
        if (entry.first.file == occurrence.file && entry.first.slot == occurrence.slot) return {Added::again, {}};
        const ReplyOccurrence first = entry.first;
        uint32_t number;
        if (!freeShared_.empty()) {
            number = freeShared_.back();
            freeShared_.pop_back();
        } else {
            number = uint32_t(shared_.size());
            shared_.emplace_back();
        }
        Shared& shared = shared_[number];
        shared.key = key;
        shared.occurrences = {first, occurrence};
        // The entry now only points to its shared number; the old first place goes back to the
        // caller so its count can be withdrawn.
        entry.first = ReplyOccurrence{kShared, 0, int64_t(number), 0};
        return {Added::nowShared, first};
    }
    Shared& shared = shared_[size_t(entry.first.slot)];
    if (hasPlace(shared, occurrence)) return {Added::again, {}};
    shared.occurrences.push_back(occurrence);
    // Once a set exists, every new place goes into it as well; the set is first built at the 17th
    // place.
    if (shared.places) {
        shared.places->insert(Place{occurrence.file, occurrence.slot});
    } else if (shared.occurrences.size() > kLinearPlaces) {
        indexPlaces(shared);
    }
    return {Added::sharedAgain, {}};
}

bool TranscriptReplies::hasPlace(Shared& shared, const ReplyOccurrence& occurrence)
{
    if (shared.places) {
        // Counts one per set lookup, or one per list element compared.
        ++compared_;
        return shared.places->contains(Place{occurrence.file, occurrence.slot});
    }
    for (const ReplyOccurrence& o : shared.occurrences) {
        ++compared_;
        if (o.file == occurrence.file && o.slot == occurrence.slot) return true;
    }
    return false;
}

void TranscriptReplies::indexPlaces(Shared& shared)
{
    shared.places = std::make_unique<std::unordered_set<Place, PlaceHash>>();
    shared.places->reserve(shared.occurrences.size() * 2);
    for (const ReplyOccurrence& o : shared.occurrences) shared.places->insert(Place{o.file, o.slot});
    // Building the set counts as one comparison per place.
    compared_ += int64_t(shared.occurrences.size());
}

std::optional<TranscriptReplies::Found> TranscriptReplies::find(const ReplyKey& key) const
{
    const size_t slot = probe(key);
    if (index_[slot] == kNone) return std::nullopt;
    const Entry& entry = at(index_[slot]);
    if (entry.first.file != kShared) return Found{false, 0, std::span<const ReplyOccurrence>(&entry.first, 1)};
    const Shared& shared = shared_[size_t(entry.first.slot)];
    return Found{true, uint32_t(entry.first.slot), shared.occurrences};
}

void TranscriptReplies::forget(const std::vector<char>& dropped)
{
    const auto isDropped = [&](uint32_t file) { return file < dropped.size() && dropped[file]; };
    // From the end, so that the entry moved into a freed position was looked at already.
    for (uint32_t position = count_; position-- > 0;) {
        const ReplyOccurrence& first = at(position).first;
        if (first.file != kShared && isDropped(first.file)) removeAt(position);
    }
    for (size_t number = 0; number < shared_.size(); ++number) {
        Shared& shared = shared_[number];
        if (shared.occurrences.empty()) continue;
        const size_t before = shared.occurrences.size();
        std::erase_if(shared.occurrences, [&](const ReplyOccurrence& o) { return isDropped(o.file); });
        if (shared.occurrences.size() == before) continue;
        // A shared reply left with a single place stays shared. Its set is rebuilt, or dropped
        // when 16 places or fewer remain.
        if (!shared.occurrences.empty()) {
            shared.places.reset();
            if (shared.occurrences.size() > kLinearPlaces) indexPlaces(shared);
            continue;
        }
        // Probed before the reset below, which clears the key.
        const size_t slot = probe(shared.key);
        const uint32_t position = index_[slot];
        shared = Shared{};
        freeShared_.push_back(uint32_t(number));
        // `removeAt` may move another entry into this position; the walk over `shared_` is
        // unaffected.
        removeAt(position);
    }
    // A table emptied to an eighth of its index is indexed anew, smaller.
    if (index_.size() > 16 && size_t(count_) * 8 < index_.size()) {
        // With 10 entries left in a 256-slot index, the capacity goes 16, then 32, and stops there
        // because 80 <= 96.
        size_t capacity = 16;
        while (size_t(count_) * 8 > capacity * 3) capacity *= 2;
        growIndex(capacity);
    }
    // When every number is free, the table is dropped, so new shared numbers start again at 0.
    if (freeShared_.size() == shared_.size()) {
        shared_.clear();
        freeShared_.clear();
    }
}

void TranscriptReplies::clear()
{
    blocks_.clear();
    count_ = 0;
    // As in the constructor, the index starts again at 16 slots; `compared_` keeps its count.
    index_.assign(16, kNone);
    shared_.clear();
    freeShared_.clear();
}

size_t TranscriptReplies::keptBytes() const
{
    // Counts whole blocks and vector capacities, not just the slots in use.
    size_t bytes = blocks_.size() * kBlockSize * sizeof(Entry) + blocks_.capacity() * sizeof(blocks_[0])
        + index_.capacity() * sizeof(uint32_t) + shared_.capacity() * sizeof(Shared)
        + freeShared_.capacity() * sizeof(uint32_t);
    for (const Shared& shared : shared_) {
        bytes += shared.occurrences.capacity() * sizeof(ReplyOccurrence);
        // A node per place and a bucket pointer or two.
        if (shared.places) bytes += shared.places->size() * (sizeof(Place) + 16) + shared.places->bucket_count() * 8;
    }
    return bytes;
}

} // namespace brisvane::UsageSelfAggregator
