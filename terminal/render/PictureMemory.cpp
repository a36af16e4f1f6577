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

void PictureMemory::keep(uint64_t serial, KeptPicture kept, bool drawn)
{
    // Pictures let go of are freed after the lock is given back.
    std::vector<std::shared_ptr<const QImage>> released;
    std::lock_guard guard(lock_);
    const Clock::time_point now = now_();
    const int64_t bytes = kept.picture ? int64_t(kept.picture->sizeInBytes()) : 0;
    auto [it, made] = entries_.try_emplace(serial);
    Entry& entry = it->second;
    totalBytes_ += bytes - entry.bytes;
    released.push_back(std::exchange(entry.kept.picture, nullptr));
    entry.kept = std::move(kept);
    entry.bytes = bytes;
    markDrawn(serial, entry, drawn ? std::optional(now) : std::nullopt);
    for (auto oldest = byDrawing_.begin(); totalBytes_ > budget_ && oldest != byDrawing_.end();) {
        const auto victim = entries_.find(oldest->second);
        // Drawn lately: what the screen shows stays.
        const auto drawnAt = victim->second.drawnAt;
        if (drawnAt && now - *drawnAt < drawnLately_) {
            ++oldest;
            continue;
        }
        totalBytes_ -= victim->second.bytes;
        released.push_back(std::move(victim->second.kept.picture));
        entries_.erase(victim);
        oldest = byDrawing_.erase(oldest);
        evictions_++;
    }
}

void PictureMemory::forget(uint64_t serial)
{
    std::shared_ptr<const QImage> released;
    std::lock_guard guard(lock_);
    const auto found = entries_.find(serial);
    if (found == entries_.end()) return;
    totalBytes_ -= found->second.bytes;
    byDrawing_.erase(found->second.drawing);
    released = std::move(found->second.kept.picture);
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
