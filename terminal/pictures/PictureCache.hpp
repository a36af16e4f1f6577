#pragma once

#include "terminal/engine/KittyGraphics.hpp"
#include "terminal/pictures/PictureStore.hpp"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvix {

class StripPicture;

// A view's way to the pictures it draws: stored Kitty images converted for drawing at the size
// they are shown, and the pictures on the lines. What is converted is the process's picture
// memory's, one decoded copy a picture and size for every view, counted in its one budget and let
// go of under its one rule; the view holds the copies its frames drew since the last frame of all
// its rows as a screen of the memory's, where they stay while it shows them. A large picture is
// converted off the GUI thread: frames go on without it meanwhile, and it shows from the frame
// after it arrives. GUI thread only.
class PictureCache {
public:
    explicit PictureCache(PictureStore& memory = PictureStore::shared());
    ~PictureCache();
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

    // Stored Kitty image `imageId` (its serial names its content) decoded and scaled to `size`
    // device pixels; nothing when it is not stored, and nothing but `refused` when it never will be
    // drawn (it does not decode, or its bytes went). While a large picture is being converted: the
    // image at another size it was converted to before, else nothing. Cell after cell of one image
    // asks: once known, a refusal is answered without the process's locks.
    struct Found {
        std::shared_ptr<const QImage> picture;
        bool refused = false;
    };
    Found kittyPicture(const KittyGraphicsState& store, uint32_t imageId, QSize size);
    // A picture on the lines, laid out at `laidOut` (points) in a view `viewWidth` points wide drawn
    // at `scale`: its kept picture and where that goes, counted as drawn. The picture store keeps
    // the part of it inside the view's width at the size it is shown; when it keeps less (nothing,
    // a smaller size, a narrower part) the picture is decoded again, meanwhile what is kept shows.
    // Nothing when no part of the picture is in the view or nothing is kept yet.
    struct Shown {
        std::shared_ptr<const QImage> picture;
        QRectF target;
    };
    std::optional<Shown> stripPicture(const std::shared_ptr<StripPicture>& strip, const QRectF& laidOut, double viewWidth,
                                      double scale);
    // The share of a picture's width laid out at `laidOut` that a view `viewWidth` points wide
    // shows, rounded up to whole sixteenths so that a view being resized does not decode it at every
    // step; 0 when it shows none.
    static double shownShare(const QRectF& laidOut, double viewWidth);
    // The stored image's own size in pixels, read from its header once per image; nothing when
    // it is not stored or its header does not decode.
    std::optional<QSize> kittyImageSize(const KittyGraphicsState& store, uint32_t imageId);
    // Shows the memory the copies drawn since the last sweep, in place of those it showed (the
    // others may go under the memory's rule), and lets go of the conversions under way for
    // pictures no longer asked for (an image replaced or no longer shown): their results are
    // dropped when they arrive. Copies of stored images no store keeps any more go for good.
    void sweep();

    // Called when a picture converted off the GUI thread has arrived: the rows showing its image
    // are to be drawn again.
    std::function<void()> pictureArrived;

    // How many copies (of stored images and of pictures on the lines) the view holds: shown as of
    // its last sweep, or drawn since.
    std::size_t size() const;
    // How many pictures (decoded and scaled) were kept in all, results dropped on arrival not
    // counted.
    uint64_t conversions() const { return conversions_; }
    // How many conversions were run, on the spot or on a worker: one let go of before its worker
    // began is not. Read on the GUI thread once the workers are done.
    uint64_t conversionsRun() const { return *conversionsRun_; }
    // How many are under way off the GUI thread.
    std::size_t converting() const { return converting_.size() + convertingStrips_.size(); }

    // A stored Kitty payload decoded and scaled to `size`; none when it does not decode.
    static std::optional<QImage> convert(const KittyGraphicsPayload& payload, QSize size);
    // The largest side a picture is scaled to: past it, the drawing scales the rest of the way.
    static constexpr int kMaxSide = 4096;

private:
    struct Conversion {
        // Numbers the conversions: a result is taken from the one under way only.
        uint64_t job = 0;
        bool used = true;
        // Held while the conversion is wanted: a worker that has not begun it yet skips it.
        std::shared_ptr<const bool> wanted;
    };
    // Keeps `picture` as the copy `copy`, of the stored image named `image`, at `size`; none: the
    // image does not decode, and is not tried again.
    std::shared_ptr<const QImage> remember(uint64_t image, uint64_t copy, QSize size, std::optional<QImage> picture);
    // Counts the copy `copy` as drawn by this view since the last sweep, and holds it on the view's
    // screen from now on.
    void hold(uint64_t copy);
    // The copy `copy`, counted as drawn and as drawn by this view; none when it is not kept.
    std::shared_ptr<const QImage> drawnCopy(uint64_t copy);
    // Converts `strip` again for `part`, as its copy `copy`, on the spot when it is small.
    void convertStrip(const std::shared_ptr<StripPicture>& strip, uint64_t copy, const PicturePart& part);

    PictureStore& memory_;
    // The copies this view's frames drew since the last sweep, and those it shows the memory (sorted).
    const uint64_t screen_;
    std::unordered_set<uint64_t> drawnCopies_;
    // The copy held last since the sweep.
    uint64_t lastHeld_ = 0;
    std::vector<uint64_t> shownCopies_;
    // Natural sizes by the stored image's name, swept with the pictures.
    std::unordered_map<uint64_t, std::pair<QSize, bool>> sizes_;
    // The copies this view draws, as it found them, asked for again each frame: a stored image's
    // by its store's serial and size (with the bytes that name it, which tell an image of another
    // store under the same serial), a picture on the lines' by its serial. Swept when not asked for.
    struct StoredCopy {
        std::weak_ptr<const KittyPictureBytes> bytes;
        uint64_t copy = 0;
        bool used = true;
        // The image does not decode: nothing more is asked.
        bool refused = false;
    };
    struct StoredKey {
        uint64_t serial = 0;
        int width = 0;
        int height = 0;
        bool operator==(const StoredKey&) const = default;
    };
    struct StoredKeyHash {
        std::size_t operator()(const StoredKey& key) const noexcept
        {
            const uint64_t size = uint64_t(uint32_t(key.width)) << 32 | uint32_t(key.height);
            return std::hash<uint64_t>()(key.serial * 0x9E3779B97F4A7C15ull ^ size);
        }
    };
    std::unordered_map<StoredKey, StoredCopy, StoredKeyHash> storedCopies_;
    // The entry found last, until the next sweep.
    StoredCopy* lastStored_ = nullptr;
    StoredKey lastStoredKey_;
    struct StripCopy {
        QSize size;
        uint64_t copy = 0;
        bool used = true;
    };
    std::unordered_map<uint64_t, StripCopy> stripCopies_;
    // Conversions of stored images under way by the image's name: one at a time per image, however
    // many sizes are asked for meanwhile (a view being resized).
    std::unordered_map<uint64_t, Conversion> converting_;
    // Conversions of pictures on the lines under way, by the strip picture's serial.
    std::unordered_map<uint64_t, Conversion> convertingStrips_;
    uint64_t jobs_ = 0;
    uint64_t conversions_ = 0;
    // Shared with the workers, which may outlive the cache.
    std::shared_ptr<std::atomic<uint64_t>> conversionsRun_ = std::make_shared<std::atomic<uint64_t>>(0);
    // The conversions' hand-backs go with the cache.
    QObject context_;
};

} // namespace corvix
