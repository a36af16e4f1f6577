/*
 * Maps cell codes to text and back. Codes up to 0x400000 stand for single scalars, codes above it
 * index a vector of stored clusters, and a hash map gives the reverse lookup. `store` fills slots
 * freed by `keepOnly` before it grows the vector. `keepOnly` empties unused slots, trims the empty
 * tail, and rebuilds the free list and the size at which the next collection falls due.
 */
#include "terminal/engine/GraphemeClusterTable.hpp"

#include <algorithm>

namespace corvix {

std::u32string GraphemeClusterTable::character(int32_t code) const
{
    if (code <= 0x400000) {
        // Codes past U+10FFFF or in the surrogate range are not scalars, so they show as a space.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return U" ";
        return std::u32string(1, char32_t(code));
    }
    // Here code exceeds 0x400000, so the index is never negative; for example, 0x400003 gives
    // index 2.
    size_t index = size_t(code - kFirstClusterCode);
    if (index < indexToCharMap.size()) return indexToCharMap[index];
    return U" ";
}

std::u32string_view GraphemeClusterTable::characterView(int32_t code, char32_t& scratch) const
{
    if (code > 0x400000) {
        const size_t index = size_t(code - kFirstClusterCode);
        if (index < indexToCharMap.size()) return indexToCharMap[index];
        scratch = U' ';
    } else {
        scratch = code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ? U' ' : char32_t(code);
    }
    return {&scratch, 1};
}

std::optional<int32_t> GraphemeClusterTable::find(std::u32string_view ch) const
{
    // A lone scalar below U+10000 is its own code, and CR LF shares LF's code 10.
    if (ch.size() == 1 && ch[0] < 0x10000) return int32_t(ch[0]);
    if (ch == U"\r\n") return 10;
    if (auto it = charToIndexMap.find(ch); it != charToIndexMap.end()) return it->second;
    return std::nullopt;
}

int32_t GraphemeClusterTable::store(std::u32string_view ch)
{
    std::u32string key(ch);
    int32_t assigned;
    // Freed slots are handed out before the vector grows, which keeps codes dense.
    if (!freeClusterIndices_.empty()) {
        assigned = kFirstClusterCode + freeClusterIndices_.back();
        freeClusterIndices_.pop_back();
        indexToCharMap[size_t(assigned - kFirstClusterCode)] = key;
    } else {
        assigned = lastCharIndex++;
        indexToCharMap.push_back(key);
    }
    // Callers check with `find` first; emplace leaves an existing entry for the same text
    // untouched.
    charToIndexMap.emplace(std::move(key), assigned);
    return assigned;
}

void GraphemeClusterTable::keepOnly(const std::vector<bool>& inUse)
{
    // A free slot holds the empty string: a stored cluster never is.
    for (size_t index = 0; index < indexToCharMap.size(); index++) {
        if (inUse[index] || indexToCharMap[index].empty()) continue;
        // The map entry is erased by text before the slot is emptied, while the key is still
        // readable.
        charToIndexMap.erase(indexToCharMap[index]);
        std::u32string().swap(indexToCharMap[index]);
    }
    // Drops the scalar shortcuts to dropped codes, so `scalarCode` never returns a code that is
    // about to be reused.
    std::erase_if(singleScalarCodes_, [&](const auto& entry) { return !inUse[size_t(entry.second - kFirstClusterCode)]; });
    while (!indexToCharMap.empty() && indexToCharMap.back().empty()) indexToCharMap.pop_back();
    indexToCharMap.shrink_to_fit();
    lastCharIndex = kFirstClusterCode + int32_t(indexToCharMap.size());
    freeClusterIndices_.clear();
    for (size_t index = 0; index < indexToCharMap.size(); index++)
        if (indexToCharMap[index].empty()) freeClusterIndices_.push_back(int32_t(index));
    freeClusterIndices_.shrink_to_fit();
    // The next collection waits until the table has at least doubled, so the scans cost little
    // per stored cluster however many stay in use.
    const size_t live = charToIndexMap.size();
    // For example, 100 live clusters put the next collection at 65636, while 100000 put it at
    // 200000.
    clusterCollectionAt_ = live + std::max(live, kClusterCollectionMinimum);
    if (live == 0) {
        // With nothing live, swapping in fresh maps also releases their buckets.
        ClusterMap().swap(charToIndexMap);
        std::unordered_map<char32_t, int32_t>().swap(singleScalarCodes_);
    }
}

} // namespace corvix
