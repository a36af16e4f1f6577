#pragma once

#include "terminal/engine/KittyGraphics.hpp"
#include "terminal/pictures/PictureStore.hpp"
#include "terminal/pictures/ShownPictures.hpp"
#include "terminal/session/TerminalSession.hpp"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvix {

class StripPicture;
class WholePicture;

// Places the pictures a session's engine hands over on its terminal's lines, as cell-row strips
// laid out in the cells of the view showing the session. It works from the metrics that view
// pushed into the session (`SessionViewMetrics`: cell size, view size, pixel ratio), never from the
// widget, so it runs on whichever thread parses the output, the session's lock held. Pictures
// small enough are decoded on the spot; larger ones on the picture workers, after which the
// session's listener hears `picturesArrived` on the GUI thread.
class PicturePlacer final : public SessionPicturePlacer {
public:
    explicit PicturePlacer(TerminalSession& session) : session_(session) {}

    bool placeBitmap(Terminal& source, std::shared_ptr<const std::vector<uint8_t>> pixels, int width,
                     int height) override;
    bool placeSixel(Terminal& source, SixelDecoder& decoded, std::span<const Color> defaultColors) override;
    bool placeEncoded(Terminal& source, std::shared_ptr<const std::vector<uint8_t>> data, ImageSizeRequest width,
                      ImageSizeRequest height, bool preserveAspectRatio) override;
    // Up to OutputFlow::kImagePixelsPerSlice: larger ones are decoded on the workers, placed first.
    void decodeAhead(const std::shared_ptr<const std::vector<uint8_t>>& data) override;
    std::optional<QSize> sizeInFile(const InlineImageString& image) const override;
    // Placed at once and decoded on the workers, whatever its size: its bytes are made from the
    // file's text there alone.
    bool placeInFile(Terminal& source, std::shared_ptr<const InlineImageString> image, QSize size) override;
    // A stored Kitty image's payload kept in the picture store, to its one budget.
    std::shared_ptr<KittyImageBytes> keepKittyImage(std::shared_ptr<const KittyGraphicsPayload> payload) override;
    // A picture decoded already: its pixels are shared with the strips, not copied.
    bool placeImage(const QImage& image, ImageSizeRequest width, ImageSizeRequest height, bool preserveAspectRatio);

private:
    // Places `picture` (its strips share it), to be decoded by the caller now or later; the part of
    // it the view shows, nothing when nothing was placed.
    std::optional<PicturePart> place(const std::shared_ptr<StripPicture>& picture, ImageSizeRequest widthRequest,
                                     ImageSizeRequest heightRequest, bool preserveAspectRatio);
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
    // The bytes of the stored Kitty image being placed, as the memory keeps them; none for others.
    static std::shared_ptr<StoredBytes> storedBytes(const Terminal& source);
    // The bytes `data` kept in the picture store: a stored Kitty image's entry, shared by every
    // picture placed from it (whole or cropped, again and again), or bytes of their own.
    std::shared_ptr<StoredBytes> keptBytes(const Terminal& source, const std::shared_ptr<const std::vector<uint8_t>>& data);
    // The picture decoded once for every placement that crops `bytes`.
    std::shared_ptr<WholePicture> wholePicture(const std::shared_ptr<StoredBytes>& bytes);

    TerminalSession& session_;
    // What the terminal's screen shows, as of the last picture placed, with the copies they were
    // placed at: held however busy the other terminals are.
    ShownPictures screen_{ShownPictures::Holds::placedCopies};
    // The pictures placements crop, by the bytes they crop.
    std::map<std::weak_ptr<StoredBytes>, std::weak_ptr<WholePicture>, std::owner_less<>> wholePictures_;
    // The picture decoded ahead of its placement, and the bytes it came from. Guarded by its own
    // lock: it is decoded without the session's.
    std::mutex aheadLock_;
    std::weak_ptr<const std::vector<uint8_t>> aheadData_;
    QImage ahead_;
};

} // namespace corvix
