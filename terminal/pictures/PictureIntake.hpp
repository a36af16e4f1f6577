#pragma once

#include "terminal/engine/KittyGraphics.hpp"
#include "terminal/engine/TerminalTypes.hpp"
#include "terminal/pictures/PictureStore.hpp"
#include "terminal/pictures/SessionViewMetrics.hpp"
#include "terminal/pictures/ShownPictures.hpp"
#include "terminal/screen/Color.hpp"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QObject;

namespace corvix {

class SixelDecoder;
class StripPicture;
class Terminal;
class WholePicture;

// A session's pictures on their way from the parser to the terminal's lines: the one object the
// session hands every picture the engine gives it (a bitmap, a Sixel, an encoded picture, one
// whose text ended in a file) and every Kitty image it stores. It lays them out as cell-row
// strips in the cells of the view showing the session, from the metrics that view pushed into
// the session (`SessionViewMetrics`), never from the widget.
//
// Threads: the parser's, the session's lock held, but for `decodeTaken`. Pictures small enough
// are decoded on the spot; larger ones on the picture workers, after which `arrived` runs on the
// GUI thread. Within a slice of output (`beginSlice`) a large picture is not decoded under the
// lock: it is taken (`take...`), the slice ends with it, and the caller decodes it with the lock
// given back (`decodeTaken`), then places it (`placeTaken`) before the next slice.
class PictureIntake {
public:
    // Places on `terminal`'s lines, in the cells `metrics` gives. `owner` (a GUI-thread object)
    // outlives the workers' results it is handed: `arrived` runs only while it lives.
    PictureIntake(Terminal& terminal, const SessionViewMetrics& metrics, QObject* owner, std::function<void()> arrived);
    ~PictureIntake();
    PictureIntake(const PictureIntake&) = delete;
    PictureIntake& operator=(const PictureIntake&) = delete;

    // ---- Placed at once ----------------------------------------------------------------------
    // A decoded RGBA picture (Sixel, Kitty) at the cursor; false when nothing was placed.
    bool placeBitmap(std::shared_ptr<const std::vector<uint8_t>> pixels, int width, int height);
    // A Sixel's text at the cursor, decoded no wider than the view shows it; its text is kept to
    // decode it again. False when nothing was placed.
    bool placeSixel(SixelDecoder& gathered, std::span<const Color> defaultColors);
    // An encoded picture (OSC 1337, Kitty) at the cursor; false when it does not decode. Within a
    // slice, after its first picture, one past the slice's pixel budget ends the slice before it.
    bool placeEncoded(std::shared_ptr<const std::vector<uint8_t>> data, ImageSizeRequest width,
                      ImageSizeRequest height, bool preserveAspectRatio);
    // A picture decoded already: its pixels are shared with the strips, not copied.
    bool placeImage(const QImage& image, ImageSizeRequest width, ImageSizeRequest height, bool preserveAspectRatio);
    // A stored Kitty image's payload kept in the picture store, to its one budget.
    std::shared_ptr<KittyPictureBytes> keepKittyImage(std::shared_ptr<const KittyGraphicsPayload> payload);

    // ---- A slice of output -------------------------------------------------------------------
    // A slice is delivered from here to `endSlice`. The pixel budget starts again when the last
    // slice ended early.
    void beginSlice();
    bool inSlice() const { return inSlice_; }
    // The slice ends where the parser is now (a picture past the budget, a large string waiting
    // for room).
    void endSliceHere() { endedEarly_ = true; }
    // The slice was delivered; whether it ended early.
    bool endSlice();

    // ---- Taken at a slice's end --------------------------------------------------------------
    // Within a slice, a Sixel's text, an inline picture's string or a Kitty transfer's data is
    // taken rather than decoded under the lock, and the slice ends with it. False outside a slice.
    bool takeSixel(SixelDecoder& gathered, std::span<const Color> defaultColors);
    bool takeInlineImage(InlineImageString& image);
    bool takeKittyTransfer(KittyTransferChunk& chunk);
    // Decodes what the slice ended with, the lock not held; `stopped`, asked between bands or
    // pieces, gives it up once the session is going. True when something waits to be placed.
    bool decodeTaken(const std::function<bool()>& stopped);
    // Places it, the lock held (`shown`: someone shows the session: pictures are placed; a Kitty
    // transfer is handed back to the terminal either way). True when the terminal changed.
    bool placeTaken(bool shown);

private:
    struct Taken;

    // Places `picture` (its strips share it), to be decoded by the caller now or later; the part of
    // it the view shows, nothing when nothing was placed.
    std::optional<PicturePart> place(const std::shared_ptr<StripPicture>& picture, ImageSizeRequest widthRequest,
                                     ImageSizeRequest heightRequest, bool preserveAspectRatio);
    // A Sixel decoded already (no wider than `sixelShownWidth`), at the cursor.
    bool placeDecodedSixel(SixelDecoder& decoded, std::span<const Color> defaultColors);
    // Places `picture`, whose natural size `pixels` (RGBA) are, decoding it again later when it is
    // large.
    bool placeRgba(std::span<const uint8_t> pixels, const std::shared_ptr<StripPicture>& picture,
                   ImageSizeRequest widthRequest, ImageSizeRequest heightRequest, bool preserveAspectRatio);
    // Places `picture`, decoded already (`decoded`, of its natural size), and keeps what the view
    // shows of it.
    bool placeDecoded(const QImage& decoded, const std::shared_ptr<StripPicture>& picture, ImageSizeRequest widthRequest,
                      ImageSizeRequest heightRequest, bool preserveAspectRatio);
    // Decodes `picture` on the workers and keeps `part` of it, unless its strips are gone by then.
    void decodeLater(const std::shared_ptr<StripPicture>& picture, const PicturePart& part);
    // Places `picture`: on the spot when `wholeSize` (what its decode decodes) is small enough,
    // otherwise at its natural size, decoded on the workers.
    bool placeOrDecodeLater(const std::shared_ptr<StripPicture>& picture, QSize wholeSize, ImageSizeRequest widthRequest,
                            ImageSizeRequest heightRequest, bool preserveAspectRatio);
    // Places `picture` and has the workers decode it.
    bool placeLater(const std::shared_ptr<StripPicture>& picture, ImageSizeRequest widthRequest,
                    ImageSizeRequest heightRequest, bool preserveAspectRatio);
    // `placeEncoded`, with the picture decoded ahead of it when `decodedAhead` is not null.
    bool placeEncoded(std::shared_ptr<const std::vector<uint8_t>> data, ImageSizeRequest width,
                      ImageSizeRequest height, bool preserveAspectRatio, const QImage& decodedAhead);
    // An encoded picture of `size` whose text ended in a file on a disk: it keeps that file as its
    // bytes, decoded from it on the workers whenever it is drawn, and nothing of it in memory.
    bool placeInFile(std::shared_ptr<const InlineImageString> image, QSize size);
    // The size of the picture whose base64 text `image` holds, from the header a piece at the
    // text's start decodes to; none when the header is not found there, or the files pictures
    // keep have no room for this one. The lock not held.
    static std::optional<QSize> sizeInFile(const InlineImageString& image);
    // Within a slice: counts a picture of `pixels` towards the budget, or refuses it (and ends the
    // slice there) when an earlier picture of the slice already took the budget.
    bool admit(int64_t pixels);
    // The widest a Sixel is shown, in device pixels: the view's width.
    int64_t sixelShownWidth() const;
    // The bytes of the stored Kitty image being placed, as the memory keeps them; none for others.
    std::shared_ptr<PictureBytes> storedBytes() const;
    // The bytes `data` kept in the picture store: a stored Kitty image's entry, shared by every
    // picture placed from it (whole or cropped, again and again), or bytes of their own.
    std::shared_ptr<PictureBytes> keptBytes(const std::shared_ptr<const std::vector<uint8_t>>& data) const;
    // The picture decoded once for every placement that crops `bytes`.
    std::shared_ptr<WholePicture> wholePicture(const std::shared_ptr<PictureBytes>& bytes);

    Terminal& terminal_;
    const SessionViewMetrics& metrics_;
    QObject* const owner_;
    const std::function<void()> arrived_;
    // What the terminal's screen shows, as of the last picture placed, with the copies they were
    // placed at: held however busy the other terminals are.
    ShownPictures screen_{ShownPictures::Holds::placedCopies};
    // The pictures placements crop, by the bytes they crop.
    std::map<std::weak_ptr<PictureBytes>, std::weak_ptr<WholePicture>, std::owner_less<>> wholePictures_;
    // A slice is being delivered; it ended early; the pixels its pictures decoded since a slice
    // last ended early.
    bool inSlice_ = false;
    bool endedEarly_ = false;
    int64_t slicePixels_ = 0;
    // What the last slice ended with, until it is placed: taken with the lock held, decoded
    // without it, on the parser's thread alone.
    std::unique_ptr<Taken> taken_;
};

} // namespace corvix
