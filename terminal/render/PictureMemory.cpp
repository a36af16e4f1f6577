#include "terminal/render/PictureMemory.hpp"

#include <atomic>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace corvix {

PictureMemory& PictureMemory::shared()
{
    // Never destroyed: strips let go of at exit, after static objects went, still find it.
    static PictureMemory* const memory = [] {
#ifdef __GLIBC__
        mallopt(M_MMAP_THRESHOLD, int(OutputFlow::kReturnedBufferBytes));
#endif
        return new PictureMemory();
    }();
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
    markDrawn(serial, found->second);
    return found->second.kept;
}

std::shared_ptr<const QByteArray> PictureMemory::encoded(uint64_t serial) const
{
    PictureSpill::Place place;
    {
        std::lock_guard guard(lock_);
        const auto found = entries_.find(serial);
        if (found == entries_.end()) return nullptr;
        const Entry& entry = found->second;
        if (entry.encoded) return entry.encoded;
        if (entry.spilling || !entry.spilled) return entry.spilling;
        place = *entry.spilled;
    }
    // Read without the lock: frames that want the memory do not wait for the file.
    return spill_.read(place);
}

bool PictureMemory::spilled(uint64_t serial) const
{
    std::lock_guard guard(lock_);
    const auto found = entries_.find(serial);
    return found != entries_.end() && !found->second.encoded && (found->second.spilling || found->second.spilled);
}

PictureMemory::Entry& PictureMemory::entry(uint64_t serial)
{
    const auto [found, made] = entries_.try_emplace(serial);
    if (made) markDrawn(serial, found->second);
    return found->second;
}

void PictureMemory::markDrawn(uint64_t serial, Entry& entry)
{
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
    std::vector<uint64_t> spilling;
    {
        std::lock_guard guard(lock_);
        Entry& kept = entry(serial);
        released.push_back(std::exchange(kept.encoded, std::move(bytes)));
        released.push_back(std::exchange(kept.spilling, nullptr));
        if (kept.spilled) spill_.release(*std::exchange(kept.spilled, std::nullopt));
        count(kept);
        markDrawn(serial, kept);
        evict(serial, released, spilling);
    }
    spillOut(spilling);
}

void PictureMemory::keep(uint64_t serial, KeptPicture picture)
{
    std::vector<std::shared_ptr<const void>> released;
    std::vector<uint64_t> spilling;
    {
        std::lock_guard guard(lock_);
        Entry& kept = entry(serial);
        released.push_back(std::exchange(kept.kept.picture, nullptr));
        kept.kept = std::move(picture);
        count(kept);
        markDrawn(serial, kept);
        evict(serial, released, spilling);
    }
    spillOut(spilling);
}

void PictureMemory::spillOut(std::span<const uint64_t> serials)
{
    for (const uint64_t serial : serials) {
        std::shared_ptr<const QByteArray> bytes;
        {
            std::lock_guard guard(lock_);
            const auto found = entries_.find(serial);
            if (found == entries_.end() || !found->second.spilling) continue;
            bytes = found->second.spilling;
        }
        const std::optional<PictureSpill::Place> place = spill_.write(*bytes);
        std::lock_guard guard(lock_);
        const auto found = entries_.find(serial);
        // Gone, or placed from new bytes, meanwhile: the file's copy is not wanted.
        if (found == entries_.end() || found->second.spilling != bytes) {
            if (place) spill_.release(*place);
            continue;
        }
        Entry& entry = found->second;
        entry.spilled = place;
        // Released after the lock, with `bytes`.
        entry.spilling = nullptr;
        // Nothing left of it: a picture without bytes is not decoded again.
        if (!entry.kept.picture && !entry.encoded && !entry.spilled) {
            byDrawing_.erase(entry.drawing);
            entries_.erase(found);
        }
    }
}

void PictureMemory::evict(uint64_t keeping, std::vector<std::shared_ptr<const void>>& released,
                          std::vector<uint64_t>& spilling)
{
    // Decoded pictures first, which come back from their bytes; bytes only when that is not enough.
    for (const bool bytes : {false, true}) {
        for (auto oldest = byDrawing_.begin(); totalBytes_ > budgetBytes() && oldest != byDrawing_.end();) {
            const auto victim = entries_.find(oldest->second);
            Entry& entry = victim->second;
            const bool holds = bytes ? entry.encoded && victim->first != keeping : bool(entry.kept.picture);
            // On a screen: what it shows stays.
            if (entry.screens > 0 || !holds) {
                ++oldest;
                continue;
            }
            if (bytes) {
                // To the spill file, once the lock is given back, while it has room: the picture
                // lives as long as its line.
                entry.spilling = std::exchange(entry.encoded, nullptr);
                spilling.push_back(victim->first);
            } else {
                released.push_back(std::exchange(entry.kept.picture, nullptr));
                entry.kept = {};
            }
            count(entry);
            evictions_++;
            // Nothing left of it: a picture without bytes is not decoded again.
            if (!entry.kept.picture && !entry.encoded && !entry.spilling && !entry.spilled) {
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
    if (found->second.spilled) spill_.release(*found->second.spilled);
    released.push_back(std::move(found->second.kept.picture));
    released.push_back(std::move(found->second.encoded));
    released.push_back(std::move(found->second.spilling));
    entries_.erase(found);
}

uint64_t PictureMemory::newScreen()
{
    static std::atomic<uint64_t> screens{0};
    return ++screens;
}

void PictureMemory::show(uint64_t screen, std::span<const uint64_t> serials)
{
    std::vector<std::shared_ptr<const void>> released;
    std::vector<uint64_t> spilling;
    {
        std::lock_guard guard(lock_);
        std::vector<uint64_t>& shown = screens_[screen];
        // Counted on before counted off: a picture on both lists never has a moment on no screen.
        for (const uint64_t serial : serials) entry(serial).screens++;
        for (const uint64_t serial : shown) {
            // Gone for good meanwhile (its strips were let go of): nothing left to count.
            const auto found = entries_.find(serial);
            if (found != entries_.end()) found->second.screens--;
        }
        if (serials.empty()) {
            screens_.erase(screen);
        } else {
            shown.assign(serials.begin(), serials.end());
        }
        // What the screen no longer shows may go now, when the budget needs the room.
        evict(0, released, spilling);
    }
    spillOut(spilling);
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
