#pragma once

#include "app/Services/usage/ByteHash.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brisvane::UsageSelfAggregator {

// A reply's identity: a 128-bit hash of its "message"."id" and "requestId" (the length of the
// first, then both). Two different replies share a key with a chance of about n² / 2^129 among n
// replies (10^-20 for ten million), far below that of any other fault.
using ReplyKey = ByteHash::Hash128;

ReplyKey replyKey(std::string_view messageId, std::string_view requestId);

// Where a reply was found: its first line in one slot of one file.
struct ReplyOccurrence {
    uint32_t file = 0;
    uint32_t model = 0;
    int64_t slot = 0;
    int64_t tokens = 0;

    friend bool operator==(const ReplyOccurrence&, const ReplyOccurrence&) = default;
};

// The replies read so far, by key. A reply found in one place only (nearly all of them) takes
// 40 bytes in a dense array of blocks and 5 to 11 in an open-addressing index over it. A reply found
// again in another slot or file becomes shared: its places move to a list of their own, kept in
// the order read, with a set of them once they are many, so that finding one is O(1).
class TranscriptReplies {
public:
    enum class Added {
        // The key was new: the caller counts the line with its file.
        first,
        // The file already had the reply in that slot: the first line there stands.
        again,
        // Found in a second place: `firstOccurrence` had been counted with its file and must be
        // taken back out; the reply is decided at each reading of the sums from now on.
        nowShared,
        // Another place of a shared reply.
        sharedAgain,
    };
    struct Addition {
        Added added;
        ReplyOccurrence firstOccurrence;
    };
    struct Found {
        bool shared = false;
        // For a shared reply: its number, below `sharedCapacity()`.
        uint32_t sharedIndex = 0;
        std::span<const ReplyOccurrence> occurrences;
    };

    TranscriptReplies();
    ~TranscriptReplies();
    TranscriptReplies(const TranscriptReplies&) = delete;
    TranscriptReplies& operator=(const TranscriptReplies&) = delete;

    Addition add(const ReplyKey& key, const ReplyOccurrence& occurrence);
    // Valid until the next change.
    std::optional<Found> find(const ReplyKey& key) const;
    // Calls `visit(sharedIndex, occurrences)` for each shared reply.
    template <typename Visit>
    void forEachShared(Visit&& visit) const
    {
        for (size_t i = 0; i < shared_.size(); ++i) {
            if (shared_[i].occurrences.empty()) continue;
            visit(uint32_t(i), std::span<const ReplyOccurrence>(shared_[i].occurrences));
        }
    }
    uint32_t sharedCapacity() const { return uint32_t(shared_.size()); }
    // Forgets every place in a file whose id `dropped` holds (a flag per file id); a reply left
    // with no place goes. One walk over the table.
    void forget(const std::vector<char>& dropped);
    void clear();

    size_t size() const { return count_; }
    size_t keptBytes() const;
    // Places compared to find whether a shared reply was already in a slot of a file.
    int64_t placesCompared() const { return compared_; }

private:
    static constexpr uint32_t kShared = 0xffffffffu;
    static constexpr uint32_t kNone = 0xffffffffu;
    static constexpr size_t kBlockShift = 10;
    static constexpr size_t kBlockSize = size_t(1) << kBlockShift;
    // A shared reply's places are searched one by one up to this many.
    static constexpr size_t kLinearPlaces = 16;

    // A reply found in one place: that place. A shared one: `first.file` is kShared and
    // `first.slot` its number in `shared_`.
    struct Entry {
        ReplyKey key;
        ReplyOccurrence first;
    };
    struct Place {
        uint32_t file;
        int64_t slot;
        friend bool operator==(const Place&, const Place&) = default;
    };
    struct PlaceHash {
        size_t operator()(const Place& p) const
        {
            return std::hash<int64_t>()(p.slot * 0x9e3779b97f4a7c15LL) ^ (size_t(p.file) * 0xc2b2ae3d27d4eb4fULL);
        }
    };
    struct Shared {
        ReplyKey key;
        std::vector<ReplyOccurrence> occurrences;
        std::unique_ptr<std::unordered_set<Place, PlaceHash>> places;
    };

    Entry& at(uint32_t position) { return blocks_[position >> kBlockShift][position & (kBlockSize - 1)]; }
    const Entry& at(uint32_t position) const
    {
        return blocks_[position >> kBlockShift][position & (kBlockSize - 1)];
    }
    // The index slot holding the key's position, or the empty slot where it would go.
    size_t probe(const ReplyKey& key) const;
    void growIndex(size_t capacity);
    void eraseIndexSlot(size_t slot);
    // Removes the entry at `position`, moving the last one into its place.
    void removeAt(uint32_t position);
    bool hasPlace(Shared& shared, const ReplyOccurrence& occurrence);
    void indexPlaces(Shared& shared);

    std::vector<std::unique_ptr<Entry[]>> blocks_;
    uint32_t count_ = 0;
    // Positions in the blocks, kNone where empty; a power of two long, at most three quarters full.
    std::vector<uint32_t> index_;
    std::vector<Shared> shared_;
    std::vector<uint32_t> freeShared_;
    int64_t compared_ = 0;
};

} // namespace brisvane::UsageSelfAggregator
