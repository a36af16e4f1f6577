#pragma once

#include "terminal/engine/OutputFlow.hpp"
#include "terminal/pictures/PictureSpill.hpp"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace corvix {

// What of a picture on the lines is drawn: the left `share` of the laid-out picture's width (0: none
// of it), `shown` device pixels large.
struct PicturePart {
    double share = 1;
    QSize shown;
    // Whether a picture converted for this part serves for `wanted` too.
    bool covers(const PicturePart& wanted) const
    {
        return share >= wanted.share && shown.width() >= wanted.shown.width() && shown.height() >= wanted.shown.height();
    }
};

// A decoded picture as kept for drawing: converted for `part` (at its own size when smaller).
struct KeptPicture {
    std::shared_ptr<const QImage> picture;
    PicturePart part;
};

// The pictures of every terminal's lines, held to one budget for the process: their decoded pictures
// and the bytes they are decoded from (encoded pictures, a Sixel's text or pixels, a bitmap's
// pixels, the images a terminal's Kitty store keeps whether placed or not), each counted once
// however many pictures share them, and every other decoded picture drawing needs (a crop's whole,
// the copies of stored images views draw at a size). A picture lives as long as its strips, stored
// bytes as long as their holder: what is needed to draw it again is kept until it is forgotten.
// Bytes on disk already (a large picture's text that ended in a file of its own) stay there, held
// by their entry and counted for nothing; they are made again from it whenever they are read.
// What may be let go of, past the budget:
// - a picture on a screen (a terminal's screen rows as last placed on, a view's rows as last
//   framed, `show`) keeps its decoded picture, whatever the budget says, for as long as it is on
//   that screen: a view not drawn again for hours still shows it when it is exposed;
// - any other picture's decoded picture, drawn least lately first, to be decoded again from its
//   bytes when it comes on a screen;
// - then, when that is not enough, the bytes of pictures on no screen, drawn least lately first
//   (those farthest back in the scroll-back, or stored and not shown), never those just kept:
//   they are queued for the spill file (`PictureSpill`, whose own thread writes them), and read
//   from it, on the picture workers, when the picture is decoded again. Bytes the file refuses
//   (full, or no disk to be had) go, or the queue to it holding `kSpillQueueBytes` already: their
//   picture shows refused (its place, crossed out), and the log says what went;
// - last, the bytes of pictures on a screen, drawn least lately first, which its decoded picture
//   draws meanwhile: they move to the spill file as well, but are never let go of (while the
//   queue is full, or the file refuses them, they stay).
// The budget is thus exceeded only by the decoded pictures the screens show now, a screen's worth
// each, by the bytes queued for the file, and by bytes on a screen the file has no room for.
// Pictures are named by their serials. Any thread: strips are let go of on their session's parser
// thread; no thread but the spill's waits for the file.
class PictureStore {
public:
    static constexpr int64_t kBudgetBytes = OutputFlow::kPictureKeptBytes;
    static constexpr int64_t kSpilledBytes = OutputFlow::kPictureSpilledBytes;
    static constexpr int64_t kSpillQueueBytes = OutputFlow::kPictureSpillQueueBytes;

    explicit PictureStore(int64_t budgetBytes = kBudgetBytes, int64_t spilledBytes = kSpilledBytes,
                           PictureSpill::Disk disk = {})
        : budget_(budgetBytes), spill_(spilledBytes, std::move(disk))
    {
    }
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    // The process's own, which the terminal views' pictures use. Made, it sends freed buffers from
    // OutputFlow::kReturnedBufferBytes on back to the system.
    static PictureStore& shared();

    // What is kept for `serial`, without counting it as drawn.
    KeptPicture find(uint64_t serial) const;
    // What is kept for `serial`, counted as drawn now.
    KeptPicture drawn(uint64_t serial);
    // A new name for a picture or for bytes kept, unique in the process.
    static uint64_t newSerial();
    // Keeps the encoded bytes `serial` was placed from (or a stored image's), last in the drawing
    // order, and lets go of what is over the budget (never these bytes themselves). Bytes
    // `stored` (an image a program may still place) wait in memory while the spill file's queue
    // is full, rather than go.
    void keepEncoded(uint64_t serial, std::shared_ptr<const QByteArray> bytes, bool stored = false);
    // Makes encoded bytes again from what a file on disk holds (a picture's base64 text in the
    // file its string ended in, which it holds): on the picture workers, never under a lock.
    using ReadBack = std::function<std::shared_ptr<const QByteArray>()>;
    // Keeps the bytes of `serial` as `read` makes them from its file of `fileBytes`: they are on
    // disk already, so they count nothing in the budget and never go to the spill file; read as
    // spilled bytes are.
    void keepOnDisk(uint64_t serial, ReadBack read, int64_t fileBytes);
    // Whether one more file of `fileBytes` may be kept (`keepOnDisk`): the files kept and the spill
    // file share one bound and one share of the disk's free room (`PictureSpill::admitsBeside`).
    // Past them a picture's bytes are kept in memory, to the budget and the spill file's rule.
    bool roomOnDisk(int64_t fileBytes) const;
    // The picture `picture` decodes from the bytes kept under `bytes`: asked for its bytes, the
    // memory gives those, and a screen showing the picture holds them too.
    void decodesFrom(uint64_t picture, uint64_t bytes);
    // The bytes kept for `serial`, read back from the spill file or made from their own file when
    // they are there (not on the GUI thread, then); none when it has none or they were let go of.
    std::shared_ptr<const QByteArray> encoded(uint64_t serial) const;
    // The bytes kept for `serial` while they are in memory; none when they are on disk (or gone):
    // for decoding on a thread that must not wait for the disk.
    std::shared_ptr<const QByteArray> encodedInMemory(uint64_t serial) const;
    // Whether the bytes of `serial` left the memory's count for the spill file (queued or written).
    bool spilled(uint64_t serial) const;
    // Whether bytes are kept for `serial`, in memory, in the spill file or in a file of their own.
    bool holdsBytes(uint64_t serial) const;
    // Keeps `kept` for `serial` in place of the decoded picture it kept, last in the drawing order,
    // and lets go of what the budget allows while the total is over it (never the bytes of
    // `serial`).
    void keep(uint64_t serial, KeptPicture kept);
    // The picture of `serial` is gone for good, and its copies (`copySerial`) with it.
    void forget(uint64_t serial);

    // The serial under which `picture` decoded at `size` is kept (`keep`), the same for every view
    // that draws it at that size: one decoded copy of a picture a size, counted and let go of as
    // any decoded picture. `picture` names what the copies are decoded from.
    uint64_t copySerial(uint64_t picture, QSize size);
    // The serial of the copy of `picture` kept at the size nearest `size`; 0 when none is kept.
    uint64_t nearestCopy(uint64_t picture, QSize size) const;

    // A new name for a screen (see `show`).
    static uint64_t newScreen();
    // The pictures `screen` shows now (sorted, without repeats), in place of those it showed
    // before; none when it is gone. Pictures not kept yet are held once they are.
    void show(uint64_t screen, std::span<const uint64_t> serials);

    int64_t budgetBytes() const { return budget_.load(std::memory_order_relaxed); }
    // For a test that checks the budget's rule with a fraction of the pictures: the budget from
    // now on (what is over it goes as the next picture is kept).
    void setBudgetBytes(int64_t bytes) { budget_.store(bytes, std::memory_order_relaxed); }
    // What the store holds and has let go of, at one moment; for tests, benchmarks and logs.
    struct Stats {
        // Decoded and encoded bytes in memory, as counted against the budget.
        int64_t totalBytes = 0;
        // Of which the encoded bytes.
        int64_t encodedBytes = 0;
        // What the files kept on disk (`keepOnDisk`) hold.
        int64_t onDiskBytes = 0;
        // What the spill file holds.
        int64_t spilledBytes = 0;
        // Serials with something kept.
        std::size_t pictures = 0;
        // The bytes of how many pictures went for good, the spill file having no room for them.
        uint64_t dropped = 0;
        // How many decoded pictures and encoded bytes the budget let go of, in all.
        uint64_t evictions = 0;
    };
    Stats stats() const;
    // Waits until the spill file's queue is worked off and what the store let go of is freed
    // (`PictureRelease`); for tests and benchmarks.
    void settle();

private:
    struct Entry {
        KeptPicture kept;
        // None for a picture decoded from something other than bytes of its own.
        std::shared_ptr<const QByteArray> encoded;
        // Its bytes on their way to the spill file, not counted any more, read as they were until
        // they are there.
        std::shared_ptr<const QByteArray> spilling;
        // Where its bytes are in the spill file, once they moved there.
        std::optional<PictureSpill::Place> spilled;
        // Its bytes as made from a file of their own (`keepOnDisk`), which it holds.
        std::shared_ptr<const ReadBack> onDisk;
        int64_t onDiskBytes = 0;
        // Decoded and encoded together, in memory, as counted; of which encoded.
        int64_t bytes = 0;
        int64_t encodedBytes = 0;
        // Its place in `byDrawing_`.
        uint64_t drawing = 0;
        // How many screens show it.
        int screens = 0;
        // Its bytes, on a screen, were refused by the spill file: not queued again while it is
        // on one.
        bool refused = false;
        // Its bytes are a stored image's, kept while the spill file's queue is full.
        bool stored = false;
    };
    // The entry of `serial`, made (last in the drawing order) when there is none.
    Entry& entry(uint64_t serial);
    // Moves `entry` to the end of the drawing order.
    void markDrawn(uint64_t serial, Entry& entry);
    // Sets the entry's bytes from what it holds, and the total with them.
    void count(uint64_t serial, Entry& entry);
    // The serial whose bytes `serial` decodes from: its own, or those it was linked to.
    uint64_t bytesOf(uint64_t serial) const;
    // Adds `by` to the screens showing `serial` and the bytes it decodes from.
    void onScreens(uint64_t serial, int by);
    // What eviction let go of, dealt with after the lock is given back.
    struct Evicted {
        // Freed.
        std::vector<std::shared_ptr<const void>> released;
        // Pictures whose bytes are queued for the spill file.
        std::vector<uint64_t> spilling;
        // The sizes of the bytes that went for good.
        std::vector<int64_t> dropped;
    };
    // Lets go of what the budget allows (see the class), not the bytes of `keeping`, until the
    // total is within the budget.
    void evict(uint64_t keeping, Evicted& evicted);
    // Frees, queues and logs what `evicted` holds; the lock not held.
    void settleEvicted(Evicted& evicted);
    // Queues the bytes of `serials` for the spill file, the lock not held meanwhile.
    void spillOut(std::span<const uint64_t> serials);
    // The spill file's answer for `bytes` of `serial`, on its thread.
    void written(uint64_t serial, const std::shared_ptr<const QByteArray>& bytes, std::optional<PictureSpill::Place> place);
    // Forgets the entry of `serial` alone, what it held moved to `released`.
    void forgetLocked(uint64_t serial, std::vector<std::shared_ptr<const void>>& released);
    // Counts `bytes` of a picture gone for good, and logs (at most once a second) what went.
    void drop(int64_t bytes, const char* why);

    std::atomic<int64_t> budget_;
    mutable std::mutex lock_;
    std::unordered_map<uint64_t, Entry> entries_;
    // Serials by when they were last drawn (or placed), least lately first.
    std::map<uint64_t, uint64_t> byDrawing_;
    // What each screen shows, sorted.
    std::unordered_map<uint64_t, std::vector<uint64_t>> screens_;
    // Pictures decoded from bytes kept under another serial (`decodesFrom`).
    std::unordered_map<uint64_t, uint64_t> bytesOf_;
    // The serials of decoded copies (`copySerial`), by picture, width and height.
    std::map<std::tuple<uint64_t, int, int>, uint64_t> copies_;
    int64_t encodedBytes_ = 0;
    uint64_t drawings_ = 0;
    int64_t totalBytes_ = 0;
    uint64_t evictions_ = 0;
    // Bytes queued for the spill file.
    int64_t queuedBytes_ = 0;
    uint64_t dropped_ = 0;
    // Dropped since the last line logged, and when that was.
    uint64_t unsaidDrops_ = 0;
    int64_t unsaidBytes_ = 0;
    std::chrono::steady_clock::time_point saidAt_{};
    // Last: its thread, which calls back into the memory, stops first.
    PictureSpill spill_;
};

// `data` as the picture store keeps bytes, without a copy: the array holds them.
std::shared_ptr<const QByteArray> sharedBytes(std::shared_ptr<const std::vector<uint8_t>> data);

// Encoded bytes kept in a picture store under a serial of their own for as long as a picture
// placed from them lives (the pictures hold it): a stored picture placed whole and cropped again
// and again keeps its bytes once, counted once. Any thread.
class PictureBytes {
public:
    // `stored`: a stored image's bytes (`PictureStore::keepEncoded`).
    PictureBytes(PictureStore& memory, std::shared_ptr<const QByteArray> bytes, bool stored = false)
        : memory_(memory), serial_(PictureStore::newSerial())
    {
        memory_.keepEncoded(serial_, std::move(bytes), stored);
    }
    // Bytes made from a file on disk whenever they are read (`PictureStore::keepOnDisk`).
    PictureBytes(PictureStore& memory, PictureStore::ReadBack read, int64_t fileBytes)
        : memory_(memory), serial_(PictureStore::newSerial())
    {
        memory_.keepOnDisk(serial_, std::move(read), fileBytes);
    }
    ~PictureBytes() { memory_.forget(serial_); }
    PictureBytes(const PictureBytes&) = delete;
    PictureBytes& operator=(const PictureBytes&) = delete;

    uint64_t serial() const { return serial_; }
    PictureStore& memory() const { return memory_; }
    // The bytes, read back from disk when they are there (not on the GUI thread, then).
    std::shared_ptr<const QByteArray> read() const { return memory_.encoded(serial_); }
    // The bytes while they are in memory.
    std::shared_ptr<const QByteArray> inMemory() const { return memory_.encodedInMemory(serial_); }
    // The bytes went for good: the spill file had no room for them.
    bool lost() const { return !memory_.holdsBytes(serial_); }

private:
    PictureStore& memory_;
    const uint64_t serial_;
};

} // namespace corvix
