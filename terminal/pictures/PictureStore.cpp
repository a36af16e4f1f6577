#include "terminal/pictures/PictureStore.hpp"

#include "terminal/pictures/PictureRelease.hpp"

#include <atomic>
#include <climits>
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace corvix {

PictureStore& PictureStore::shared()
{
    // Never destroyed: strips let go of at exit, after static objects went, still find it.
    static PictureStore* const memory = [] {
#ifdef __GLIBC__
        mallopt(M_MMAP_THRESHOLD, int(OutputFlow::kReturnedBufferBytes));
#endif
        auto* made = new PictureStore();
        // The strings in transit that go to files take from the spill file's share of the disk.
        setProcessFileShare(&made->spill_);
        return made;
    }();
    return *memory;
}

std::shared_ptr<const QByteArray> sharedBytes(std::shared_ptr<const std::vector<uint8_t>> data)
{
    struct Shared {
        std::shared_ptr<const std::vector<uint8_t>> owner;
        QByteArray bytes;
    };
    const auto* raw = reinterpret_cast<const char*>(data->data());
    const auto size = qsizetype(data->size());
    const auto shared = std::make_shared<const Shared>(Shared{std::move(data), QByteArray::fromRawData(raw, size)});
    return std::shared_ptr<const QByteArray>(shared, &shared->bytes);
}

uint64_t PictureStore::newSerial()
{
    static std::atomic<uint64_t> serials{0};
    return ++serials;
}

KeptPicture PictureStore::find(uint64_t serial) const
{
    std::lock_guard guard(lock_);
    const auto found = entries_.find(serial);
    return found == entries_.end() ? KeptPicture{} : found->second.kept;
}

KeptPicture PictureStore::drawn(uint64_t serial)
{
    std::lock_guard guard(lock_);
    const auto found = entries_.find(serial);
    if (found == entries_.end()) return {};
    markDrawn(serial, found->second);
    return found->second.kept;
}

std::shared_ptr<const QByteArray> PictureStore::encoded(uint64_t serial) const
{
    PictureSpill::Place place;
    std::shared_ptr<const ReadBack> onDisk;
    {
        std::lock_guard guard(lock_);
        const auto found = entries_.find(bytesOf(serial));
        if (found == entries_.end()) return nullptr;
        const Entry& entry = found->second;
        if (entry.encoded) return entry.encoded;
        onDisk = entry.onDisk;
        if (!onDisk && (entry.spilling || !entry.spilled)) return entry.spilling;
        if (!onDisk) place = *entry.spilled;
    }
    // Read without the lock: frames that want the memory do not wait for the file.
    if (onDisk) return (*onDisk)();
    return spill_.read(place);
}

std::shared_ptr<const QByteArray> PictureStore::encodedInMemory(uint64_t serial) const
{
    std::lock_guard guard(lock_);
    const auto found = entries_.find(bytesOf(serial));
    if (found == entries_.end()) return nullptr;
    return found->second.encoded ? found->second.encoded : found->second.spilling;
}

bool PictureStore::spilled(uint64_t serial) const
{
    std::lock_guard guard(lock_);
    const auto found = entries_.find(bytesOf(serial));
    return found != entries_.end() && !found->second.encoded && (found->second.spilling || found->second.spilled);
}

bool PictureStore::holdsBytes(uint64_t serial) const
{
    std::lock_guard guard(lock_);
    const auto found = entries_.find(bytesOf(serial));
    return found != entries_.end() &&
           (found->second.encoded || found->second.spilling || found->second.spilled || found->second.onDisk);
}

uint64_t PictureStore::bytesOf(uint64_t serial) const
{
    const auto link = bytesOf_.find(serial);
    return link == bytesOf_.end() ? serial : link->second;
}

void PictureStore::decodesFrom(uint64_t picture, uint64_t bytes)
{
    std::lock_guard guard(lock_);
    bytesOf_[picture] = bytes;
}

PictureStore::Entry& PictureStore::entry(uint64_t serial)
{
    const auto [found, made] = entries_.try_emplace(serial);
    if (made) markDrawn(serial, found->second);
    return found->second;
}

void PictureStore::markDrawn(uint64_t serial, Entry& entry)
{
    // Drawn last already (cell after cell of one picture): nothing moves.
    if (entry.drawing != 0 && entry.drawing == drawings_) return;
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

void PictureStore::count(uint64_t serial, Entry& entry)
{
    const int64_t encoded = entry.encoded ? int64_t(entry.encoded->size()) : 0;
    const int64_t bytes = (entry.kept.picture ? int64_t(entry.kept.picture->sizeInBytes()) : 0) + encoded;
    totalBytes_ += bytes - entry.bytes;
    encodedBytes_ += encoded - entry.encodedBytes;
    entry.bytes = bytes;
    entry.encodedBytes = encoded;
}

void PictureStore::keepEncoded(uint64_t serial, std::shared_ptr<const QByteArray> bytes, bool stored)
{
    Evicted evicted;
    {
        std::lock_guard guard(lock_);
        Entry& kept = entry(serial);
        evicted.released.push_back(std::exchange(kept.encoded, std::move(bytes)));
        evicted.released.push_back(std::exchange(kept.spilling, nullptr));
        evicted.released.push_back(std::exchange(kept.onDisk, nullptr));
        spill_.holdBeside(-std::exchange(kept.onDiskBytes, 0));
        if (kept.spilled) spill_.release(*std::exchange(kept.spilled, std::nullopt));
        kept.refused = false;
        kept.stored = stored;
        count(serial, kept);
        markDrawn(serial, kept);
        evict(serial, evicted);
    }
    settleEvicted(evicted);
}

void PictureStore::keepOnDisk(uint64_t serial, ReadBack read, int64_t fileBytes)
{
    auto onDisk = std::make_shared<const ReadBack>(std::move(read));
    std::vector<std::shared_ptr<const void>> released;
    std::lock_guard guard(lock_);
    Entry& kept = entry(serial);
    released.push_back(std::exchange(kept.encoded, nullptr));
    released.push_back(std::exchange(kept.spilling, nullptr));
    released.push_back(std::exchange(kept.onDisk, std::move(onDisk)));
    spill_.holdBeside(fileBytes - std::exchange(kept.onDiskBytes, fileBytes));
    if (kept.spilled) spill_.release(*std::exchange(kept.spilled, std::nullopt));
    kept.refused = false;
    // Nothing of it in memory: the budget has nothing to make room for.
    count(serial, kept);
    markDrawn(serial, kept);
}

void PictureStore::keep(uint64_t serial, KeptPicture picture)
{
    Evicted evicted;
    {
        std::lock_guard guard(lock_);
        Entry& kept = entry(serial);
        evicted.released.push_back(std::exchange(kept.kept.picture, nullptr));
        kept.kept = std::move(picture);
        count(serial, kept);
        markDrawn(serial, kept);
        evict(serial, evicted);
    }
    settleEvicted(evicted);
}

void PictureStore::settle()
{
    spill_.settle();
    PictureRelease::waitIdle();
}

void PictureStore::settleEvicted(Evicted& evicted)
{
    // Often on the GUI thread (a frame's sweep): a large picture is freed on the release thread.
    PictureRelease::release(std::move(evicted.released));
    spillOut(evicted.spilling);
    for (const int64_t bytes : evicted.dropped) drop(bytes, "the disk fell behind");
}

void PictureStore::spillOut(std::span<const uint64_t> serials)
{
    for (const uint64_t serial : serials) {
        std::shared_ptr<const QByteArray> bytes;
        {
            std::lock_guard guard(lock_);
            const auto found = entries_.find(serial);
            if (found == entries_.end() || !found->second.spilling) continue;
            bytes = found->second.spilling;
        }
        spill_.write(bytes, [this, serial, bytes](std::optional<PictureSpill::Place> place) {
            written(serial, bytes, place);
        });
    }
}

void PictureStore::written(uint64_t serial, const std::shared_ptr<const QByteArray>& bytes,
                            std::optional<PictureSpill::Place> place)
{
    std::shared_ptr<const QByteArray> released;
    int64_t lost = 0;
    {
        std::lock_guard guard(lock_);
        queuedBytes_ -= bytes->size();
        const auto found = entries_.find(serial);
        // Gone, or placed from new bytes, meanwhile: the file's copy is not wanted.
        if (found == entries_.end() || found->second.spilling != bytes) {
            if (place) spill_.release(*place);
            return;
        }
        Entry& entry = found->second;
        released = std::exchange(entry.spilling, nullptr);
        entry.spilled = place;
        if (!place && entry.screens > 0) {
            // Scrolled to while it waited for the file: what a screen shows stays.
            entry.encoded = std::move(released);
            entry.refused = true;
            count(serial, entry);
        } else if (!place) {
            lost = bytes->size();
            // Nothing left of it: a picture without bytes is not decoded again.
            if (!entry.kept.picture) {
                byDrawing_.erase(entry.drawing);
                entries_.erase(found);
            }
        }
    }
    if (lost > 0) drop(lost, "the spill file took no more");
}

void PictureStore::drop(int64_t bytes, const char* why)
{
    uint64_t drops = 0;
    int64_t dropBytes = 0;
    {
        std::lock_guard guard(lock_);
        dropped_++;
        unsaidDrops_++;
        unsaidBytes_ += bytes;
        const auto now = std::chrono::steady_clock::now();
        if (now - saidAt_ < std::chrono::seconds(1)) return;
        saidAt_ = now;
        drops = std::exchange(unsaidDrops_, 0);
        dropBytes = std::exchange(unsaidBytes_, 0);
    }
    qWarning("pictures: dropped the bytes of %llu pictures off the screens (%lld KiB), %s: they show as broken pictures",
             static_cast<unsigned long long>(drops), static_cast<long long>(dropBytes >> 10), why);
}

void PictureStore::evict(uint64_t keeping, Evicted& evicted)
{
    enum class Pass { decoded, bytes, bytesOnScreen };
    // Decoded pictures first, which come back from their bytes; bytes only when that is not enough,
    // and those a screen's decoded picture draws meanwhile last.
    for (const Pass pass : {Pass::decoded, Pass::bytes, Pass::bytesOnScreen}) {
        for (auto oldest = byDrawing_.begin(); totalBytes_ > budgetBytes() && oldest != byDrawing_.end();) {
            const auto victim = entries_.find(oldest->second);
            Entry& entry = victim->second;
            const bool onScreen = entry.screens > 0;
            const bool holds = pass == Pass::decoded ? entry.kept.picture && !onScreen
                             : entry.encoded && victim->first != keeping && onScreen == (pass == Pass::bytesOnScreen) &&
                                   !(onScreen && entry.refused);
            if (!holds) {
                ++oldest;
                continue;
            }
            const bool queueFull = pass != Pass::decoded && queuedBytes_ + entry.encoded->size() > kSpillQueueBytes;
            if (queueFull && (onScreen || entry.stored)) {
                // What a screen shows is never let go of, nor a stored image a program may still
                // place: it waits in memory for the queue.
                ++oldest;
                continue;
            }
            if (queueFull) {
                // The disk falls behind: past the queue's bound the bytes go rather than wait in
                // memory uncounted.
                evicted.dropped.push_back(entry.encoded->size());
                evicted.released.push_back(std::exchange(entry.encoded, nullptr));
            } else if (pass != Pass::decoded) {
                // To the spill file, once the lock is given back: the picture lives as long as its
                // line.
                queuedBytes_ += entry.encoded->size();
                entry.spilling = std::exchange(entry.encoded, nullptr);
                evicted.spilling.push_back(victim->first);
            } else {
                evicted.released.push_back(std::exchange(entry.kept.picture, nullptr));
                entry.kept = {};
            }
            count(victim->first, entry);
            evictions_++;
            // Nothing left of it: a picture without bytes is not decoded again.
            if (!entry.kept.picture && !entry.encoded && !entry.spilling && !entry.spilled && !entry.onDisk) {
                entries_.erase(victim);
                oldest = byDrawing_.erase(oldest);
            } else {
                ++oldest;
            }
        }
    }
}

void PictureStore::forget(uint64_t serial)
{
    std::vector<std::shared_ptr<const void>> released;
    {
        std::lock_guard guard(lock_);
        forgetLocked(serial, released);
        // Its copies go with it.
        const auto first = copies_.lower_bound({serial, INT_MIN, INT_MIN});
        const auto last = copies_.lower_bound({serial + 1, INT_MIN, INT_MIN});
        for (auto copy = first; copy != last; ++copy) forgetLocked(copy->second, released);
        copies_.erase(first, last);
    }
    PictureRelease::release(std::move(released));
}

void PictureStore::forgetLocked(uint64_t serial, std::vector<std::shared_ptr<const void>>& released)
{
    const auto found = entries_.find(serial);
    const auto link = bytesOf_.find(serial);
    if (link != bytesOf_.end()) {
        // The screens showing it no longer hold its bytes.
        if (found != entries_.end() && found->second.screens > 0) {
            if (const auto bytes = entries_.find(link->second); bytes != entries_.end())
                bytes->second.screens -= found->second.screens;
        }
        bytesOf_.erase(link);
    }
    if (found == entries_.end()) return;
    totalBytes_ -= found->second.bytes;
    encodedBytes_ -= found->second.encodedBytes;
    byDrawing_.erase(found->second.drawing);
    if (found->second.spilled) spill_.release(*found->second.spilled);
    released.push_back(std::move(found->second.kept.picture));
    released.push_back(std::move(found->second.encoded));
    released.push_back(std::move(found->second.spilling));
    released.push_back(std::move(found->second.onDisk));
    spill_.holdBeside(-found->second.onDiskBytes);
    entries_.erase(found);
}

uint64_t PictureStore::copySerial(uint64_t picture, QSize size)
{
    std::lock_guard guard(lock_);
    const auto [copy, made] = copies_.try_emplace({picture, size.width(), size.height()}, 0);
    // Named, not kept: its entry is made as it is kept, and made again after the budget let go of it.
    if (made) copy->second = newSerial();
    return copy->second;
}

uint64_t PictureStore::nearestCopy(uint64_t picture, QSize size) const
{
    std::lock_guard guard(lock_);
    uint64_t nearest = 0;
    int64_t nearestDistance = INT64_MAX;
    const auto last = copies_.lower_bound({picture + 1, INT_MIN, INT_MIN});
    for (auto copy = copies_.lower_bound({picture, INT_MIN, INT_MIN}); copy != last; ++copy) {
        const auto found = entries_.find(copy->second);
        if (found == entries_.end() || !found->second.kept.picture) continue;
        const int64_t distance = std::abs(int64_t(std::get<1>(copy->first)) - size.width()) +
                                 std::abs(int64_t(std::get<2>(copy->first)) - size.height());
        if (distance < nearestDistance) {
            nearest = copy->second;
            nearestDistance = distance;
        }
    }
    return nearest;
}

uint64_t PictureStore::newScreen()
{
    static std::atomic<uint64_t> screens{0};
    return ++screens;
}

void PictureStore::show(uint64_t screen, std::span<const uint64_t> serials)
{
    Evicted evicted;
    {
        std::lock_guard guard(lock_);
        std::vector<uint64_t>& shown = screens_[screen];
        // Only what changed is counted (both lists are sorted): a picture gone for good meanwhile
        // and still on the list is not made again. Counted on before counted off.
        auto before = shown.cbegin();
        for (const uint64_t serial : serials) {
            while (before != shown.cend() && *before < serial) ++before;
            if (before == shown.cend() || *before != serial) onScreens(serial, 1);
        }
        auto now = serials.begin();
        for (const uint64_t serial : shown) {
            while (now != serials.end() && *now < serial) ++now;
            if (now == serials.end() || *now != serial) onScreens(serial, -1);
        }
        if (serials.empty()) {
            screens_.erase(screen);
        } else {
            shown.assign(serials.begin(), serials.end());
        }
        // What the screen no longer shows may go now, when the budget needs the room.
        evict(0, evicted);
    }
    settleEvicted(evicted);
}

void PictureStore::onScreens(uint64_t serial, int by)
{
    if (by > 0) {
        entry(serial).screens += by;
    } else if (const auto found = entries_.find(serial); found != entries_.end()) {
        // Gone for good meanwhile (its strips were let go of): nothing left to count.
        found->second.screens += by;
    } else {
        return;
    }
    // What a screen shows keeps what draws it again.
    if (const auto link = bytesOf_.find(serial); link != bytesOf_.end()) {
        if (const auto bytes = entries_.find(link->second); bytes != entries_.end()) bytes->second.screens += by;
    }
}

bool PictureStore::roomOnDisk(int64_t fileBytes) const
{
    return spill_.admitsBeside(fileBytes);
}

PictureStore::Stats PictureStore::stats() const
{
    Stats stats{.onDiskBytes = spill_.besideBytes(), .spilledBytes = spill_.heldBytes()};
    std::lock_guard guard(lock_);
    stats.totalBytes = totalBytes_;
    stats.encodedBytes = encodedBytes_;
    stats.pictures = entries_.size();
    stats.dropped = dropped_;
    stats.evictions = evictions_;
    return stats;
}

} // namespace corvix
