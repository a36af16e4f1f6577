#include "terminal/render/PictureMemory.hpp"

namespace corvix {

PictureMemory& PictureMemory::shared()
{
    // Never destroyed: strips let go of at exit, after static objects went, still find it.
    static PictureMemory* const memory = new PictureMemory();
    return *memory;
}

KeptPicture PictureMemory::find(uint64_t serial) const
{
    std::lock_guard guard(lock_);
    const auto found = entries_.find(serial);
    return found == entries_.end() ? KeptPicture{} : found->second.kept;
}

KeptPicture PictureMemory::drawn(uint64_t serial)
{
    std::lock_guard guard(lock_);
    const auto found = entries_.find(serial);
    if (found == entries_.end()) return {};
    markDrawn(serial, found->second, now_());
    return found->second.kept;
}

std::shared_ptr<const QByteArray> PictureMemory::encoded(uint64_t serial) const
{
    std::lock_guard guard(lock_);
    const auto found = entries_.find(serial);
    return found == entries_.end() ? nullptr : found->second.encoded;
}

void PictureMemory::markDrawn(uint64_t serial, Entry& entry, std::optional<Clock::time_point> at)
{
    if (at) entry.drawnAt = at;
    // The entry's node moved to the end, not made again: drawing a picture allocates nothing.
    auto node = byDrawing_.extract(entry.drawing);
    entry.drawing = ++drawings_;
    if (node.empty()) {
        byDrawing_.emplace(entry.drawing, serial);
        return;
    }
    node.key() = entry.drawing;
    byDrawing_.insert(byDrawing_.end(), std::move(node));
}

void PictureMemory::count(Entry& entry)
{
    const int64_t bytes = (entry.kept.picture ? int64_t(entry.kept.picture->sizeInBytes()) : 0) +
                          (entry.encoded ? int64_t(entry.encoded->size()) : 0);
    totalBytes_ += bytes - entry.bytes;
    entry.bytes = bytes;
}

void PictureMemory::keepEncoded(uint64_t serial, std::shared_ptr<const QByteArray> bytes)
{
    std::vector<std::shared_ptr<const void>> released;
    std::lock_guard guard(lock_);
    Entry& entry = entries_[serial];
    released.push_back(std::exchange(entry.encoded, std::move(bytes)));
    count(entry);
    markDrawn(serial, entry, std::nullopt);
    evict(serial, now_(), released);
}

void PictureMemory::keep(uint64_t serial, KeptPicture kept, bool drawn)
{
    std::vector<std::shared_ptr<const void>> released;
    std::lock_guard guard(lock_);
    const Clock::time_point now = now_();
    Entry& entry = entries_[serial];
    released.push_back(std::exchange(entry.kept.picture, nullptr));
    entry.kept = std::move(kept);
    count(entry);
    markDrawn(serial, entry, drawn ? std::optional(now) : std::nullopt);
    evict(serial, now, released);
}

void PictureMemory::evict(uint64_t keeping, Clock::time_point now, std::vector<std::shared_ptr<const void>>& released)
{
    // Decoded pictures first, which come back from their bytes; bytes only when that is not enough.
    for (const bool bytes : {false, true}) {
        for (auto oldest = byDrawing_.begin(); totalBytes_ > budget_ && oldest != byDrawing_.end();) {
            const auto victim = entries_.find(oldest->second);
            Entry& entry = victim->second;
            // Drawn lately: what the screen shows stays.
            const bool lately = entry.drawnAt && now - *entry.drawnAt < drawnLately_;
            const bool holds = bytes ? entry.encoded && victim->first != keeping : bool(entry.kept.picture);
            if (lately || !holds) {
                ++oldest;
                continue;
            }
            if (bytes) {
                released.push_back(std::exchange(entry.encoded, nullptr));
            } else {
                released.push_back(std::exchange(entry.kept.picture, nullptr));
                entry.kept = {};
            }
            count(entry);
            evictions_++;
            // Nothing left of it: a picture without bytes is not decoded again.
            if (!entry.kept.picture && !entry.encoded) {
                entries_.erase(victim);
                oldest = byDrawing_.erase(oldest);
            } else {
                ++oldest;
            }
        }
    }
}

void PictureMemory::forget(uint64_t serial)
{
    std::vector<std::shared_ptr<const void>> released;
    std::lock_guard guard(lock_);
    const auto found = entries_.find(serial);
    if (found == entries_.end()) return;
    totalBytes_ -= found->second.bytes;
    byDrawing_.erase(found->second.drawing);
    released.push_back(std::move(found->second.kept.picture));
    released.push_back(std::move(found->second.encoded));
    entries_.erase(found);
}

int64_t PictureMemory::totalBytes() const
{
    std::lock_guard guard(lock_);
    return totalBytes_;
}

std::size_t PictureMemory::size() const
{
    std::lock_guard guard(lock_);
    return entries_.size();
}

uint64_t PictureMemory::evictions() const
{
    std::lock_guard guard(lock_);
    return evictions_;
}

} // namespace corvix
