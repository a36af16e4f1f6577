#pragma once

#include "terminal/engine/OutputFlow.hpp"
#include "terminal/render/PictureSpill.hpp"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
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
// and the bytes they were placed from together (encoded pictures, a Sixel's text, a bitmap's
// pixels). A picture lives as long as its strips: what is needed to draw it again is kept until
// it is forgotten. What may be let go of, past the budget:
// - a picture on a screen (a terminal's screen rows as last placed on, a view's rows as last
//   framed, `show`) keeps its decoded picture and its bytes, whatever the budget says, for as long
//   as it is on that screen: a view not drawn again for hours still shows it when it is exposed;
// - any other picture's decoded picture, drawn least lately first, to be decoded again from its
//   bytes when it comes on a screen;
// - then, when that is not enough, the bytes of pictures on no screen, drawn least lately first,
//   never those just placed: they move to the spill file (`PictureSpill`, a bound of its own),
//   and are read from it, on the picture workers, when the picture is decoded again. Only with
//   the file at its bound do the bytes go, and the picture shows as missing (not drawn).
// The budget is thus exceeded only by what the screens show now, a screen's worth each, and by the
// bytes on their way to the file, which the thread that let go of them writes after it gave back
// the memory's lock. Pictures are named by their serials. Any thread: strips are let go of on
// their session's parser thread.
class PictureMemory {
public:
    static constexpr int64_t kBudgetBytes = OutputFlow::kPictureKeptBytes;
    static constexpr int64_t kSpilledBytes = OutputFlow::kPictureSpilledBytes;

    explicit PictureMemory(int64_t budgetBytes = kBudgetBytes, int64_t spilledBytes = kSpilledBytes)
        : budget_(budgetBytes), spill_(spilledBytes)
    {
    }
    PictureMemory(const PictureMemory&) = delete;
    PictureMemory& operator=(const PictureMemory&) = delete;

    // The process's own, which the terminal views' pictures use. Made, it sends freed buffers from
    // OutputFlow::kReturnedBufferBytes on back to the system.
    static PictureMemory& shared();

    // What is kept for `serial`, without counting it as drawn.
    KeptPicture find(uint64_t serial) const;
    // What is kept for `serial`, counted as drawn now.
    KeptPicture drawn(uint64_t serial);
    // Keeps the encoded bytes `serial` was placed from, last in the drawing order, and lets go of
    // what is over the budget (never these bytes themselves).
    void keepEncoded(uint64_t serial, std::shared_ptr<const QByteArray> bytes);
    // The bytes kept for `serial`, read back from the spill file when they are there (not on the
    // GUI thread, then); none when it has none or they were let go of.
    std::shared_ptr<const QByteArray> encoded(uint64_t serial) const;
    // Whether the bytes of `serial` are in the spill file, not in memory.
    bool spilled(uint64_t serial) const;
    // Keeps `kept` for `serial` in place of the decoded picture it kept, last in the drawing order,
    // and lets go of what the budget allows while the total is over it (never the bytes of
    // `serial`).
    void keep(uint64_t serial, KeptPicture kept);
    // The picture of `serial` is gone for good.
    void forget(uint64_t serial);

    // A new name for a screen (see `show`).
    static uint64_t newScreen();
    // The pictures `screen` shows now (sorted, without repeats), in place of those it showed
    // before; none when it is gone. Pictures not kept yet are held once they are.
    void show(uint64_t screen, std::span<const uint64_t> serials);

    int64_t budgetBytes() const { return budget_.load(std::memory_order_relaxed); }
    // For a test that checks the budget's rule with a fraction of the pictures: the budget from
    // now on (what is over it goes as the next picture is kept).
    void setBudgetBytes(int64_t bytes) { budget_.store(bytes, std::memory_order_relaxed); }
    int64_t totalBytes() const;
    std::size_t size() const;
    // What the spill file holds.
    int64_t spilledBytes() const { return spill_.heldBytes(); }
    // How many decoded pictures and encoded bytes the budget let go of, in all.
    uint64_t evictions() const;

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
        // Decoded and encoded together, in memory.
        int64_t bytes = 0;
        // Its place in `byDrawing_`.
        uint64_t drawing = 0;
        // How many screens show it.
        int screens = 0;
    };
    // The entry of `serial`, made (last in the drawing order) when there is none.
    Entry& entry(uint64_t serial);
    // Moves `entry` to the end of the drawing order.
    void markDrawn(uint64_t serial, Entry& entry);
    // Sets the entry's bytes from what it holds, and the total with them.
    void count(Entry& entry);
    // Lets go of what the budget allows (see the class), not the bytes of `keeping`, until the
    // total is within the budget; what goes is moved to `released`, to be freed after the lock
    // is given back, and the pictures whose bytes go to the spill file to `spilling`.
    void evict(uint64_t keeping, std::vector<std::shared_ptr<const void>>& released, std::vector<uint64_t>& spilling);
    // Writes the bytes of `serials` to the spill file, the lock not held meanwhile: the frames
    // that want the memory never wait for the file.
    void spillOut(std::span<const uint64_t> serials);

    std::atomic<int64_t> budget_;
    PictureSpill spill_;
    mutable std::mutex lock_;
    std::unordered_map<uint64_t, Entry> entries_;
    // Serials by when they were last drawn (or placed), least lately first.
    std::map<uint64_t, uint64_t> byDrawing_;
    // What each screen shows, sorted.
    std::unordered_map<uint64_t, std::vector<uint64_t>> screens_;
    uint64_t drawings_ = 0;
    int64_t totalBytes_ = 0;
    uint64_t evictions_ = 0;
};

} // namespace corvix
