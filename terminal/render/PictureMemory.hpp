#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
// and the encoded bytes they were placed from together. Past it, the decoded pictures drawn least
// lately go first, to be decoded again from their bytes when they are drawn again; then, when
// that is not enough, the bytes of the pictures drawn least lately, which then show as missing (not
// drawn). Pictures drawn in the last moment stay, so that what the screen shows now is never let
// go of and decoded again frame after frame: the budget is exceeded by those alone. Pictures are
// named by their serials. Any thread: strips are let go of on their session's parser thread.
class PictureMemory {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int64_t kBudgetBytes = int64_t{256} << 20;
    static constexpr std::chrono::milliseconds kDrawnLately{500};

    // `now`: the clock that says when a picture was drawn (a test's own, to run at any time since boot).
    explicit PictureMemory(int64_t budgetBytes = kBudgetBytes, std::chrono::milliseconds drawnLately = kDrawnLately,
                           std::function<Clock::time_point()> now = Clock::now)
        : budget_(budgetBytes), drawnLately_(drawnLately), now_(std::move(now))
    {
    }
    PictureMemory(const PictureMemory&) = delete;
    PictureMemory& operator=(const PictureMemory&) = delete;

    // The process's own, which the terminal views' pictures use.
    static PictureMemory& shared();

    // What is kept for `serial`, without counting it as drawn.
    KeptPicture find(uint64_t serial) const;
    // What is kept for `serial`, counted as drawn now.
    KeptPicture drawn(uint64_t serial);
    // Keeps the encoded bytes `serial` was placed from, last in the drawing order and not drawn,
    // and lets go of what is over the budget (never these bytes themselves).
    void keepEncoded(uint64_t serial, std::shared_ptr<const QByteArray> bytes);
    // The encoded bytes kept for `serial`; none when it has none or they were let go of.
    std::shared_ptr<const QByteArray> encoded(uint64_t serial) const;
    // Keeps `kept` for `serial` in place of the decoded picture it kept, last in the drawing order;
    // lets go of what was drawn least lately while the total is over the budget (never the bytes
    // of `serial`). `drawn`: for a frame that draws it now. A picture decoded as it was placed is
    // not: it may scroll away undrawn, and output placing many must not hold them all.
    void keep(uint64_t serial, KeptPicture kept, bool drawn);
    // The picture of `serial` is gone for good.
    void forget(uint64_t serial);

    int64_t budgetBytes() const { return budget_; }
    int64_t totalBytes() const;
    std::size_t size() const;
    // How many decoded pictures and encoded bytes the budget let go of, in all.
    uint64_t evictions() const;

private:
    struct Entry {
        KeptPicture kept;
        // None for a picture decoded from something other than bytes of its own.
        std::shared_ptr<const QByteArray> encoded;
        // Decoded and encoded together.
        int64_t bytes = 0;
        // Its place in `byDrawing_`.
        uint64_t drawing = 0;
        // None: never drawn, which is not the same as drawn at the clock's zero (a machine booted
        // a moment ago).
        std::optional<Clock::time_point> drawnAt;
    };
    // Moves `entry` to the end of the drawing order, drawn at `at` (none: not drawn now).
    void markDrawn(uint64_t serial, Entry& entry, std::optional<Clock::time_point> at);
    // Sets the entry's bytes from what it holds, and the total with them.
    void count(Entry& entry);
    // Lets go of decoded pictures, then of encoded bytes (not those of `keeping`), drawn least
    // lately and not lately, until the total is within the budget; what goes is moved to
    // `released`, to be freed after the lock is given back.
    void evict(uint64_t keeping, Clock::time_point now, std::vector<std::shared_ptr<const void>>& released);

    const int64_t budget_;
    const std::chrono::milliseconds drawnLately_;
    const std::function<Clock::time_point()> now_;
    mutable std::mutex lock_;
    std::unordered_map<uint64_t, Entry> entries_;
    // Serials by when they were last drawn, least lately first.
    std::map<uint64_t, uint64_t> byDrawing_;
    uint64_t drawings_ = 0;
    int64_t totalBytes_ = 0;
    uint64_t evictions_ = 0;
};

} // namespace corvix
